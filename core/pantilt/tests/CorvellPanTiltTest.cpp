#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pantilt/tests/PanTiltTestSupport.h"
#include "core/runtime/TextTable.h"
#include "platform/os/StringResource.h"

namespace {

const os::SStringResource kTexts[] = {{29500, "Door"}};
const os::CStringTableRegistration kRegistration(nullptr, kTexts);

const char* ResourceId(uintptr_t id) { return reinterpret_cast<const char*>(id); }

// A head on a camera, the preset inquiry of its construction taken.
struct SCameraHead {
  explicit SCameraHead(uint32_t capabilities = 0xFFFFFFFF) : Camera(true, capabilities) {
    Camera.SetName("Gate");
    Camera.SetCredentials("operator", "secret");
    Camera.Port().SetServerName("cam.example");
    Camera.Port().SetServerPort(8080);
    Head.AttachTo(Camera);
  }
  ~SCameraHead() { Camera.RemoveChildDevice(&Head); }
  // Serves the pending preset inquiry the way the idle pass does.
  void ServePresetInquiry() { Head.SendInquiry(Head.FindPropertyIndex(&Head.Presets())); }
  void ReplyToPresets(const std::string& body) { EXPECT_TRUE(Head.OnReceived(Reply(body), Named("Get Presets"))); }

  CHeadCamera Camera;
  CTestZuvoHead Head;
};

std::vector<std::string> Names(TListProperty<CStdStr>& presets) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < presets.GetItemCount(); ++i) names.push_back(presets.GetItemText(i));
  return names;
}

TEST(PanTiltBase, NewHeadSettings) {
  CPanTilt head(true);
  EXPECT_EQ(head.GetName(), "Generic Pan & Tilt");
  EXPECT_FALSE(head.ArePresetsReady());
  EXPECT_FALSE(head.IsTourInfoReady());

  CTestZuvoHead zuvo;
  EXPECT_EQ(zuvo.GetName(), "ZUVO Pan & Tilt");
  EXPECT_EQ(zuvo.Manufacturer(), "Corvell Corporation");
  EXPECT_TRUE(zuvo.FocusMode().GetValue());
  EXPECT_TRUE(zuvo.AutoPanTiltSpeed().GetValue());
  EXPECT_FALSE(zuvo.BrightBlcMode().GetValue());
  EXPECT_EQ(zuvo.BrightExpMode().GetItemCount(), 0);
  EXPECT_EQ(zuvo.DayNightMode().GetItemCount(), 0);
  EXPECT_EQ(Names(zuvo.Presets()), std::vector<std::string>(16));
  EXPECT_EQ(zuvo.Presets().GetItemTextId(0), 13);
  // The head's settings follow the device's own, in the order of the inquiry pass.
  const int32_t first = zuvo.FindPropertyIndex(&zuvo.FocusMode());
  std::vector<std::string> registered;
  for (int32_t i = first; zuvo.GetProperty(i) != nullptr; ++i) registered.push_back(zuvo.GetProperty(i)->GetName());
  EXPECT_EQ(registered, (std::vector<std::string>{"Focus Mode", "Bright Mode", "Bright Exp Mode", "Bright Blc Mode",
                                                  "DayNight Mode", "Presets", "Auto PanTilt Speed"}));
  EXPECT_EQ(zuvo.FindProperty("Control Number", false, false), nullptr);
}

TEST(PanTiltBase, SetPresetsTakesTextsAndResourceIds) {
  CTestZuvoHead head;
  head.SetPresets("Home");
  EXPECT_EQ(head.Presets().GetValue(), "Home");
  head.SetPresets(ResourceId(29500));
  EXPECT_EQ(head.Presets().GetValue(), "Door");
}

TEST(CorvellPanTilt, DefaultPresetNames) {
  struct SCase {
    int32_t Count;
    int32_t Fixed;
    int32_t Named;
  };
  for (const SCase& c : {SCase{-3, 0, 0}, SCase{6, 6, 6}, SCase{20, 16, 16}}) {
    CTestZuvoHead head;
    head.MakeDefaultPresetNames(c.Count);
    EXPECT_EQ(head.GetFixedPresetCount(), c.Fixed) << c.Count;
    EXPECT_TRUE(head.ArePresetsFetched()) << c.Count;
    const std::vector<std::string> names = Names(head.Presets());
    for (int32_t i = 0; i < 16; ++i)
      EXPECT_EQ(names[static_cast<size_t>(i)], i < c.Named ? "Preset " + std::to_string(i + 1) : "") << c.Count;
  }
}

TEST(CorvellPanTilt, CommandsCarryTheCamerasHostAndCredentials) {
  SCameraHead rig;
  rig.Head.SendCommand("/command/x.cgi", "X");
  CCommandBlock command;
  ASSERT_TRUE(rig.Head.PopCommand(command));
  EXPECT_EQ(command.GetDescription(), "X");
  EXPECT_EQ(command.Address.ToString(), "GET /command/x.cgi");
  EXPECT_EQ(command.Command.ToString(), "Host: cam.example:8080\r\nAuthorization: Basic b3BlcmF0b3I6c2VjcmV0\r\n");
  EXPECT_EQ(rig.Head.Port().GetServerName(), "cam.example") << "the camera's target is taken over";

  rig.Camera.SetCredentials("", "");
  rig.Head.SendCommand("/command/x.cgi", "X");
  ASSERT_TRUE(rig.Head.PopCommand(command));
  EXPECT_EQ(command.Command.ToString(), "Host: cam.example:8080\r\n");

  // Without a path the block goes out empty.
  rig.Head.SendCommand("", "Empty");
  ASSERT_TRUE(rig.Head.PopCommand(command));
  EXPECT_EQ(command.GetDescription(), "Empty");
  EXPECT_EQ(command.Address.GetLength(), 0);

  // Without a TCP/IP port nothing is queued.
  CTestZuvoHead alone;
  alone.SendCommand("/command/x.cgi", "X");
  EXPECT_TRUE(alone.Take().empty());
}

TEST(CorvellPanTilt, PresetInquiry) {
  {
    SCameraHead rig;
    EXPECT_TRUE(rig.Head.IsPresetRefreshPending());
    rig.ServePresetInquiry();
    EXPECT_EQ(rig.Head.Take(), std::vector<std::string>{"Get Presets|/command/inquiry.cgi?inq=presetposition"});
    EXPECT_FALSE(rig.Head.IsPresetRefreshPending());
    rig.ServePresetInquiry();
    EXPECT_TRUE(rig.Head.Take().empty()) << "only when a refresh is pending";
    rig.Head.OnThreadStart();
    EXPECT_TRUE(rig.Head.IsPresetRefreshPending());
    EXPECT_TRUE(rig.Head.AutoPanTiltSpeed().IsRequestPending()) << "the speed setting is sent again";
    rig.Head.CCorvellPanTilt::RefreshPresetList();
    EXPECT_EQ(rig.Head.Take(), std::vector<std::string>{"Get Presets|/command/inquiry.cgi?inq=presetposition"});
  }
  {
    SCameraHead rig;
    rig.Head.MakeDefaultPresetNames(4);
    rig.ServePresetInquiry();
    EXPECT_TRUE(rig.Head.Take().empty()) << "fixed presets are never inquired";
    rig.Head.OnThreadStart();
    EXPECT_FALSE(rig.Head.IsPresetRefreshPending());
  }
  {
    SCameraHead rig(~static_cast<uint32_t>(eCameraCanPreset));
    rig.ServePresetInquiry();
    EXPECT_TRUE(rig.Head.Take().empty()) << "a camera that cannot preset";
  }
}

TEST(CorvellPanTilt, PresetReplyUpdatesChangedItems) {
  SCameraHead rig;
  rig.Head.SetPanTiltType(2);
  rig.Head.Presets().SetItem(0, "Home", 13);
  rig.ReplyToPresets("PresetName=1,Home,2,Door&TourSelect=b");
  EXPECT_EQ(Names(rig.Head.Presets())[0], "Home");
  EXPECT_EQ(Names(rig.Head.Presets())[1], "Door");
  EXPECT_TRUE(rig.Head.ArePresetsFetched());
  EXPECT_EQ(rig.Head.PresetChanges.load(), 1);
  SCameraTourInfo tours;
  rig.Camera.CopyCameraTourInfo(tours);
  EXPECT_EQ(tours.Select, 2) << "the same body carries the tours";

  rig.ReplyToPresets("x=1&PresetName=3,G%20ate,99,Far&TourSelect=c");
  EXPECT_EQ(Names(rig.Head.Presets())[2], "G ate");
  EXPECT_EQ(Names(rig.Head.Presets())[3], "") << "the list ends at the next parameter";
  EXPECT_EQ(rig.Head.PresetChanges.load(), 2);

  rig.ReplyToPresets("PresetName=1,Home,2,Door");
  EXPECT_EQ(rig.Head.PresetChanges.load(), 2) << "nothing changed, nothing posted";
  rig.Camera.CopyCameraTourInfo(tours);
  EXPECT_EQ(tours.Select, 3);

  // A reply without a list leaves the cache alone; a tour reply is parsed all the same.
  const std::vector<std::string> before = Names(rig.Head.Presets());
  EXPECT_TRUE(rig.Head.OnReceived(Reply("Preset=1,Other&TourSelect=a"), Named("Get Presets")));
  EXPECT_EQ(Names(rig.Head.Presets()), before);
  EXPECT_TRUE(rig.Head.OnReceived(Reply("TourSelect=e"), Named("Get CameraTours")));
  rig.Camera.CopyCameraTourInfo(tours);
  EXPECT_EQ(tours.Select, 5);
}

TEST(CorvellPanTilt, NoListLeavesThePresetsUnfetched) {
  SCameraHead rig;
  rig.ReplyToPresets("Other=1");
  EXPECT_FALSE(rig.Head.ArePresetsFetched());
}

// A blank item is re-read before it is recalled; a second recall before the reply goes out
// at once.
TEST(CorvellPanTilt, RecallThroughTheCache) {
  SCameraHead rig;
  rig.ServePresetInquiry();
  rig.Head.Take();
  rig.ReplyToPresets("PresetName=1,Home,2,Door");

  rig.Head.CheckPresetIndex(1);
  EXPECT_FALSE(rig.Head.IsRecallRetryPending());
  EXPECT_TRUE(rig.Head.Request(rig.Head.Presets()));
  EXPECT_EQ(rig.Head.Take(), std::vector<std::string>{"Recall Preset Door|/command/zuvo-ptzf.cgi?zuvo=8101043F0201FF"});

  rig.Head.CheckPresetIndex(4);
  EXPECT_TRUE(rig.Head.IsRecallRetryPending());
  EXPECT_FALSE(rig.Head.Presets().IsRequestPending());
  rig.ReplyToPresets("PresetName=1,Home,2,Door,5,Gate");
  EXPECT_FALSE(rig.Head.IsRecallRetryPending()) << "the refreshed reply recalls";
  EXPECT_TRUE(rig.Head.Request(rig.Head.Presets()));
  EXPECT_EQ(rig.Head.Take(), std::vector<std::string>{"Recall Preset Gate|/command/zuvo-ptzf.cgi?zuvo=8101043F0204FF"});

  rig.Head.CheckPresetIndex(6);
  EXPECT_TRUE(rig.Head.IsRecallRetryPending());
  rig.Head.CheckPresetIndex(6);
  EXPECT_FALSE(rig.Head.IsRecallRetryPending());
  EXPECT_TRUE(rig.Head.Presets().IsRequestPending()) << "recalled despite the cache";
}

TEST(CorvellPanTilt, BlankCacheRefreshesFirst) {
  SCameraHead rig;
  rig.Head.CheckPresetIndex(0);
  EXPECT_TRUE(rig.Head.IsRecallRetryPending());
  EXPECT_FALSE(rig.Head.Presets().IsRequestPending());
  rig.ReplyToPresets("PresetName=1,Home");
  EXPECT_EQ(rig.Head.Presets().GetValue(), "Home");
}

// The position is asked for every 200 ms while polling is on or for 5 s after a look at
// the angles; otherwise the thread sleeps until woken.
TEST(CorvellPanTilt, PositionPolling) {
  SCameraHead rig;
  const CDateTime now = CDateTime::Now();
  const auto at = [&](int64_t ms) { return now + CTimeInterval(ms * 10000); };
  EXPECT_FALSE(rig.Head.PollPosition(now)) << "a pending preset refresh goes first";
  rig.ServePresetInquiry();
  rig.Head.Take();

  EXPECT_TRUE(rig.Head.PollPosition(now));
  EXPECT_EQ(rig.Head.IdleWait(), -1);
  EXPECT_TRUE(rig.Head.Take().empty());

  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t view = 0;
  EXPECT_TRUE(rig.Head.GetViewingAngles(pan, tilt, view));
  EXPECT_EQ(view, 450000);
  const std::vector<std::string> inquiry = {"PanTilt Position Inquiry|/command/zuvo-inquiry.cgi?zuvo=81090612FF",
                                            "Zoom Position Inquiry|/command/zuvo-inquiry.cgi?zuvo=81090447FF"};
  EXPECT_FALSE(rig.Head.PollPosition(at(0)));
  EXPECT_EQ(rig.Head.Take(), inquiry);
  EXPECT_TRUE(rig.Head.PollPosition(at(50)));
  EXPECT_EQ(rig.Head.IdleWait(), 150);
  EXPECT_TRUE(rig.Head.Take().empty());
  EXPECT_FALSE(rig.Head.PollPosition(at(200)));
  EXPECT_EQ(rig.Head.Take(), inquiry);
  EXPECT_TRUE(rig.Head.PollPosition(at(6000))) << "the lease has run out";
  EXPECT_EQ(rig.Head.IdleWait(), -1);

  rig.Head.PollViewingAngles(true);
  EXPECT_FALSE(rig.Head.PollPosition(at(60000)));
  EXPECT_EQ(rig.Head.Take(), inquiry);
  rig.Head.PollViewingAngles(false);
  EXPECT_TRUE(rig.Head.PollPosition(at(70000)));
}

TEST(CorvellPanTilt, DirectionCodes) {
  struct SCase {
    int32_t Pan;
    int32_t Tilt;
    int32_t Code;
  };
  for (const SCase& c : {SCase{-5, 7, 0}, SCase{0, 1, 1}, SCase{2, 2, 2}, SCase{-1, 0, 3}, SCase{0, 0, 4},
                         SCase{9, 0, 5}, SCase{-1, -1, 6}, SCase{0, -3, 7}, SCase{3, -1, 8}})
    EXPECT_EQ(CCorvellPanTilt::GetPanTiltDirection(c.Pan, c.Tilt), c.Code) << c.Pan << " " << c.Tilt;
  EXPECT_EQ(CCorvellPanTilt::GetZoomFocusDirection(0), 0);
  EXPECT_EQ(CCorvellPanTilt::GetZoomFocusDirection(-4), 1);
  EXPECT_EQ(CCorvellPanTilt::GetZoomFocusDirection(4), 2);
  CTestZuvoHead head;
  EXPECT_EQ(head.GetBrightDirection(5), 1);
  EXPECT_EQ(head.GetBrightDirection(-5), 2);
  EXPECT_EQ(head.GetBrightDirection(0), 0);
  head.SetSetting("Bright Exp Mode", 1);
  EXPECT_EQ(head.GetBrightDirection(5), 2);
}

TEST(CorvellPanTilt, ModelValues) {
  CTestZuvoHead head;
  head.SetPanTiltLimits({4896, 0, 3400, 1656, 0, 468, 1150, 16384, 24, 8, 24, 8, 49152, 4200, 3210});
  EXPECT_EQ(head.GetLimit(CCorvellPanTilt::eTiltPositionOffset), 468);
  EXPECT_EQ(head.GetLimit(CCorvellPanTilt::eWideVerticalAngle), 3210);
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t view = 0;
  head.PollViewingAngles(true);
  head.GetViewingAngles(pan, tilt, view);
  EXPECT_EQ(view, 420000);
  head.SetFlip(true);
  EXPECT_TRUE(head.IsImageFlipped());
  head.InitSetting("Focus Mode", 0);
  EXPECT_FALSE(head.FocusMode().GetValue());
  EXPECT_FALSE(head.FocusMode().IsRequestPending()) << "initialised, not sent";
  head.SetSetting("DayNight Mode", 3);
  EXPECT_EQ(head.DayNightMode().GetValue(), 3);
  EXPECT_TRUE(head.DayNightMode().IsRequestPending());
  head.SetSetting("Control Number", 3);  // not one of the head's settings
}

}  // namespace
