/*
 * Pins down how the detector is set up: how far it shrinks a frame, which settings it accepts, and
 * that a frame yields no objects before set-up, right after it or after release. The table-driven
 * tests give each row a fresh detector, so no setting carries over to the next row. Init comes
 * before the settings, because the window and object limits are held against the reduced frame,
 * 160 x 120 for the 640 x 480 used here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/metadata/ObjectDetector.h"

namespace {

// Width alone drives the halving: 1920 goes through 960, 480 and 240 to 120, a factor of 16, and
// 1080 ends at 67. A low frame shrinks along with it, so 6400 x 100 comes down to 200 x 3.
TEST(ObjectDetector, HalvesFramesUntilTheyAreAtMost200Wide) {
  struct SCase {
    int32_t Width, Height, ReducedWidth, ReducedHeight, Factor;
  } cases[] = {
      {200, 150, 200, 150, 1},   {201, 150, 100, 75, 2},    {400, 300, 200, 150, 2},
      // Halving drops the odd pixel: 401 becomes 200.
      {401, 300, 200, 150, 2},   {402, 300, 100, 75, 4},    {640, 480, 160, 120, 4},
      {800, 600, 200, 150, 4},   {804, 600, 100, 75, 8},    {1600, 1200, 200, 150, 8},
      {1920, 1080, 120, 67, 16}, {3200, 2400, 200, 150, 16}, {6400, 100, 200, 3, 32},
      {10, 5, 10, 5, 1},
  };
  for (const SCase& c : cases) {
    CObjectDetector detector;
    EXPECT_EQ(detector.Init(c.Width, c.Height, 10), 0);
    int32_t w = 0, h = 0, k = 0;
    detector.GetReducedSize(w, h, k);
    EXPECT_EQ(w, c.ReducedWidth) << c.Width;
    EXPECT_EQ(h, c.ReducedHeight) << c.Width;
    EXPECT_EQ(k, c.Factor) << c.Width;
  }
}

// Limits are inclusive: a window of 160 x 120 fits the reduced frame exactly and passes, while 161
// or 121 is refused.
TEST(ObjectDetector, RefusesSettingsOutsideTheirLimitsAndKeepsThePreviousValue) {
  using CSetting = std::function<int(CObjectDetector&)>;
  struct SCase {
    const char* Name;
    CSetting Setting;
    int Result;
  } cases[] = {
      {"thresholds 0 and 255", [](CObjectDetector& d) { return d.SetThresholds(0, 255, 30); }, 0},
      {"threshold 256", [](CObjectDetector& d) { return d.SetThresholds(30, 256, 30); }, CObjectDetector::kInvalid},
      {"negative threshold", [](CObjectDetector& d) { return d.SetThresholds(30, 30, -1); }, CObjectDetector::kInvalid},
      {"window of the whole frame", [](CObjectDetector& d) { return d.SetWindowSize(160, 120); }, 0},
      {"empty window", [](CObjectDetector& d) { return d.SetWindowSize(0, 4); }, CObjectDetector::kInvalid},
      {"window wider than the frame", [](CObjectDetector& d) { return d.SetWindowSize(161, 4); }, CObjectDetector::kInvalid},
      {"window taller than the frame", [](CObjectDetector& d) { return d.SetWindowSize(4, 121); }, CObjectDetector::kInvalid},
      {"maximum of the window's size", [](CObjectDetector& d) { return d.SetMaxObjectSize(4, 4); }, 0},
      {"maximum below the window", [](CObjectDetector& d) { return d.SetMaxObjectSize(3, 10); }, CObjectDetector::kInvalid},
      {"maximum beyond the frame", [](CObjectDetector& d) { return d.SetMaxObjectSize(10, 121); }, CObjectDetector::kInvalid},
      {"minimum of the maximum", [](CObjectDetector& d) { return d.SetMinObjectSize(160, 120); }, 0},
      {"minimum above the maximum", [](CObjectDetector& d) { return d.SetMinObjectSize(161, 1); }, CObjectDetector::kInvalid},
  };
  for (const SCase& c : cases) {
    CObjectDetector detector;
    detector.Init(640, 480, 10);
    EXPECT_EQ(c.Setting(detector), c.Result) << c.Name;
  }

  // A refused maximum leaves the previous one, which the minimum is checked against.
  CObjectDetector detector;
  detector.Init(640, 480, 10);
  EXPECT_EQ(detector.SetMaxObjectSize(50, 40), 0);
  EXPECT_EQ(detector.SetMaxObjectSize(2, 2), CObjectDetector::kInvalid);
  // A minimum equal to the kept maximum is allowed; had the refused 2 x 2 been stored, this would
  // fail.
  EXPECT_EQ(detector.SetMinObjectSize(50, 40), 0);
  EXPECT_EQ(detector.SetMinObjectSize(51, 40), CObjectDetector::kInvalid);
  // A window larger than the maximum raises it.
  EXPECT_EQ(detector.SetWindowSize(60, 4), 0);
  // The raise takes the width from 50 to 60, and the lower window height of 4 leaves the 40 in
  // place.
  EXPECT_EQ(detector.SetMinObjectSize(60, 40), 0);
}

TEST(ObjectDetector, DetectsNothingWithoutBuffers) {
  const std::vector<uint8_t> frame(64 * 48 * 3, 0);
  SDetectorObject objects[4];
  // 9 is a marker: a refused call must leave count alone, an accepted one writes 0.
  int32_t count = 9;
  CObjectDetector detector;
  EXPECT_EQ(detector.DetectObject(frame.data(), 64 * 3, 4, objects, count), CObjectDetector::kInvalid);
  EXPECT_EQ(count, 9);

  detector.Init(64, 48, 10);
  EXPECT_EQ(detector.DetectObject(frame.data(), 64 * 3, 4, objects, count), 0);
  EXPECT_EQ(count, 0);
  detector.Release();
  // Release brings back the refusal seen before Init.
  EXPECT_EQ(detector.DetectObject(frame.data(), 64 * 3, 4, objects, count), CObjectDetector::kInvalid);
}

}  // namespace
