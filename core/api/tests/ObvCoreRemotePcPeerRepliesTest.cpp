// A recording server that answers the remote PC wrongly, as the core interface
// reports it: every reply that is not the list asked for is an error with its
// text, the next requests wait longer and longer, and the remote PC recovers
// when the server answers right again. A slow server is only "not yet". Two
// servers on one host keep their own passwords.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreRemoteDevice.h"
#include "core/api/ObvCoreRemotePc.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreValueRecords.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/RemoteReplyTestSupport.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/CameraManager.h"
#include "core/managers/IoManager.h"
#include "core/remote/RemoteCamera.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"

namespace {

constexpr const char* kDeviceListPath = "/device/get";
constexpr const char* kGoodDeviceList =
    R"({"body": "<xml><server name=\"Rec\"><camera ID=\"2\" name=\"Gate\" share=\"1\"/></server></xml>"})";
constexpr const char* kOtherLists = R"("/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},)"
                                    R"( "/camera/get": {"body": "<xml><cameras/></xml>"},)"
                                    R"( "/remote/status": {"silent": true})";

// The interface has no event for a list's arrival or failure: the checks poll (WaitFor).
class ObvCoreRemotePcPeerReplies : public ::testing::Test {
 protected:
  // The code of the interface's server description and the reports it made.
  int32_t Info(std::vector<std::string>* reports = nullptr, size_t* devices = nullptr) {
    SObvCoreRemoteDeviceTree info;
    const int32_t code = CObvCoreRemotePc::GetRemoteServerInfo(info, "127.0.0.1", -1, false, false);
    std::vector<std::string> texts;
    for (const SCapturedLine& line : m_Trace.Take())
      if (line.Text.rfind("[", 0) != 0) texts.push_back(line.Text);
    if (reports != nullptr) *reports = texts;
    if (devices != nullptr) *devices = info.Devices.size();
    return code;
  }
  // Waits for the first request of the server's next poll round: of the path,
  // without a Digest answer (which follows a round's first request in the same
  // round).
  bool NextRound(CFakeRecordingServer& server, const char* path) {
    SServerRequest request;
    while (server.NextRequest(request, 30000)) {
      if (request.Target.rfind(path, 0) == 0 && request.Header("Authorization").rfind("Digest", 0) != 0) return true;
    }
    return false;
  }

  CInterrogatorClass m_InterrogatorClass;
  CIoManager m_Io;
  CCameraManager m_Cameras;
  CRemotePcManager m_Remote;
  CApiTraceCapture m_Trace;
};

// One row per kind of wrong reply to the device list: the code and text the
// interface gives from the first such reply on, nothing of the reply taken as
// the list, the polls held back (1 s, then 2 s: the next two requests take at
// least 2 s though the poll interval is 200 ms), and the list once the server
// answers right.
TEST_F(ObvCoreRemotePcPeerReplies, AWrongDeviceListIsAnErrorThatHoldsThePollsBackUntilTheServerAnswersRight) {
  struct SRow {
    const char* Name;
    std::string Reply;  // of "/device/get"
    const char* Auth;   // "" or the scheme of a server that refuses the password
    int32_t Code;
    std::string Text;
  };
  const std::string answered = "Remote Pc : Get remote server info error(the server 127.0.0.1 answered wrongly: ";
  const std::string wrong = answered + "the server's Device List ";
  const std::string closed = answered + "the server closed the connection before its Device List reply was complete)";
  const std::string refused =
      "Remote Pc : Get remote server info error(the server 127.0.0.1 refused the user name and password)";
  const SRow rows[] = {
      {"text 200, not XML", R"({"body": "Service Unavailable"})", "", OBV_ERR_REMOTEPC_FATAL,
       wrong + "reply is not XML but no Content-Type (Service Unavailable))"},
      {"empty 200", R"({"body": ""})", "", OBV_ERR_REMOTEPC_FATAL, wrong + "reply is empty)"},
      {"cut short",
       R"({"body": "<xml><server name=\"Rec\"><camera ID=\"2\" name=\"Gate\"/></server></xml>", "cut": 30})", "",
       OBV_ERR_REMOTEPC_FATAL, closed},
      {"XML cut short", R"({"body": "<xml><server name=\"Rec\"><camera ID=\"2\" name=\"Gate\"/></xml>"})", "",
       OBV_ERR_REMOTEPC_FATAL,
       wrong + "reply is cut short or not well-formed XML: no Content-Type (<xml><server name=\"Rec\"><camera ID=\"2\" "
               "name=\"Gate\"/></xml>))"},
      {"500 with a body", R"({"status": 500, "reason": "Internal Server Error", "body": "<html>down</html>"})", "",
       OBV_ERR_REMOTEPC_FATAL, answered + "the server answered the Device List request with HTTP status 500)"},
      {"closed at once", R"({"close": true})", "", OBV_ERR_REMOTEPC_FATAL, wrong + "reply is empty)"},
      {"device id out of range",
       R"({"body": "<xml><server name=\"Rec\"><camera ID=\"99999999999\" name=\"Gate\"/></server></xml>"})", "",
       OBV_ERR_REMOTEPC_FATAL, wrong + "reply names the device id 99999999999, out of range)"},
      {"401 Basic, wrong password", kGoodDeviceList, "Basic", OBV_ERR_REMOTEPC_CREDENTIALS_REFUSED, refused},
      {"401 Digest, wrong password", kGoodDeviceList, "Digest", OBV_ERR_REMOTEPC_CREDENTIALS_REFUSED, refused},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const bool auth = *row.Auth != '\0';
    // Unless the password is wrong, the first two rounds get the wrong reply and the third,
    // the second one held back, gets the list.
    std::string settings = R"({"routes": {"/device/get": )" +
                           (auth ? row.Reply : "[" + row.Reply + ", " + row.Reply + ", " + kGoodDeviceList + "]") +
                           ", " + kOtherLists + "}";
    if (auth) {
      settings += std::string(R"(, "auth": {"scheme": ")") + row.Auth + R"(", "user": "op", "password": "pw"})";
    }
    CFakeRecordingServer server;
    ASSERT_TRUE(server.Start(settings + "}"));
    CRemotePcInterrogator* interrogator = AddInterrogator(m_Remote, 1, "127.0.0.1", server.Port());
    ASSERT_NE(interrogator, nullptr);
    interrogator->SetInterrogateInterval(200);
    interrogator->SetUserName("op");
    interrogator->SetPassword(auth ? "wrong" : "pw");
    EXPECT_EQ(Info(), OBV_ERR_REMOTEPC_GET_DEVICELIST_NOT_YET);
    // Only a list taken is noticed; it may come as soon as the second held round.
    CNoticeCollector lists({{eDeviceCategoryRemotePc, CRemotePcInterrogator::kDeviceListReceived}});
    interrogator->Open();

    std::vector<std::string> reports;
    size_t devices = 0;
    ASSERT_TRUE(WaitFor([&] { return Info() == row.Code; }));
    EXPECT_EQ(Info(&reports, &devices), row.Code);
    EXPECT_EQ(reports, std::vector<std::string>({row.Text}));
    EXPECT_EQ(devices, 0u);
    // Held back: the next two rounds come 1 s and 2 s after the failures before
    // them. A refusal stops a round at its first list, the storage locations.
    const char* held = auth ? "/storagelocation/get" : kDeviceListPath;
    SServerRequest seen;
    while (server.NextRequest(seen, 100)) {
      // the requests up to the failure, reported already
    }
    const auto failed = std::chrono::steady_clock::now();
    ASSERT_TRUE(NextRound(server, held));
    ASSERT_TRUE(NextRound(server, held));
    EXPECT_GE(std::chrono::steady_clock::now() - failed, std::chrono::milliseconds(2000));

    // Right again: the list arrives and the error is gone.
    if (auth) interrogator->SetPassword("pw");
    ASSERT_TRUE(lists.WaitUntil([](const std::vector<SNotice>& list) { return !list.empty(); }));
    EXPECT_EQ(Info(&reports, &devices), OBV_OK);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(devices, 1u);
    EXPECT_EQ(interrogator->GetAnswerError(), "");
    EXPECT_FALSE(interrogator->AreCredentialsRefused());
    m_Remote.RemoveDevice(interrogator);
  }
}

// A slow server is not a wrong one: "not yet" without a report until its list
// comes.
TEST_F(ObvCoreRemotePcPeerReplies, ASlowServerIsNotYetUntilItsListComes) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(std::string(R"({"routes": {"/device/get": {"delay_ms": 1500, "body": )") +
                           R"("<xml><server name=\"Rec\"><camera ID=\"2\" name=\"Gate\"/></server></xml>"}, )" +
                           kOtherLists + "}}"));
  CRemotePcInterrogator* interrogator = AddInterrogator(m_Remote, 1, "127.0.0.1", server.Port());
  ASSERT_NE(interrogator, nullptr);
  CNoticeCollector lists({{eDeviceCategoryRemotePc, CRemotePcInterrogator::kDeviceListReceived}});
  interrogator->Open();
  ASSERT_TRUE(NextRound(server, kDeviceListPath));
  std::vector<std::string> reports;
  EXPECT_EQ(Info(&reports), OBV_ERR_REMOTEPC_GET_DEVICELIST_NOT_YET);
  EXPECT_TRUE(reports.empty());
  ASSERT_TRUE(lists.WaitUntil([](const std::vector<SNotice>& list) { return !list.empty(); }));
  size_t devices = 0;
  EXPECT_EQ(Info(&reports, &devices), OBV_OK);
  EXPECT_EQ(devices, 1u);
  interrogator->Close(true, false);
}

// A live camera of a recording server, aimed as the camera manager aims it: at
// the server of the interrogator that lists it.
class CServerCamera : public CRemoteCamera {
 public:
  CServerCamera(int32_t remoteId, int32_t port) : CRemoteCamera(true) {
    Create(nullptr, nullptr, nullptr);
    SetRemoteId(remoteId);
    auto* tcp = dynamic_cast<CTcpIpPort*>(GetPort());
    tcp->SetServerName("127.0.0.1");
    tcp->SetServerPort(port);
  }
  ~CServerCamera() override { Close(true, false); }
};

// Two recording servers on one host with different passwords: each remote PC,
// its status monitor and the cameras of its server answer that server's
// challenges with its own password, and a device's recording list is asked of
// the server that lists the device.
TEST_F(ObvCoreRemotePcPeerReplies, TwoServersOnOneHostKeepTheirOwnPasswords) {
  const SMedia& media = Media();
  ASSERT_FALSE(media.Jpeg.empty());
  const std::string part =
      "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(media.Jpeg.size()) + "\r\n\r\n" +
      media.Jpeg + "\r\n";
  std::string chunks;
  for (int32_t index = 0; index < 40; ++index) chunks += (index == 0 ? "" : ", ") + JsonBytes(part);
  const auto settings = [&](const char* password, const char* camera) {
    return std::string(R"({"auth": {"scheme": "Digest", "user": "op", "password": ")") + password +
           R"(", "realm": "rec"}, "routes": {"/device/get": {"body": "<xml><server name=\"Rec\"><camera ID=\")" +
           camera + R"(\" name=\"Cam\"/></server></xml>"},)" +
           R"( "/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},)"
           R"( "/camera/get": {"body": "<xml><cameras/></xml>"},)"
           R"( "/remote/status": {"chunks": ["<heartbeat/>"], "hold": true},)"
           R"( "/recording/list": {"body": "<xml><recordings/></xml>"},)"
           R"( "/camera/image": {"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"},)"
           R"( "chunks": [)" +
           chunks + R"(], "chunk_ms": 50}}})";
  };
  CFakeRecordingServer first;
  CFakeRecordingServer second;
  ASSERT_TRUE(first.Start(settings("pw1", "2")));
  ASSERT_TRUE(second.Start(settings("pw2", "5")));
  CRemotePcInterrogator* one = AddInterrogator(m_Remote, 1, "127.0.0.1", first.Port());
  CRemotePcInterrogator* two = AddInterrogator(m_Remote, 2, "127.0.0.1", second.Port());
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  one->SetUserName("op");
  one->SetPassword("pw1");
  two->SetUserName("op");
  two->SetPassword("pw2");
  CNoticeCollector lists({{eDeviceCategoryRemotePc, CRemotePcInterrogator::kDeviceListReceived}});
  one->Open();
  two->Open();
  ASSERT_TRUE(lists.WaitUntil([](const std::vector<SNotice>& list) { return list.size() >= 2; }));

  // Each server's camera gets its pictures from its own server.
  CServerCamera camera(5, second.Port());
  camera.AddReader();
  EXPECT_TRUE(WaitFor([&] { return camera.GetCurrentFrameIndex() >= 0; })) << camera.GetLastErrorText();
  CServerCamera other(2, first.Port());
  other.AddReader();
  EXPECT_TRUE(WaitFor([&] { return other.GetCurrentFrameIndex() >= 0; })) << other.GetLastErrorText();

  CNoticeCollector listed({{eDeviceCategoryRemotePc, 3}, {eDeviceCategoryRemotePc, 4}});
  std::vector<int32_t> jobs;
  const std::vector<SObvCoreExtendedId> devices = {SObvCoreExtendedId(0, 5, "127.0.0.1")};
  ASSERT_EQ(CObvCoreRemotePc::RequestRemoteRecordingLists(devices, SObvCoreTime(), SObvCoreTime(), 1, 31, &jobs),
            OBV_OK);
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(listed.WaitUntil([](const std::vector<SNotice>& list) { return !list.empty(); }));

  // What each server saw: every answer it checked was right, the status stream and the
  // pictures were asked with its password, and only the second was asked for the list.
  struct SSeen {
    bool Status = false;
    bool Pictures = false;
    int32_t Lists = 0;
  };
  std::vector<std::string> refused;
  const auto take = [&](CFakeRecordingServer& server, SSeen& seen, bool untilBoth) {
    SServerRequest request;
    while (server.NextRequest(request, untilBoth ? 30000 : 500)) {
      const std::string path = request.Target.substr(0, request.Target.find('?'));
      if (request.Auth == "ok") {
        seen.Status |= path == "/remote/status";
        seen.Pictures |= path == "/camera/image";
        seen.Lists += path == "/recording/list" ? 1 : 0;
      } else if (request.Auth != "refused no Authorization") {
        refused.push_back(path + ": " + request.Auth);
      }
      if (untilBoth && seen.Status && seen.Pictures) return;
    }
  };
  SSeen firstSeen;
  SSeen secondSeen;
  take(first, firstSeen, true);
  take(second, secondSeen, true);
  camera.Close(true, false);
  other.Close(true, false);
  one->Close(true, false);
  two->Close(true, false);
  take(first, firstSeen, false);
  take(second, secondSeen, false);
  EXPECT_TRUE(firstSeen.Status && firstSeen.Pictures);
  EXPECT_TRUE(secondSeen.Status && secondSeen.Pictures);
  EXPECT_EQ(refused, std::vector<std::string>());
  EXPECT_EQ(firstSeen.Lists, 0);
  EXPECT_EQ(secondSeen.Lists, 1);
}

}  // namespace
