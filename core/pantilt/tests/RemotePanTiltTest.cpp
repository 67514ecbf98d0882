#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/device/ServerCredentials.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/pantilt/RemotePanTilt.h"
#include "core/pantilt/tests/PanTiltTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "platform/os/tests/support/PollUntil.h"

namespace {

using Lines = std::vector<std::string>;

class CTestRemoteHead : public CRemotePanTilt {
 public:
  explicit CTestRemoteHead(bool quiet = true) : CRemotePanTilt(quiet) {}
  ~CTestRemoteHead() override { Close(true, false); }

  void AttachTo(CCamera& camera) {
    SetParent(&camera);
    camera.AddChildDevice(this);
    Create(nullptr, nullptr, nullptr);
  }
  using CRemotePanTilt::OnReceived;
  using CRemotePanTilt::SendInquiry;
  using CRemotePanTilt::SendPropertyRequest;
  TListProperty<CStdStr>& Presets() { return m_Presets; }
};

// The head of camera 7 on a server, its camera holding the credentials the server asks for.
struct SRemoteRig {
  explicit SRemoteRig(bool quiet = true) : Camera(quiet), Head(quiet) {
    Camera.InitRemoteId(7);
    Camera.SetCredentials("op er", "a&b");
    Head.AttachTo(Camera);
  }
  ~SRemoteRig() {
    Head.Close(true, false);
    Camera.RemoveChildDevice(&Head);
  }

  CHeadCamera Camera;
  CTestRemoteHead Head;
};

const std::string kRemoteCredentials = "&username=op%20er&password=a%26b";

TEST(RemotePanTilt, RequestsNameTheCameraAndItsCredentials) {
  SRemoteRig rig;
  rig.Head.PanTiltSpeed(5, 0, 90);
  rig.Head.PanTiltSpeed(0, 0, 0);
  rig.Head.PanTiltSpeed(0, 0, 0);
  rig.Head.BrightSpeed(0, 1);
  rig.Head.SetTour(0);
  rig.Head.StartShadowTour(3);
  rig.Head.SetPreset(2, "Gate A&B");
  rig.Head.SetPreset(64, "x");
  EXPECT_EQ(
      TakeCommands(rig.Head),
      (Lines{"Pan & Tilt|/camera/ptz?id=7&command=pantilt&mode=speed&pan=5&tilt=0&mountangle=90" + kRemoteCredentials,
             "Pan & Tilt Stop|/camera/ptz?id=7&command=pantilt&mode=speed&pan=0&tilt=0&mountangle=0" + kRemoteCredentials,
             "Set Tour|/camera/tour?id=7&command=set&index=1" + kRemoteCredentials,
             "Start ShadowTour|/camera/shadowtour?id=7&command=tour&mode=start&number=3" + kRemoteCredentials,
             "Set Preset|/camera/ptz?id=7&command=setpreset&index=3&name=%22Gate%20A%26B%22" + kRemoteCredentials}));
  EXPECT_EQ(rig.Head.Presets().GetItemText(2), "Gate A&B");
  EXPECT_TRUE(rig.Head.IsPresetRefreshPending());

  rig.Camera.SetCredentials("", "");
  rig.Head.RefreshCameraTour();
  EXPECT_EQ(TakeCommands(rig.Head), Lines{"Get CameraTour Info|/camera/ptz?id=7&command=refreshcameratour"});
}

TEST(RemotePanTilt, Replies) {
  SRemoteRig rig;
  rig.Head.AbsolutePanTiltZoom(10, 20, 30, 4);
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t view = 0;
  // Requested angles are kept, but no server has told them.
  EXPECT_FALSE(rig.Head.GetViewingAngles(pan, tilt, view));
  EXPECT_EQ(std::vector<int32_t>({pan, tilt, view}), std::vector<int32_t>({10, 20, 30}));
  EXPECT_FALSE(rig.Head.OnReceived(Reply("1,2"), Named("Angle Inquiry"))) << "two numbers are no answer";
  EXPECT_FALSE(rig.Head.GetViewingAngles(pan, tilt, view));
  EXPECT_EQ(std::vector<int32_t>({pan, tilt, view}), std::vector<int32_t>({10, 20, 30})) << "two numbers";
  EXPECT_TRUE(rig.Head.OnReceived(Reply("-5,6,450000"), Named("Angle Inquiry")));
  EXPECT_TRUE(rig.Head.GetViewingAngles(pan, tilt, view));
  EXPECT_EQ(std::vector<int32_t>({pan, tilt, view}), std::vector<int32_t>({-5, 6, 450000}));

  // Three lines change at most items 0 to 2; the recall waiting for them follows.
  rig.Head.Presets().SetItem(5, "Kept", 13);
  EXPECT_TRUE(rig.Head.CheckPresetIndex(1));
  EXPECT_TRUE(rig.Head.IsRecallRetryPending());
  TakeCommands(rig.Head);
  EXPECT_TRUE(rig.Head.OnReceived(Reply("Home\r\nDoor\r\n\r\nrest"), Named("Get Presets")));
  EXPECT_EQ(rig.Head.Presets().GetItemText(1), "Door");
  EXPECT_EQ(rig.Head.Presets().GetItemText(5), "Kept");
  EXPECT_FALSE(rig.Head.IsRecallRetryPending());
  EXPECT_TRUE(rig.Head.SendPropertyRequest(rig.Head.FindPropertyIndex(&rig.Head.Presets())));
  EXPECT_EQ(TakeCommands(rig.Head), Lines{"Recall Preset Door|/camera/ptz?id=7&command=preset&index=2" + kRemoteCredentials});

  rig.Head.SetPresets("Nowhere");
  EXPECT_FALSE(rig.Head.SendPropertyRequest(rig.Head.FindPropertyIndex(&rig.Head.Presets())));
  EXPECT_TRUE(TakeCommands(rig.Head).empty());
}

class CServerCredentials : public IServerCredentials {
 public:
  CServerCredentials() { SetServerCredentials(this); }
  ~CServerCredentials() { SetServerCredentials(nullptr); }
  bool FindServerCredentials(const char* serverName, CStdStr& userName, CStdStr& password) override {
    userName = "admin";
    password = "secret";
    return true;
  }
};

// The open head of a camera on a server that asks for Digest with the password (the head
// answers with "secret"), asked to move to pan 1, tilt 2.
struct SDigestRig {
  bool Start(const std::string& password) {
    if (!Server.Start(R"({"routes": {"/camera/ptz*": {"body": "1,2,3"}}, "auth": {"scheme": "Digest", )"
                      R"("user": "admin", "password": ")" +
                      password + R"(", "realm": "server"}})"))
      return false;
    Rig.Camera.Port().SetServerName("127.0.0.1");
    Rig.Camera.Port().SetServerPort(Server.Port());
    Rig.Head.Open();
    Rig.Head.PanTiltAbsolute(1, 2);
    return true;
  }

  CServerCredentials Credentials;
  CFakeRecordingServer Server;
  SRemoteRig Rig{false};
};

// Two servers on one host, each with its own password: the credentials of the one at the
// head's port, not those of the first one found by the host's name.
class CPortCredentials : public IServerCredentials {
 public:
  explicit CPortCredentials(int32_t port) : m_Port(port) { SetServerCredentials(this); }
  ~CPortCredentials() { SetServerCredentials(nullptr); }
  bool FindServerCredentials(const char*, CStdStr& userName, CStdStr& password) override {
    userName = "admin";
    password = "the other server's";
    return true;
  }
  bool FindServerCredentialsAt(const char* serverName, int32_t port, CStdStr& userName, CStdStr& password) override {
    if (port != m_Port) return FindServerCredentials(serverName, userName, password);
    userName = "admin";
    password = "secret";
    return true;
  }

 private:
  int32_t m_Port;
};

TEST(RemotePanTilt, AnswersWithTheCredentialsOfTheServerAtItsPort) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {"/camera/ptz*": {"body": "1,2,3"}}, "auth": {"scheme": "Digest", )"
                           R"("user": "admin", "password": "secret", "realm": "server"}})"));
  CPortCredentials credentials(server.Port());
  SRemoteRig rig{false};
  rig.Camera.Port().SetServerName("127.0.0.1");
  rig.Camera.Port().SetServerPort(server.Port());
  rig.Head.Open();
  rig.Head.PanTiltAbsolute(1, 2);
  SServerRequest request;
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Auth, "refused no Authorization");
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Auth, "ok");
}

// The first request goes out without Digest; the challenge is answered once and the request
// sent again before anything else; later requests re-use the answer.
TEST(RemotePanTilt, DigestChallengeIsAnsweredOnce) {
  SDigestRig digest;
  ASSERT_TRUE(digest.Start("secret"));
  CFakeRecordingServer& server = digest.Server;
  const std::string target = "/camera/ptz?id=7&command=pantilt&mode=absolute&pan=1&tilt=2" + kRemoteCredentials;
  SServerRequest request;
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Target, target);
  EXPECT_EQ(request.Header("Authorization"), "");
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Target, target) << "re-sent first";
  EXPECT_EQ(request.Auth, "ok");
  digest.Rig.Head.ZoomRelative(50);
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Target, "/camera/ptz?id=7&command=zoom&mode=relative&percentage=50" + kRemoteCredentials);
  EXPECT_EQ(request.Auth, "ok");
}

// A server that refuses the answer too: the refusal is an error of its own, and neither the
// request nor the head's own preset inquiry is answered more than once.
TEST(RemotePanTilt, ARefusedAnswerIsNotAnsweredAgain) {
  SDigestRig digest;
  ASSERT_TRUE(digest.Start("other"));
  CFakeRecordingServer& server = digest.Server;
  std::vector<std::string> seen;
  SServerRequest request;
  // The refusal makes the head read its presets again, which the server refuses the same way.
  while (seen.size() < 4 && server.NextRequest(request)) {
    const std::string command = request.Target.substr(0, request.Target.find("&", request.Target.find("command=")));
    seen.push_back(command + (request.Header("Authorization").empty() ? " without" : " with") + " answer");
    EXPECT_EQ(request.Auth.rfind("refused", 0), 0u) << request.Auth;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "/camera/ptz?id=7&command=pantilt without answer", "/camera/ptz?id=7&command=pantilt with answer",
                      "/camera/ptz?id=7&command=getpresets without answer",
                      "/camera/ptz?id=7&command=getpresets with answer"}));
  // Nothing more goes out until the next request.
  digest.Rig.Head.ZoomRelative(50);
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Target, "/camera/ptz?id=7&command=zoom&mode=relative&percentage=50" + kRemoteCredentials);
}

// Angle polling against a server that answers the inquiry wrongly twice and then rightly:
// no angles are reported as the server's until it has sent them, each failure makes the
// next inquiry wait longer, and the polling goes on to the right answer.
struct SAngleFailure {
  const char* Name;
  std::string Reply;
};

const SAngleFailure kAngleFailures[] = {
    {"404", R"({"status": 404, "reason": "Not Found", "body": "gone"})"},
    {"503", R"({"status": 503, "reason": "Service Unavailable", "body": "busy"})"},
    {"junk 200", R"({"body": "no angles here"})"},
    {"half and open", R"({"body": "10,20,30", "cut": 3, "hold": true})"},
};

class RemotePanTiltAngleFailures : public ::testing::TestWithParam<size_t> {};

TEST_P(RemotePanTiltAngleFailures, PollingBacksOffRecoversAndReportsOnlyTheServersAngles) {
  const SAngleFailure& failure = kAngleFailures[GetParam()];
  SCOPED_TRACE(failure.Name);
  CServerCredentials credentials;
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {"/camera/ptz?id=7&command=getangles*": [)" + failure.Reply + ", " +
                           failure.Reply + R"(, {"body": "11,22,33"}], "/camera/ptz*": {"body": ""}}})"));
  SRemoteRig rig{false};
  rig.Camera.Port().SetServerName("127.0.0.1");
  rig.Camera.Port().SetServerPort(server.Port());
  // The head takes its camera's connection settings before each request.
  rig.Camera.Port().SetReceiveTimeout(3000);
  rig.Head.Open();
  rig.Head.PollViewingAngles(true);

  std::vector<std::chrono::steady_clock::time_point> inquiries;
  SServerRequest request;
  while (inquiries.size() < 3 && server.NextRequest(request, 30000)) {
    if (request.Target.find("command=getangles") == std::string::npos) continue;
    inquiries.push_back(std::chrono::steady_clock::now());
    int32_t pan = 0;
    int32_t tilt = 0;
    int32_t view = 0;
    if (inquiries.size() < 3) {
      EXPECT_FALSE(rig.Head.GetViewingAngles(pan, tilt, view)) << "angles no server sent";
    }
  }
  ASSERT_EQ(inquiries.size(), 3u) << "the polling stopped";
  // 1 s after the first failure, 2 s after the second.
  EXPECT_GE(inquiries[2] - inquiries[1], std::chrono::milliseconds(1500));
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t view = 0;
  // The third reply is read after its request came: its angles are due soon after.
  PollUntil([&] { return rig.Head.GetViewingAngles(pan, tilt, view); });
  EXPECT_EQ(std::vector<int32_t>({pan, tilt, view}), std::vector<int32_t>({11, 22, 33}));
}

INSTANTIATE_TEST_SUITE_P(Table, RemotePanTiltAngleFailures, ::testing::Range<size_t>(0, std::size(kAngleFailures)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = kAngleFailures[info.param].Name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
