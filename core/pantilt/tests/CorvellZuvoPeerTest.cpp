// The Zuvo head against real peers on 127.0.0.1: the project's fake camera, which reports
// every request, and lighttpd with Basic authorisation.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/device/tests/ScriptedTransport.h"
#include "core/pantilt/tests/PanTiltTestSupport.h"
#include "core/runtime/LogRouter.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

constexpr const char* kCredentials = "Basic b3BlcmF0b3I6c2VjcmV0";  // operator:secret

// A camera aimed at the peer, and its running head whose log the test reads.
struct SLiveHead {
  explicit SLiveHead(int32_t port, const char* password = "secret")
      : Camera(false), Head(false), Log(static_cast<CDevice*>(&Head)) {
    Camera.SetType(58);
    Camera.SetCredentials("operator", password);
    Camera.Port().SetServerName("127.0.0.1");
    Camera.Port().SetServerPort(port);
    // The head takes over its camera's log levels when its thread starts.
    CLogRouter::GetInstance()->SetLevels(static_cast<CDevice*>(&Camera), &Log, 15);
    Head.AttachTo(Camera);
  }
  ~SLiveHead() {
    Head.Close(true, false);
    Camera.RemoveChildDevice(&Head);
  }

  CHeadCamera Camera;
  CTestZuvoHead Head;
  CWaitingLogCollector Log;
};

// The targets of the next requests, each with the camera's Host line and credentials.
std::vector<std::string> NextZuvoTargets(CFakeCamera& peer, size_t count) {
  std::vector<std::string> targets;
  SCameraRequest request;
  while (targets.size() < count && peer.NextRequest(request)) {
    targets.push_back(request.Target);
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(peer.Port())) << request.Target;
    EXPECT_EQ(request.Header("Authorization"), kCredentials) << request.Target;
  }
  return targets;
}

std::string ZuvoPath(const std::string& packet) { return "/command/zuvo-ptzf.cgi?zuvo=" + packet; }

const char* const kRoutes = R"({
 "/command/inquiry.cgi?inq=presetposition": {"body": "PresetName=1,Home,2,Door&TourSelect=b"},
 "/command/zuvo-inquiry.cgi?zuvo=81090612FF": {"body": "90500F0C010900000000ff"},
 "/command/zuvo-inquiry.cgi?zuvo=81090447FF": {"body": "905001040000ff"},
 "/command/zuvo-ptzf.cgi?zuvo=8101060100000303FF": {"body": "OK", "delay_ms": 300},
 "/command/*": {"body": "OK"}})";

TEST(CorvellZuvoPeer, RequestsOnTheWire) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(kRoutes));
  SLiveHead live(peer.Port());
  CTestZuvoHead& head = live.Head;
  head.SetPanTiltType(2);
  head.Open();
  // The thread start sends the automatic speed again, then reads the preset names.
  EXPECT_EQ(NextZuvoTargets(peer, 2),
            (std::vector<std::string>{ZuvoPath("8101062402FF"), "/command/inquiry.cgi?inq=presetposition"}));

  struct SStep {
    std::function<void()> Call;
    std::vector<std::string> Targets;
  };
  const SStep steps[] = {
      {[&] { head.ContinuousPanTilt(5000, 0, 0); }, {ZuvoPath("810106010C000203FF")}},
      {[&] { head.ContinuousPanTilt(5000, 0, 90); }, {ZuvoPath("810106010C000301FF")}},
      {[&] { head.AbsolutePanTilt(0, 0); }, {ZuvoPath("8101060218140000000000000000FF")}},
      {[&] { head.ContinuousZoom(-10000); }, {ZuvoPath("8101040727FF")}},
      {[&] { head.AbsoluteZoom(-5); }, {ZuvoPath("8101044700010707FF")}},
      {[&] { head.AbsoluteZoom(20000); }, {ZuvoPath("8101044704000000FF")}},
      {[&] { head.RelativeZoom(-35); }, {"/command/zuvo-ptzf.cgi?relative=1003"}},
      {[&] { head.RelativeFocus(35); }, {"/command/zuvo-ptzf.cgi?relative=1303"}},
      {[&] { head.AbsoluteFocus(10000); }, {ZuvoPath("810104480C000000FF")}},
      {[&] { head.DirectPanTilt(5000, 5000, 0, 0); }, {"/command/zuvo-ptzf.cgi?directPT=321,241"}},
      {[&] { head.AreaZoom(5000, 5000, MakeZuvoSize(2000, 1000), MakeZuvoSize(640, 480), 0); },
       {"/command/zuvo-ptzf.cgi?AreaZoom=0,0,128,48"}},
      {[&] { head.DayNightMode().SetValue(1); }, {"/command/camera.cgi?DayNightMode=auto"}},
      // A named preset is stored, and the names are read again.
      {[&] { head.SetPreset(3, "a b"); },
       {"/command/presetposition.cgi?PresetSet=4,a%20b", "/command/inquiry.cgi?inq=presetposition"}},
      {[&] { head.SetPresets("Door"); }, {ZuvoPath("8101043F0201FF")}},
      // With fixed presets the camera's memories are used.
      {[&] {
         head.MakeDefaultPresetNames(4);
         head.SetPreset(3, "x");
       },
       {ZuvoPath("8101043F0103FF")}},
      {[&] { head.ClearPreset(2); }, {ZuvoPath("8101043F0002FF")}},
      {[&] { head.SetPresets("Preset 4"); }, {ZuvoPath("8101043F0203FF")}},
  };
  for (const SStep& step : steps) {
    step.Call();
    EXPECT_EQ(NextZuvoTargets(peer, step.Targets.size()), step.Targets);
    if (&step != &steps[0]) continue;
    // The thread handled the reply of the preset inquiry before it sent this request.
    EXPECT_EQ(head.Presets().GetItemText(1), "Door");
    SCameraTourInfo tours;
    live.Camera.CopyCameraTourInfo(tours);
    EXPECT_EQ(tours.Select, 2);
  }

  // While the camera is slow to answer a stop, the zoom commands queued meanwhile give way to
  // the newest.
  head.ContinuousPanTilt(0, 0, 0);
  EXPECT_EQ(NextZuvoTargets(peer, 1), std::vector<std::string>{ZuvoPath("8101060100000303FF")});
  head.ContinuousZoom(10000);
  head.ContinuousZoom(-10000);
  head.ContinuousZoom(0);
  head.ContinuousFocus(10000, 0);
  EXPECT_EQ(NextZuvoTargets(peer, 2), (std::vector<std::string>{ZuvoPath("8101040700FF"), ZuvoPath("8101040837FF")}));

  // A look at the angles starts the position inquiries; their replies set the angles.
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t view = 0;
  head.GetViewingAngles(pan, tilt, view);
  const std::vector<std::string> inquiry = {"/command/zuvo-inquiry.cgi?zuvo=81090612FF",
                                            "/command/zuvo-inquiry.cgi?zuvo=81090447FF"};
  EXPECT_EQ(NextZuvoTargets(peer, 2), inquiry);
  EXPECT_EQ(NextZuvoTargets(peer, 2), inquiry);  // the first replies are in by now
  head.PollViewingAngles(true);
  head.GetViewingAngles(pan, tilt, view);
  EXPECT_EQ(pan, 691097);
  EXPECT_EQ(tilt, -325000);
  EXPECT_EQ(view, 251556);  // 0x1400 on a JQM-Q12
}

// A refused password stops the error cascade: nothing is refreshed because of it. A later
// error of another kind schedules the preset refresh again.
TEST(CorvellZuvoPeer, ARefusedPasswordStopsTheCascade) {
  CBasicAuthServer server;
  ASSERT_TRUE(server.Start("operator", "secret",
                           {{"command/inquiry.cgi", "PresetName=1,Home"}, {"command/zuvo-ptzf.cgi", "OK"}}));
  SLiveHead live(server.Port(), "wrong");
  CTestZuvoHead& head = live.Head;
  head.Open();
  ASSERT_TRUE(live.Log.WaitForLine("OnError: Flow Controller error encountered while sending Set Auto PanTilt Speed"));
  ASSERT_TRUE(live.Log.WaitForLine("OnError: Command error encountered while sending Get Presets"));
  // Two more refused commands: by the second one's refusal an idle pass has come and gone.
  head.ContinuousZoom(0);
  ASSERT_TRUE(live.Log.WaitForLine("OnError: Command error encountered while sending Zoom"));
  head.ContinuousFocus(0, 0);
  ASSERT_TRUE(live.Log.WaitForLine("OnError: Flow Controller error encountered while sending Focus"));
  EXPECT_TRUE(head.IsAuthorizationFailed());
  EXPECT_FALSE(head.ArePresetsFetched());
  const std::vector<std::string> lines = live.Log.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("error encountered while sending Get Presets") != std::string::npos;
                          }),
            3)
      << "one refused inquiry: its flow controller, packet and command errors";

  live.Camera.SetCredentials("operator", "secret");
  head.ContinuousZoom(0);
  ASSERT_TRUE(live.Log.WaitForLine("Response of Zoom"));

  // Nobody listens on port 1: the error is recoverable.
  live.Camera.Port().SetServerPort(1);
  head.ContinuousZoom(0);
  ASSERT_TRUE(live.Log.WaitForLine("OnError: Command error encountered while sending Zoom"));
  ASSERT_TRUE(live.Log.WaitForLine("OnError: Sending error encountered while sending Get Presets"));
  EXPECT_FALSE(head.IsAuthorizationFailed());
}

}  // namespace
