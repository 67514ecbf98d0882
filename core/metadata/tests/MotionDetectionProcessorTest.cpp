/*
 * Runs the detector on drawn scenes and checks when it reports an object, where, and under which
 * id. CDetection sets areas and parameters, starts the processor and then feeds it one drawn frame
 * per call of Next. The tests count frames, because the processor's state builds up from one to
 * the next: an object has to be matched again and again and the history has to fill before
 * anything is reported. A new case needs a new CDetection for that reason. The last two tests call
 * the processor directly, for failures and for settings changed by a second thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/metadata/MotionDetectionProcessor.h"
#include "core/metadata/tests/MotionScene.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

// The red below differs from it by 160, 0 and 160, on average 106 when rounded down, which is the
// colour change expected of the square.
constexpr SColor kBackground{40, 60, 200};
// Not a brighter or darker background: otherwise the detector takes it for light.
constexpr SColor kRed{200, 60, 40};
constexpr SColor kGreen{50, 220, 60};

// The size limits are in ten-thousandths of the frame, so 0 and 10000 let any size through.
struct SParameters {
  int32_t threshold = 30, historyFrames = 10, confirmFrames = 10, blockWidth = 4, blockHeight = 4;
  int32_t minimumWidth = 0, minimumHeight = 0, maximumWidth = 10000, maximumHeight = 10000;
};

void Apply(CMotionDetectionProcessor& processor, const SParameters& p) {
  processor.SetParameters(p.threshold, p.historyFrames, p.confirmFrames, p.blockWidth, p.blockHeight,
                          p.minimumWidth, p.minimumHeight, p.maximumWidth, p.maximumHeight);
}

// A processor started as the camera starts it, fed with frames of a scene.
class CDetection {
 public:
  explicit CDetection(const SParameters& parameters = {}, const CPolygonList& areas = {},
                      int32_t areaMode = CMotionDetectionProcessor::kAreaModeExclude,
                      CMotionScene scene = CMotionScene(160, 120, kBackground))
      : Scene(std::move(scene)) {
    // Excluding with an empty list, the default, leaves the whole picture to be examined.
    Processor.SetAreas(areas, areaMode);
    Apply(Processor, parameters);
    Processor.Start(7);
  }

  // Processing must succeed here, so a test that may meet a stopped processor has to call
  // ProcessFrame itself. Scale 0 leaves the corners as they are.
  std::vector<SDetectedObject> Next(const std::vector<SPatch>& patches = {}, float scale = 0) {
    Scene.Draw(m_Frame, patches);
    std::vector<SDetectedObject> objects;
    EXPECT_TRUE(Processor.ProcessFrame(m_Frame, objects, scale));
    return objects;
  }

  CMotionDetectionProcessor Processor;
  CMotionScene Scene;

 private:
  SDecodedFrame m_Frame;
};

// Ids reported per frame, for a compact look at a whole run.
std::string Ids(const std::vector<std::vector<SDetectedObject>>& frames) {
  // Two objects in the first frame and none in the second give "[1,2][]"; the empty brackets keep
  // each frame visible.
  std::string text;
  for (const auto& objects : frames) {
    text += '[';
    for (size_t i = 0; i < objects.size(); ++i) text += (i ? "," : "") + std::to_string(objects[i].id);
    text += ']';
  }
  return text;
}

// The square of MovingSquare(frame, 0, 30, 20, 3): it enters at frame 2 and crosses the
// picture in 45 frames.
SPatch Square(int32_t frame, SColor color = kRed) { return MovingSquare(frame, 0, 30, 20, 3, color); }
std::vector<SPatch> SquareFromFrame2(int32_t frame) {
  // Frames 0 and 1 show the bare background, so the history holds it before the square comes in.
  return frame >= 2 ? std::vector<SPatch>{Square(frame)} : std::vector<SPatch>{};
}

TEST(MotionDetectionProcessor, FollowsAMovingSquareUnderOneId) {
  CDetection detection;
  EXPECT_TRUE(detection.Processor.IsRunning());
  EXPECT_EQ(detection.Processor.GetCurrentId(), 7);
  for (int32_t frame = 0; frame < 40; ++frame) {
    const std::vector<SDetectedObject> objects = detection.Next(SquareFromFrame2(frame));
    // Found from frame 2 on (age 0), confirmed once it was matched more than 10 times.
    if (frame < 13) {
      EXPECT_TRUE(objects.empty()) << "frame " << frame;
      continue;
    }
    ASSERT_EQ(objects.size(), 1u) << "frame " << frame;
    const SDetectedObject& object = objects[0];
    const SBox square = Square(frame).box;
    EXPECT_EQ(object.id, 1);
    EXPECT_EQ(object.age, frame - 2);
    // Every channel pair differs by 160, 0 and 160 from the background the oldest frame holds.
    EXPECT_EQ(object.colorChange, 106);
    // Rows counted from the bottom of the bitmap: y0 is the picture's lower edge, y1 its upper
    // one. The block filter widens the box by one pixel on every side.
    EXPECT_EQ(object.x0, square.left - 1) << "frame " << frame;
    EXPECT_EQ(object.x1, square.right + 1);
    EXPECT_EQ(object.y0, square.bottom + 1);
    EXPECT_EQ(object.y1, square.top - 1);
  }
}

TEST(MotionDetectionProcessor, ReportsBoxesOfReducedFramesInFramePixels) {
  // 640 pixels wide: the engine works on a quarter; the box comes back four times as large,
  // with the block filter's margin of one reduced pixel.
  SParameters quick;
  quick.confirmFrames = 2;
  CDetection detection(quick, {}, 2, CMotionScene(640, 480, kBackground));
  std::vector<SDetectedObject> objects;
  SBox square{};
  for (int32_t frame = 0; frame < 20; ++frame) {
    const SPatch patch = MovingSquare(frame, 0, 120, 80, 12, kRed);
    square = patch.box;
    objects = detection.Next(frame >= 2 ? std::vector<SPatch>{patch} : std::vector<SPatch>{});
  }
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].x0, square.left - 4);
  EXPECT_EQ(objects[0].x1, square.right + 4);
  EXPECT_EQ(objects[0].y0, square.bottom + 4);
  EXPECT_EQ(objects[0].y1, square.top - 4);
}

TEST(MotionDetectionProcessor, ConfirmsAfterTheConfirmationFramesAndAFullHistory) {
  // The first report comes when both conditions hold. The square is found in frame 2 and its age,
  // frame - 2, has to pass confirmFrames, which happens in frame confirmFrames + 3; the history
  // asks for frame historyFrames + 1. The later one decides: for 5 and 20 these are 8 and 21, for
  // 60 and 10 they are 63 and 11.
  struct SCase {
    int32_t confirmFrames, historyFrames, firstReported;
  } cases[] = {
      {10, 10, 13},  // the age decides: matched in frames 3 to 13
      {0, 10, 11},   // the history decides: more than 10 frames processed
      {0, 2, 3},
      {5, 20, 21},
      {60, 10, 63},
  };
  for (const SCase& c : cases) {
    SParameters parameters;
    parameters.confirmFrames = c.confirmFrames;
    parameters.historyFrames = c.historyFrames;
    CDetection detection(parameters);
    int32_t first = -1;
    for (int32_t frame = 0; frame < 70 && first < 0; ++frame) {
      // Slow enough to stay in the picture for 70 frames.
      const std::vector<SPatch> patches =
          frame >= 2 ? std::vector<SPatch>{MovingSquare(frame, 0, 30, 20, 2, kRed)} : std::vector<SPatch>{};
      if (!detection.Next(patches).empty()) first = frame;
    }
    EXPECT_EQ(first, c.firstReported) << "confirm " << c.confirmFrames << " history " << c.historyFrames;
  }
}

TEST(MotionDetectionProcessor, ReportsNothingInTheFirstTwoFramesOrWithAHistoryOfOne) {
  SParameters quick;
  quick.confirmFrames = 0;
  quick.historyFrames = 2;
  CDetection detection(quick);
  std::vector<std::vector<SDetectedObject>> frames;
  // The offset has the square in the picture from the very first frame, so the empty answers of
  // frames 0 and 1 are not due to a missing object.
  for (int32_t frame = 0; frame < 6; ++frame) frames.push_back(detection.Next({Square(frame + 2)}));
  EXPECT_TRUE(frames[0].empty());
  EXPECT_TRUE(frames[1].empty());
  EXPECT_FALSE(frames[5].empty()) << Ids(frames);

  // A history of one frame gives no report in any of the 40 frames, though the same square is
  // found with longer ones.
  SParameters single = quick;
  single.historyFrames = 1;
  CDetection still(single);
  for (int32_t frame = 0; frame < 40; ++frame) EXPECT_TRUE(still.Next(SquareFromFrame2(frame)).empty()) << frame;
}

// Each case follows the square until it has long been confirmed under id 1, makes its change
// before frame 26 and looks at the 19 frames after it. An unbroken row of ids shows that tracking
// went on; a gap followed by id 1 shows that it began anew.
TEST(MotionDetectionProcessor, RestartsTrackingOnlyForChangesOfHistoryAreasOrFrameSize) {
  using CChange = std::function<void(CDetection&)>;
  const auto parameters = [](int32_t threshold, int32_t history, int32_t confirm, int32_t block) -> CChange {
    return [=](CDetection& d) { d.Processor.SetParameters(threshold, history, confirm, block, block, 0, 0, 10000, 10000); };
  };
  struct SCase {
    const char* Name;
    CChange Change;
    // Configure restarts tracking even without a changed setting, and so does setting the same
    // empty area list again.
    bool Restarts;
  } cases[] = {
      {"threshold", parameters(40, 10, 10, 4), false},
      {"confirmation and block", parameters(30, 10, 3, 3), false},
      {"history", parameters(30, 12, 10, 4), true},
      {"areas", [](CDetection& d) { d.Processor.SetAreas({}, CMotionDetectionProcessor::kAreaModeExclude); },
       true},
      {"configure", [](CDetection& d) { d.Processor.Configure(); }, true},
      {"frame size", [](CDetection& d) { d.Scene = CMotionScene(168, 120, kBackground); }, true},
  };
  for (const SCase& c : cases) {
    CDetection detection;
    int32_t frame = 0;
    for (; frame < 26; ++frame) detection.Next(SquareFromFrame2(frame));
    c.Change(detection);
    std::vector<std::vector<SDetectedObject>> after;
    for (; frame < 45; ++frame) after.push_back(detection.Next(SquareFromFrame2(frame)));

    const std::string ids = Ids(after);
    if (c.Restarts) {
      // Two frames to fill the history, then confirmation again, and the ids start over.
      EXPECT_EQ(ids.substr(0, 4), "[][]") << c.Name << ": " << ids;
      EXPECT_EQ(ids.substr(ids.size() - 3), "[1]") << c.Name << ": " << ids;
    } else {
      std::string unbroken;
      for (size_t i = 0; i < after.size(); ++i) unbroken += "[1]";
      EXPECT_EQ(ids, unbroken) << c.Name;
    }
  }
}

// Polygon corners are in ten-thousandths of the picture, so 5000 is row 60 of 120 and the square
// lies wholly in the upper half. Mode 2 examines what is outside the polygons, modes 0 and 1 what
// is inside. An empty list thus means everything in mode 2 and nothing in mode 1.
TEST(MotionDetectionProcessor, AreasSelectWherePixelsAreExamined) {
  const CPolygon upperHalf{{0, 0}, {10000, 0}, {10000, 5000}, {0, 5000}};
  const CPolygon lowerHalf{{0, 5000}, {10000, 5000}, {10000, 10000}, {0, 10000}};
  struct SCase {
    const char* Name;
    CPolygonList Areas;
    int32_t Mode;
    bool Found;
  } cases[] = {
      {"whole picture", {}, 2, true},
      {"inside no polygon", {}, 1, false},
      {"outside the upper half", {upperHalf}, 2, false},
      {"outside the lower half", {lowerHalf}, 2, true},
      {"inside the upper half", {upperHalf}, 1, true},
      {"inside the lower half", {lowerHalf}, 1, false},
      {"any mode but 2 looks inside", {upperHalf}, 0, true},
      {"empty polygon", {{}}, 1, false},
  };
  for (const SCase& c : cases) {
    SParameters quick;
    quick.confirmFrames = 0;
    CDetection detection(quick, c.Areas, c.Mode);
    bool found = false;
    // The square runs through the upper half of the picture (rows 30 to 49 of 120).
    for (int32_t frame = 0; frame < 30; ++frame) found |= !detection.Next(SquareFromFrame2(frame)).empty();
    EXPECT_EQ(found, c.Found) << c.Name;
  }
}

TEST(MotionDetectionProcessor, ObjectSizesAreInTenThousandthsOfTheFrame) {
  // The square and its one-pixel margin once the history is full: 22 of 160 columns (1375) and
  // 22 of 120 rows (1833); the limits are cut to whole pixels.
  struct SCase {
    const char* Name;
    // A maximum width of 1375 gives 22 columns, which the square fills exactly. A maximum height
    // of 1833 comes to 21.996 rows and would be cut to 21, so the case uses 1834. A minimum width
    // of 1400 is 22.4 and still lets 22 columns pass, while 1500 gives 24 and does not.
    int32_t MinimumWidth, MinimumHeight, MaximumWidth, MaximumHeight;
    bool Found;
  } cases[] = {
      {"defaults", 0, 0, 10000, 10000, true},
      {"narrower maximum", 0, 0, 1300, 10000, false},
      {"lower maximum", 0, 0, 10000, 1700, false},
      {"just wide enough", 0, 0, 1375, 1834, true},
      {"minimum as wide", 1400, 0, 10000, 10000, true},
      {"wider minimum", 1500, 0, 10000, 10000, false},
      {"taller minimum", 0, 2000, 10000, 10000, false},
      // A minimum above the maximum is refused; the small default minimum stays.
      {"minimum above maximum", 9000, 9000, 5000, 5000, true},
  };
  for (const SCase& c : cases) {
    SParameters parameters;
    parameters.confirmFrames = 0;
    parameters.minimumWidth = c.MinimumWidth;
    parameters.minimumHeight = c.MinimumHeight;
    parameters.maximumWidth = c.MaximumWidth;
    parameters.maximumHeight = c.MaximumHeight;
    CDetection detection(parameters);
    bool found = false;
    for (int32_t frame = 0; frame < 30; ++frame) {
      // While the history fills, the square is found narrower than it is.
      const bool settled = frame >= 15;
      // Reports before frame 15 are ignored, since a box that is still too narrow could slip under
      // a maximum that the full square exceeds.
      found |= !detection.Next(SquareFromFrame2(frame)).empty() && settled;
    }
    EXPECT_EQ(found, c.Found) << c.Name;
  }
}

// The square is 10 pixels wide, so the limit is 20 pixels a frame: a step of 8 is matched, a step
// of 30 is not.
TEST(MotionDetectionProcessor, AnObjectJumpingMoreThanTwiceItsSizeIsNeverMatched) {
  struct SCase {
    int32_t Step;
    bool Found;
  } cases[] = {{8, true}, {30, false}};
  for (const SCase& c : cases) {
    SParameters quick;
    quick.confirmFrames = 0;
    quick.historyFrames = 2;
    CDetection detection(quick, {}, 2, CMotionScene(200, 100, kBackground));
    bool found = false;
    for (int32_t frame = 0; frame < 40; ++frame) {
      // The remainder keeps the left edge below 190, so the square is always whole within the 200
      // columns.
      const int32_t left = (frame * c.Step) % 190;
      found |= !detection.Next({{{left, 40, left + 10, 50}, kRed}}).empty();
    }
    EXPECT_EQ(found, c.Found) << "step " << c.Step;
  }
}

TEST(MotionDetectionProcessor, ChangesOfLightAreNotMotion) {
  constexpr SColor kGrey{60, 80, 100};
  constexpr SColor kBrighter{90, 120, 150};  // the grey times 1.5 in every channel
  using CSceneChange = std::function<void(CMotionScene&)>;
  struct SCase {
    const char* Name;
    // Before sets up the scene that the history gets to hold; Change comes ten frames later,
    // together with the patches. A case that needs neither leaves them null, and they are skipped.
    CSceneChange Before;
    CSceneChange Change;
    std::vector<SPatch> Patches;
    bool Found;
  } cases[] = {
      {"whole picture brighter", nullptr, [](CMotionScene& s) { s.Brighten(150); }, {}, false},
      {"textured picture darker", [](CMotionScene& s) { s.Ramp(20, 230); }, [](CMotionScene& s) { s.Brighten(70); },
       {}, false},
      {"two pixels brighter", nullptr, nullptr, {{{30, 30, 31, 31}, kBrighter}, {{90, 60, 91, 61}, kBrighter}}, false},
      {"a block brighter", nullptr, nullptr, {{{30, 30, 40, 40}, kBrighter}}, false},
      // One brighter pixel alone is too little to be light: it passes like any object.
      {"one pixel brighter", nullptr, nullptr, {{{30, 30, 31, 31}, kBrighter}}, true},
      {"a block of another colour", nullptr, nullptr, {{{30, 30, 40, 40}, kGreen}}, true},
  };
  for (const SCase& c : cases) {
    SParameters sensitive;
    sensitive.confirmFrames = 0;
    sensitive.historyFrames = 4;
    // With blocks of a single pixel even one changed pixel can become an object, which the
    // one-pixel case needs.
    sensitive.blockWidth = sensitive.blockHeight = 1;
    CDetection detection(sensitive, {}, 2, CMotionScene(120, 90, kGrey));
    if (c.Before) c.Before(detection.Scene);
    bool found = false;
    // Finds in the unchanged scene count as well, so the cases that expect none also fail for a
    // report before the change.
    for (int32_t frame = 0; frame < 10; ++frame) found |= !detection.Next().empty();
    if (c.Change) c.Change(detection.Scene);
    for (int32_t frame = 10; frame < 30; ++frame) found |= !detection.Next(c.Patches).empty();
    EXPECT_EQ(found, c.Found) << c.Name;
  }
}

// The green square comes in after the red one, so it gets the next id and the lower age. The list
// has the older object first.
TEST(MotionDetectionProcessor, SquaresOfTheirOwnGetIdsOfTheirOwnOldestFirst) {
  SParameters quick;
  quick.confirmFrames = 2;
  CDetection detection(quick);
  std::vector<SDetectedObject> objects;
  for (int32_t frame = 0; frame < 30; ++frame) {
    std::vector<SPatch> patches = SquareFromFrame2(frame);
    if (frame >= 14) patches.push_back(MovingSquare(frame - 14, 0, 80, 16, 4, kGreen));
    objects = detection.Next(patches);
  }
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].id, 1);
  EXPECT_EQ(objects[1].id, 2);
  EXPECT_GT(objects[0].age, objects[1].age);
  EXPECT_EQ(objects[1].y1, 79);  // the green square's top row, less the block margin
}

// From frame 25 a gap in rows 40 to 43 cuts the square in two. The upper part keeps 10 of the 20
// rows, the lower 6, so the upper one is closer to the old size and takes over id and age. Its
// lower edge is 40, reported as 41 with the margin; the lower part is not reported.
TEST(MotionDetectionProcessor, WhenAnObjectSplitsThePartClosestInSizeKeepsItsId) {
  SParameters quick;
  quick.confirmFrames = 0;
  CDetection detection(quick);
  for (int32_t frame = 0; frame < 36; ++frame) {
    std::vector<SPatch> patches = SquareFromFrame2(frame);
    if (frame >= 25) {
      // The lower part comes first in the bitmap's rows, the upper one is larger.
      SPatch upper = patches[0], lower = patches[0];
      upper.box.bottom = 40;
      lower.box.top = 44;
      patches = {upper, lower};
    }
    const std::vector<SDetectedObject> objects = detection.Next(patches);
    if (frame < 25) continue;
    ASSERT_EQ(objects.size(), 1u) << "frame " << frame;
    EXPECT_EQ(objects[0].id, 1);
    EXPECT_EQ(objects[0].y0, 41) << "frame " << frame;
    EXPECT_EQ(objects[0].age, frame - 2);
  }
}

TEST(MotionDetectionProcessor, ASquareThatStopsIsForgottenOnceTheHistoryHoldsIt) {
  SParameters quick;
  quick.confirmFrames = 0;
  CDetection detection(quick);
  for (int32_t frame = 0; frame < 80; ++frame) {
    // Moving up to frame 20, then standing.
    const std::vector<SPatch> patches = frame >= 2 ? std::vector<SPatch>{Square(std::min(frame, 20))} : std::vector<SPatch>{};
    const bool found = !detection.Next(patches).empty();
    // The square stands from frame 20 on and the history is ten frames long, so by frame 35 it
    // holds nothing but the standing square. Frames 26 to 34 are the changeover and are not
    // checked.
    if (frame >= 11 && frame <= 25) {
      EXPECT_TRUE(found) << "frame " << frame;
    }
    if (frame >= 35) {
      EXPECT_FALSE(found) << "frame " << frame;
    }
  }
}

TEST(MotionDetectionProcessor, WhatLeavesThePlaceItHeldInTheFirstFrameLeavesNoObjectBehind) {
  // The place shows the background again, which the oldest frames do not hold there: that is
  // no object, though it differs from the history for a while.
  SParameters parameters;
  parameters.confirmFrames = 2;
  CDetection detection(parameters);
  for (int32_t frame = 0; frame < 50; ++frame) {
    // The red square stands for 20 frames, twice the history, so the history holds only red there
    // when the background comes back.
    const std::vector<SPatch> patches = frame < 20 ? std::vector<SPatch>{{{40, 40, 70, 70}, kRed}} : std::vector<SPatch>{};
    EXPECT_TRUE(detection.Next(patches).empty()) << "frame " << frame;
  }
}

TEST(MotionDetectionProcessor, ABlinkingLightIsNotMotion) {
  // A pixel that comes back to a colour the history holds is only moving when it differs from
  // every frame since: a light going on and off keeps finding itself.
  SParameters quick;
  quick.confirmFrames = 0;
  // The longest cycle, four frames of each colour, takes 8 frames and fits into the history of
  // ten, so both colours are in it.
  for (int32_t frames : {1, 2, 3, 4}) {
    CDetection detection(quick);
    for (int32_t frame = 0; frame < 80; ++frame) {
      const SColor color = (frame / frames) % 2 ? kRed : kGreen;
      const std::vector<SPatch> patches =
          frame >= 2 ? std::vector<SPatch>{{{40, 40, 60, 60}, color}} : std::vector<SPatch>{};
      EXPECT_TRUE(detection.Next(patches).empty()) << "on and off every " << frames << ", frame " << frame;
    }
  }
}

TEST(MotionDetectionProcessor, AScaleAboveOneMultipliesTheCorners) {
  // Each run starts a new processor on the same 20 frames, so the results differ only by the
  // scale.
  const auto run = [](float scale) {
    CDetection detection;
    std::vector<SDetectedObject> objects;
    for (int32_t frame = 0; frame < 20; ++frame) objects = detection.Next(SquareFromFrame2(frame), scale);
    return objects;
  };
  const std::vector<SDetectedObject> plain = run(0);
  ASSERT_EQ(plain.size(), 1u);
  struct SCase {
    // Scales of 1 and below, negative ones too, leave the corners alone. Above 1 each corner is
    // multiplied and cut to a whole number: the upper edge at 29 becomes 43 with a scale of 1.5.
    float Scale;
    double Factor;
  } cases[] = {{1.0f, 1.0}, {0.5f, 1.0}, {-3.0f, 1.0}, {2.0f, 2.0}, {1.5f, 1.5}};
  for (const SCase& c : cases) {
    const std::vector<SDetectedObject> scaled = run(c.Scale);
    ASSERT_EQ(scaled.size(), 1u);
    const SDetectedObject& a = plain[0];
    const SDetectedObject& b = scaled[0];
    EXPECT_EQ(b.x0, static_cast<int32_t>(a.x0 * c.Factor)) << c.Scale;
    EXPECT_EQ(b.y0, static_cast<int32_t>(a.y0 * c.Factor)) << c.Scale;
    EXPECT_EQ(b.x1, static_cast<int32_t>(a.x1 * c.Factor)) << c.Scale;
    EXPECT_EQ(b.y1, static_cast<int32_t>(a.y1 * c.Factor)) << c.Scale;
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.age, a.age);
    EXPECT_EQ(b.colorChange, a.colorChange);
  }
}

TEST(MotionDetectionProcessor, FailsWhenStoppedOrGivenAFrameItCannotRead) {
  CRuntimeLogCapture log;
  // Put in before the calls that must fail, so a size of 1 afterwards shows that the call left the
  // caller's list alone.
  const std::vector<SDetectedObject> kept{SDetectedObject{5, 6, 7, 1, 2, 3, 4}};
  CMotionScene scene(64, 48, kBackground);
  SDecodedFrame frame;
  scene.Draw(frame);

  CMotionDetectionProcessor never;
  std::vector<SDetectedObject> objects = kept;
  EXPECT_FALSE(never.IsRunning());
  EXPECT_FALSE(never.ProcessFrame(frame, objects, 0));
  EXPECT_EQ(objects.size(), 1u);

  CMotionDetectionProcessor processor;
  processor.Start(3);
  EXPECT_TRUE(processor.ProcessFrame(frame, objects, 0));
  EXPECT_TRUE(objects.empty());
  processor.Stop();
  EXPECT_FALSE(processor.IsRunning());
  objects = kept;
  EXPECT_FALSE(processor.ProcessFrame(frame, objects, 0));
  EXPECT_EQ(objects.size(), 1u);

  const auto lines = log.Take();
  const auto has = [&](const std::string& text, uint32_t level) {
    for (const SCapturedLine& line : lines) {
      if (line.Text == text && line.Level == level &&
          line.Key == CLogRouter::MakeKey(eLogCallerMotionDetection)) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has("ProcessFrame: Start of function", eLogDebug));
  EXPECT_TRUE(has("ProcessFrame: Failed on DetectObject()", eLogError));

  processor.Start(4);
  const struct SCase {
    const char* Name;
    // Each case damages one thing in a good frame. The scene is 64 by 48 with rows of 192 bytes: a
    // bitmap one byte short is already refused, and so is a header of 49 rows, also when its
    // negative sign announces a picture stored top-down.
    std::function<void(SDecodedFrame&)> Spoil;
  } cases[] = {
      {"8-bit", [](SDecodedFrame& f) { f.header.biBitCount = 8; }},
      {"32-bit", [](SDecodedFrame& f) { f.header.biBitCount = 32; }},
      {"bit fields", [](SDecodedFrame& f) { f.header.biCompression = BI_BITFIELDS; }},
      {"one row short", [](SDecodedFrame& f) { f.bitmap.SetLength(f.bitmap.GetLength() - 1); }},
      {"taller than its bitmap", [](SDecodedFrame& f) { f.header.biHeight = -49; }},
      {"no width", [](SDecodedFrame& f) { f.header.biWidth = 0; }},
      {"no bitmap", [](SDecodedFrame& f) { f.bitmap.Empty(true); }},
  };
  for (const SCase& c : cases) {
    // Drawn afresh, so that no case inherits the damage of the one before.
    scene.Draw(frame);
    c.Spoil(frame);
    objects = kept;
    EXPECT_FALSE(processor.ProcessFrame(frame, objects, 0)) << c.Name;
    EXPECT_EQ(objects.size(), 1u) << c.Name;
  }
  bool refused = false;
  for (const SCapturedLine& line : log.Take()) {
    refused |= line.Text == "ProcessFrame: Not a 24-bit picture of the size its header announces" &&
               line.Level == eLogError;
  }
  EXPECT_TRUE(refused);
  // A picture stored top-down (negative height) is read as it is.
  scene.Draw(frame);
  frame.header.biHeight = -frame.header.biHeight;
  EXPECT_TRUE(processor.ProcessFrame(frame, objects, 0));
}

// One thread changes settings, stops and restarts while the other feeds frames. The results in
// between depend on timing and are not checked; what counts is that both threads finish and that
// the processor works normally afterwards.
TEST(MotionDetectionProcessor, SettingsMayChangeWhileFramesAreProcessed) {
  CDetection detection;
  std::thread control([&] {
    for (int32_t i = 0; i < 200; ++i) {
      // The history length goes through 5, 6 and 7 and changes with each round, so tracking is
      // restarted again and again while frames are processed.
      detection.Processor.SetParameters(20 + i % 20, 5 + i % 3, 2, 4, 4, 0, 0, 10000, 10000);
      detection.Processor.SetAreas({{{0, 0}, {5000, 0}, {5000, 5000}}}, 1 + i % 2);
      if (i % 50 == 0) {
        detection.Processor.Stop();
        detection.Processor.Start(i);
      }
      detection.Processor.IsRunning();
      detection.Processor.GetCurrentId();
    }
  });
  SDecodedFrame frame;
  for (int32_t i = 0; i < 60; ++i) {
    detection.Scene.Draw(frame, SquareFromFrame2(i));
    std::vector<SDetectedObject> objects;
    // A frame may meet the processor stopped; it must never meet it half set up.
    detection.Processor.ProcessFrame(frame, objects, 0);
  }
  control.join();
  // Starting again after the join sets a known id; the first frame after a start then has nothing
  // to report.
  detection.Processor.Start(1);
  EXPECT_TRUE(detection.Next(SquareFromFrame2(2)).empty());
  EXPECT_EQ(detection.Processor.GetCurrentId(), 1);
}

}  // namespace
