/*
 * Checks when a camera passes its pan, tilt, zoom, focus, brightness, preset and flip calls to a
 * head, and in what form. A test that needs a head creates the makers before the camera, because
 * it dereferences Last() right after construction. The head records calls as text, and Take()
 * returns and empties that record, so every check sees only the calls made since the previous one.
 * The capability mask set on the camera decides what gets through, and property requests are also
 * checked through the camera's own queue.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/drivers/tests/JqmTestSupport.h"

namespace {

// Every forwarded operation with the capabilities it needs: any one of Any, or all of All.
struct SForward {
  // The exact text the head records, which can differ from the camera's call: RefreshPresets
  // arrives as SetRefreshPresets, and SetPreset(3, "Door") as the name followed by the number.
  const char* Call;
  // Zero means that no capability is required, as for PollViewingAngles.
  uint32_t Any;
  uint32_t All;
  std::function<void(CCorvellJqmCamera&)> Run;
};

// Neighbouring arguments differ, so a swapped or dropped one changes the recorded text.
std::vector<SForward> Forwards() {
  const uint32_t pt = eCameraCanPanTilt;
  const uint32_t zoom = eCameraCanZoom;
  const uint32_t focus = eCameraCanFocus;
  const uint32_t bright = eCameraCanBright;
  const uint32_t preset = eCameraCanPreset;
  const uint32_t tour = eCameraCanCameraTour;
  return {
      {"AbsolutePanTilt 1 2", pt, 0, [](CCorvellJqmCamera& c) { c.AbsolutePanTilt(1, 2); }},
      {"AbsolutePanTiltZoom 1 2 3 4", pt | zoom, 0, [](CCorvellJqmCamera& c) { c.AbsolutePanTiltZoom(1, 2, 3, 4); }},
      {"AbsolutePanTiltZoomInTime 1 2 3 4", pt | zoom, 0,
       [](CCorvellJqmCamera& c) { c.AbsolutePanTiltZoomInTime(1, 2, 3, 4); }},
      {"DirectPanTilt 1 2 3 4", pt, 0, [](CCorvellJqmCamera& c) { c.DirectPanTilt(1, 2, 3, 4); }},
      {"ContinuousZoom 5", zoom, 0, [](CCorvellJqmCamera& c) { c.ContinuousZoom(5); }},
      {"AbsoluteZoom 5", zoom, 0, [](CCorvellJqmCamera& c) { c.AbsoluteZoom(5); }},
      {"RelativeZoom 5", zoom, 0, [](CCorvellJqmCamera& c) { c.RelativeZoom(5); }},
      {"AreaZoom 1 2 3 4 5", 0, pt | zoom, [](CCorvellJqmCamera& c) { c.AreaZoom(1, 2, 3, 4, 5); }},
      {"SetPreset Door 3", preset, 0, [](CCorvellJqmCamera& c) { c.SetPreset(3, "Door"); }},
      {"AbsoluteFocus 5", focus, 0, [](CCorvellJqmCamera& c) { c.AbsoluteFocus(5); }},
      {"RelativeFocus 5", focus, 0, [](CCorvellJqmCamera& c) { c.RelativeFocus(5); }},
      {"AbsoluteBright 5", bright, 0, [](CCorvellJqmCamera& c) { c.AbsoluteBright(5); }},
      {"ClearPreset 3", preset, 0, [](CCorvellJqmCamera& c) { c.ClearPreset(3); }},
      {"SetPresets a,b", preset, 0, [](CCorvellJqmCamera& c) { c.SetPresets("a,b"); }},
      {"CheckPresetIndex 3", preset, 0, [](CCorvellJqmCamera& c) { c.CheckPresetIndex(3); }},
      {"SetRefreshPresets", preset, 0, [](CCorvellJqmCamera& c) { c.RefreshPresets(); }},
      {"SetCameraTours", tour, 0, [](CCorvellJqmCamera& c) { c.SetCameraTours(); }},
      {"InquireCameraTours", tour, 0, [](CCorvellJqmCamera& c) { c.InquireCameraTours(); }},
      {"PollViewingAngles 1", 0, 0, [](CCorvellJqmCamera& c) { c.PollPanTiltViewingAngles(true); }},
  };
}

// With only the zoom bit set, AbsolutePanTiltZoom passes because one bit of Any is enough, while
// AreaZoom fails because All also needs pan-tilt. A zero All always passes, since masking with
// zero gives zero.
bool Allowed(const SForward& forward, uint32_t mask) {
  const bool any = forward.Any == 0 || (mask & forward.Any) != 0;
  const bool all = (mask & forward.All) == forward.All;
  return any && all;
}

TEST(CorvellJqmPanTilt, ForwardsOnlyWithHeadAndCapability) {
  CRecordingHeadMakers makers;
  CTestJqmCamera camera(true, 2);
  CRecordingHead& head = *CRecordingHeadMakers::Last();
  // Pan-tilt and zoom appear alone and together, because only that tells an Any rule from an All
  // rule: AreaZoom may pass in the combined mask alone.
  const uint32_t masks[] = {0,
                            eCameraCanPanTilt,
                            eCameraCanZoom,
                            eCameraCanPanTilt | eCameraCanZoom,
                            eCameraCanFocus | eCameraCanBright,
                            eCameraCanPreset | eCameraCanCameraTour};
  for (uint32_t mask : masks) {
    camera.SetCapabilityMask(mask);
    for (const SForward& forward : Forwards()) {
      forward.Run(camera);
      const std::vector<std::string> calls = head.Take();
      if (Allowed(forward, mask)) {
        // Comparing the whole list also catches a call that is forwarded twice.
        EXPECT_EQ(calls, std::vector<std::string>{forward.Call}) << forward.Call << " mask " << mask;
      } else {
        EXPECT_TRUE(calls.empty()) << forward.Call << " mask " << mask;
      }
    }
    // With the preset capability the head's answers come through, 6 presets and not yet fetched;
    // without it the camera answers 0 and fetched. GetPresets returns the head's object under
    // every mask.
    EXPECT_EQ(camera.GetFixedPresets(), (mask & eCameraCanPreset) ? 6 : 0);
    EXPECT_EQ(camera.ArePresetsFetched(), (mask & eCameraCanPreset) == 0);
    EXPECT_EQ(camera.GetPresets(), &head.m_Presets);
  }
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t view = 0;
  // The last mask has no pan-tilt bit, yet the head's answer still arrives, so this query does not
  // depend on that capability.
  EXPECT_FALSE(camera.GetPanTiltViewingAngles(pan, tilt, view));
  // Packs three outputs into one check: 1, 2 and 3 give 100 + 20 + 3 = 123.
  EXPECT_EQ(pan * 100 + tilt * 10 + view, 123);
}

TEST(CorvellJqmPanTilt, WithoutAHeadNothingIsForwarded) {
  CTestJqmCamera camera(true, 1);  // no maker registered
  // Every capability bit is set, so only the missing head can hold a call back.
  camera.SetCapabilityMask(0xFFFFFFFF);
  for (const SForward& forward : Forwards()) forward.Run(camera);
  camera.ContinuousPanTilt(1, 1, 10);
  camera.ContinuousFocus(1, 1);
  camera.ContinuousBright(1, 1);
  EXPECT_EQ(camera.GetFixedPresets(), 0);
  EXPECT_EQ(camera.GetPresets(), nullptr);
  EXPECT_TRUE(camera.ArePresetsFetched());
  // Starting at -1 shows that the camera writes all three outputs itself when there is no head.
  int32_t pan = -1;
  int32_t tilt = -1;
  int32_t view = -1;
  EXPECT_TRUE(camera.GetPanTiltViewingAngles(pan, tilt, view));
  EXPECT_EQ(pan, 0);
  EXPECT_EQ(tilt, 0);
  EXPECT_EQ(view, 450000);
}

TEST(CorvellJqmPanTilt, DirectionFollowsTheMounting) {
  CRecordingHeadMakers makers;
  CTestJqmCamera camera(true, 1);
  CRecordingHead& head = *CRecordingHeadMakers::Last();
  camera.SetCapabilityMask(eCameraCanPanTilt);
  // The sent direction is the requested one plus the mount angle, plus 180 for a ceiling mounting,
  // wrapped at 360. The first case gives 10 + 270 + 180 = 460, sent as 100; the last gives 180 +
  // 180 = 360, sent as 0.
  const struct {
    int32_t Mount;
    bool Ceiling;
    int32_t Direction;
    int32_t Sent;
  } cases[] = {{270, true, 10, 100}, {0, false, 359, 359}, {90, false, 300, 30}, {0, true, 180, 0}};
  for (const auto& c : cases) {
    camera.MountAngle().InitValue(c.Mount);
    camera.SetCeilingMounted(c.Ceiling);
    camera.ContinuousPanTilt(4, 5, c.Direction);
    camera.ContinuousPanTiltScaled(4, 5, c.Direction);
    const std::string sent = " 4 5 " + std::to_string(c.Sent);
    EXPECT_EQ(head.Take(), (std::vector<std::string>{"ContinuousPanTilt" + sent, "ContinuousPanTiltScaled" + sent}))
        << c.Mount << " " << c.Ceiling << " " << c.Direction;
  }
}

TEST(CorvellJqmPanTilt, FocusAndBrightnessSteps) {
  CRecordingHeadMakers makers;
  CTestJqmCamera camera(true, 2);
  CRecordingHead& head = *CRecordingHeadMakers::Last();
  camera.SetCapabilityMask(eCameraCanFocus | eCameraCanBright);

  // A manual focus step ends the automatic focus; one without the flag leaves it.
  camera.FocusMode().InitValue(true);
  // The second argument is the flag: the head receives the step either way, but only a 1 switches
  // the focus mode off and raises the state flag.
  camera.ContinuousFocus(3, 0);
  EXPECT_TRUE(camera.FocusMode().GetValue());
  EXPECT_FALSE(camera.GetStateFlag());
  camera.ContinuousFocus(3, 1);
  EXPECT_FALSE(camera.FocusMode().GetValue());
  EXPECT_TRUE(camera.GetStateFlag());
  EXPECT_EQ(head.Take(), (std::vector<std::string>{"ContinuousFocus 3 0", "ContinuousFocus 3 1"}));

  // The head is given the exposure settings before the step.
  camera.BrightMode().InitValue(true);
  // InitValue alone sends the head nothing: the list below holds each setting once, sent by the
  // brightness step.
  camera.BrightExpMode().InitValue(2);
  camera.ContinuousBright(-1, 1);
  EXPECT_EQ(head.Take(), (std::vector<std::string>{"Set Bright Mode 1", "Set Bright Exp Mode 2", "ContinuousBright -1 1"}));

  // The head's settings follow the camera's, and the head sends them itself.
  camera.BrightExpMode().SetValue(1);
  // False here means that no request was queued for the camera. The property must not stay pending
  // either, since the head has already received the value.
  EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(&camera.BrightExpMode())));
  EXPECT_FALSE(camera.BrightExpMode().IsRequestPending());
  EXPECT_EQ(head.Take(), (std::vector<std::string>{"Set Bright Exp Mode 1"}));
  EXPECT_TRUE(camera.TakeQueued().empty());
}

TEST(CorvellJqmPanTilt, TheFlipReachesTheHead) {
  CRecordingHeadMakers makers;
  CTestJqmCamera camera(true, 1);
  CRecordingHead& head = *CRecordingHeadMakers::Last();
  camera.SetCapabilityMask(eCameraCanEflip);
  camera.Create(nullptr, nullptr, nullptr);
  camera.EflipMode().SetValue(true);
  EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(&camera.EflipMode())));
  EXPECT_EQ(camera.GetFlipAngle(), 180);
  EXPECT_EQ(head.Take(), std::vector<std::string>{"SetFlip 1"});
  const std::vector<std::string> queued = camera.TakeQueued();
  // Stops the test here if the queue is empty, because the next line indexes its first entry.
  ASSERT_EQ(queued.size(), 1U);
  // Compares the request name and request line only, cutting the text off where the Host header
  // begins.
  EXPECT_EQ(queued[0].substr(0, queued[0].find("|Host")), "Set Eflip Mode|GET /command/camera.cgi?Eflip=on");
  // A camera that cannot flip sends nothing.
  camera.SetCapabilityMask(0);
  camera.EflipMode().SetValue(false);
  EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(&camera.EflipMode())));
  // The earlier TakeQueued emptied the queue, so anything found here would come from the second
  // flip request.
  EXPECT_TRUE(camera.TakeQueued().empty());
}

}  // namespace
