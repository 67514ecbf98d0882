/*
 * Checks how a remote camera turns what a server sends into metadata samples, and which requests
 * it sends itself. Some tests hand crafted header lines straight to CraftStoreData; the others
 * point the camera's TCP port at a fake server on this machine and read what arrives there.
 * Samples from stream headers and samples of the preview are kept apart, and the last argument of
 * GetCurrentMetaData picks between them. Commands need the messenger set by
 * SetRemotePcMessengerManager, which is shared state.
 */
#include "core/remote/RemoteMetaDataCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/device/ports/SerialPort.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/metadata/cameras/tests/MetaDataCameraTestSupport.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/tests/MetaFakeCamera.h"
#include "core/device/MessengerManager.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

CDataArray ToData(const std::string& text) { return CDataArray(text.data(), static_cast<int32_t>(text.size())); }

// Opens the protected parts of the camera to the tests. The id 12 and the name with a space set
// here come back in the request targets as id=12 and server=rs%201.
class CTestRemoteMetaCamera : public CRemoteMetaDataCamera {
 public:
  CTestRemoteMetaCamera() : CRemoteMetaDataCamera(false) {
    Create(nullptr, nullptr, nullptr);
    SetRemoteId(12);
    SetRemoteServerName("rs 1");
    m_RemoteType.SetValue(50);
  }
  ~CTestRemoteMetaCamera() override { Close(true, false); }
  using CRemoteMetaDataCamera::CraftStoreData;
  bool UseMetaData() const { return m_UseMetaData.GetValue(); }
  void SetUseMetaData(bool on) { m_UseMetaData.SetValue(on); }
  int32_t ActiveWqzId() const { return m_ActiveWqzId.GetValue(); }
  void SetCredentials(const char* user, const char* password) {
    m_UserName.SetValue(CStdStr(user));
    m_Password.SetValue(CStdStr(password));
  }
  CTcpIpPort& Port() { return *dynamic_cast<CTcpIpPort*>(GetPort()); }

  // One stream part with these header lines (and a picture the base refuses: the sample
  // is what counts here).
  void Part(const std::string& lines) {
    CCommandBlock command;
    command.SetDescription("Request Frame");
    CCommandBlock reply;
    reply.Command = ToData("Content-Type: image/none\r\n" + lines);
    reply.Data = ToData("x");
    CDeviceFrame frame;
    CDateTime time;
    bool key = false;
    CraftStoreData(frame, reply, command, time, key);
  }
  // The -1 together with an unset reference time asks for the newest sample, whatever its age; the
  // result is negative when there is none. The closing false selects the samples from stream
  // headers, not those of the preview.
  int64_t Newest(SMetaDataAllData& sample) {
    return GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), false);
  }
};

const char kObjectInfo[] = "MetaData-ObjectInfo: 1765707630,250,1\r\n";
const char kObjects[] = "MetaData-Object: 256,2,0,[7,10,20,30,40,5,6,1,2],[8,11,21,31,41,0,0,0,0]\r\n";

TEST(RemoteMetaDataCamera, HeaderFieldsMakeSamples) {
  struct SCase {
    const char* Name;
    std::string Lines;
    bool UseBefore;
    bool Stored;
    size_t Objects;
    size_t Alerts;
  };
  // UseMetaData is applied before the rest of the same part is judged: the third case starts with
  // the flag off and is still stored. Object lines alone make no sample; they need the information
  // line beside them. An alert counts only as a complete pair of AlertInfo and Alert lines, and
  // pair 10 is passed over while the sample itself is still stored.
  const SCase cases[] = {
      {"no UseMetaData while off", std::string(kMetaDataInfoLine) + kObjects, false, false, 0, 0},
      {"only the objects", std::string("UseMetaData: 1\r\n") + kObjects, false, false, 0, 0},
      {"objects with their information", std::string("UseMetaData: 1\r\n") + kMetaDataInfoLine + kObjects, false, true, 2, 0},
      {"switched off by the server", std::string("UseMetaData: 0\r\n") + kMetaDataInfoLine, true, false, 0, 0},
      {"alert pair 3 and a lone half of pair 4",
       std::string(kObjectInfo) + "MetaData-AlertInfo3: 0,3,0,0,1,0\r\nMetaData-Alert3: [0,4,1][7,1.5,2.5,3.0,900,1]\r\n" +
           "MetaData-AlertInfo4: 1,1,1,1,1,1\r\n",
       true, true, 0, 1},
      {"alert pair 10 is not read",
       std::string(kObjectInfo) + "MetaData-AlertInfo10: 1,1,1,1,1,1\r\nMetaData-Alert10: [0,1,0]\r\n", true, true, 0,
       0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CTestRemoteMetaCamera camera;
    camera.SetUseMetaData(c.UseBefore);
    camera.Part(c.Lines);
    // Turned on for the lookup, so that a flag left off by the part cannot be the reason for a
    // negative index.
    camera.SetUseMetaData(true);
    SMetaDataAllData sample;
    const int64_t index = camera.Newest(sample);
    EXPECT_EQ(index >= 0, c.Stored);
    if (!c.Stored) continue;
    size_t objects = 0;
    for (const SMetaObjectGroup& group : sample.Objects.Groups) objects += group.Objects.size();
    EXPECT_EQ(objects, c.Objects);
    ASSERT_EQ(sample.Alerts.size(), c.Alerts);
    // Traces pair 3 of the case table: AlertInfo3 holds 0,3,0,0,1,0 and the 3 comes out as 1, so
    // the fields act as on or off. In Alert3, [0,4,1] gives the cumulative count 4 and one object,
    // and the next bracket starts with that object's id 7.
    if (c.Alerts == 1) {
      const uint8_t flags[6] = {0, 1, 0, 0, 1, 0};
      for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(sample.Alerts[0].FilterActive[k], flags[k]) << k;
      EXPECT_EQ(sample.Alerts[0].Lists[0].CumulativeCount, 4);
      ASSERT_EQ(sample.Alerts[0].Lists[0].Objects.size(), 1u);
      EXPECT_EQ(sample.Alerts[0].Lists[0].Objects[0].ObjectId, 7u);
    }
  }
}

TEST(RemoteMetaDataCamera, ActiveWqzIdAndTheQueries) {
  CTestRemoteMetaCamera camera;
  camera.Part(std::string("UseMetaData: 1\r\nActiveWqzId: 4\r\n") + kMetaDataInfoLine + kObjects);
  EXPECT_TRUE(camera.UseMetaData());
  EXPECT_EQ(camera.ActiveWqzId(), 4);
  SMetaDataAllData sample;
  CDateTime time;
  ASSERT_GE(camera.GetCurrentMetaData(sample, -1, &time, CDateTime(), CTimeInterval(), false), 0);
  EXPECT_EQ(time, CDateTime().FromUnixTime(1765707630)) << "stored under its own time stamp";
  EXPECT_EQ(sample.TimeStamp, 1765707630u);
  EXPECT_TRUE(sample.Evaluated);
  // A reference 5 s after the newest sample with 2 s allowed.
  EXPECT_EQ(camera.GetCurrentMetaData(sample, -1, nullptr, time + CTimeInterval(5 * kTicksPerSecond),
                                      CTimeInterval(2 * kTicksPerSecond), false),
            -1);
  EXPECT_TRUE(sample.Objects.Groups.empty()) << "cleared";
  // The reference is exactly the stored sample's time, so only the missing preview store can
  // explain the miss.
  EXPECT_EQ(camera.GetNearestMetaData(sample, -1, nullptr, time, CTimeInterval(), true), -1) << "no preview ring";
}

TEST(RemoteMetaDataCamera, ControlCommandsGoToTheServerEncoded) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {"/camera/metadatacontrol": {"body": "OK"}}})"));
  CMessengerManager messenger;
  // The messenger is reached through a global pointer, so it has to be unset again before the
  // local object dies.
  SetRemotePcMessengerManager(&messenger);
  CTestRemoteMetaCamera camera;
  camera.Port().SetServerName("127.0.0.1");
  camera.Port().SetServerPort(server.Port());
  // The characters &, = and space would break the query if sent as they are; they must arrive as
  // %26, %3D and %20.
  camera.SetCredentials("op", "p&w=x y");
  CRuntimeLogCapture log;
  ASSERT_TRUE(camera.PrepareDetectingToPreview(1));
  ASSERT_TRUE(camera.PrepareDetectingToNormal());
  const std::string tail = "server=rs%201&id=12&username=op&password=p%26w%3Dx%20y";
  const std::vector<std::string> expected = {
      "/camera/metadatacontrol?command=detectingtopreview&detectiontype=1&" + tail,
      "/camera/metadatacontrol?command=detectingtonormal&" + tail};
  std::vector<std::string> received;
  for (size_t k = 0; k < expected.size(); ++k) {
    SServerRequest request;
    ASSERT_TRUE(server.NextRequest(request));
    received.push_back(request.Target);
  }
  // Jobs run side by side: their order at the server is free.
  std::sort(received.begin(), received.end());
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(received, sorted);
  // Unlike the two commands before, this one needs an open camera, and Open was never called here.
  EXPECT_FALSE(camera.ClearFilterObjectCount(false));
  std::vector<std::string> errors;
  // Take empties the capture, so the second Take further down sees only what is logged after this
  // point.
  for (const SCapturedLine& line : log.Take()) {
    if (line.Level & 1u) errors.push_back(line.Text);
    EXPECT_EQ(line.Text.find("p&w"), std::string::npos) << "no password in the log";
  }
  EXPECT_EQ(errors, std::vector<std::string>{"ClearFilterObjectCount: Not open"});

  CSerialPort serial;
  camera.Create(&serial, nullptr, nullptr);
  EXPECT_FALSE(camera.PrepareDetectingToNormal());
  // The serial port is declared after the camera and is destroyed before it, so the camera must
  // let go of it first.
  camera.Create(nullptr, nullptr, nullptr);
  SetRemotePcMessengerManager(nullptr);
  const std::vector<SCapturedLine> lines = log.Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().Text, "PrepareDetectingToPreview(): m_pPort Error");
}

// A raw part of the server's metadata stream: one object (40, 40)-(80, 80) in a camera block
// of the size given, with or without "Time-Stamp".
std::string RawPart(uint16_t width, uint16_t height, bool stamped) {
  // The time given to the frame is a different moment from the one in the Time-Stamp header, which
  // lets the test tell which of the two a sample is stored under.
  const Bytes frame = MetaFrame(1765707630, 0, {{9, 40, 40, 80, 80}}, width, height);
  const std::string body(frame.begin(), frame.end());
  return "\r\n--myboundary\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + (stamped ? "\r\nTime-Stamp: 14-12-2026 10:20:30.500" : "") + "\r\n\r\n" +
         body;
}

class RemoteMetaDataPreview : public ::testing::Test {
 protected:
  void SetUp() override { GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str()); }
  // The logger outlives the test, so its directory is reset before the temporary folder goes with
  // the fixture.
  void TearDown() override { GetMetaFileLogger()->SetLogDirectory(nullptr); }
  CTempFolder m_Logs;
};

TEST_F(RemoteMetaDataPreview, TheServersRawFramesAreScaledAndStamped) {
  struct SCase {
    uint16_t Width, Height;
    bool Stamped;
    uint16_t Left, Bottom;
  };
  // Coordinates are rescaled from the block's own size to a grid of 160 by 120. From 320 x 240 the
  // left edge 40 becomes 40 * 160 / 320 = 20 and the bottom 80 becomes 80 * 120 / 240 = 40; from
  // 80 x 60 they grow to 80 and 160. The last case also leaves out the time stamp.
  const SCase cases[] = {
      {320, 240, true, 20, 40}, {640, 480, true, 10, 20}, {160, 120, true, 40, 80}, {80, 60, false, 80, 160}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    CFakeCamera server([&](const std::string& request, size_t, CFakeCamera::CConnection& connection) {
      if (request.find("/camera/metadata?format=raw") == std::string::npos) {
        connection.Send(CgiReply(""));
        return;
      }
      connection.Send(kStreamHead);
      // Twelve parts are enough to pass the limit of ten alert records checked below; a failed
      // Send ends the loop early.
      for (int32_t k = 0; k < 12 && connection.Send(RawPart(c.Width, c.Height, c.Stamped)); ++k) {
      }
      connection.Hold();
    });
    CTestRemoteMetaCamera camera;
    camera.Port().SetServerName("127.0.0.1");
    camera.Port().SetServerPort(server.Port());
    camera.Port().SetReceiveTimeout(10000);
    camera.SetCredentials("op", "a&b");
    camera.SetUseMetaData(true);
    camera.SetPreviewMode(1);
    CRuntimeLogCapture log;
    const CDateTime before = CDateTime::Now();
    ASSERT_TRUE(camera.StartMetaDataPreview(-1));
    ASSERT_TRUE(server.WaitForRequests(1));
    const std::string request = server.Requests()[0];
    // rfind with position 0 tests for a prefix, so the header lines after the request line are
    // left open.
    EXPECT_EQ(request.rfind("GET /camera/metadata?format=raw&server=rs%201&id=12&timeout=10000&heartbeat=7000"
                            "&username=op&password=a%26b HTTP/1.0",
                            0),
              0u)
        << request;
    SMetaDataAllData sample;
    CDateTime time;
    ASSERT_TRUE(Eventually([&] {
      return camera.GetCurrentMetaData(sample, -1, &time, CDateTime(), CTimeInterval(), true) >= 0;
    }));
    ASSERT_EQ(sample.Objects.Groups.size(), 1u);
    ASSERT_EQ(sample.Objects.Groups[0].Objects.size(), 1u);
    EXPECT_EQ(sample.Objects.Groups[0].Objects[0].m_Left, c.Left);
    EXPECT_EQ(sample.Objects.Groups[0].Objects[0].m_Bottom, c.Bottom);
    if (c.Stamped) {
      CDateTime stamp;
      stamp.Parse("14-12-2026 10:20:30.500", true);
      EXPECT_EQ(time, stamp);
    } else {
      EXPECT_GE(time, before) << "stored under the current time";
    }
    // Every frame adds its record: the twelfth sample carries the ten newest.
    EXPECT_TRUE(Eventually([&] {
      // Twelve parts counted from 0 end at index 11; by then the two oldest of the twelve records
      // have been dropped.
      SMetaDataAllData newest;
      return camera.GetCurrentMetaData(newest, -1, nullptr, CDateTime(), CTimeInterval(), true) >= 11 &&
             newest.Alerts.size() == 10;
    }));
    EXPECT_EQ(camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), false), -1)
        << "the server's own samples are apart";
    EXPECT_FALSE(camera.StartMetaDataPreview(-1));
    camera.StopMetaDataPreview();
    EXPECT_FALSE(camera.IsMetaDataPreviewRunning());
    // Stopping also discards the preview's samples.
    EXPECT_EQ(camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), true), -1);
  }
}

TEST_F(RemoteMetaDataPreview, ModesAndAFailedStart) {
  CFakeCamera server([&](const std::string& request, size_t, CFakeCamera::CConnection& connection) {
    if (request.find("/camera/metadata?format=raw") == std::string::npos) {
      connection.Send(CgiReply(""));
      return;
    }
    connection.Send(kStreamHead);
    connection.Hold();
  });
  CTestRemoteMetaCamera camera;
  camera.Port().SetServerName("127.0.0.1");
  camera.Port().SetServerPort(server.Port());
  camera.SetUseMetaData(true);
  CRuntimeLogCapture log;
  EXPECT_FALSE(camera.StartMetaDataPreview(-1));
  camera.SetPreviewMode(1);
  camera.SetPreviewMode(2);
  EXPECT_EQ(camera.GetMetaDataPreviewMode(), 1);
  SWqzFilter filter;
  filter.Name[0] = 'G';
  filter.Name[1] = '\0';
  // Filter indexes end at 2, so 3 is refused and 2 is the last one accepted.
  EXPECT_FALSE(camera.SetWqzFilter(1, 3, filter)) << "three filters";
  EXPECT_TRUE(camera.SetWqzFilter(1, 2, filter));
  SWqzPackage preview;
  camera.GetPreviewPackageInfo(preview);
  EXPECT_EQ(preview.Filters[2].Name[0], 'G');
  // No messenger takes the server's command: the start fails and leaves nothing running.
  // The preview is reached through the camera interface, as the core reaches any camera.
  SetRemotePcMessengerManager(nullptr);
  CCamera& any = camera;
  // A value of 1 makes the start send the detecting command first, which needs the messenger; -1
  // below skips that command and so succeeds without one.
  EXPECT_FALSE(any.StartMetaDataPreview(1));
  EXPECT_FALSE(any.IsMetaDataPreviewRunning());
  EXPECT_TRUE(any.StartMetaDataPreview(-1)) << "the failed start left nothing behind";
  EXPECT_TRUE(any.IsMetaDataPreviewRunning());
  // The errors are listed in call order; the last two come from a single call, the command
  // reporting first and then the start that depended on it.
  EXPECT_EQ(log.TakeErrors(), (std::vector<std::string>{"StartMetaDataPreview: PreviewMode Error.", "SetPreviewMode: Fatal Error.",
                                              "SetWqzFilter: Error Out of Range Filter ID",
                                              "PrepareDetectingToPreview: message send error",
                                              "StartMetaDataPreview: PrepareDetectingToPreview Error"}));
  // Mode 0 stops a running preview by itself, without StopMetaDataPreview.
  camera.SetPreviewMode(0);
  EXPECT_FALSE(camera.IsMetaDataPreviewRunning());
  EXPECT_EQ(camera.GetMetaDataPreviewMode(), 0);
}

}  // namespace
