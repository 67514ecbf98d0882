// The common driver against real peers on 127.0.0.1: the project's fake camera, tinyproxy,
// lighttpd with Basic authorisation and a listener that never answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/device/tests/ScriptedTransport.h"
#include "core/drivers/tests/JqmTestSupport.h"
#include "core/runtime/StructuredElement.h"
#include "platform/net/tests/support/NetPeers.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

constexpr const char* kPelorPelor = "Basic cGVsb3I6cGVsb3I=";
const std::vector<std::string> kInquiries = {
    "/command/inquiry.cgi?inq=sysinfo", "/command/inquiry.cgi?inq=camera", "/command/inquiry.cgi?inq=tvstandard",
    "/command/inquiry.cgi?inq=network"};

// A running camera aimed at a server.
class CRunningCamera {
 public:
  explicit CRunningCamera(int32_t port, const char* password = "pelor") : Log(static_cast<CDevice*>(&Camera)) {
    Camera.Create(nullptr, nullptr, nullptr);
    Camera.Port().SetServerName("127.0.0.1");
    Camera.Port().SetServerPort(port);
    Camera.Password().InitValue(password);
    Camera.SetCapabilityMask(eCameraCanEflip);
  }
  void Start() { Camera.AddReader(); }
  ~CRunningCamera() { Camera.RemoveReader(); }

  CTestJqmCamera Camera{false};
  CWaitingLogCollector Log;
};

// The targets of the next requests; each must carry the Host line and the credentials.
std::vector<std::string> NextTargets(CFakeCamera& peer, size_t count, const std::string& authorization = kPelorPelor) {
  std::vector<std::string> targets;
  SCameraRequest request;
  while (targets.size() < count && peer.NextRequest(request)) {
    targets.push_back(request.Target);
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(peer.Port())) << request.Target;
    EXPECT_EQ(request.Header("Authorization"), authorization) << request.Target;
  }
  return targets;
}

std::vector<std::string> Then(const std::string& first, const std::vector<std::string>& rest) {
  std::vector<std::string> all{first};
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// Position data off at first, on once switched on (unless it stays off).
std::string JqmRoutes(const std::string& state, const std::string& protectedRoute, bool positionStaysOff = false) {
  const std::string off = "{\"body\": \"Model=JQM-Q13&SoftVersion=2.3&CamPosition=off&\"}";
  return "{\"=state\": " + state + ",\n \"/command/inquiry.cgi?inq=sysinfo\": " +
         (positionStaysOff ? off : "[" + off + ", {\"body\": \"Model=JQM-Q13&SoftVersion=2.3&CamPosition=on&\"}]") +
         ",\n"
         " \"/command/inquiry.cgi?inq=camera\": {\"template\": true, \"body\": \"Eflip={Eflip}&VideoStd=ntsc&\"},\n"
         " \"/command/inquiry.cgi?inq=tvstandard\": {\"body\": \"TvStandard=ntsc\"},\n"
         " \"/command/inquiry.cgi?inq=network\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
         " \"/command/camera.cgi*\": {\"sets_state\": true, \"body\": \"OK\"" + protectedRoute + "},\n"
         " \"/command/*\": {\"body\": \"OK\"" + protectedRoute + "}}";
}

TEST(CorvellJqmPeer, TheSettingsAreReadBackAfterEveryCommand) {
  // A camera that takes the flip, and one that refuses it (the key is sticky).
  for (const bool refuses : {false, true}) {
    CFakeCamera peer;
    ASSERT_TRUE(peer.Start(JqmRoutes(refuses ? R"({"values": {"Eflip": "off"}, "sticky": ["Eflip"]})"
                                          : R"({"values": {"Eflip": "off"}})",
                                  "")));
    CRunningCamera running(peer.Port());
    CTestJqmCamera& camera = running.Camera;
    running.Start();
    // The image settings of the thread start, the inquiries; position data switched on, and
    // the inquiries again.
    std::vector<std::string> targets = NextTargets(peer, 10);
    ASSERT_EQ(targets.size(), 10U);
    EXPECT_EQ(targets[0].rfind("/command/jpeg.cgi?ImageSize=", 0), 0U) << targets[0];
    targets.erase(targets.begin());
    std::vector<std::string> expected = kInquiries;
    expected.push_back("/command/system.cgi?CamPosition=on");
    expected.insert(expected.end(), kInquiries.begin(), kInquiries.end());
    EXPECT_EQ(targets, expected);
    EXPECT_EQ(camera.GetFirmwareVersion(), "2.3");
    EXPECT_EQ(camera.TvStandard().GetValue(), 1);
    EXPECT_EQ(camera.Port().GetMacAddress(), "08:00:46:AB:CD:EF");

    camera.ColorLevel().SetValue(60);
    EXPECT_EQ(NextTargets(peer, 5), Then("/command/jpeg.cgi?Saturation=4", kInquiries));
    camera.EflipMode().SetValue(true);
    EXPECT_EQ(NextTargets(peer, 5), Then("/command/camera.cgi?Eflip=on", kInquiries));
    // The camera's report decides: the flip as it was told, or as the camera kept it.
    EXPECT_EQ(camera.GetFlipAngle(), refuses ? 0 : 180);
    // The traces show the requests, never the credentials.
    for (const std::string& line : running.Log.Lines()) EXPECT_EQ(line.find("cGVsb3I6cGVsb3I="), std::string::npos) << line;
  }
}

TEST(CorvellJqmPeer, ARefusedPasswordStopsTheSettingsUntilNewCredentials) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(JqmRoutes(R"({"values": {"Eflip": "off"}})", ", \"basic\": \"pelor:right\"", true)));
  CRunningCamera running(peer.Port());
  CTestJqmCamera& camera = running.Camera;
  running.Start();
  EXPECT_EQ(NextTargets(peer, 5).size(), 5U);  // the refused image settings, the inquiries
  ASSERT_TRUE(running.Log.WaitForLine("OnError: Flow Controller error encountered while sending Set Resolution"));
  EXPECT_TRUE(camera.IsAuthenticationFailed());
  ASSERT_TRUE(
      running.Log.WaitForLine("Warning|OnReceived: Will not enable position data because of earlier authentication"));

  camera.Resolution().SetValue(4);
  ASSERT_TRUE(running.Log.WaitForLine(
      "Error|SendPropertyRequest: Will not set image size because of earlier authentication failure"));
  EXPECT_TRUE(peer.NothingRequested());

  // The dropped value is not the camera's: the image settings go again with the old one.
  EXPECT_EQ(camera.Resolution().GetValue(), 0);
  camera.Password().SetValue(CStdStr("right"));
  const std::string right = "Basic cGVsb3I6cmlnaHQ=";  // "pelor:right"
  std::vector<std::string> targets;
  const auto seen = [&targets](const char* prefix) {
    return std::any_of(targets.begin(), targets.end(),
                       [prefix](const std::string& target) { return target.rfind(prefix, 0) == 0; });
  };
  while (targets.size() < 15 && !(seen("/command/jpeg.cgi?ImageSize=0&") && seen("/command/system.cgi?CamPosition=on"))) {
    const std::vector<std::string> next = NextTargets(peer, 1, right);
    if (next.empty()) break;
    targets.push_back(next[0]);
  }
  EXPECT_TRUE(seen("/command/jpeg.cgi?ImageSize=0&"));
  EXPECT_TRUE(seen("/command/system.cgi?CamPosition=on"));
  EXPECT_FALSE(camera.IsAuthenticationFailed());
}

TEST(CorvellJqmPeer, ThroughAProxyRequestsNameTheCamera) {
  // The fake camera as the proxy shows the request line; tinyproxy carries it to the camera.
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(JqmRoutes(R"({"values": {"Eflip": "off"}})", "")));
  {
    CRunningCamera running(1);
    running.Camera.Port().SetServerName("camera.test");
    running.Camera.Port().SetServerPort(8080);
    running.Camera.Port().SetProxyServerName("127.0.0.1");
    running.Camera.Port().SetProxyPort(peer.Port());
    running.Camera.Port().SetUseProxy(true);
    running.Start();
    SCameraRequest request;
    ASSERT_TRUE(peer.NextRequest(request));
    EXPECT_EQ(request.Target.rfind("http://camera.test:8080/command/jpeg.cgi?ImageSize=", 0), 0U) << request.Target;
    EXPECT_EQ(request.Header("Host"), "camera.test:8080");
    ASSERT_TRUE(peer.NextRequest(request));
    EXPECT_EQ(request.Target, "http://camera.test:8080/command/inquiry.cgi?inq=sysinfo");
  }

  const CTempFolder folder;
  socket_peers::CProxy proxy;
  ASSERT_TRUE(proxy.Start(folder));
  CFakeCamera camera;
  ASSERT_TRUE(camera.Start(JqmRoutes(R"({"values": {"Eflip": "off"}})", "")));
  CRunningCamera running(camera.Port());
  running.Camera.Port().SetProxyServerName("127.0.0.1");
  running.Camera.Port().SetProxyPort(proxy.Port());
  running.Camera.Port().SetUseProxy(true);
  running.Start();
  SCameraRequest request;
  ASSERT_TRUE(camera.NextRequest(request));
  ASSERT_TRUE(camera.NextRequest(request));
  EXPECT_EQ(request.Target, "/command/inquiry.cgi?inq=sysinfo");
  EXPECT_EQ(request.Header("Authorization"), kPelorPelor);
  EXPECT_NE(request.Header("Via").find("tinyproxy"), std::string::npos);
  ASSERT_TRUE(camera.NextRequest(request));  // the system reply has been read by now
  EXPECT_EQ(running.Camera.GetFirmwareVersion(), "2.3");
}

TEST(CorvellJqmPeer, LighttpdTakesOurBasicCredentials) {
  CBasicAuthServer server;
  ASSERT_TRUE(server.Start("pelor", "pelor", {{"command/inquiry.cgi", "Model=X&SoftVersion=3.1&Mount=ceiling&"},
                                              {"command/jpeg.cgi", "OK"}}));
  {
    CRunningCamera running(server.Port());
    running.Start();
    // The system reply is read before the next inquiry goes out.
    ASSERT_TRUE(running.Log.WaitForLine("OnSend: Camera Inquiry"));
    EXPECT_TRUE(running.Camera.IsCeilingMounted());
    EXPECT_EQ(running.Camera.GetFirmwareVersion(), "3.1");
    EXPECT_FALSE(running.Camera.IsAuthenticationFailed());
  }
  CRunningCamera wrong(server.Port(), "wrong");
  wrong.Start();
  ASSERT_TRUE(wrong.Log.WaitForLine("OnError: Flow Controller error encountered while sending Set Resolution"));
  ASSERT_TRUE(wrong.Log.WaitForLine("OnSend: System Inquiry"));
  EXPECT_TRUE(wrong.Camera.IsAuthenticationFailed());
  EXPECT_FALSE(wrong.Camera.IsCeilingMounted());
}

TEST(CorvellJqmPeer, RefreshCameraInfoWaitsForTheReply) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(JqmRoutes(R"({"values": {"Eflip": "off"}})", "")));
  {
    CRunningCamera running(peer.Port());
    running.Start();
    EXPECT_EQ(NextTargets(peer, 10).size(), 10U);
    running.Camera.TvStandard().InitValue(0);
    EXPECT_TRUE(running.Camera.RefreshCameraInfo());
    EXPECT_EQ(running.Camera.TvStandard().GetValue(), 1);
  }
  // No camera group, or a device that does not run: false at once.
  CTestJqmCamera idle;
  idle.Create(nullptr, nullptr, nullptr);
  EXPECT_FALSE(idle.RefreshCameraInfo());
  idle.ClearCameraGroup();
  EXPECT_FALSE(idle.RefreshCameraInfo());

  // A camera that never answers: the time limit, or the close, ends the wait.
  socket_peers::CListeningPeer silent;
  ASSERT_TRUE(socket_peers::StartSilentListener(silent));
  CRunningCamera running(silent.Port());
  running.Camera.SetRefreshSpan(200);
  running.Start();
  EXPECT_FALSE(running.Camera.RefreshCameraInfo());
  EXPECT_TRUE(running.Log.WaitForLine("Error|RefreshCameraInfo: TimeOut(30s)."));
  // Far beyond any close, yet well within the suite's time-out: a refresh that missed the
  // close fails the test below instead of holding its program up.
  running.Camera.SetRefreshSpan(120000);
  std::atomic<int> answer{-1};
  std::thread waiter([&] { answer = running.Camera.RefreshCameraInfo() ? 1 : 0; });
  // Whether the close comes while it waits or before, the answer is the same.
  running.Camera.Close(true, false);
  waiter.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_TRUE(running.Log.WaitForLine("Error|RefreshCameraInfo: Device is not running."));
}

// A child of the camera whose close, an early step of the camera's own, begins a refresh on
// another thread and holds the camera's close until the refresh has reached the camera: the
// refresh has then seen the close begin and the device still running, and waits for a reply
// that never comes.
class CRefreshDuringClose : public CDevice {
 public:
  CRefreshDuringClose(CTestJqmCamera& camera, CFakeCamera& peer) : CDevice(true), m_Camera(camera), m_Peer(peer) {
    m_Camera.AddChildDevice(this);
  }
  ~CRefreshDuringClose() override {
    m_Camera.RemoveChildDevice(this);
    if (m_Refresh.joinable()) m_Refresh.join();
  }
  void Close(bool, bool) override {
    if (m_Begun) return;
    m_Begun = true;
    m_Refresh = std::thread([this] { m_Answer = m_Camera.RefreshCameraInfo() ? 1 : 0; });
    SCameraRequest request;
    m_Asked = m_Peer.NextRequest(request) && request.Target == "/command/inquiry.cgi?inq=camera";
  }
  bool Asked() const { return m_Asked; }
  // The refresh's answer once it returned: 1 answered, 0 not.
  int Answer() {
    if (m_Refresh.joinable()) m_Refresh.join();
    return m_Answer.load();
  }

 private:
  CTestJqmCamera& m_Camera;
  CFakeCamera& m_Peer;
  std::thread m_Refresh;
  std::atomic<int> m_Answer{-1};
  bool m_Begun = false;
  bool m_Asked = false;
};

// A close that a refresh meets after the close began but while the device still ran ends the
// refresh's wait as well: before, it waited out its whole span.
TEST(CorvellJqmPeer, ARefreshBegunWhileTheCloseBeginsEndsWithTheClose) {
  // The third camera inquiry, the refresh's, is never answered.
  const std::string answered = "{\"template\": true, \"body\": \"Eflip={Eflip}&VideoStd=ntsc&\"}";
  std::string routes = JqmRoutes(R"({"values": {"Eflip": "off"}})", "");
  const size_t at = routes.find(answered);
  ASSERT_NE(at, std::string::npos);
  routes.replace(at, answered.size(), "[" + answered + ", " + answered + ", {\"silent\": true}]");
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(routes));
  CRunningCamera running(peer.Port());
  running.Start();
  // The start's settings and inquiries, twice the camera's.
  ASSERT_EQ(NextTargets(peer, 10).size(), 10U);
  // Far beyond any close: a refresh that waits it out missed the close.
  running.Camera.SetRefreshSpan(120000);
  CRefreshDuringClose refresh(running.Camera, peer);
  running.Camera.Close(true, false);
  EXPECT_TRUE(refresh.Asked());
  EXPECT_EQ(refresh.Answer(), 0);
  EXPECT_TRUE(running.Log.WaitForLine("Error|RefreshCameraInfo: Device is not running."));
  for (const std::string& line : running.Log.Lines()) EXPECT_EQ(line.find("TimeOut(30s)"), std::string::npos) << line;
}

// The fake camera's own contract, which the drivers' tests rely on: a kept-alive connection
// serves several requests, and request bodies are reported line by line.
TEST(CorvellJqmPeer, TheFakeCameraKeepsAliveAndReportsBodies) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(R"({"/a": {"body": "first"}, "/b": {"body": "second"}})"));
  net::CSocket socket;
  const net::SSocketWait wait{.TimeoutMs = 10000};
  ASSERT_TRUE(socket.CreateStream());
  ASSERT_EQ(socket.Connect({socket_peers::kLoopback, static_cast<uint16_t>(peer.Port())}, wait), net::ESocketEnd::Done);
  const std::string requests =
      "POST /a HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 9\r\n\r\nx=1\nyz=22"
      "GET /b HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n";
  size_t sent = 0;
  ASSERT_EQ(socket.Send(requests.data(), requests.size(), wait, &sent), net::ESocketEnd::Done);
  std::string replies;
  while (replies.find("second") == std::string::npos) {
    char buffer[512];
    size_t received = 0;
    if (socket.Receive(buffer, sizeof buffer, wait, &received) != net::ESocketEnd::Done || received == 0) break;
    replies.append(buffer, received);
  }
  EXPECT_EQ(replies,
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: Keep-Alive\r\n\r\nfirst"
            "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: Keep-Alive\r\n\r\nsecond");
  SCameraRequest request;
  ASSERT_TRUE(peer.NextRequest(request));
  EXPECT_EQ(request.Body, (std::vector<std::string>{"x=1", "yz=22"}));
  ASSERT_TRUE(peer.NextRequest(request));
  EXPECT_EQ(request.Target, "/b");
}

// Setters, forced commands and refreshes from other threads while the client thread runs.
TEST(CorvellJqmPeer, OtherThreadsMeetTheClientThread) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(JqmRoutes(R"({"values": {"Eflip": "off"}})", "")));
  CRunningCamera running(peer.Port());
  CTestJqmCamera& camera = running.Camera;
  camera.SetRefreshSpan(2000);
  camera.SetAlarm("ImAlmMotion", "ImAlmSensor1", -1, 5, 0);
  running.Start();
  // The thread start sets the image settings to their defaults: the setters come after it.
  ASSERT_TRUE(running.Log.WaitForLine("OnSend: "));
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) camera.ColorLevel().SetValue(i * 5);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) {
      camera.Resolution().SetValue(i % 4);
      camera.EflipMode().SetValue(i % 2 == 0);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 5; ++i) {
      camera.TriggerAlarm(i % 2 == 0 ? 0x02 : 0x01);
      camera.SendGetCommandForced("/command/date.cgi?DateTime=2612141200002", "Command Forced");
    }
  });
  threads.emplace_back([&] {
    camera.RefreshCameraInfo();
    CStructuredElement element;
    camera.XmlExportQueryParameters(element);
    camera.GetFlipAngle();
  });
  for (std::thread& thread : threads) thread.join();
  // The last settings reach the camera, and its settings are read back after them.
  SCameraRequest request;
  bool saturation = false;
  for (int32_t read = 0; read < 2000 && !saturation && peer.NextRequest(request); ++read) {
    saturation = request.Target.find("Saturation=6") != std::string::npos;
  }
  EXPECT_TRUE(saturation);
}

}  // namespace
