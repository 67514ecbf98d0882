/*
 * Checks the packets and web requests a Zuvo head queues for moves, zoom, focus, brightness,
 * presets, settings and tours, and how it takes in position replies. A test calls the head, drains
 * its queue with Take, or with TakePackets for the bare packets, and compares the result; no peer
 * is involved. The head also keeps state that later calls build on: viewing angles, exposure mode,
 * preset names and the automatic speed switch. Tests that reuse one rig therefore depend on the
 * order of their calls, while the table tests for moves and settings build a new rig for each row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/pantilt/tests/PanTiltTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// A Zuvo head on a JQM-Q12 (type 58, PAL) that can do everything.
struct SZuvoRig {
  // The capability mask lets a test take single abilities away from the camera. Type and mask are
  // in place before the head is attached.
  explicit SZuvoRig(uint32_t capabilities = 0xFFFFFFFF) : Camera(true, capabilities) {
    Camera.SetType(58);
    Head.AttachTo(Camera);
    // Discards anything queued while attaching, so the first expectation of a test sees only its
    // own calls.
    Head.Take();
  }
  // The head is destroyed before the camera, because it is declared after it; the camera has to
  // let go of it first.
  ~SZuvoRig() { Camera.RemoveChildDevice(&Head); }

  CHeadCamera Camera;
  CTestZuvoHead Head;
};

// Builds the target for a packet sent as hex text. The command name and bar are put in front by
// the caller.
std::string Zuvo(const std::string& packet) { return "/command/zuvo-ptzf.cgi?zuvo=" + packet; }

TEST(CorvellZuvoPanTilt, MovementPackets) {
  struct SCase {
    const char* What;
    std::function<void(CTestZuvoHead&)> Call;
    Lines Queued;
  };
  // Speeds scale to 24 steps for pan and 20 for tilt: 5000 of 10000 gives 12 (0C) and 10 (0A),
  // while 400 gives 0.96, cut to 0, so that axis stands still. Absolute zoom is held in its range,
  // so -5 sends the same as 0. Relative amounts are divided by 10 and sent as three hex digits: 35
  // becomes 003 and 30000 becomes BB8. At a mounting angle of 90 the point 10000, 2500 becomes
  // 161,1, since 2500 of 640 is 160, plus 1. Points or areas out of range and empty pictures queue
  // nothing.
  const SCase cases[] = {
      {"pan right",
       [](CTestZuvoHead& h) { h.ContinuousPanTilt(5000, 0, 0); },
       {"Pan & Tilt|" + Zuvo("810106010C000203FF")}},
      {"turned 90",
       [](CTestZuvoHead& h) { h.ContinuousPanTilt(5000, 0, 90); },
       {"Pan & Tilt|" + Zuvo("810106010C000301FF")}},
      {"up-right 180",
       [](CTestZuvoHead& h) { h.ContinuousPanTilt(5000, 5000, 180); },
       {"Pan & Tilt|" + Zuvo("810106010C0A0102FF")}},
      {"up-right 270",
       [](CTestZuvoHead& h) { h.ContinuousPanTilt(5000, 5000, 270); },
       {"Pan & Tilt|" + Zuvo("810106010C0A0202FF")}},
      {"stop", [](CTestZuvoHead& h) { h.ContinuousPanTilt(0, 0, 90); }, {"Pan & Tilt|" + Zuvo("8101060100000303FF")}},
      {"too slow for a step",
       [](CTestZuvoHead& h) { h.ContinuousPanTilt(400, -20000, 0); },
       {"Pan & Tilt|" + Zuvo("8101060100140302FF")}},
      {"absolute home",
       [](CTestZuvoHead& h) { h.AbsolutePanTilt(0, 0); },
       {"Pan & Tilt|" + Zuvo("8101060218140000000000000000FF")}},
      {"absolute corner",
       [](CTestZuvoHead& h) { h.AbsolutePanTilt(10000, -10000); },
       {"Pan & Tilt|" + Zuvo("810106021814000909000F0C0C04FF")}},
      {"zoom tele", [](CTestZuvoHead& h) { h.ContinuousZoom(-10000); }, {"Zoom|" + Zuvo("8101040727FF")}},
      {"zoom wide", [](CTestZuvoHead& h) { h.ContinuousZoom(10000); }, {"Zoom|" + Zuvo("8101040737FF")}},
      {"zoom stop", [](CTestZuvoHead& h) { h.ContinuousZoom(0); }, {"Zoom|" + Zuvo("8101040700FF")}},
      {"zoom to wide", [](CTestZuvoHead& h) { h.AbsoluteZoom(0); }, {"Zoom|" + Zuvo("8101044700010707FF")}},
      {"zoom below range", [](CTestZuvoHead& h) { h.AbsoluteZoom(-5); }, {"Zoom|" + Zuvo("8101044700010707FF")}},
      {"zoom to tele, held", [](CTestZuvoHead& h) { h.AbsoluteZoom(20000); }, {"Zoom|" + Zuvo("8101044704000000FF")}},
      {"zoom back", [](CTestZuvoHead& h) { h.RelativeZoom(-35); }, {"Zoom|/command/zuvo-ptzf.cgi?relative=1003"}},
      {"zoom far", [](CTestZuvoHead& h) { h.RelativeZoom(30000); }, {"Zoom|/command/zuvo-ptzf.cgi?relative=11BB8"}},
      {"focus on", [](CTestZuvoHead& h) { h.RelativeFocus(35); }, {"Focus|/command/zuvo-ptzf.cgi?relative=1303"}},
      {"focus near end", [](CTestZuvoHead& h) { h.AbsoluteFocus(0); }, {"Focus|" + Zuvo("8101044801000000FF")}},
      {"focus middle", [](CTestZuvoHead& h) { h.AbsoluteFocus(5000); }, {"Focus|" + Zuvo("8101044806080000FF")}},
      {"focus far end", [](CTestZuvoHead& h) { h.AbsoluteFocus(-20000); }, {"Focus|" + Zuvo("810104480C000000FF")}},
      {"focus far by hand",
       [](CTestZuvoHead& h) { h.ContinuousFocus(-10000, 1); },
       {"Focus|" + Zuvo("8101043803FF"), "Focus|" + Zuvo("8101040827FF")}},
      {"focus slowly", [](CTestZuvoHead& h) { h.ContinuousFocus(100, 0); }, {"Focus|" + Zuvo("8101040830FF")}},
      {"point",
       [](CTestZuvoHead& h) { h.DirectPanTilt(5000, 5000, 0, 0); },
       {"Pan & Tilt|/command/zuvo-ptzf.cgi?directPT=321,241"}},
      {"point mounted at 90",
       [](CTestZuvoHead& h) { h.DirectPanTilt(10000, 2500, 0, 90); },
       {"Pan & Tilt|/command/zuvo-ptzf.cgi?directPT=161,1"}},
      {"point outside", [](CTestZuvoHead& h) { h.DirectPanTilt(-1, 5000, 0, 0); }, {}},
      {"area",
       [](CTestZuvoHead& h) { h.AreaZoom(5000, 5000, MakeZuvoSize(2000, 1000), MakeZuvoSize(640, 480), 0); },
       {"Pan & Tilt|/command/zuvo-ptzf.cgi?AreaZoom=0,0,128,48"}},
      {"area mounted at 90",
       [](CTestZuvoHead& h) { h.AreaZoom(10000, 0, MakeZuvoSize(2000, 1000), MakeZuvoSize(640, 480), 90); },
       {"Pan & Tilt|/command/zuvo-ptzf.cgi?AreaZoom=-240,-320,48,128"}},
      {"area too wide",
       [](CTestZuvoHead& h) { h.AreaZoom(5000, 5000, MakeZuvoSize(10001, 10), MakeZuvoSize(640, 480), 0); },
       {}},
      {"no picture",
       [](CTestZuvoHead& h) { h.AreaZoom(5000, 5000, MakeZuvoSize(10, 10), MakeZuvoSize(0, 480), 0); },
       {}},
      {"inquiry",
       [](CTestZuvoHead& h) { h.InquireCameraTours(); },
       {"Get CameraTours|/command/inquiry.cgi?inq=presetposition"}},
  };
  for (const SCase& c : cases) {
    // A new rig per row, so a command left waiting by one row can't be replaced by, or mixed with,
    // those of the next.
    SZuvoRig rig;
    c.Call(rig.Head);
    EXPECT_EQ(rig.Head.Take(), c.Queued) << c.What;
  }
}

TEST(CorvellZuvoPanTilt, ScaledSpeedsAtFullZoom) {
  SZuvoRig rig;
  rig.Camera.SetType(51);
  rig.Camera.Position.HorizontalView = 16153;  // position 16384: factor 1
  // 100 of 10000 is a quarter of a pan step. Unlike ContinuousPanTilt, which lets such a speed
  // fall to 0, the scaled call lifts it to 1; an axis given exactly 0 stays at 0.
  rig.Head.ContinuousPanTiltScaled(100, 0, 0);
  EXPECT_EQ(rig.Head.TakePackets(), Lines{"8101060101000203FF"}) << "raised to the smallest speed";
  rig.Head.ContinuousPanTiltScaled(0, -100, 0);
  EXPECT_EQ(rig.Head.TakePackets(), Lines{"8101060100010302FF"});
  rig.Head.ContinuousPanTiltScaled(0, 0, 0);
  EXPECT_EQ(rig.Head.TakePackets(), Lines{"8101060100000303FF"});
}

TEST(CorvellZuvoPanTilt, AbsoluteMovesSetTheAngles) {
  SZuvoRig rig;
  // Starting from 1 shows that the call really writes the outputs, since 0 is an expected result.
  int32_t pan = 1;
  int32_t tilt = 1;
  int32_t view = 1;
  // No reply is fed in: the head takes over the angles of the target as soon as the move is
  // requested. Tilt runs against the input, so -10000 gives the upper value, 250000.
  rig.Head.AbsolutePanTilt(0, 0);
  rig.Head.PollViewingAngles(true);
  rig.Head.GetViewingAngles(pan, tilt, view);
  EXPECT_EQ(pan, 0);
  EXPECT_EQ(tilt, -325000);
  rig.Head.AbsolutePanTilt(10000, -10000);
  rig.Head.GetViewingAngles(pan, tilt, view);
  EXPECT_EQ(pan, -1693500);
  EXPECT_EQ(tilt, 250000);
}

TEST(CorvellZuvoPanTilt, MoveInTime) {
  // With the automatic speed on, a timed move is enclosed by these two packets: off before the
  // first movement, on again after the last.
  const std::string offPacket = "Set Auto PanTilt Speed|" + Zuvo("8101062403FF");
  const std::string onPacket = "Set Auto PanTilt Speed|" + Zuvo("8101062402FF");
  SZuvoRig rig;
  // 999 pan positions in 10 s: speed 7; no tilt and no zoom movement.
  rig.Head.SetAngles(0, -325000, 480000);
  // Pan gets its computed speed 7, while tilt, having no way to go, gets its top speed 20 (14 in
  // hex).
  rig.Head.AbsolutePanTiltZoomInTime(691789, -325000, 480000, 10000);
  EXPECT_EQ(rig.Head.Take(), (Lines{offPacket, "Pan & Tilt|" + Zuvo("8101060207140F0C010900000000FF"),
                                    "Zoom|" + Zuvo("8101044700000000FF"), onPacket}));
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t view = 0;
  rig.Head.PollViewingAngles(true);
  rig.Head.GetViewingAngles(pan, tilt, view);
  // The angle kept is the one asked for, not one worked back from the position sent:
  // PositionReplies turns the same pan position into 691097.
  EXPECT_EQ(pan, 691789);

  // The zoom alone takes longer than the time given: full speeds.
  rig.Head.SetAngles(0, -325000, 480000);
  // Going from a view of 480000 to 240000 zooms in, and then pan and tilt go before the zoom.
  rig.Head.AbsolutePanTiltZoomInTime(691789, -325000, 240000, 500);
  EXPECT_EQ(rig.Head.Take(), (Lines{offPacket, "Pan & Tilt|" + Zuvo("8101060218140F0C010900000000FF"),
                                    "Zoom|" + Zuvo("8101044701060006FF"), onPacket}));

  // Zooming out goes first; without the automatic speed nothing switches it.
  rig.Head.AutoPanTiltSpeed().InitValue(false);
  rig.Head.AbsolutePanTiltZoomInTime(0, -325000, 480000, 0);
  EXPECT_EQ(rig.Head.Take(),
            (Lines{"Zoom|" + Zuvo("8101044700000000FF"), "Pan & Tilt|" + Zuvo("8101060218140000000000000000FF")}));

  // All abilities except zoom: the narrower view asked for is left out and only the pan and tilt
  // packet remains.
  SZuvoRig still(~static_cast<uint32_t>(eCameraCanZoom));
  still.Head.AutoPanTiltSpeed().InitValue(false);
  still.Head.AbsolutePanTiltZoomInTime(0, -325000, 240000, 0);
  EXPECT_EQ(still.Head.Take(), Lines{"Pan & Tilt|" + Zuvo("8101060218140000000000000000FF")});
}

TEST(CorvellZuvoPanTilt, SpeedForTime) {
  struct SCase {
    int32_t T;
    int32_t Delta;
    int32_t Pan;
    int32_t Tilt;
  };
  // Time is in milliseconds and distance in positions. No distance, or one too long for the time,
  // gives the top speeds 24 and 20; a move of 4896 spread over 200 s gives 0. The sign of the
  // distance doesn't matter. The last row shows the separate limits: pan gets 21, tilt stops at
  // 20.
  for (const SCase& c :
       {SCase{1000, 0, 24, 20}, SCase{1000, 65536, 24, 20}, SCase{200000, 4896, 0, 0}, SCase{1700, 4896, 24, 20},
        SCase{10000, 999, 7, 7}, SCase{10000, -999, 7, 7}, SCase{1000, 1656, 21, 20}}) {
    EXPECT_EQ(CCorvellZuvoPanTilt::ZuvoPanSpeedForTime(c.T, c.Delta), c.Pan) << c.T << " " << c.Delta;
    EXPECT_EQ(CCorvellZuvoPanTilt::ZuvoTiltSpeedForTime(c.T, c.Delta), c.Tilt) << c.T << " " << c.Delta;
  }
}

TEST(CorvellZuvoPanTilt, BrightSteps) {
  SZuvoRig rig;
  rig.Head.ContinuousBright(10000, 0);
  EXPECT_TRUE(rig.Head.Take().empty()) << "full automatic exposure";
  // Brightness requests depend on the exposure mode: mode 1 and mode 2 send different packets, and
  // full automatic sends none.
  rig.Head.SetSetting("Bright Exp Mode", 1);
  rig.Head.ContinuousBright(10000, 0);
  // The round brackets matter: this is fourteen copies of one packet, a full-scale change sent as
  // single steps.
  EXPECT_EQ(rig.Head.TakePackets(), Lines(14, "8101040A03FF"));
  rig.Head.ContinuousBright(0, 1);
  EXPECT_TRUE(rig.Head.Take().empty());
  rig.Head.SetSetting("Bright Exp Mode", 2);
  // Even the smallest change other than 0 sends one step; in mode 2 another packet goes ahead of
  // it.
  rig.Head.ContinuousBright(1, 1);
  EXPECT_EQ(rig.Head.TakePackets(), (Lines{"8101043E02FF", "8101040B02FF"}));
  rig.Head.AbsoluteBright(5000);
  EXPECT_EQ(rig.Head.Take(), Lines{"Bright|" + Zuvo("8101044B00000007FF")});
  rig.Head.SetSetting("Bright Exp Mode", 1);
  // A value far out of range is held at full scale, and its sign is ignored: the result is 0E, or
  // 14, the same number as the steps above.
  rig.Head.AbsoluteBright(-90000);
  EXPECT_EQ(rig.Head.TakePackets(), Lines{"8101044A0000000EFF"});
}

// Before a command is queued, the queued ones of its name are dropped: only the newest of each
// kind waits.
TEST(CorvellZuvoPanTilt, NewerCommandsReplaceQueuedOnes) {
  SZuvoRig rig;
  rig.Head.ContinuousPanTilt(5000, 0, 0);
  rig.Head.ContinuousZoom(10000);
  rig.Head.ContinuousFocus(10000, 0);
  rig.Head.ContinuousPanTilt(-5000, 0, 0);
  rig.Head.ContinuousZoom(0);
  // The area request is itself named Pan & Tilt and so replaces the waiting move to the left. It
  // also drops the waiting zoom stop, which is why no Zoom line is expected.
  rig.Head.AreaZoom(5000, 5000, MakeZuvoSize(2000, 1000), MakeZuvoSize(640, 480), 0);
  rig.Head.AbsoluteFocus(0);
  EXPECT_EQ(rig.Head.Take(),
            (Lines{"Pan & Tilt|/command/zuvo-ptzf.cgi?AreaZoom=0,0,128,48", "Focus|" + Zuvo("8101044801000000FF")}));
}

TEST(CorvellZuvoPanTilt, Presets) {
  {
    SZuvoRig rig;
    // Index 3 goes out as preset 4 with its name escaped. The local list changes at once, without
    // waiting for the refresh that is now pending.
    rig.Head.SetPreset(3, "a b");
    EXPECT_EQ(rig.Head.Take(), Lines{"Set Preset|/command/presetposition.cgi?PresetSet=4,a%20b"});
    EXPECT_EQ(rig.Head.Presets().GetItemText(3), "a b");
    EXPECT_TRUE(rig.Head.IsPresetRefreshPending());
    rig.Head.ClearPreset(3);
    EXPECT_EQ(rig.Head.Take(), Lines{"Clear Preset|/command/presetposition.cgi?PresetClear=4"});
    EXPECT_EQ(rig.Head.Presets().GetItemText(3), "");
    // The values just outside the valid indexes 0 to 15. Both calls must refuse them, queue
    // nothing and leave an error text.
    for (int32_t index : {-1, 16}) {
      rig.Head.SetPreset(index, "x");
      rig.Head.ClearPreset(index);
    }
    EXPECT_TRUE(rig.Head.Take().empty()) << "no such preset";
    EXPECT_EQ(rig.Head.GetLastErrorText(), "Invalid preset position");
  }
  {
    SZuvoRig rig;
    // With default names the head uses packets that carry the index itself, 03, and no name;
    // storing or clearing then leaves the local text alone.
    rig.Head.MakeDefaultPresetNames(4);
    rig.Head.SetPreset(3, "x");
    rig.Head.ClearPreset(3);
    EXPECT_EQ(rig.Head.Take(),
              (Lines{"Set Preset|" + Zuvo("8101043F0103FF"), "Clear Preset|" + Zuvo("8101043F0003FF")}));
    EXPECT_EQ(rig.Head.Presets().GetItemText(3), "Preset 4") << "fixed names stay";
  }
}

TEST(CorvellZuvoPanTilt, SettingRequests) {
  struct SCase {
    const char* What;
    // Changes a property and returns that same property for the request. The lambdas spell out the
    // reference as return type, because a deduced one would return a copy.
    std::function<IProperty&(CTestZuvoHead&)> Set;
    bool Result;
    Lines Queued;
  };
  const SCase cases[] = {
      {"speed on",
       [](CTestZuvoHead& h) -> IProperty& {
         h.AutoPanTiltSpeed().SetValue(true);
         return h.AutoPanTiltSpeed();
       },
       true,
       {"Set Auto PanTilt Speed|" + Zuvo("8101062402FF")}},
      {"manual focus",
       [](CTestZuvoHead& h) -> IProperty& {
         h.FocusMode().SetValue(false);
         return h.FocusMode();
       },
       true,
       {"Set Focus Mode|" + Zuvo("8101043803FF")}},
      {"shutter priority",
       [](CTestZuvoHead& h) -> IProperty& {
         h.BrightExpMode().SetValue(1);
         return h.BrightExpMode();
       },
       true,
       {"Set Bright Exp Mode|" + Zuvo("810104390AFF")}},
      {"unknown exposure",
       [](CTestZuvoHead& h) -> IProperty& {
         h.BrightExpMode().SetValue(5);
         return h.BrightExpMode();
       },
       false,
       {}},
      {"backlight",
       [](CTestZuvoHead& h) -> IProperty& {
         h.BrightBlcMode().SetValue(true);
         return h.BrightBlcMode();
       },
       true,
       {"Set Bright Blc Mode|" + Zuvo("8101043302FF")}},
      {"backlight in shutter mode",
       [](CTestZuvoHead& h) -> IProperty& {
         // Backlight compensation is accepted only under full automatic exposure, so this request
         // is refused before anything is queued.
         h.BrightExpMode().InitValue(1);
         h.BrightBlcMode().SetValue(true);
         return h.BrightBlcMode();
       },
       false,
       {}},
      {"night",
       [](CTestZuvoHead& h) -> IProperty& {
         h.DayNightMode().SetValue(3);
         return h.DayNightMode();
       },
       true,
       {"Set DayNight Mode|/command/camera.cgi?DayNightMode=manual&DayNight=on"}},
      {"odd day/night",
       [](CTestZuvoHead& h) -> IProperty& {
         h.DayNightMode().SetValue(7);
         return h.DayNightMode();
       },
       true,
       {"Set DayNight Mode|/command/camera.cgi?"}},
      {"unknown preset",
       [](CTestZuvoHead& h) -> IProperty& {
         h.SetPresets("Nowhere");
         return h.Presets();
       },
       false,
       {}},
  };
  for (const SCase& c : cases) {
    SZuvoRig rig;
    IProperty& property = c.Set(rig.Head);
    EXPECT_EQ(rig.Head.Request(property), c.Result) << c.What;
    // The pending mark has to go even when the request is refused.
    EXPECT_FALSE(property.IsRequestPending()) << c.What;
    EXPECT_EQ(rig.Head.Take(), c.Queued) << c.What;
  }
  // A camera without the capability takes the request as done and sends nothing.
  SZuvoRig blind(static_cast<uint32_t>(eCameraCanPanTilt));
  blind.Head.FocusMode().SetValue(false);
  EXPECT_TRUE(blind.Head.Request(blind.Head.FocusMode()));
  EXPECT_TRUE(blind.Head.Take().empty());
}

TEST(CorvellZuvoPanTilt, PositionReplies) {
  SZuvoRig rig;
  rig.Head.PollViewingAngles(true);
  const auto angles = [&] {
    int32_t pan = 0;
    int32_t tilt = 0;
    int32_t view = 0;
    rig.Head.GetViewingAngles(pan, tilt, view);
    return std::vector<int32_t>{pan, tilt, view};
  };
  struct SCase {
    const char* Command;
    const char* Body;
    std::vector<int32_t> Angles;
  };
  // The rows share one head and run in order, so an expectation includes what earlier replies have
  // set. A reply that can't be used leaves the angles of the row before it in place.
  const SCase cases[] = {
      {"Zoom Position Inquiry", "905001040000ff", {0, 0, 251556}},   // 0x1400
      {"Zoom Position Inquiry", "9051010400000ff", {0, 0, 251556}},  // no answer: unchanged
      {"Zoom Position Inquiry", "905000000000FF", {0, 0, 480000}},
      {"PanTilt Position Inquiry", "90500F0C010900000000ff", {691097, -325000, 480000}},
      {"PanTilt Position Inquiry", "90500f0c0109000000", {691097, -325000, 480000}},  // upper/lower case alike
      {"PanTilt Position Inquiry", "90500F0C0109000000ff", {691097, -325000, 480000}},
      {"PanTilt Position Inquiry", "90500000000000000001ff", {0, ZuvoTiltPositionToAngle(1), 480000}},
      {"PanTilt Position Inquiry", "905000000000000000", {0, ZuvoTiltPositionToAngle(1), 480000}},  // too short
  };
  for (const SCase& c : cases) {
    // OnReceived returns true for unusable replies too; only the angles tell whether one was
    // taken.
    EXPECT_TRUE(rig.Head.OnReceived(Reply(c.Body), Named(c.Command))) << c.Body;
    EXPECT_EQ(angles(), c.Angles) << c.Body;
  }
}

TEST(CorvellZuvoPanTilt, CameraToursOfItsOwnType) {
  SCameraTourInfo info;
  info.Positions.resize(1);
  // Plain preset numbers here, sent as 1,3,5. The speed still packs two values, pan times 65536
  // plus tilt, sent as 24,20.
  info.Positions[0].Sequence = {1, 3, 5};
  info.Positions[0].Speed = 24 * 65536 + 20;
  SZuvoRig rig;
  // Tours are sent for type 2 only as far as tried here: with type 3 the same call queues nothing.
  rig.Head.SetPanTiltType(3);
  rig.Head.SetCameraTours(info);
  EXPECT_TRUE(rig.Head.Take().empty());
  rig.Head.SetPanTiltType(2);
  rig.Head.SetCameraTours(info);
  EXPECT_EQ(rig.Head.Take(), std::vector<std::string>{
                                 "Set CameraTour Mode|/command/presetposition.cgi?TourSelect=none&TourSequenceA=1,3,5"
                                 "&TourStaytimeA=10&TourSpeedA=24,20&TourResume=off&TourRsmTime=5&TourPeriod=always"});
}

}  // namespace
