#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/pantilt/tests/PanTiltTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Pan 16320 positions for 340 degrees, tilt 5664 for 118 degrees with the horizon at 0, zoom
// to 16384, speeds 24 (pan/tilt and move), 7 (zoom and focus), focus to 0xC000, 45 x 34 degrees.
const std::vector<int32_t> kLimits = {16320, 0, 3400, 5664, 0, 0, 1180, 16384, 24, 7, 24, 7, 0xC000, 4500, 3400};

// An ASCII head on a JQM-Q12-like camera (type 58) that can do everything.
struct SAsciiRig {
  explicit SAsciiRig(uint32_t capabilities = 0xFFFFFFFF) : Camera(true, capabilities) {
    Camera.SetType(58);
    Head.AttachTo(Camera);
    Head.SetPanTiltLimits(kLimits);
    Head.AutoPanTiltSpeed().InitValue(false);
    Head.Take();
  }
  ~SAsciiRig() { Camera.RemoveChildDevice(&Head); }

  CHeadCamera Camera;
  CTestAsciiHead Head;
};

std::string Ptzf(const std::string& query) { return "/command/ptzf.cgi?" + query; }

struct SCase {
  const char* What;
  std::function<void(SAsciiRig&)> Call;
  Lines Queued;
};

void RunCases(const std::vector<SCase>& cases, bool continuous) {
  for (const SCase& c : cases) {
    SAsciiRig rig;
    rig.Camera.SetContinuousMove(continuous, 0);
    c.Call(rig);
    EXPECT_EQ(rig.Head.Take(), c.Queued) << c.What;
  }
}

TEST(CorvellAsciiPanTilt, MoveModeRequests) {
  RunCases(
      {
          {"left at half speed",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(-5000, 0, 0); },
           {"Pan & Tilt|" + Ptzf("Move=left,12")}},
          {"left with automatic speed",
           [](SAsciiRig& r) {
             r.Head.AutoPanTiltSpeed().InitValue(true);
             r.Head.ContinuousPanTilt(-5000, 0, 0);
           },
           {"Pan & Tilt|" + Ptzf("Move=left,0")}},
          {"right turned 90 is up with the tilt speed",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(5000, 0, 90); },
           {"Pan & Tilt|" + Ptzf("Move=up,0")}},
          {"up-left turned 180",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(-5000, 10000, 180); },
           {"Pan & Tilt|" + Ptzf("Move=down-right,24")}},
          {"an odd rotation counts as none",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(-5000, 0, 45); },
           {"Pan & Tilt|" + Ptzf("Move=left,12")}},
          {"stop",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(0, 0, 270); },
           {"Pan & Tilt Stop|" + Ptzf("Move=stop,motor")}},
          {"too slow for a step stops",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(100, -100, 0); },
           {"Pan & Tilt Stop|" + Ptzf("Move=stop,motor")}},
          {"absolute, negative pan sign-extended",
           [](SAsciiRig& r) { r.Head.AbsolutePanTilt(-10000, 0); },
           {"Pan & Tilt|" + Ptzf("AbsolutePanTilt=FFFFE020,0000,24")}},
          {"absolute corner",
           [](SAsciiRig& r) { r.Head.AbsolutePanTilt(10000, 10000); },
           {"Pan & Tilt|" + Ptzf("AbsolutePanTilt=1FE0,0B10,24")}},
          {"zoom tele held to the model's speed",
           [](SAsciiRig& r) { r.Head.ContinuousZoom(-10000); },
           {"Zoom|" + Ptzf("Move=tele,7")}},
          {"zoom wide slowly", [](SAsciiRig& r) { r.Head.ContinuousZoom(100); }, {"Zoom|" + Ptzf("Move=wide,1")}},
          {"zoom stop", [](SAsciiRig& r) { r.Head.ContinuousZoom(0); }, {"Zoom Stop|" + Ptzf("Move=stop,zoom")}},
          {"zoom in by 100 percent",
           [](SAsciiRig& r) { r.Head.RelativeZoom(100); },
           {"Zoom|" + Ptzf("RelativeZoom=1000,24")}},
          {"zoom out by 100 percent",
           [](SAsciiRig& r) { r.Head.RelativeZoom(-100); },
           {"Zoom|" + Ptzf("RelativeZoom=FFFFF000,24")}},
          {"focus far by hand",
           [](SAsciiRig& r) {
             r.Head.FocusMode().InitValue(true);
             r.Head.ContinuousFocus(-10000, 1);
           },
           {"Focus|/command/camera.cgi?FocusMode=manual", "Focus|" + Ptzf("Move=far,7")}},
          {"focus near, already manual",
           [](SAsciiRig& r) {
             r.Head.FocusMode().InitValue(false);
             r.Head.ContinuousFocus(5000, 1);
           },
           {"Focus|" + Ptzf("Move=near,4")}},
          {"focus stop", [](SAsciiRig& r) { r.Head.ContinuousFocus(0, 1); }, {"Focus|" + Ptzf("Move=stop,focus")}},
          {"focus middle",
           [](SAsciiRig& r) { r.Head.AbsoluteFocus(5000); },
           {"Focus|" + Ptzf("AbsoluteFocus=6800,24")}},
          {"focus far end held",
           [](SAsciiRig& r) { r.Head.AbsoluteFocus(-20000); },
           {"Focus|" + Ptzf("AbsoluteFocus=C000,24")}},
          {"relative focus unsupported", [](SAsciiRig& r) { r.Head.RelativeFocus(50); }, {}},
          {"recentre",
           [](SAsciiRig& r) { r.Head.DirectPanTilt(7500, 2500, MakeZuvoSize(640, 480), 0); },
           {"Pan & Tilt|" + Ptzf("AreaZoom=160,-120")}},
          {"recentre with the codec",
           [](SAsciiRig& r) {
             r.Camera.SetVideoCodec(4);
             r.Head.SetAreaZoomCodec(true);
             r.Head.DirectPanTilt(5000, 5000, MakeZuvoSize(640, 480), 0);
           },
           {"Pan & Tilt|" + Ptzf("AreaZoom=0,0,0,0,h264")}},
          {"area with the codec",
           [](SAsciiRig& r) {
             r.Camera.SetVideoCodec(4);
             r.Head.SetAreaZoomCodec(true);
             r.Head.AreaZoom(5000, 5000, MakeZuvoSize(5000, 5000), MakeZuvoSize(640, 480), 0);
           },
           {"Pan & Tilt|" + Ptzf("AreaZoom=0,0,320,240,h264")}},
          {"recentre outside the image",
           [](SAsciiRig& r) { r.Head.DirectPanTilt(10001, 0, MakeZuvoSize(640, 480), 0); },
           {}},
          {"preset named",
           [](SAsciiRig& r) { r.Head.SetPreset(1, "Gate A&B"); },
           {"Set Preset|/command/presetposition.cgi?PresetSet=2,Gate%20A%26B"}},
          {"preset cleared",
           [](SAsciiRig& r) { r.Head.ClearPreset(0); },
           {"Clear Preset|/command/presetposition.cgi?PresetClear=1"}},
          {"preset out of range", [](SAsciiRig& r) { r.Head.SetPreset(16, "x"); }, {}},
      },
      false);
}

TEST(CorvellAsciiPanTilt, ContinuousModeRequests) {
  RunCases(
      {
          {"pan and tilt",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(5000, -3000, 0); },
           {"Continuous Pan & Tilt|" + Ptzf("ContinuousPanTiltZoom=50,-30,")}},
          {"turned 90",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(5000, -3000, 90); },
           {"Continuous Pan & Tilt|" + Ptzf("ContinuousPanTiltZoom=30,50,")}},
          {"turned 270",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(5000, -3000, 270); },
           {"Continuous Pan & Tilt|" + Ptzf("ContinuousPanTiltZoom=-30,-50,")}},
          {"below a step is a stop",
           [](SAsciiRig& r) { r.Head.ContinuousPanTilt(50, 0, 0); },
           {"Continuous Pan & Tilt Stop|" + Ptzf("ContinuousPanTiltZoom=0,0,")}},
          {"zoom tele",
           [](SAsciiRig& r) { r.Head.ContinuousZoom(-10000); },
           {"Continuous Zoom|" + Ptzf("ContinuousPanTiltZoom=,,100")}},
          {"zoom wide held",
           [](SAsciiRig& r) { r.Head.ContinuousZoom(20000); },
           {"Continuous Zoom|" + Ptzf("ContinuousPanTiltZoom=,,-100")}},
          {"zoom stop",
           [](SAsciiRig& r) { r.Head.ContinuousZoom(0); },
           {"Continuous Zoom Stop|" + Ptzf("ContinuousPanTiltZoom=,,0")}},
      },
      true);
}

TEST(CorvellAsciiPanTilt, NewestCommandOfAKindWaits) {
  SAsciiRig rig;
  rig.Head.ContinuousPanTilt(-5000, 0, 0);
  rig.Head.ContinuousZoom(-10000);
  rig.Head.ContinuousPanTilt(5000, 0, 0);
  EXPECT_EQ(rig.Head.Take(), (Lines{"Zoom|" + Ptzf("Move=tele,7"), "Pan & Tilt|" + Ptzf("Move=right,12")}));
}

TEST(CorvellAsciiPanTilt, ConversionsFollowTheModelLimits) {
  SAsciiRig rig;
  rig.Head.SetPanTiltLimits({1000, 0, 900, 1000, 0, 100, 900, 16384, 24, 7, 24, 7, 0xC000, 4500, 3400});
  EXPECT_EQ(rig.Head.PanPositionToAngle(-500, false), -450000);
  EXPECT_EQ(rig.Head.PanPositionToAngle(-500, true), 450000);
  EXPECT_EQ(rig.Head.PanPositionToAngle(0xFE0C, false), -450000) << "positions are 16-bit";
  EXPECT_EQ(rig.Head.TiltPositionToAngle(0, false), -90000);
  EXPECT_EQ(rig.Head.AngleToTiltPosition(-90000, false), 0);
  EXPECT_EQ(rig.Head.AngleToPanPosition(450000, true), -500);
  rig.Head.SetPanTiltLimits(std::vector<int32_t>(15, 0));
  EXPECT_EQ(rig.Head.PanPositionToAngle(100, false), 0);
  EXPECT_EQ(rig.Head.TiltPositionToAngle(100, false), 0);
  EXPECT_EQ(rig.Head.AngleToPanPosition(100, false), 0);
  EXPECT_EQ(rig.Head.AngleToTiltPosition(100, false), 0);
}

TEST(CorvellAsciiPanTilt, MoveTimeSpeeds) {
  SAsciiRig rig;
  EXPECT_EQ(rig.Head.PanSpeedForTime(1000, 0, 50), 0) << "no travel";
  EXPECT_EQ(rig.Head.PanSpeedForTime(400000, 1, 50), 2) << "slowest row is never speed 1";
  EXPECT_EQ(rig.Head.PanSpeedForTime(10, 16320, 50), 24) << "faster than the table";
  EXPECT_EQ(rig.Head.PanSpeedForTime(16000, 16320, 59), 15);
  EXPECT_EQ(rig.Head.PanSpeedForTime(300000, 1, 47), 1);
  EXPECT_EQ(rig.Head.TiltSpeedForTime(5000, 5664, 51), 14);
  EXPECT_EQ(rig.Head.TiltSpeedForTime(1000, 5664, 99), 0) << "a type without tables";
}

TEST(CorvellAsciiPanTilt, PositionReplySetsTheAngles) {
  SAsciiRig rig;
  rig.Head.SetFlip(false);
  EXPECT_TRUE(rig.Head.OnReceived(Reply("AbsolutePTZF=e020,0b10,0000,8000"), Named("PanTiltZoom Position Inquiry")));
  int32_t horizontal = 0;
  int32_t vertical = 0;
  ASSERT_TRUE(CCorvellPanTilt::ZoomPositionToViewAngle(0, horizontal, vertical, 0, 58));
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t view = 0;
  rig.Head.GetViewingAngles(pan, tilt, view);
  EXPECT_EQ(pan, -1700000);
  EXPECT_EQ(tilt, 590000);
  EXPECT_EQ(view, horizontal);

  for (const char* broken : {"AbsolutePTZF=e020,0b10", "Zoom=0"}) {
    rig.Head.SetAngles(1, 2, 3);
    EXPECT_TRUE(rig.Head.OnReceived(Reply(broken), Named("PanTiltZoom Position Inquiry"))) << broken;
    rig.Head.GetViewingAngles(pan, tilt, view);
    EXPECT_EQ(std::vector<int32_t>({pan, tilt, view}), std::vector<int32_t>({1, 2, 3})) << broken;
  }
}

TEST(CorvellAsciiPanTilt, BrightSettings) {
  SAsciiRig rig;
  rig.Head.SetModelParameters(1, 21, 16);
  rig.Head.BrightExpMode().InitValue(1);
  rig.Head.AbsoluteBright(5000);
  EXPECT_EQ(rig.Head.Take(), Lines{"Bright|/command/camera.cgi?Shutter=11"}) << "10.5 rounds up";

  rig.Head.BrightExpMode().InitValue(2);
  rig.Head.AbsoluteBright(20000);
  EXPECT_EQ(rig.Head.Take(), Lines{"Bright|/command/camera.cgi?Iris=16"});

  rig.Head.SetModelParameters(2, 21, 16);
  rig.Head.AbsoluteBright(5000);
  EXPECT_EQ(rig.Head.Take(), Lines{}) << "iris only on the first model";

  // A step asks for the position; the reply turns it into an absolute setting.
  rig.Head.SetModelParameters(1, 20, 16);
  rig.Head.BrightExpMode().InitValue(1);
  rig.Head.ContinuousBright(1000, 0);
  EXPECT_EQ(rig.Head.Take(), Lines{"Bright Position Inquiry|/command/inquiry.cgi?inq=camera"});
  EXPECT_TRUE(rig.Head.OnReceived(Reply("ExpMode=shutter&Shutter=10&Iris=3"), Named("Bright Position Inquiry")));
  // Shutter mode turns the direction: 10 x 500 + (1 - 1000) + 1 = 4002 -> 8 of 20.
  EXPECT_EQ(rig.Head.Take(), Lines{"Bright|/command/camera.cgi?Shutter=8"});
  EXPECT_TRUE(rig.Head.OnReceived(Reply("ExpMode=shutter"), Named("Bright Position Inquiry")));
  EXPECT_EQ(rig.Head.Take(), Lines{});

  rig.Head.SetModelParameters(0, 20, 16);
  EXPECT_FALSE(rig.Head.OnReceived(Reply("&Shutter=10"), Named("Bright Position Inquiry")));
}

TEST(CorvellAsciiPanTilt, PropertyRequests) {
  struct SRequestCase {
    const char* What;
    int32_t Model;
    int32_t Type;
    int32_t ExpMode;
    std::function<IProperty&(CTestAsciiHead&)> Property;
    bool Result;
    Lines Queued;
  };
  const auto expMode = [](CTestAsciiHead& h) -> IProperty& { return h.BrightExpMode(); };
  const auto blc = [](CTestAsciiHead& h) -> IProperty& { return h.BrightBlcMode(); };
  const SRequestCase cases[] = {
      {"exposure, first model",
       1,
       58,
       1,
       expMode,
       true,
       {"Set Bright Exp Mode|/command/camera.cgi?ExpMode=shutter&ExpCompMode=off"}},
      {"exposure, first model on type 49",
       1,
       49,
       2,
       expMode,
       true,
       {"Set Bright Exp Mode|/command/camera.cgi?ExpMode=iris"}},
      {"exposure mode the model lacks", 4, 58, 2, expMode, false, {}},
      {"auto-iris lens with half the shutter",
       6,
       58,
       0,
       expMode,
       true,
       {"Set Bright Exp Mode|/command/camera.cgi?ExpMode=autoirislens&Shutter=10"}},
      {"shutter mode sends nothing", 8, 58, 1, expMode, true, {}},
      {"no bright", 0, 58, 0, expMode, false, {}},
      {"exposure compensation text", 10, 60, 3, expMode, true, {"Set Bright Exp Mode|/x?ExpComp=5"}},
      {"backlight needs full auto", 1, 58, 1, blc, false, {}},
      {"backlight on type 49", 1, 49, 1, blc, true, {"Set Bright Blc Mode|/command/camera.cgi?BLComp=on"}},
  };
  for (const SRequestCase& c : cases) {
    SAsciiRig rig;
    rig.Camera.SetType(c.Type);
    rig.Head.SetModelParameters(c.Model, 21, 16);
    rig.Head.SetModelTexts(c.Model, 10, "/y?", "/x?");
    rig.Head.BrightExpMode().InitValue(c.ExpMode);
    rig.Head.BrightBlcMode().InitValue(true);
    EXPECT_EQ(rig.Head.Request(c.Property(rig.Head)), c.Result) << c.What;
    EXPECT_EQ(rig.Head.Take(), c.Queued) << c.What;
  }

  SAsciiRig rig;
  rig.Head.Presets().SetItem(2, "Door", 13);
  rig.Head.SetPresets("Door");
  EXPECT_TRUE(rig.Head.Request(rig.Head.Presets()));
  rig.Head.DayNightMode().InitValue(3);
  EXPECT_TRUE(rig.Head.Request(rig.Head.DayNightMode()));
  EXPECT_FALSE(rig.Head.Request(rig.Head.AutoPanTiltSpeed()));
  EXPECT_EQ(rig.Head.Take(), (Lines{"Recall Preset Door|/command/presetposition.cgi?PresetCall=3,24",
                                    "Set DayNight Mode|/command/camera.cgi?DayNightMode=manual&DayNight=on"}));

  SAsciiRig blind(0);
  EXPECT_TRUE(blind.Head.Request(blind.Head.FocusMode())) << "a skipped request counts as handled";
  EXPECT_EQ(blind.Head.Take(), Lines{});
}

// Continuous commands leave once per interval; the clock of the last one is moved instead
// of waiting for it.
TEST(CorvellAsciiPanTilt, ContinuousCommandsArePaced) {
  SAsciiRig rig;
  rig.Camera.SetContinuousMove(true, 60000);
  CCommandBlock command;
  const auto next = [&]() { return rig.Head.PopCommand(command) ? command.GetDescription() : CStdStr("(held)"); };

  rig.Head.ContinuousPanTilt(5000, 0, 0);
  EXPECT_EQ(next(), "Continuous Pan & Tilt") << "the first one leaves at once";

  rig.Head.ContinuousPanTilt(-5000, 0, 0);
  EXPECT_EQ(next(), "(held)");
  EXPECT_EQ(rig.Head.GetCommandCount(), 1);

  rig.Head.Presets().SetItem(0, "Home", 13);
  rig.Head.SetPresets("Home");
  rig.Head.Request(rig.Head.Presets());
  EXPECT_EQ(next(), "Recall Preset Home") << "a recall overtakes";

  rig.Camera.SetLastContinuousCommandTime(CDateTime::Now() - CTimeInterval(int64_t{61000} * kTicksPerMillisecond));
  EXPECT_EQ(next(), "Continuous Pan & Tilt") << "due again";

  rig.Head.ContinuousPanTilt(0, 0, 0);
  rig.Head.ContinuousZoom(-5000);
  EXPECT_EQ(next(), "Continuous Pan & Tilt Stop") << "a leading stop is not held";
  EXPECT_EQ(next(), "(held)");

  rig.Camera.SetContinuousMove(false, 60000);
  EXPECT_EQ(next(), "Continuous Zoom") << "without the mode nothing is paced";
}

TEST(CorvellAsciiPanTilt, CameraToursByType) {
  SCameraTourInfo info;
  info.Enable = true;
  info.Positions.resize(1);
  info.Positions[0].Sequence = {1, 2};
  info.Sequence = {4};
  for (const auto& [type, queued] : std::vector<std::pair<int32_t, size_t>>{{1, 1}, {3, 1}, {4, 2}, {2, 0}, {5, 0}}) {
    SAsciiRig rig;
    rig.Head.SetPanTiltType(type);
    rig.Head.SetCameraTours(info);
    const Lines lines = rig.Head.Take();
    EXPECT_EQ(lines.size(), queued) << type;
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("Set CameraTour Mode|/command/", 0), 0u) << line;
  }
}

}  // namespace
