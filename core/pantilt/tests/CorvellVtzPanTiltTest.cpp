/*
 * Drives a pan/tilt head through its public calls and compares the web requests it queues, written
 * as command name, a bar and the target. SVtzRig joins a camera and a head; Take hands over what
 * has been queued and leaves the queue empty, so an expectation covers just the calls since the
 * previous Take. Replies are fed in through OnReceived, together with the name of the command they
 * answer. The requests depend on state set beforehand, such as the selected input, camera type,
 * exposure mode and model parameters, so the order of the set-up lines matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/pantilt/tests/PanTiltTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// A station head bound to its camera's input selection, on input 2 of a station camera.
struct SVtzRig {
  // Type 48 gets the station form of the settings requests and type 50, used further down, the
  // camera form. The input number 2 reappears as the channel in the expected targets.
  explicit SVtzRig(int32_t type = 48, uint32_t capabilities = 0xFFFFFFFF) : Camera(true, capabilities) {
    Camera.SetType(type);
    Camera.VideoSource().InitValue(2);
    Head.AttachTo(Camera);
    Head.InitChannel(Camera.VideoSource());
    // Drops whatever attaching and channel set-up may have queued, so that a test starts from an
    // empty queue.
    Head.Take();
  }
  // Members are destroyed in reverse order, the head before the camera, so the link is cut here
  // while both still exist.
  ~SVtzRig() { Camera.RemoveChildDevice(&Head); }

  CHeadCamera Camera;
  CTestVtzHead Head;
};

TEST(CorvellVtzPanTilt, ChannelRequests) {
  struct SCase {
    const char* What;
    int32_t Type;
    std::function<void(CTestVtzHead&)> Call;
    Lines Queued;
  };
  // Movement requests carry a direction but no speed, so a scaled speed of 1 moves like 5000.
  // Turning the mount by 90 makes left into down, while a stop is the same at any of these angles.
  // A point at 5000, 5000 lies in the middle of a 640 x 480 picture and counts from 1: 320 + 1 and
  // 240 + 1.
  const SCase cases[] = {
      {"left",
       48,
       [](CTestVtzHead& h) { h.ContinuousPanTilt(-5000, 0, 0); },
       {"Pan & Tilt|/command/ptzf.cgi?ChannelNO=2&Ptzfleft"}},
      {"left turned 90",
       48,
       [](CTestVtzHead& h) { h.ContinuousPanTilt(-5000, 0, 90); },
       {"Pan & Tilt|/command/ptzf.cgi?ChannelNO=2&Ptzfdown"}},
      {"up-left turned 270",
       48,
       [](CTestVtzHead& h) { h.ContinuousPanTiltScaled(-1, 1, 270); },
       {"Pan & Tilt|/command/ptzf.cgi?ChannelNO=2&Ptzfupright"}},
      {"stop",
       48,
       [](CTestVtzHead& h) { h.ContinuousPanTilt(0, 0, 180); },
       {"Pan & Tilt|/command/ptzf.cgi?ChannelNO=2&Ptzfstop"}},
      {"zoom stop", 48, [](CTestVtzHead& h) { h.ContinuousZoom(0); }, {"Zoom|/command/ptzf.cgi?ChannelNO=2&Ptzfzstop"}},
      {"zoom tele", 48, [](CTestVtzHead& h) { h.ContinuousZoom(-1); }, {"Zoom|/command/ptzf.cgi?ChannelNO=2&Ptzftele"}},
      {"focus far by hand, station form",
       48,
       [](CTestVtzHead& h) {
         // True stands for automatic focus, so a move by hand must first queue the switch to
         // manual and then the movement.
         h.FocusMode().InitValue(true);
         h.ContinuousFocus(-1, 1);
       },
       {"Focus|/command/cameraset.cgi?ChannelNo=2&FocusMode=1", "Focus|/command/ptzf.cgi?ChannelNo=2&Ptzffar"}},
      {"focus near by hand, camera form",
       50,
       [](CTestVtzHead& h) {
         h.FocusMode().InitValue(true);
         h.ContinuousFocus(1, 1);
       },
       {"Focus|/command/camera.cgi?ChannelNo=2&FocusMode=manual", "Focus|/command/ptzf.cgi?ChannelNo=2&Ptzfnear"}},
      {"point",
       48,
       [](CTestVtzHead& h) { h.DirectPanTilt(5000, 5000, 0, 0); },
       {"Pan & Tilt|/command/direct.cgi?ChannelNo=2&DirectPTX=321&DirectPTY=241"}},
      {"area",
       48,
       [](CTestVtzHead& h) { h.AreaZoom(5000, 5000, MakeZuvoSize(5000, 5000), MakeZuvoSize(640, 480), 0); },
       {"Pan & Tilt|/command/areazoom.cgi?ChannelNo=2&AreazoomX=0&AreazoomY=0&AreazoomW=320&AreazoomH=240"}},
      {"iris by steps",
       48,
       [](CTestVtzHead& h) {
         // In exposure mode 2 the brightness drives the iris with its 16 steps: 5000 of 10000
         // gives step 8.
         h.SetModelParameters(2, 21, 16);
         h.BrightExpMode().InitValue(2);
         h.AbsoluteBright(5000);
       },
       {"Bright|/command/cameraset.cgi?ChannelNo=2&Iris=8"}},
      {"shutter, camera form",
       48,
       [](CTestVtzHead& h) {
         // The first parameter, 3 instead of 2, selects the camera form. Exposure mode 1 uses the
         // 21 shutter steps: half of them is 10.5, sent as 11.
         h.SetModelParameters(3, 21, 16);
         h.BrightExpMode().InitValue(1);
         h.AbsoluteBright(5000);
       },
       {"Bright|/command/camera.cgi?operationchanne=2&Shutter=11"}},
      {"preset named",
       48,
       [](CTestVtzHead& h) { h.SetPreset(0, "Gate A"); },
       {"Set Preset|/command/presetset.cgi?ChannelNO=2&PresetNo=1&PresetName=Gate%20A"}},
      {"preset cleared",
       48,
       [](CTestVtzHead& h) { h.ClearPreset(15); },
       {"Clear Preset|/command/presetclear.cgi?ChannelNo=2&PresetNo=16"}},
      {"no absolute moves",
       48,
       [](CTestVtzHead& h) {
         // This head has no request for absolute positions, so all four calls must leave the queue
         // empty.
         h.AbsolutePanTilt(1, 1);
         h.AbsoluteZoom(1);
         h.AbsoluteFocus(1);
         h.InquirePosition();
       },
       {}},
  };
  for (const SCase& c : cases) {
    // A fresh rig for each row keeps focus and exposure modes set by one row out of the next.
    SVtzRig rig(c.Type);
    c.Call(rig.Head);
    EXPECT_EQ(rig.Head.Take(), c.Queued) << c.What;
  }
}

TEST(CorvellVtzPanTilt, BrightOfAnotherModelOnlyPurges) {
  SVtzRig rig;
  rig.Head.SetModelParameters(2, 21, 16);
  rig.Head.BrightExpMode().InitValue(2);
  // A relative change needs the present value first, so only an inquiry is queued; the change of
  // 1000 is applied when the reply arrives.
  rig.Head.ContinuousBright(1000, 0);
  EXPECT_EQ(rig.Head.Take(), Lines{"Bright Position Inquiry|/command/inquiry.cgi?inq=camera2"});
  // Iris mode: 8 x 625 + 1000 + 1 = 6001 -> 10 of 16.
  EXPECT_TRUE(rig.Head.OnReceived(Reply("Iris=8&Shutter=3"), Named("Bright Position Inquiry")));
  EXPECT_EQ(rig.Head.Take(), Lines{"Bright|/command/cameraset.cgi?ChannelNo=2&Iris=10"});

  rig.Head.SetModelParameters(1, 21, 16);
  // Plants a waiting command named Bright. With 1 as the first parameter AbsoluteBright sends
  // nothing of its own but still removes this one, which is why the queue ends up empty.
  rig.Head.SendCommand("/command/camera.cgi?x", "Bright");
  rig.Head.AbsoluteBright(5000);
  EXPECT_EQ(rig.Head.Take(), Lines{});
}

TEST(CorvellVtzPanTilt, PresetsFollowTheInput) {
  SVtzRig rig;
  rig.Camera.VideoSource().InitValue(3);
  rig.Head.RefreshPresetList();
  // A leftover name that the reply doesn't mention; it must be gone afterwards.
  rig.Head.Presets().SetItem(5, "Old", 13);
  const std::string reply =
      "Preset3Position2Available=1&Preset3Position2Name=Gate%20A&Preset3Position3Available=0"
      "&Preset3Position3Name=Hidden&Preset2Position1Available=1&Preset2Position1Name=Other";
  EXPECT_TRUE(rig.Head.OnReceived(Reply(reply), Named("Get Presets")));
  std::vector<std::string> names;
  for (int32_t i = 0; i < rig.Head.Presets().GetItemCount(); ++i) names.push_back(rig.Head.Presets().GetItemText(i));
  std::vector<std::string> expected(16);
  // Position 2 of input 3 lands at index 1. Position 3 is marked unavailable and the last entry
  // belongs to input 2, so neither name may show up among the 16 items.
  expected[1] = "Gate A";
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(rig.Head.ArePresetsReady());
  EXPECT_EQ(rig.Head.PresetChanges.load(), 1);

  // The input goes from 3 to 2: stale once, asked for at the next idle turn.
  const int32_t presets = rig.Head.FindPropertyIndex(&rig.Head.Presets());
  rig.Head.SendInquiry(presets);
  rig.Head.Take();
  rig.Camera.VideoSource().InitValue(2);
  rig.Head.RefreshPresetList();
  rig.Head.RefreshPresetList();
  EXPECT_TRUE(rig.Head.SendInquiry(presets));
  EXPECT_TRUE(rig.Head.SendInquiry(presets));
  EXPECT_EQ(rig.Head.Take(), Lines{"Get Presets|/command/inquiry.cgi?inq=preset2"});
}

TEST(CorvellVtzPanTilt, PropertyRequestsByForm) {
  SVtzRig station;
  // Any exposure mode but 0 would do as a start here only if it isn't full auto; the refused
  // backlight request must also leave no line in the queue checked below.
  station.Head.BrightExpMode().InitValue(1);
  station.Head.BrightBlcMode().InitValue(true);
  EXPECT_FALSE(station.Head.Request(station.Head.BrightBlcMode())) << "backlight needs full auto";
  EXPECT_TRUE(station.Head.Request(station.Head.BrightExpMode()));
  station.Head.DayNightMode().InitValue(2);
  EXPECT_TRUE(station.Head.Request(station.Head.DayNightMode()));
  // Index 3 is sent as preset number 4, and the preset's name becomes part of the command name.
  station.Head.Presets().SetItem(3, "Dock", 13);
  station.Head.SetPresets("Dock");
  EXPECT_TRUE(station.Head.Request(station.Head.Presets()));
  EXPECT_EQ(station.Head.Take(),
            (Lines{"Set Bright Exp Mode|/command/cameraset.cgi?ChannelNo=2&ExpMode=1&ExpCompMode=0",
                   "Set DayNight Mode|/command/cameraset.cgi?ChannelNo=2&DayNightmode=2",
                   "Recall Preset Dock|/command/presetcall.cgi?ChannelNo=2&PresetNo=4"}));

  SVtzRig camera(50);
  camera.Head.BrightExpMode().InitValue(0);
  camera.Head.BrightBlcMode().InitValue(false);
  EXPECT_TRUE(camera.Head.Request(camera.Head.BrightBlcMode()));
  camera.Head.DayNightMode().InitValue(2);
  EXPECT_TRUE(camera.Head.Request(camera.Head.DayNightMode()));
  camera.Head.FocusMode().InitValue(true);
  EXPECT_TRUE(camera.Head.Request(camera.Head.FocusMode()));
  EXPECT_EQ(camera.Head.Take(),
            (Lines{"Set Bright Blc Mode|/command/camera.cgi?operationchanne=2&BLComp=off",
                   "Set DayNight Mode|/command/camera.cgi?operationchanne=2&DayNightMode=manual&DayNight=off",
                   "Set Focus Mode|/command/camera.cgi?ChannelNo=2&FocusMode=auto"}));
}

TEST(CorvellVtzPanTilt, RelativeZoomRunsForItsTime) {
  SVtzRig rig;
  const auto started = std::chrono::steady_clock::now();
  // The call blocks its caller between the start and the stop request. Only a lower bound is
  // checked, so a slow machine can't fail the test. Note the sign: negative is wide here, but tele
  // in ContinuousZoom.
  rig.Head.RelativeZoom(-300);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(rig.Head.Take(),
            (Lines{"Zoom|/command/ptzf.cgi?ChannelNo=2&Ptzfwide", "Zoom|/command/ptzf.cgi?ChannelNo=2&Ptzfzstop"}));
  rig.Head.RelativeFocus(1);
  EXPECT_EQ(rig.Head.Take(),
            (Lines{"Focus|/command/ptzf.cgi?ChannelNo=2&Ptzffar", "Focus|/command/ptzf.cgi?ChannelNo=2&Ptzffstop"}));
}

TEST(CorvellVtzPanTilt, StationTours) {
  SCameraTourInfo info;
  info.Select = 2;
  info.Resume = true;
  info.RsmTime = 3;
  info.Positions.resize(2);
  // An entry packs two numbers, the first times 65536 plus the second, sent as 1-3 and 2-5. The
  // zero ends the list, so the 3-1 behind it isn't sent.
  info.Positions[0].Sequence = {1 * 65536 + 3, 2 * 65536 + 5, 0, 3 * 65536 + 1};
  info.Positions[0].Speed = 24 * 65536 + 20;
  SVtzRig rig;
  rig.Head.SetCameraTours(info);
  EXPECT_EQ(rig.Head.Take(), Lines{}) << "tours need type 5";
  rig.Head.SetPanTiltType(5);
  rig.Head.SetCameraTours(info);
  rig.Head.InquireCameraTours();
  const Lines lines = rig.Head.Take();
  // One select request, one request for each of the two positions, then six inquiries. The resume
  // time of 3 goes out as 5.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Set CameraTours|/command/tourselect.cgi?&TourSelect=2&TourResume=1&TourRsmTime=5");
  EXPECT_EQ(lines[1],
            "Set CameraTours|/command/tourset.cgi?&TourSelect=1&Pos1Sequence=1-3&Pos2Sequence=2-5&StayTime=10"
            "&PanSpeed=24&TiltSpeed=20");
  EXPECT_EQ(lines[3], "Get CameraTours|/command/inquiry.cgi?inq=tour");
  EXPECT_EQ(lines[8], "Get CameraTours|/command/inquiry.cgi?inq=tour5");
}

}  // namespace
