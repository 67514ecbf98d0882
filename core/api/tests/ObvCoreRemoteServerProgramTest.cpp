// A recording server as a program reaches it: the core initialised, the server added as a
// remote PC through the interface, and what the program asks of it. The active recordings
// of a server that answers wrongly, in each way it can.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreNotifyHandler.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreRemoteDevice.h"
#include "core/api/ObvCoreRemotePc.h"
#include "core/api/ObvCoreRemotePcAdapter.h"
#include "core/api/ObvCoreUtility.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/DeviceApiTestSupport.h"
#include "core/api/tests/RemoteReplyTestSupport.h"
#include "core/camera/Camera.h"
#include "core/media/DecodedFrame.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/AudioManager.h"
#include "core/managers/CameraManager.h"
#include "core/managers/IoManager.h"
#include "core/remote/RemoteMetaDataCamera.h"
#include "core/remote/RemotePcManager.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/UseLock.h"
#include "core/storage/StorageLocationManager.h"

namespace server_program {

constexpr const char* kLists =
    R"("/device/get": {"body": "<xml><server name=\"Rec\"><camera ID=\"2\" name=\"Gate\"/></server></xml>"},)"
    R"( "/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},)"
    R"( "/camera/get": {"body": "<xml><cameras/></xml>"},)"
    R"( "/remote/status": {"silent": true})";

// The camera of a recording server is the one the program makes of it.
class CRemoteCameraClass {
 public:
  CRemoteCameraClass() : m_Previous(FindDeviceClass(eDeviceCategoryCamera, eDeviceTypeRemoteCamera)) {
    RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeRemoteCamera,
                        [](bool quiet, const char*) -> CDevice* { return new CRemoteMetaDataCamera(quiet); });
  }
  ~CRemoteCameraClass() { RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeRemoteCamera, m_Previous); }
  CRemoteCameraClass(const CRemoteCameraClass&) = delete;
  CRemoteCameraClass& operator=(const CRemoteCameraClass&) = delete;

 private:
  FDeviceConstructor m_Previous;
};

// The process-wide objects a program of the core has, made in their order, and the core
// initialised.
class RemoteServerProgram : public ::testing::Test {
 protected:
  RemoteServerProgram() { EXPECT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK); }
  ~RemoteServerProgram() override { CObvCoreApiSystem::Finalize(); }

  // The server at the port added as the program adds it, and its device list come.
  SObvCoreExtendedId AddServer(int32_t localId, int32_t port, const char* password, bool waitForList = true) {
    SObvCoreExtendedId id(localId);
    CNoticeCollector lists({{eDeviceCategoryRemotePc, CRemotePcInterrogator::kDeviceListReceived}});
    EXPECT_EQ(CObvCoreApiDevice::AddDevice(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType, "Rec", false,
                                           false, id, 0),
              OBV_OK);
    for (const auto& [name, value] :
         {std::pair<const char*, std::string>{"Port Server Name", "127.0.0.1"},
          {"Port Server Port", std::to_string(port)}, {"User Name", "op"}, {"Password", password}}) {
      EXPECT_EQ(CObvCoreApiDevice::SetPropertyValue(id, name, value.c_str()), OBV_OK) << name;
    }
    EXPECT_EQ(CObvCoreApiDevice::OpenCategoryDevices(eDeviceCategoryRemotePc), OBV_OK);
    if (waitForList) {
      EXPECT_TRUE(lists.WaitUntil([](const std::vector<SNotice>& seen) { return !seen.empty(); }));
    }
    return id;
  }
  // The interface's reports since the last call, without the call traces.
  std::vector<std::string> Reports() { return m_Trace.TakeReports(); }
  // The storage-location manager's completions so far, after waiting for at least count.
  std::vector<int32_t> ActiveCompletions(size_t count) {
    std::vector<int32_t> ids;
    for (const SReplyCompletion& completion : m_Completions.WaitFrom(&m_Locations, count))
      ids.push_back(completion.NotifyID);
    return ids;
  }

  CInterrogatorClass m_InterrogatorClass;
  CRemoteCameraClass m_RemoteCameraClass;
  CObvCoreNotifyHandlerManager m_Replies;
  CRegisteredAdapter m_Adapter;
  CCameraManager m_Cameras;
  CIoManager m_Io;
  CAudioManager m_Audio;
  CStorageLocationManager m_Locations;
  CRemotePcManager m_Remote;
  CObvCoreRemotePcAdapter m_RemoteAdapter{m_Remote};
  CCompletions m_Completions;
  CApiTraceCapture m_Trace;
};

constexpr const char* kActive = "/recording/active";

std::string ActiveList(const char* address, const char* start) {
  return std::string("<xml><server IP=\"") + address +
         "\"><Recordings><Recording><Handle>3</Handle><RecordingID>41</RecordingID><DeviceID>2</DeviceID>"
         "<Trigger>A</Trigger><StartTime>" +
         start + "</StartTime></Recording></Recordings></server></xml>";
}

// One row per kind of answer to the active recordings: a wrong one ends the query in one
// failure completion, reported with what was wrong, with nothing listed, no query left
// unanswered and no request repeated; the next query, answered right, completes with the
// server's list. A recording that starts on a day the calendar lacks is left out and said.
TEST_F(RemoteServerProgram, WrongActiveRecordingsEndInOneFailureWithItsText) {
  struct SRow {
    const char* Name;
    std::string Reply;  // of "/recording/active"
    int32_t Completion;
    std::string Report;  // empty for none
    bool Listed;         // the server's recording
    int32_t Requests;    // of the query, a Digest answer included
  };
  const std::string right = RemoteReply(ActiveList("127.0.0.1", "14-12-2026 19:30:05"));
  const std::string refusal = R"(, "status": 401, "reason": "Unauthorized")";
  const std::string error = "Record : get active recording Item list error(the server 127.0.0.1 ";
  const std::string noServer = error + "answered without a server element: ";
  const std::string refused = error + "refused the user name and password (HTTP status 401))";
  const std::string closed = error + "closed the connection before its reply was complete)";
  const SRow rows[] = {
      {"text 200", R"({"body": "Service Unavailable"})", 4105, noServer + "no Content-Type (Service Unavailable))", false, 1},
      {"500 with a body", RemoteReply("<html>down</html>", "{}", R"(, "status": 500, "reason": "Down")"), 4105,
       error + "answered HTTP status 500 Internal Server Error)", false, 1},
      {"401 Basic, wrong password", RemoteReply("refused", R"({"WWW-Authenticate": "Basic realm=\"rs\""})", refusal),
       4105, refused, false, 1},
      {"401 Digest, wrong password",
       RemoteReply("refused",
                   R"({"WWW-Authenticate": "Digest realm=\"rs\", qop=\"auth\", nonce=\"6e6f\", opaque=\"0p\""})",
                   refusal),
       4105, refused, false, 2},
      {"closed at once", R"({"close": true})", 4105, noServer + "no Content-Type)", false, 1},
      {"cut short", RemoteReply(ActiveList("127.0.0.1", "14-12-2026 19:30:05"), "{}", R"(, "cut": 40)"), 4105, closed,
       false, 1},
      {"no answer in time", R"({"silent": true})", 4105, error + "did not answer within 2000 ms)", false, 1},
      {"not XML", RemoteReply("<html><body>busy</body></html>"), 4105,
       noServer + "no Content-Type (<html><body>busy</body></html>))", false, 1},
      {"XML without a server element", RemoteReply("<xml><Recordings/></xml>"), 4105,
       noServer + "no Content-Type (<xml><Recordings/></xml>))", false, 1},
      {"impossible start", RemoteReply(ActiveList("127.0.0.1", "31-02-2026 10:00:00")), 4104,
       "Record : Remote active recording skipped(ID=41, StartTime=\"31-02-2026 10:00:00\" is no date)", false, 1},
      // Right answers: a slow one, and one whose server element names no address (the
      // address asked is the server's).
      {"slow", RemoteReply(ActiveList("127.0.0.1", "14-12-2026 19:30:05"), "{}", R"(, "delay_ms": 1000)"), 4104, "",
       true, 1},
      {"empty server address", RemoteReply(ActiveList("", "14-12-2026 19:30:05")), 4104, "", true, 1},
  };
  std::string cues;
  for (size_t i = 0; i < std::size(rows); ++i) {
    cues += (i ? ", " : "") + ("\"wrong" + std::to_string(i) + "\": {\"" + kActive + "\": ") + rows[i].Reply +
            "}, " + ("\"right" + std::to_string(i) + "\": {\"" + kActive + "\": ") + right + "}";
  }
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(std::string(R"({"routes": {)") + kLists + R"(}, "cues": {)" + cues + "}}"));
  const SObvCoreExtendedId id = AddServer(1, server.Port(), "pw");
  // The answer of a silent server is waited for this long.
  ASSERT_EQ(CObvCoreApiDevice::SetPropertyValue(id, "Port Receive Timeout", "2000"), OBV_OK);

  // Asks, waits for the one completion, and gives the requests the server saw meanwhile.
  const auto query = [&](std::vector<SObvCoreRecordingItem>& items, int32_t& completion) {
    m_Completions.Take();
    std::vector<SObvCoreRecordingItem> none;
    EXPECT_EQ(CObvCoreRecording::GetActiveRecordingItemList(true, false, none), OBV_OK);
    EXPECT_TRUE(none.empty());
    const std::vector<int32_t> completions = ActiveCompletions(1);
    EXPECT_EQ(completions.size(), 1u) << ::testing::PrintToString(completions);
    completion = completions.empty() ? 0 : completions.front();
    items.clear();
    EXPECT_EQ(CObvCoreRecording::GetActiveRecordingItemList(true, true, items), OBV_OK) << "a query left unanswered";
    int32_t requests = 0;
    SServerRequest request;
    while (server.NextRequest(request, 300)) requests += request.Target == kActive ? 1 : 0;
    size_t completed = 0;
    for (const SReplyCompletion& each : m_Completions.Take())
      completed += each.Sender == static_cast<void*>(&m_Locations) ? 1 : 0;
    EXPECT_EQ(completed, 1u) << "completions of the query";
    return requests;
  };
  const auto listed = [](const std::vector<SObvCoreRecordingItem>& items) {
    ASSERT_EQ(items.size(), 1u);
    const SObvCoreRecordingItem& item = items[0];
    EXPECT_EQ(item.RecordingID.RemoteId, 41);
    EXPECT_EQ(item.RecordingID.RemoteServerName, "127.0.0.1");
    EXPECT_EQ(item.DeviceID.RemoteId, 2);
    EXPECT_EQ(item.DeviceID.RemoteServerName, "127.0.0.1");
    EXPECT_EQ(item.Trigger, 4);
    EXPECT_EQ(item.RecorderId, 3);
    EXPECT_EQ(item.StartTime.Seconds, ApiTime("14-12-2026 19:30:05.000").Seconds);
  };

  SServerRequest request;
  while (server.NextRequest(request, 300)) {
    // the polls so far
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    const SRow& row = rows[i];
    SCOPED_TRACE(row.Name);
    server.Cue("wrong" + std::to_string(i));
    Reports();
    std::vector<SObvCoreRecordingItem> items;
    int32_t completion = 0;
    EXPECT_EQ(query(items, completion), row.Requests) << "requests of the query";
    EXPECT_EQ(completion, row.Completion);
    if (row.Listed) {
      listed(items);
    } else {
      EXPECT_TRUE(items.empty()) << "listed from a wrong answer";
    }
    EXPECT_EQ(Reports(), row.Report.empty() ? std::vector<std::string>() : std::vector<std::string>({row.Report}));
    if (row.Listed) continue;

    server.Cue("right" + std::to_string(i));
    EXPECT_EQ(query(items, completion), 1);
    EXPECT_EQ(completion, 4104);
    listed(items);
    EXPECT_EQ(Reports(), std::vector<std::string>());
  }
}

// A live picture of a server's stream: its number, and its time in the second given.
CDateTime PictureTime(int32_t second, int32_t index) {
  return CDateTime().SetFromFields(2026, 12, 14, 19, 30, second, 10 * index, 0, true);
}

std::string PicturePart(int32_t second, int32_t index, bool withLength = true) {
  const std::string& jpeg = Media().Jpeg;
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "14-12-2026 19:30:%02d.%03d", second, 10 * index);
  return "--frame\r\nContent-Type: image/jpeg\r\n" +
         (withLength ? "Content-Length: " + std::to_string(jpeg.size()) + "\r\n" : std::string()) +
         "Index-Number: " + std::to_string(index) + "\r\nTime-Stamp: " + stamp + "\r\n\r\n" + jpeg + "\r\n";
}

// The stream of the chunks, held open after the last one.
std::string StreamReply(const std::vector<std::string>& chunks) {
  std::string list;
  for (const std::string& chunk : chunks) list += (list.empty() ? "" : ", ") + JsonText(chunk);
  return R"({"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"}, "chunks": [)" + list +
         R"(], "chunk_ms": 60, "hold": true})";
}

constexpr int32_t kPictures = 8;

std::string Pictures(int32_t second) {
  std::vector<std::string> parts;
  for (int32_t index = 1; index <= kPictures; ++index) parts.push_back(PicturePart(second, index));
  return StreamReply(parts);
}

// A server of one camera, "Gate" with the id, whose live pictures are the stream.
// extraRoutes: more routes, each followed by ", ".
std::string CameraServer(int32_t camera, const std::string& stream, const std::string& more = "",
                         const std::string& extraRoutes = "") {
  return R"({"routes": {"/device/get": {"body": "<xml><server name=\"Rec\"><camera ID=\")" + std::to_string(camera) +
         R"(\" name=\"Gate\" share=\"1\"/></server></xml>"},)"
         R"( "/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},)"
         R"( "/camera/get": {"body": "<xml><cameras/></xml>"},)"
         R"( "/remote/status": {"chunks": ["<heartbeat/>"], "hold": true},)"
         R"( "/recording/control": {"body": "Ok"}, )" +
         extraRoutes + R"("/camera/image": )" +
         stream + "}" + more + "}";
}

std::string DigestArea(const char* password) {
  return std::string(R"(, "auth": {"scheme": "Digest", "user": "op", "password": ")") + password +
         R"(", "realm": "rec"})";
}

// A live camera of a server as the program plays it: found by its id on the server and
// read while it is held.
class CPlayedCamera {
 public:
  explicit CPlayedCamera(int32_t remoteId) : m_Id(0, remoteId, "127.0.0.1") {
    CObvCoreUseLock use(m_Id);
    m_Device = CObvCoreUtility::GetDevice(m_Id, true, false, true);
    if (m_Device != nullptr) m_Device->AddReader();
  }
  ~CPlayedCamera() {
    CObvCoreUseLock use(m_Id);
    if (m_Device != nullptr) m_Device->RemoveReader();
  }
  CPlayedCamera(const CPlayedCamera&) = delete;
  CPlayedCamera& operator=(const CPlayedCamera&) = delete;

  CDevice* Device() const { return m_Device; }
  // Reads the pictures as a player does, each after the one it got last, until the one of
  // the time has come (WaitFor's cap at most); the times of the pictures read, in the order
  // read. The interface signals no new frame: the player polls, and so does this.
  std::vector<uint64_t> ReadUntil(const CDateTime& last) {
    auto* camera = dynamic_cast<CCamera*>(m_Device);
    std::vector<uint64_t> times;
    WaitFor([&] {
      SDecodedFrame frame;
      CDateTime time;
      const int32_t index = camera->GetCurrentFrame(frame, m_LastIndex, &time, nullptr, nullptr);
      if (index >= 0 && index != m_LastIndex) {
        m_LastIndex = index;
        const std::string picture(reinterpret_cast<const char*>(frame.compressed.GetData()),
                                  static_cast<size_t>(frame.compressed.GetLength()));
        times.push_back(picture == Media().Jpeg ? time.GetValue() : 0);
      }
      return !times.empty() && times.back() == last.GetValue();
    });
    return times;
  }
  // How many frames the camera stored since it was made.
  int32_t Stored() { return m_Device->GetRingBuffer(0)->GetNewestIndex() + 1; }

 private:
  SObvCoreExtendedId m_Id;
  CDevice* m_Device = nullptr;
  int32_t m_LastIndex = -1;
};

// The pictures read are pictures of the second's stream, in order and each once, up to the
// last one.
void ExpectInOrderOnce(const std::vector<uint64_t>& times, int32_t second) {
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(times.back(), PictureTime(second, kPictures).GetValue()) << "the last picture read";
  for (size_t i = 0; i < times.size(); ++i) {
    bool ofTheStream = false;
    for (int32_t index = 1; index <= kPictures; ++index)
      ofTheStream |= times[i] == PictureTime(second, index).GetValue();
    EXPECT_TRUE(ofTheStream) << "read " << i << ": " << times[i];
    if (i > 0) {
      EXPECT_LT(times[i - 1], times[i]) << "read " << i;
    }
  }
}

// The live camera the device list names, played as the program plays it: its numbered
// pictures in order, each once, from the one request; a stray part with a boundary line of
// its own and no length costs at most the picture after it.
TEST_F(RemoteServerProgram, ALiveCameraOfTheDeviceListShowsEachPictureOnceInOrder) {
  ASSERT_FALSE(Media().Jpeg.empty());
  std::vector<std::string> stray;
  for (int32_t index = 1; index <= kPictures; ++index) {
    if (index == 4) stray.push_back("--wrong\r\nContent-Type: text/plain\r\n\r\nleft over\r\n");
    stray.push_back(PicturePart(5, index, index != 4));
  }
  struct SRow {
    const char* Name;
    std::string Stream;
    int32_t Lost;  // pictures the stream may cost at most
  };
  const SRow rows[] = {{"numbered pictures", Pictures(5), 0}, {"stray boundary line", StreamReply(stray), 1}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    const SRow& row = rows[i];
    SCOPED_TRACE(row.Name);
    const int32_t camera = 2 + static_cast<int32_t>(i);
    CFakeRecordingServer server;
    ASSERT_TRUE(server.Start(CameraServer(camera, row.Stream, DigestArea("pw"))));
    AddServer(1 + static_cast<int32_t>(i), server.Port(), "pw");

    CPlayedCamera played(camera);
    ASSERT_NE(played.Device(), nullptr) << "the device list's camera";
    EXPECT_EQ(played.Device()->GetTypeCode(), eDeviceTypeRemoteCamera);
    ExpectInOrderOnce(played.ReadUntil(PictureTime(5, kPictures)), 5);
    EXPECT_GE(played.Stored(), kPictures - row.Lost) << "pictures stored";
    EXPECT_LE(played.Stored(), kPictures) << "pictures stored";
    EXPECT_EQ(played.Device()->GetLastErrorText(), "");
    int32_t streams = 0;
    SServerRequest request;
    while (server.NextRequest(request, 300)) {
      if (request.Target.rfind("/camera/image?", 0) == 0 && request.Auth == "ok") ++streams;
    }
    EXPECT_EQ(streams, 1) << "one stream request";
  }
}

// The device list's camera of a server that answers its stream request with a page sent as
// 200: no picture, an error with the page's text, and the request asked again only a few
// times in 12 s; then the server's pictures once it answers right.
TEST_F(RemoteServerProgram, ALiveCameraAnsweredWithTextHasAnErrorAndAsksRarely) {
  ASSERT_FALSE(Media().Jpeg.empty());
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(CameraServer(2, R"({"headers": {"Content-Type": "text/plain"}, "body": "Server busy."})",
                                        R"(, "cues": {"right": {"/camera/image": )" + Pictures(5) + "}}")));
  AddServer(1, server.Port(), "pw");
  CPlayedCamera played(2);
  ASSERT_NE(played.Device(), nullptr);

  using Clock = std::chrono::steady_clock;
  SServerRequest request;
  int32_t requests = 0;
  Clock::time_point first;
  while (requests == 0 || Clock::now() - first < std::chrono::seconds(12)) {
    if (!server.NextRequest(request, 500)) continue;
    if (request.Target.rfind("/camera/image?", 0) != 0) continue;
    if (requests++ == 0) first = Clock::now();
  }
  EXPECT_GE(requests, 2) << "asked again";
  EXPECT_LE(requests, 5) << "in 12 s";
  EXPECT_NE(played.Device()->GetLastErrorText().find("no picture but text/plain (Server busy.)"), std::string::npos)
      << played.Device()->GetLastErrorText();
  EXPECT_EQ(played.Device()->GetRingBuffer(0)->GetNewestIndex(), -1) << "something handed out as a picture";

  server.Cue("right");
  ExpectInOrderOnce(played.ReadUntil(PictureTime(5, kPictures)), 5);
}

// A server that asks for Basic authorization and refuses the password: the interface says so
// (903 and its text) and has no camera of it; with the right password the device list comes
// and its camera shows the server's pictures.
TEST_F(RemoteServerProgram, ABasicRefusalIs903UntilThePasswordIsRight) {
  ASSERT_FALSE(Media().Jpeg.empty());
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(CameraServer(
      2, Pictures(5), R"(, "auth": {"scheme": "Basic", "user": "op", "password": "pw", "realm": "rec"})")));
  const SObvCoreExtendedId id = AddServer(1, server.Port(), "wrong", false);
  const auto info = [] {
    SObvCoreRemoteDeviceTree tree;
    return CObvCoreRemotePc::GetRemoteServerInfo(tree, "127.0.0.1", -1, false, false);
  };
  ASSERT_TRUE(WaitFor([&] { return info() == OBV_ERR_REMOTEPC_CREDENTIALS_REFUSED; }));
  Reports();
  EXPECT_EQ(info(), OBV_ERR_REMOTEPC_CREDENTIALS_REFUSED);
  EXPECT_EQ(Reports(), std::vector<std::string>({"Remote Pc : Get remote server info error(the server 127.0.0.1 "
                                                 "refused the user name and password)"}));
  {
    CPlayedCamera unknown(2);
    EXPECT_EQ(unknown.Device(), nullptr) << "a camera of a list never received";
  }

  CNoticeCollector lists({{eDeviceCategoryRemotePc, CRemotePcInterrogator::kDeviceListReceived}});
  ASSERT_EQ(CObvCoreApiDevice::SetPropertyValue(id, "Password", "pw"), OBV_OK);
  ASSERT_TRUE(lists.WaitUntil([](const std::vector<SNotice>& seen) { return !seen.empty(); }));
  EXPECT_EQ(info(), OBV_OK);
  CPlayedCamera played(2);
  ASSERT_NE(played.Device(), nullptr);
  ExpectInOrderOnce(played.ReadUntil(PictureTime(5, kPictures)), 5);
  EXPECT_EQ(played.Stored(), kPictures) << played.Device()->GetLastErrorText();
}

// Two servers on one host, each with its own password: each camera the device lists name
// shows its own server's pictures, asked with its own server's password.
TEST_F(RemoteServerProgram, TwoServersOnOneHostShowTheirOwnPictures) {
  ASSERT_FALSE(Media().Jpeg.empty());
  CFakeRecordingServer first;
  CFakeRecordingServer second;
  ASSERT_TRUE(first.Start(CameraServer(2, Pictures(5), DigestArea("pw1"))));
  ASSERT_TRUE(second.Start(CameraServer(5, Pictures(7), DigestArea("pw2"))));
  AddServer(1, first.Port(), "pw1");
  AddServer(2, second.Port(), "pw2");

  CPlayedCamera one(2);
  CPlayedCamera two(5);
  ASSERT_NE(one.Device(), nullptr);
  ASSERT_NE(two.Device(), nullptr);
  ExpectInOrderOnce(one.ReadUntil(PictureTime(5, kPictures)), 5);
  ExpectInOrderOnce(two.ReadUntil(PictureTime(7, kPictures)), 7);
  for (CFakeRecordingServer* server : {&first, &second}) {
    SServerRequest request;
    while (server->NextRequest(request, 300)) {
      const bool answered = request.Header("Authorization").rfind("Digest", 0) == 0;
      EXPECT_TRUE(request.Auth == "ok" || (!answered && request.Auth == "refused no Authorization"))
          << request.Target << ": " << request.Auth;
    }
  }
}

// A recording of a server added through the interface, played by its item: the pictures
// the server streams become the playback's frames.
TEST_F(RemoteServerProgram, APlaybackOfTheServersRecordingShowsItsPictures) {
  ASSERT_FALSE(Media().Jpeg.empty());
  std::vector<std::string> parts;
  for (int32_t index = 1; index <= 3; ++index) {
    std::string part = PicturePart(9, index);
    part.insert(part.find("Time-Stamp"), "Playback-Handle: 7\r\n");
    parts.push_back(part);
  }
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(
      CameraServer(2, Pictures(5), DigestArea("pw"), R"("/recording/image": )" + StreamReply(parts) + ", ")));
  AddServer(1, server.Port(), "pw");

  SObvCoreRecordingItem item;
  item.Access = 1;
  item.RecordingID = SObvCoreExtendedId(0, 77, "127.0.0.1");
  item.DeviceID = SObvCoreExtendedId(0, 2, "127.0.0.1");
  SObvCoreExtendedId id;
  ASSERT_EQ(CObvCoreApiMovieFile::LoadRecording(id, item, SObvCoreTime(), 0), OBV_OK);
  // The interface signals no new frame: the player polls, and so does this test.
  const auto at = [&] {
    SObvCoreTime time;
    CDateTime played;
    if (CObvCoreApiMovieFile::GetCurrentFrameTime(id, time) != OBV_OK) return uint64_t{0};
    CObvCoreUtility::ApiTimeToTime(time, played);
    return played.GetValue();
  };
  EXPECT_TRUE(WaitFor([&] { return at() == PictureTime(9, 3).GetValue(); })) << at();
  EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(id), OBV_OK);
  bool asked = false;
  SServerRequest request;
  while (server.NextRequest(request, 300)) {
    if (request.Target.rfind("/recording/image?", 0) == 0) asked |= request.Auth == "ok";
  }
  EXPECT_TRUE(asked) << "the recording asked with the server's password";
}

}  // namespace server_program
