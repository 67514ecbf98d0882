#include <gtest/gtest.h>

#include <vector>

#include "core/metadata/analytics/tests/AnalyticsTestSupport.h"

namespace {

using Flags = std::vector<int16_t>;
using Ids = std::vector<uint32_t>;

// Starts just before the millisecond count wraps, so every rule sees times across the wrap.
constexpr uint32_t kFilterStart = 0xFFFFFE00u;

TEST(JvxAreaFilters, EnterAndExitOverASequenceOfFrames) {
  CEngineDriver engine({AreaFilter(eJvxEventEnter), AreaFilter(eJvxEventExit)});
  const SBox outside = Box(1, 300, 300);
  struct Frame {
    std::vector<SBox> objects;
    Ids entered, left;
  } frames[] = {
      {{Box(1, 150, 150), Box(2, 120, 120), Box(3, 170, 170)}, {1, 2, 3}, {}},
      {{Box(1, 150, 150), Box(2, 120, 120), Box(3, 170, 170)}, {}, {}},
      {{Box(1, 150, 150), Box(2, 120, 120), Box(3, 170, 170)}, {}, {}},
      // 1 walks out, 2 is no longer reported (lost).
      {{outside, Box(3, 170, 170)}, {}, {1, 2}},
      {{Box(1, 150, 150), Box(2, 120, 120), Box(3, 170, 170)}, {1, 2}, {}},
  };
  uint32_t time = kFilterStart;
  for (const Frame& frame : frames) {
    const Flags flags = engine.Feed(time, frame.objects);
    EXPECT_EQ(flags, (Flags{!frame.entered.empty(), !frame.left.empty()})) << time;
    EXPECT_EQ(engine.AlarmIds(0), frame.entered) << time;
    EXPECT_EQ(engine.AlarmIds(1), frame.left) << time;
    time += 400;
  }
  EXPECT_EQ(engine.Detail(0).CumulativeCount, 5);
  EXPECT_EQ(engine.Detail(1).CumulativeCount, 2);
}

TEST(JvxAreaFilters, SizeMotionAndMasksDecideWhoQualifies) {
  SJvxFilterSetting small = AreaFilter(eJvxEventEnter);
  small.WidthUpperLimit = 10;
  SJvxFilterSetting slow = AreaFilter(eJvxEventEnter);
  slow.DvActive = 1;
  slow.DvUpperLimit = 0.05f;
  SJvxFilterSetting whole = AreaFilter(eJvxEventEnter);
  whole.AreaIntersection = 2;
  SJvxMaskSetting mask;
  mask.NodeCount = 4;
  const SJvxPoint maskNodes[] = {{180, 180}, {200, 180}, {200, 200}, {180, 200}};
  std::copy(maskNodes, maskNodes + 4, mask.m_nodeList);
  CEngineDriver engine({small, slow, whole}, nullptr, {mask});

  // Nobody qualifies in the first frame; the second frame, 2 s later, decides.
  engine.Feed(kFilterStart, {Box(1, 50, 50), {3, 120, 50, 140, 70}, Box(4, 175, 60), Box(5, 175, 90)});
  engine.Feed(kFilterStart + 2000, {Box(1, 130, 130), {3, 120, 105, 140, 125}, Box(4, 195, 110), Box(5, 175, 175)});
  // 1 is too fast for the second filter (0.057 a ms), 3 too wide for the first. 4 is half
  // out of the area: the centre test takes it, the whole test does not. 5 overlaps the mask
  // by a corner: masked for the whole test (any overlap masks), while its centre is clear.
  EXPECT_EQ(engine.AlarmIds(0), (Ids{1, 4, 5}));
  EXPECT_EQ(engine.AlarmIds(1), (Ids{3, 4, 5}));
  EXPECT_EQ(engine.AlarmIds(2), (Ids{1, 3}));
}

TEST(JvxAreaFilters, WanderAlarmsOnceTheDwellReachesTheLowerLimit) {
  SJvxFilterSetting wander = AreaFilter(eJvxEventWander);
  wander.DurationTimeLowerLimit = 5000;
  CEngineDriver engine({wander});
  for (uint32_t second = 0; second <= 8; ++second) {
    const Flags flags = engine.Feed(kFilterStart + 1000 * second, {Box(7, 150, 150)});
    EXPECT_EQ(flags, (Flags{second >= 5})) << second;
    if (second >= 5) {
      ASSERT_EQ(engine.Detail(0).EntryCount, 1);
      EXPECT_EQ(engine.Detail(0).Objects[0].Duration, 1000 * second);
      EXPECT_EQ(engine.Detail(0).Objects[0].AlertFlag, 1);
    }
  }
  EXPECT_EQ(engine.Detail(0).CumulativeCount, 1);
}

TEST(JvxAreaFilters, SparseAlertsOncePerInterval) {
  for (uint16_t event : {eJvxEventWander, eJvxEventPark, eJvxEventCapacity}) {
    SJvxFilterSetting setting = AreaFilter(event);
    setting.SparseAlertInterval = 1000;
    CEngineDriver engine({setting});
    const std::vector<SBox> dweller = {Box(7, 150, 150)};
    std::vector<int32_t> alerts;
    for (uint32_t frame = 0; frame < 8; ++frame) {
      const uint32_t time = kFilterStart + 400 * frame;
      EXPECT_EQ(event == eJvxEventPark ? engine.Feed(time, {}, dweller) : engine.Feed(time, dweller), (Flags{1}));
      ASSERT_EQ(engine.Detail(0).EntryCount, 1) << event;
      alerts.push_back(engine.Detail(0).Objects[0].AlertFlag);
    }
    EXPECT_EQ(alerts, (std::vector<int32_t>{1, 0, 0, 1, 0, 0, 1, 0})) << event;
    EXPECT_EQ(engine.Detail(0).CumulativeCount, 1) << event;
  }
}

TEST(JvxAreaFilters, ParkDwellRestartsAfterOneFrameAwayAndIgnoresMovingObjects) {
  SJvxFilterSetting park = AreaFilter(eJvxEventPark);
  park.DurationTimeLowerLimit = 1000;
  park.SparseAlertInterval = 0;
  SJvxMaskSetting mask;
  mask.NodeCount = 3;
  mask.m_nodeList[0] = {100, 100};
  mask.m_nodeList[1] = {130, 100};
  mask.m_nodeList[2] = {100, 130};
  CEngineDriver engine({park}, nullptr, {mask});
  const SBox parked = Box(1, 160, 160);
  const SBox inMask = Box(1, 105, 105);
  const SBox outside = Box(1, 250, 160);
  // A moving object sits in the area all along: park filters never see moving objects.
  const std::vector<SBox> moving = {Box(9, 150, 150)};
  struct Frame {
    SBox where;
    bool alarm;
  } frames[] = {
      {parked, false}, {parked, false}, {parked, false}, {parked, true},  {inMask, false}, {parked, false},
      {parked, false}, {parked, false}, {parked, true},  {outside, false}, {parked, false},
  };
  uint32_t time = kFilterStart;
  for (const Frame& frame : frames) {
    EXPECT_EQ(engine.Feed(time, moving, {frame.where}), (Flags{frame.alarm})) << time - kFilterStart;
    time += 400;
  }
  EXPECT_EQ(engine.Detail(0).CumulativeCount, 2);
}

TEST(JvxAreaFilters, CapacityCountsEachEntryIntoTheRange) {
  SJvxFilterSetting capacity = AreaFilter(eJvxEventCapacity);
  capacity.CapacityLowerLimit = 2;
  capacity.CapacityUpperLimit = 3;
  capacity.SparseAlertInterval = 0;
  CEngineDriver engine({capacity});
  struct Frame {
    uint32_t objects;
    bool alarm;
    int32_t count;
  } frames[] = {{1, false, 0}, {2, true, 1}, {3, true, 1}, {4, false, 1}, {2, true, 2}};
  uint32_t time = kFilterStart;
  for (const Frame& frame : frames) {
    std::vector<SBox> boxes;
    for (uint32_t id = 1; id <= frame.objects; ++id) boxes.push_back(Box(id, 100 + 20 * id, 150));
    EXPECT_EQ(engine.Feed(time, boxes), (Flags{frame.alarm})) << frame.objects;
    EXPECT_EQ(engine.Detail(0).CumulativeCount, frame.count) << frame.objects;
    time += 400;
  }
  EXPECT_EQ(engine.Detail(0).EntryCount, 2);
}

// The pass filter's line is x = 150; its positive side is x < 150. Objects move along y = 100
// and are given by the left x of a 10 wide box (touching the line from 141 to 150).
struct SPassCase {
  const char* name;
  SJvxFilterSetting setting;
  std::vector<int32_t> xs;  // -1: the object is not reported in that frame
  Flags alarms;
};

TEST(JvxPassFilter, Crossings) {
  const SPassCase cases[] = {
      {"across over three frames", PassFilter(), {130, 145, 160}, {0, 0, 1}},
      {"touches and goes back", PassFilter(), {130, 145, 130}, {0, 0, 0}},
      {"jumps over without touching", PassFilter(), {130, 160, 170}, {0, 1, 0}},
      {"born on the line, leaves on the other side", PassFilter(), {145, 160}, {0, 1}},
      {"born on the line, leaves on its own side", PassFilter(), {141, 120}, {0, 0}},
      {"towards positive, crossing to negative", PassFilter(1), {130, 145, 160}, {0, 0, 0}},
      {"towards positive, crossing to positive", PassFilter(1), {160, 145, 130}, {0, 0, 1}},
      {"towards negative, crossing to negative", PassFilter(2), {130, 160}, {0, 1}},
      {"towards negative, crossing to positive", PassFilter(2), {160, 130}, {0, 0}},
      {"lost while touching", PassFilter(), {130, 145, -1, -1}, {0, 0, 0, 0}},
      {"left the line before it was lost", PassFilter(), {130, 145, 160, -1}, {0, 0, 1, 0}},
  };
  for (const SPassCase& c : cases) {
    CEngineDriver engine({c.setting});
    Flags alarms;
    uint32_t time = kFilterStart;
    for (int32_t x : c.xs) {
      std::vector<SBox> objects;
      if (x >= 0) objects.push_back(Box(4, x, 100));
      alarms.push_back(engine.Feed(time, objects)[0]);
      time += 100;
    }
    EXPECT_EQ(alarms, c.alarms) << c.name;
  }
}

TEST(JvxPassFilter, CollisionPointDecides) {
  // A 40 wide box steps right by 15 and back: its right edge jumps over the line twice, its
  // centre and left edge stay on the positive side.
  CEngineDriver engine({PassFilter(0, 0), PassFilter(0, 3), PassFilter(0, 1)});
  const auto box = [](int32_t x) { return SBox{4, x, 100, x + 39, 109}; };
  EXPECT_EQ(engine.Feed(kFilterStart, {box(100)}), (Flags{0, 0, 0}));
  EXPECT_EQ(engine.Feed(kFilterStart + 100, {box(115)}), (Flags{0, 1, 0}));
  EXPECT_EQ(engine.Feed(kFilterStart + 200, {box(100)}), (Flags{0, 1, 0}));
  EXPECT_EQ(engine.Detail(1).CumulativeCount, 2);
}

TEST(JvxPassFilter, MasksHaveNoEffect) {
  SJvxMaskSetting mask;
  mask.NodeCount = 4;
  const SJvxPoint nodes[] = {{0, 0}, {400, 0}, {400, 400}, {0, 400}};
  std::copy(nodes, nodes + 4, mask.m_nodeList);
  CEngineDriver engine({PassFilter(), AreaFilter(eJvxEventEnter)}, nullptr, {mask});
  engine.Feed(kFilterStart, {Box(4, 130, 150)});
  EXPECT_EQ(engine.Feed(kFilterStart + 100, {Box(4, 160, 150)}), (Flags{1, 0}));
}

}  // namespace
