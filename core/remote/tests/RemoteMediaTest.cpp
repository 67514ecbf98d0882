#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/camera/MaskingBlock.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/RemotePcServices.h"
#include "core/media/DecodedFrame.h"
#include "core/remote/RemoteCamera.h"
#include "core/remote/RemoteMedia.h"
#include "core/remote/RemoteMicrophone.h"
#include "core/remote/RemotePictureParts.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

// A recording server's client seam: which servers have an interrogator, and the capability
// answers, each ask counted.
class CFakeServices : public IRemotePcServices {
 public:
  CFakeServices() : m_Previous(GetRemotePcServices()) { SetRemotePcServices(this); }
  ~CFakeServices() override { SetRemotePcServices(m_Previous); }

  bool FindInterrogator(const char*, SRemoteServerConnection&) override {
    ++InterrogatorAsks;
    return HasInterrogator.load();
  }
  int32_t GetRemoteDeviceCategory(const SObvCoreDeviceId&) override { return 0; }
  bool GetRemoteGenericInfo(const STypedExtendedId&, SDeviceGenericInfo&) override { return false; }
  CStdStr GetRemoteDeviceName(const SObvCoreDeviceId&) override { return CStdStr(); }
  void ApplyRemoteType(CDevice&, int32_t) override {}
  void PurgeExpiredJobs(const CDateTime&, int32_t) override {}
  bool GetRemoteCameraFunctionStatus(const SObvCoreDeviceId&, int32_t mask) override {
    Asked.push_back(static_cast<uint32_t>(mask));
    return true;
  }

  std::atomic<bool> HasInterrogator{false};
  std::atomic<int32_t> InterrogatorAsks{0};
  std::vector<uint32_t> Asked;

 private:
  IRemotePcServices* m_Previous;
};

class CTestRemoteCamera : public CRemoteCamera {
 public:
  explicit CTestRemoteCamera(bool quiet = true) : CRemoteCamera(quiet) {
    Create(nullptr, nullptr, nullptr);
    SetRemoteId(12);
  }
  ~CTestRemoteCamera() override { Close(true, false); }

  using CRemoteCamera::CraftStoreData;
  using CRemoteCamera::OnIdleCommand;
  void SetRemoteType(int32_t type) { m_RemoteType.SetValue(type); }
  TProperty<bool>& StreamMode() { return m_StreamMode; }
  TProperty<int32_t>& Interval() { return m_Interval; }
  TProperty<int32_t>& DefaultInterval() { return m_DefaultInterval; }
  TProperty<CStdStr>& Password() { return m_Password; }
  TProperty<bool>& Freeze() { return m_FreezeDuringPtzMovement; }
  TListProperty<int32_t>& MountAngle() { return m_MountAngle; }
  int32_t IdleWait() const { return m_IdleWait.load(); }
  CTcpIpPort& Port() { return *dynamic_cast<CTcpIpPort*>(GetPort()); }
  CTestClock Clock;

  // The target of the next queued command; "" for one that only reads on.
  std::string TakeTarget() {
    CCommandBlock command;
    if (!PopCommand(command)) return "(none)";
    const std::string address = Text(command.Address);
    return address.empty() ? "" : address.substr(4);
  }
  // One part through CraftStoreData; the stored frame or an empty one.
  bool Store(const std::string& header, const std::string& body, CDeviceFrame& frame, CDateTime* time = nullptr) {
    CCommandBlock command = Described("Request Frame");
    CCommandBlock reply;
    reply.Command = DataOf(header);
    reply.Data = DataOf(body);
    CDateTime stored;
    bool key = false;
    const bool result = CraftStoreData(frame, reply, command, stored, key);
    if (time != nullptr) *time = stored;
    return result;
  }

 protected:
  CDateTime GetNow() override { return Clock.Read(); }
};

SImageInfo InfoOf(const CDeviceFrame& frame) {
  SImageInfo info;
  if (frame.GetSize() > 0) info.Read(frame[0]);
  return info;
}

const CDataArray* PartOf(const CDeviceFrame& frame, int32_t tag) {
  for (int32_t i = 0; i < frame.GetSize(); ++i) {
    if (frame[i].GetTag() == tag) return &frame[i];
  }
  return nullptr;
}

std::string Header(const std::string& type, int32_t index, const std::string& more = "") {
  return "Content-Type: " + type + "\r\nIndex-Number: " + std::to_string(index) + "\r\n" + more;
}

// The part headers of the server and what becomes of each part, in one camera's order.
TEST(RemoteCamera, PartsBecomeFrames) {
  const SMedia& media = Media();
  ASSERT_FALSE(media.Jpeg.empty());
  CTestRemoteCamera camera;
  CDeviceFrame frame;
  CDateTime time;

  // The first part of a reply: the response header, a blank line, the part's own header.
  ASSERT_TRUE(camera.Store("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n" +
                               Header("image/jpeg", 1, "Time-Stamp: 14-12-2026 19:30:05.250\r\nMount-Angle: 90\r\n"),
                           media.Jpeg, frame, &time));
  SImageInfo info = InfoOf(frame);
  EXPECT_EQ(info.FrameType, 1);
  EXPECT_EQ(info.Width, media.Width);
  EXPECT_EQ(info.Height, media.Height);
  EXPECT_EQ(info.Rotation, 90);
  EXPECT_EQ(info.DataLength, media.Jpeg.size());
  EXPECT_EQ(Text(*PartOf(frame, eFramePartImageData)), media.Jpeg);
  EXPECT_EQ(time.Format("%Y-%O-%D %H:%M:%S.%03L", true), "2026-12-14 19:30:05.250");

  struct SCase {
    const char* Name;
    std::string Header;
    bool Stored;
  };
  const std::string h264(600, 'h');
  const SCase cases[] = {
      {"same index again", Header("image/jpeg", 1), false},
      {"gif", Header("image/gif", 2), false},
      {"capitals", Header("IMAGE/JPEG", 2), false},
      {"I frame", Header("image/h264idr", 10), true},
      {"P frame after a gap", Header("image/h264p", 12), false},
      {"I frame after a gap", Header("image/h264idr", 12), true},
      {"next P frame", Header("image/h264p", 13), true},
      {"no index: stored, the last one kept", "Content-Type: image/h264p\r\n", true},
      {"P frame after it", Header("image/h264p", 14), true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string& body = c.Header.find("jpeg") != std::string::npos ? media.Jpeg : h264;
    EXPECT_EQ(camera.Store(c.Header, body, frame), c.Stored);
  }
}

// A part's mount angle is the server's number, added to the camera's own: any 32-bit value
// turns the picture by its remainder, and an empty type names no type.
TEST(RemoteCamera, PartAnglesAndTypesOfAnyValueRead) {
  struct SCase {
    const char* Header;
    int32_t Rotation;
    const char* What;
  } const cases[] = {
      {"Content-Type: image/h264idr\r\nMount-Angle: 90\r\n", 180, nullptr},
      {"Content-Type: image/h264idr\r\nMount-Angle: -450\r\n", 0, nullptr},
      {"Content-Type: image/h264idr\r\nMount-Angle: 2147483647\r\n", (90 + 2147483647LL) % 360, nullptr},
      {"Content-Type: \r\n", 0, "no Content-Type"},
      {"Content-Type: image/png\r\n", 0, "image/png"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Header);
    CCommandBlock reply;
    reply.Command = CDataArray(c.Header);
    reply.Data = CDataArray(std::string(100, 'p').c_str());
    const CRemotePartHeader header(reply, true);
    SRemotePicturePart part;
    CStdStr what;
    if (c.What == nullptr) {
      ASSERT_TRUE(ReadRemotePicturePart(header, reply.Data, 90, false, part));
      EXPECT_EQ(part.Info.Rotation, c.Rotation);
    } else {
      EXPECT_FALSE(JudgeRemotePicture(header, reply.Data, false, what));
      EXPECT_EQ(what, c.What);
    }
  }
}

TEST(RemoteCamera, PartFieldsReachTheCamera) {
  CTestRemoteCamera camera;
  CDeviceFrame frame;
  CDataArray block = BuildMaskingBlock({}, true, true, 180);
  const std::string mask = Text(block) + std::string(200 - block.GetLength(), '\0');
  const std::string picture(1000, 'p');

  // A mask configuration at the end of the body is cut off and read.
  ASSERT_TRUE(
      camera.Store(Header("image/h264idr", 1, "DynamicMaskConfiguration: 1000,200\r\n"), picture + mask, frame));
  EXPECT_EQ(Text(*PartOf(frame, eFramePartImageData)), picture);
  EXPECT_EQ(InfoOf(frame).DataLength, 1000u);
  EXPECT_EQ(camera.GetFlipAngle(), 180);
  EXPECT_TRUE(camera.Freeze().GetValue());
  // One that does not end the body is ignored.
  ASSERT_TRUE(camera.Store(Header("image/h264idr", 2, "DynamicMaskConfiguration: 1000,200\r\n"),
                           picture + mask + std::string(100, 'x'), frame));
  EXPECT_EQ(PartOf(frame, eFramePartImageData)->GetLength(), 1300);

  ASSERT_TRUE(camera.Store(Header("image/h264idr", 3,
                                  "PanTiltZoomInfo: 100000,-20000,450000,337500,M\r\n"
                                  "MotionDetection: [255,0,0],1,2,3,(4,5),(6,7)\r\n"
                                  "Error-Status: Video loss\r\nRecording-Status: Manual Alarm\r\n"
                                  "FrameInterval: 250\r\n"),
                           picture, frame));
  SCameraPosition position;
  ASSERT_NE(PartOf(frame, eFramePartCameraPosition), nullptr);
  ASSERT_TRUE(position.Read(*PartOf(frame, eFramePartCameraPosition)));
  EXPECT_EQ(position.Pan, 100000);
  EXPECT_EQ(position.Tilt, -20000);
  EXPECT_EQ(position.Moving, 1);
  EXPECT_NE(PartOf(frame, eFramePartDetectionBoxes), nullptr);
  EXPECT_NE(camera.GetErrorStatus() & kErrorStatusRemoteCommunication, 0u);
  EXPECT_EQ(camera.GetRecorderCount(0xF00), 2);
  EXPECT_EQ(camera.GetRecorderCount(0x200), 0);
  EXPECT_EQ(camera.Interval().GetValue(), 250);

  // A missing Error-Status leaves the bit; an empty one clears it. A missing
  // Recording-Status means no recording.
  ASSERT_TRUE(camera.Store(Header("image/h264idr", 4), picture, frame));
  EXPECT_NE(camera.GetErrorStatus() & kErrorStatusRemoteCommunication, 0u);
  EXPECT_EQ(camera.GetRecorderCount(0xF00), 0);
  ASSERT_TRUE(camera.Store(Header("image/h264idr", 5, "Error-Status: \r\n"), picture, frame));
  EXPECT_EQ(camera.GetErrorStatus() & kErrorStatusRemoteCommunication, 0u);
}

TEST(RemoteCamera, RequestLinesAndPacing) {
  CTestRemoteCamera camera;
  CFakeServices services;
  services.HasInterrogator = true;
  camera.Clock.Set(CDateTime().SetFromFields(2026, 12, 14, 19, 0, 0, 0, 0, true).GetValue());
  camera.Port().SetReceiveTimeout(15000);
  camera.Interval().SetValue(40);
  camera.Password().SetValue(CStdStr("a&b#c d"));

  // Stream Mode: one request opens the stream, later passes read on.
  EXPECT_FALSE(camera.OnIdleCommand(nullptr));
  EXPECT_EQ(camera.TakeTarget(),
            "/camera/image?id=12&motion=1&interval=40&timeout=14250&keepcameraalive=0&raw=1&heartbeat=13537"
            "&username=pelor&password=a%26b%23c%20d");
  // The connection is gone, so the next pass asks again; a connected one would read on.
  EXPECT_FALSE(camera.OnIdleCommand(nullptr));
  EXPECT_NE(camera.TakeTarget().find("/camera/image?"), std::string::npos);

  // Single pictures, paced by Interval.
  camera.StreamMode().SetValue(false);
  camera.Interval().SetValue(500);
  camera.Clock.AdvanceMs(1000);
  EXPECT_FALSE(camera.OnIdleCommand(nullptr));
  EXPECT_EQ(camera.TakeTarget(),
            "/camera/image?id=12&timeout=14250&keepcameraalive=700&raw=1&heartbeat=13537"
            "&username=pelor&password=a%26b%23c%20d");
  camera.Clock.AdvanceMs(499);
  EXPECT_TRUE(camera.OnIdleCommand(nullptr));
  EXPECT_EQ(camera.IdleWait(), 1);
  EXPECT_EQ(camera.TakeTarget(), "(none)");
  camera.Clock.AdvanceMs(1);
  EXPECT_FALSE(camera.OnIdleCommand(nullptr));
  EXPECT_NE(camera.TakeTarget(), "(none)");
}

// Without a Digest answer for the server the camera waits for the server's interrogator,
// asking once a second.
TEST(RemoteCamera, WaitsForTheServersInterrogator) {
  CTestRemoteCamera camera;
  CFakeServices services;
  EXPECT_FALSE(camera.OnIdleCommand(nullptr));
  EXPECT_NE(camera.TakeTarget(), "(none)");
  EXPECT_TRUE(camera.OnIdleCommand(nullptr));
  EXPECT_TRUE(camera.OnIdleCommand(nullptr));
  EXPECT_EQ(camera.IdleWait(), 1000);
  EXPECT_EQ(services.InterrogatorAsks.load(), 2);
  EXPECT_EQ(camera.TakeTarget(), "(none)");
  services.HasInterrogator = true;
  EXPECT_FALSE(camera.OnIdleCommand(nullptr));
  EXPECT_NE(camera.TakeTarget(), "(none)");
}

TEST(RemoteCamera, CapabilityTable) {
  CTestRemoteCamera camera;
  using FTest = bool (CCamera::*)();
  struct SRow {
    const char* Name;
    FTest Test;
    uint32_t Bit;
    std::vector<int32_t> TrueFor;  // among the sample types below
  };
  // Sample types: 17, 24, 48, 49, 53, 55, 99 (not listed anywhere).
  const SRow rows[] = {
      {"PanTilt", &CCamera::CanPanTilt, 0x1, {17, 48, 49}},
      {"Zoom", &CCamera::CanZoom, 0x2, {17, 24, 48, 49}},
      {"Focus", &CCamera::CanFocus, 0x4, {17, 24, 48}},
      {"Bright", &CCamera::CanBright, 0x8, {17, 24, 48, 49, 53, 55}},
      {"DayNight", &CCamera::CanDayNight, 0x800, {17, 24, 48}},
      {"Preset", &CCamera::CanPreset, 0x10, {17, 24, 48, 49}},
      {"MetaData", &CCamera::CanMetaData, 0x20, {53}},
      {"Tour", &CCamera::CanTour, 0x40, {17, 24}},
      {"CameraTour", &CCamera::CanCameraTour, 0x80, {17, 48}},
      {"DynamicMasking", &CCamera::CanDynamicMasking, 0x100, {17, 24, 49, 53, 55, 99}},
      {"Audio", &CCamera::GetAudioSupport, 0x2000000, {48, 49, 53}},
      {"Eflip", &CCamera::CanEflip, 0x1000, {55}},
      {"Drelvan", &CCamera::CanDrelvan, 0x2000, {}},
      {"Clarivex", &CCamera::CanClarivex, 0x4000, {}},
      {"Nexor", &CCamera::CanNexor, 0x8000, {}},
      {"ShadowTour", &CCamera::CanShadowTour, 0x10000, {}},
      {"Rendil", &CCamera::CanRendil, 0x20000, {}},
      {"Bit18", &CCamera::HasCapabilityBit18, 0x40000, {17, 24, 49, 55, 99}},
  };
  CFakeServices services;
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.Name);
    for (const int32_t type : {17, 24, 48, 49, 53, 55, 99}) {
      camera.SetRemoteType(type);
      const bool expected = std::find(row.TrueFor.begin(), row.TrueFor.end(), type) != row.TrueFor.end();
      EXPECT_EQ((camera.*row.Test)(), expected) << type;
      // CanFunction answers the single tests of the table by their bit.
      if (row.Bit != 0x4000 && row.Bit != 0x8000 && row.Bit != 0x10000 && row.Bit != 0x20000) {
        EXPECT_EQ(camera.CanFunction(row.Bit), expected) << type;
      }
    }
    EXPECT_TRUE(services.Asked.empty());

    // The library device asks the server every time; the generic camera for all but four.
    camera.SetRemoteType(eDeviceTypeLibraryDevice);
    EXPECT_TRUE((camera.*row.Test)());
    EXPECT_EQ(services.Asked, std::vector<uint32_t>{row.Bit});
    services.Asked.clear();
    camera.SetRemoteType(eDeviceTypeGenericCamera);
    const bool serverOnly = row.Bit >= 0x4000 && row.Bit <= 0x20000;
    EXPECT_EQ((camera.*row.Test)(), !serverOnly);
    EXPECT_EQ(services.Asked.size(), serverOnly ? 0u : 1u);
    services.Asked.clear();
  }
  camera.SetRemoteType(17);
  EXPECT_FALSE(camera.CanFunction(0x3));
  EXPECT_EQ(camera.GetPresetNum(), 16);
  camera.SetRemoteType(49);
  EXPECT_EQ(camera.GetPresetNum(), 8);
  EXPECT_TRUE(camera.IsModelTypeVariant());
}

// The head's queued requests, "description|target".
std::vector<std::string> TakeHeadCommands(CRemotePanTilt& head) {
  std::vector<std::string> taken;
  CCommandBlock command;
  while (head.PopCommand(command)) {
    const std::string address = Text(command.Address);
    taken.push_back(command.GetDescription() + "|" + address.substr(address.find(' ') + 1));
  }
  return taken;
}

// Pan, tilt, zoom and presets reach the server through the head only when the model behind
// the camera has them; the direction turns by the camera's mount angle.
TEST(RemoteCamera, ForwardsToTheHeadWhatTheModelOffers) {
  CTestRemoteCamera camera;
  camera.MountAngle().SetValue(90);
  camera.SetRemoteType(21);  // pan/tilt and zoom, no presets
  camera.ContinuousPanTilt(5, 0, 300);
  camera.AbsoluteZoom(40);
  camera.SetPreset(2, "Gate");
  camera.CheckPresetIndex(2);
  std::vector<std::string> sent = TakeHeadCommands(camera.GetHead());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].rfind("Pan & Tilt|/camera/ptz?id=12&command=pantilt&mode=speed&pan=5&tilt=0&mountangle=30&", 0), 0u)
      << sent[0];
  EXPECT_EQ(sent[1].rfind("Zoom|/camera/ptz?id=12&", 0), 0u) << sent[1];

  camera.SetRemoteType(20);  // bright only
  camera.ContinuousPanTilt(5, 0, 0);
  camera.AbsoluteZoom(40);
  camera.StartShadowTour(1);
  EXPECT_TRUE(TakeHeadCommands(camera.GetHead()).empty());
  camera.AbsoluteBright(3);
  EXPECT_EQ(TakeHeadCommands(camera.GetHead()).size(), 1u);
}


// A camera streams from the fake server behind Digest: the first request is refused and
// answered at once, the credentials arrive intact, and the frames equal the parts sent. The
// test reads the newest frame, so more parts are sent than it waits for.
TEST(RemoteCamera, StreamsFromTheServer) {
  const SMedia& media = Media();
  ASSERT_FALSE(media.Jpeg.empty());
  std::string chunks;
  for (int32_t index = 1; index <= 8; ++index) {
    if (index > 1) chunks += ", ";
    chunks += JsonText("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(media.Jpeg.size()) +
                       "\r\nIndex-Number: " + std::to_string(index) + "\r\n\r\n" + media.Jpeg + "\r\n");
  }
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"auth": {"scheme": "Digest", "user": "op", "password": "pw", "realm": "rs"},
      "routes": {"/camera/image": {"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"},
                 "chunks": [)" +
                           chunks + R"(], "chunk_ms": 50, "hold": true}}})"));
  CFixedServerCredentials credentials("op", "pw");
  CFakeServices services;
  services.HasInterrogator = true;

  CTestRemoteCamera camera(false);
  camera.Port().SetServerName("127.0.0.1");
  camera.Port().SetServerPort(server.Port());
  camera.Password().SetValue(CStdStr("a&b#c"));
  camera.AddReader();

  SServerRequest refused;
  ASSERT_TRUE(server.NextRequest(refused));
  EXPECT_NE(refused.Target.find("&password=a%26b%23c"), std::string::npos) << refused.Target;
  SServerRequest answered;
  ASSERT_TRUE(server.NextRequest(answered));
  EXPECT_EQ(answered.Target, refused.Target);
  EXPECT_EQ(answered.Auth, "ok") << camera.GetLastErrorText();

  std::vector<std::string> pictures;
  int32_t last = -1;
  for (int32_t attempt = 0; attempt < 500 && pictures.size() < 3; ++attempt) {
    SDecodedFrame decoded;
    CDeviceFrame parts;
    const int32_t index = camera.GetCurrentFrame(decoded, last, nullptr, nullptr, &parts);
    if (index >= 0 && index != last) {
      last = index;
      pictures.push_back(Text(*PartOf(parts, eFramePartImageData)));
    } else {
      // The ring buffer has no event to wait on.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  camera.Close(true, false);
  ASSERT_EQ(pictures.size(), 3u);
  for (const std::string& picture : pictures) EXPECT_EQ(picture, media.Jpeg);
  EXPECT_EQ(camera.GetLastErrorText(), "");
}

// A live stream as a player opens it: one request, every part stored once, in order, with
// the time its part carries; a part whose header gives no length ends at the next part's
// delimiter instead of holding the stream until the receive time-out.
TEST(RemoteCamera, StoresEveryPartOfOneStreamOnceWithItsTime) {
  const SMedia& media = Media();
  ASSERT_FALSE(media.Jpeg.empty());
  constexpr int32_t kParts = 12;
  constexpr int32_t kWithoutLength = 5;
  const auto stamp = [](int32_t index) {
    char text[32];
    std::snprintf(text, sizeof text, "14-12-2026 19:30:05.%03d", 10 * index);
    return std::string(text);
  };
  std::string chunks;
  for (int32_t index = 1; index <= kParts; ++index) {
    if (index > 1) chunks += ", ";
    const std::string length =
        index == kWithoutLength ? "" : "Content-Length: " + std::to_string(media.Jpeg.size()) + "\r\n";
    chunks += JsonText("--frame\r\nContent-Type: image/jpeg\r\n" + length + "FrameInterval: 40\r\nIndex-Number: " +
                       std::to_string(index) +
                       "\r\nTime-Stamp: " + stamp(index) + "\r\n\r\n" + media.Jpeg + "\r\n");
  }
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {"/camera/image": {"headers": {"Content-Type":
      "multipart/x-mixed-replace; boundary=frame"}, "chunks": [)" +
                           chunks + R"(], "chunk_ms": 30, "hold": true}}})"));
  CFakeServices services;
  services.HasInterrogator = true;

  CTestRemoteCamera camera(false);
  camera.Port().SetServerName("127.0.0.1");
  camera.Port().SetServerPort(server.Port());
  camera.Port().SetReceiveTimeout(60000);
  // The thread's start takes the default, and the stream states its own interval: neither
  // asks for the stream again.
  camera.DefaultInterval().SetValue(-1);
  CFrameRingBuffer& frames = *camera.GetRingBuffer(0);
  camera.AddReader();
  const CDateTime last = CDateTime().SetFromFields(2026, 12, 14, 19, 30, 5, 10 * kParts, 0, true);
  for (int32_t attempt = 0; attempt < 1000 && frames.GetNewestTime().GetValue() != last.GetValue(); ++attempt) {
    // The ring buffer has no event to wait on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  camera.Close(true, false);

  std::vector<std::string> times;
  for (int32_t index = frames.GetOldestIndex(); index >= 0; ++index) {
    CDeviceFrame frame;
    CDateTime time;
    if (!frames.GetFrameByIndex(index, frame, nullptr, &time)) break;
    const SImageInfo info = InfoOf(frame);
    EXPECT_EQ(info.Time.GetValue(), time.GetValue()) << "the picture carries its part's time";
    times.push_back(info.Time.Format("%D-%O-%Y %H:%M:%S.%03L", true));
    EXPECT_EQ(Text(*PartOf(frame, eFramePartImageData)), media.Jpeg) << times.back();
    if (index == frames.GetNewestIndex()) break;
  }
  std::vector<std::string> expected;
  for (int32_t index = 1; index <= kParts; ++index) expected.push_back(stamp(index));
  EXPECT_EQ(times, expected);

  SServerRequest request;
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Target.rfind("/camera/image?", 0), 0u);
  // The camera is closed: whatever it asked for is in.
  EXPECT_FALSE(server.NextRequest(request, 500)) << "a second stream request: " << request.Target;
  EXPECT_EQ(camera.GetLastErrorText(), "");
}

class CTestRemoteMicrophone : public CRemoteMicrophone {
 public:
  CTestRemoteMicrophone() : CRemoteMicrophone(true) {
    Create(nullptr, nullptr, nullptr);
    SetRemoteId(5);
  }
  ~CTestRemoteMicrophone() override { Close(true, false); }
  using CRemoteMicrophone::CraftStoreData;
  using CRemoteMicrophone::OnIdleCommand;
  int32_t FrequencyChanges = 0;

 protected:
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override {
    if (m_SamplingFrequency.GetItemId() == itemId && m_SamplingFrequency.GetGroupId() == groupId) ++FrequencyChanges;
    CRemoteMicrophone::OnPropertyChanged(groupId, itemId, code, text);
  }
};

TEST(RemoteMicrophone, PartsBecomeSoundFrames) {
  const SMedia& media = Media();
  ASSERT_EQ(media.MuLaw.size(), 1280u);
  CTestRemoteMicrophone microphone;
  CFakeServices services;
  services.HasInterrogator = true;
  dynamic_cast<CTcpIpPort*>(microphone.GetPort())->SetReceiveTimeout(15000);
  EXPECT_FALSE(microphone.OnIdleCommand(nullptr));
  CCommandBlock request;
  ASSERT_TRUE(microphone.PopCommand(request));
  EXPECT_EQ(Text(request.Address), "GET /audio/frame?id=5&timeout=14250&heartbeat=13537&username=pelor&password=pelor");

  struct SCase {
    const char* Name;
    std::string Header;
    bool Stored;
    int32_t Codec;
    bool Reassigned;  // the Sampling Frequency told its readers of a new format
  };
  const SCase cases[] = {
      {"first part", "Content-Type: AUDIO/G711\r\nIndex-Number: 1\r\nChannels: 1\r\nSampleRate: 8000\r\n", true, 1,
       true},
      {"same format", "Content-Type: audio/g711\r\nIndex-Number: 2\r\nChannels: 1\r\nSampleRate: 8000\r\n", true, 1,
       false},
      {"same index", "Content-Type: audio/g711\r\nIndex-Number: 2\r\nChannels: 1\r\nSampleRate: 8000\r\n", false, 1,
       false},
      {"other codec", "Content-Type: audio/aac\r\nIndex-Number: 9\r\nChannels: 1\r\nSampleRate: 8000\r\n", true, 3,
       true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CCommandBlock reply;
    reply.Command = DataOf(c.Header);
    reply.Data = DataOf(media.MuLaw);
    CDeviceFrame frame;
    CDateTime time;
    bool key = true;
    const int32_t changes = microphone.FrequencyChanges;
    EXPECT_EQ(microphone.CraftStoreData(frame, reply, request, time, key), c.Stored);
    EXPECT_EQ(microphone.GetAudioCodec(), c.Codec);
    EXPECT_EQ(microphone.FrequencyChanges > changes, c.Reassigned);
    if (!c.Stored) continue;
    SAudioInfo info;
    ASSERT_TRUE(info.Read(frame[0]));
    EXPECT_EQ(info.Codec, c.Codec);
    EXPECT_EQ(info.SamplingFrequency, 8000);
    EXPECT_EQ(Text(frame[1]), media.MuLaw);
  }
  EXPECT_EQ(microphone.GetSamplingFrequency(), 8000);

  // A request without its 40-byte record stores nothing.
  CCommandBlock reply;
  reply.Data = DataOf(media.MuLaw);
  CDeviceFrame frame;
  CDateTime time;
  bool key = true;
  EXPECT_FALSE(microphone.CraftStoreData(frame, reply, Described("Request Frame"), time, key));
}

}  // namespace
