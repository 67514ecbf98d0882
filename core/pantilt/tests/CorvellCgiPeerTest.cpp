// The ASCII and station heads against the project's fake camera on 127.0.0.1, which reports
// every request in the order it arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/pantilt/tests/PanTiltTestSupport.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

using Targets = std::vector<std::string>;

// A camera aimed at the peer and its running head.
template <class THead>
struct SLiveRig {
  explicit SLiveRig(int32_t port, int32_t type) : Camera(false), Head(false) {
    Camera.SetType(type);
    Camera.Port().SetServerName("127.0.0.1");
    Camera.Port().SetServerPort(port);
    Camera.VideoSource().InitValue(2);
  }
  ~SLiveRig() {
    Head.Close(true, false);
    Camera.RemoveChildDevice(&Head);
  }

  CHeadCamera Camera;
  THead Head;
};

Targets NextTargets(CFakeCamera& peer, size_t count) {
  Targets targets;
  SCameraRequest request;
  while (targets.size() < count && peer.NextRequest(request)) targets.push_back(request.Target);
  return targets;
}

std::string CgiPtzf(const std::string& query) { return "/command/ptzf.cgi?" + query; }

TEST(CorvellCgiPeer, ContinuousCommandsArePacedOnTheWire) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(R"({
 "/command/inquiry.cgi?inq=presetposition": {"body": "PresetName=1,Home,2,Door"},
 "/command/*": {"body": "OK"}})"));
  SLiveRig<CTestAsciiHead> live(peer.Port(), 58);
  live.Camera.SetContinuousMove(true, 2000);
  CTestAsciiHead& head = live.Head;
  head.AttachTo(live.Camera);
  head.SetPanTiltLimits({16320, 0, 3400, 5664, 0, 0, 1180, 16384, 24, 7, 24, 7, 0xC000, 4500, 3400});
  head.Open();
  EXPECT_EQ(NextTargets(peer, 1), Targets{"/command/inquiry.cgi?inq=presetposition"});

  head.ContinuousPanTilt(5000, -3000, 0);
  EXPECT_EQ(NextTargets(peer, 1), Targets{CgiPtzf("ContinuousPanTiltZoom=50,-30,")});
  // Within the interval the next drag waits and a recall overtakes it.
  head.ContinuousPanTilt(-5000, 0, 0);
  head.SetPresets("Door");
  EXPECT_EQ(NextTargets(peer, 2),
            (Targets{"/command/presetposition.cgi?PresetCall=2,24", CgiPtzf("ContinuousPanTiltZoom=-50,0,")}));
  // A stop right after is not held back behind the interval.
  head.ContinuousPanTilt(0, 0, 0);
  head.AbsoluteFocus(5000);
  EXPECT_EQ(NextTargets(peer, 2), (Targets{CgiPtzf("ContinuousPanTiltZoom=0,0,"), CgiPtzf("AbsoluteFocus=6800,24")}));
}

// Focus commands given on the caller's thread while the head's own thread sends the ones
// before them: a newer one replaces a waiting one, and the last one given goes out last.
TEST(CorvellCgiPeer, CommandsQueuedWhileTheHeadSends) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(R"({
 "/command/inquiry.cgi?inq=presetposition": {"body": "PresetName=1,Home"},
 "/command/*": {"body": "OK"}})"));
  SLiveRig<CTestAsciiHead> live(peer.Port(), 58);
  CTestAsciiHead& head = live.Head;
  head.AttachTo(live.Camera);
  head.SetPanTiltLimits({16320, 0, 3400, 5664, 0, 0, 1180, 16384, 24, 7, 24, 7, 0xC000, 4500, 3400});
  head.Open();
  EXPECT_EQ(NextTargets(peer, 1), Targets{"/command/inquiry.cgi?inq=presetposition"});

  for (int32_t position = 1000; position < 3000; position += 100) head.AbsoluteFocus(position);
  head.AbsoluteFocus(5000);
  Targets sent;
  SCameraRequest request;
  while (peer.NextRequest(request)) {
    sent.push_back(request.Target);
    if (request.Target == CgiPtzf("AbsoluteFocus=6800,24")) break;
  }
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), CgiPtzf("AbsoluteFocus=6800,24"));
  for (const std::string& target : sent) EXPECT_EQ(target.rfind(CgiPtzf("AbsoluteFocus="), 0), 0u) << target;
}

TEST(CorvellCgiPeer, StationChannelOnTheWire) {
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(R"({
 "/command/inquiry.cgi?inq=preset2": {"body": "Preset2Position2Available=1&Preset2Position2Name=Gate%20A&Next=1"},
 "/command/*": {"body": "OK"}})"));
  SLiveRig<CTestVtzHead> live(peer.Port(), 48);
  CTestVtzHead& head = live.Head;
  head.AttachTo(live.Camera);
  head.InitChannel(live.Camera.VideoSource());
  head.Open();
  EXPECT_EQ(NextTargets(peer, 1), Targets{"/command/inquiry.cgi?inq=preset2"});

  head.RelativeZoom(-300);
  EXPECT_EQ(NextTargets(peer, 2), (Targets{CgiPtzf("ChannelNo=2&Ptzfwide"), CgiPtzf("ChannelNo=2&Ptzfzstop")}));

  head.SetPresets("Gate A");
  EXPECT_EQ(NextTargets(peer, 1), Targets{"/command/presetcall.cgi?ChannelNo=2&PresetNo=2"});

  // Another input: its presets are asked for at the next turn of the head.
  live.Camera.VideoSource().InitValue(3);
  head.RefreshPresetList();
  head.ContinuousPanTilt(-5000, 0, 90);
  // The inquiry and the turn are not sent in a fixed order: the peer may see either first.
  Targets turn = NextTargets(peer, 2);
  std::sort(turn.begin(), turn.end());
  EXPECT_EQ(turn, (Targets{"/command/inquiry.cgi?inq=preset3", CgiPtzf("ChannelNO=3&Ptzfdown")}));
}

}  // namespace
