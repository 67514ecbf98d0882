#include <gtest/gtest.h>

#include <vector>

#include "core/metadata/analytics/JvxComboFilter.h"
#include "core/metadata/analytics/tests/AnalyticsTestSupport.h"

namespace {

using Flags = std::vector<int16_t>;

// The enter area is the square 100..200; the line of the pass filter is x = 250, apart from it.
SJvxFilterSetting PassAt250() {
  return Filter(16, {{250, 0}, {250, 300}});
}

SJvxComboFilterSetting Combo(uint8_t first, uint8_t second, uint8_t third, uint32_t gap1, uint32_t gap2 = 0) {
  SJvxComboFilterSetting combo;
  combo.Filter[0] = first;
  combo.Filter[1] = second;
  combo.Filter[2] = third;
  combo.Gap[0] = gap1;
  combo.Gap[1] = gap2;
  return combo;
}

constexpr uint32_t kStart = 0xFFFFF000u;

struct SStep {
  uint32_t time;  // after kStart
  int32_t x;      // left of a 10 x 10 box at y = 150
  Flags flags;    // enter, pass, combination
};

void Play(CEngineDriver& engine, const std::vector<SStep>& steps) {
  for (const SStep& step : steps) {
    EXPECT_EQ(engine.Feed(kStart + step.time, {Box(1, step.x, 150)}), step.flags) << "at " << step.time;
  }
}

TEST(JvxComboFilter, EnterThenPassWithinTheGap) {
  const SJvxComboFilterSetting combo = Combo(0, 1, 255, 5000);
  CEngineDriver engine({AreaFilter(eJvxEventEnter), PassAt250()}, &combo);
  Play(engine, {
                  {0, 50, {0, 0, 0}},
                  {1000, 190, {1, 0, 0}},  // enters
                  {4000, 260, {0, 1, 1}},  // passes 3 s later
                  {5000, 230, {0, 1, 0}},  // passes back: the enter mark was used up
              });
  EXPECT_EQ(engine.Detail(2).CumulativeCount, 1);
  EXPECT_EQ(engine.Detail(2).EntryCount, 0);  // the last filter alarmed, the sequence did not
  Play(engine, {
                  {6000, 150, {1, 0, 0}},  // enters again
                  {7000, 260, {0, 1, 1}},
                  {8000, 262, {0, 0, 0}},
              });
  EXPECT_EQ(engine.Detail(2).CumulativeCount, 2);
  EXPECT_EQ(engine.Detail(2).EntryCount, 0);
}

TEST(JvxComboFilter, GapMissedOrOrderReversedDoesNotAlarm) {
  const SJvxComboFilterSetting combo = Combo(0, 1, 255, 5000);
  {
    CEngineDriver engine({AreaFilter(eJvxEventEnter), PassAt250()}, &combo);
    Play(engine, {{0, 50, {0, 0, 0}}, {1000, 190, {1, 0, 0}}, {7000, 260, {0, 1, 0}}});
  }
  {
    CEngineDriver engine({AreaFilter(eJvxEventEnter), PassAt250()}, &combo);
    Play(engine, {{0, 300, {0, 0, 0}}, {1000, 230, {0, 1, 0}}, {2000, 150, {1, 0, 0}}});
  }
}

TEST(JvxComboFilter, ListsTheObjectsThatCompletedInThisFrame) {
  const SJvxComboFilterSetting combo = Combo(0, 1, 255, 5000);
  CEngineDriver engine({AreaFilter(eJvxEventEnter), PassAt250()}, &combo);
  engine.Feed(kStart, {Box(1, 50, 150), Box(2, 50, 120)});
  engine.Feed(kStart + 1000, {Box(1, 190, 150), Box(2, 190, 120)});
  EXPECT_EQ(engine.Feed(kStart + 2000, {Box(1, 260, 150), Box(2, 260, 120)}), (Flags{0, 1, 1}));
  EXPECT_EQ(engine.AlarmIds(2), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(engine.Detail(2).Objects[0].AlertFlag, 1);
  EXPECT_EQ(engine.Detail(2).CumulativeCount, 2);
  // The last filter is quiet: the list empties.
  EXPECT_EQ(engine.Feed(kStart + 3000, {Box(1, 270, 150), Box(2, 270, 120)}), (Flags{0, 0, 0}));
  EXPECT_EQ(engine.Detail(2).EntryCount, 0);
}

TEST(JvxComboFilter, AnObjectLostAsItCompletesLeavesTheListNextFrame) {
  const SJvxComboFilterSetting combo = Combo(0, 1, 255, 5000);
  CEngineDriver engine({AreaFilter(eJvxEventEnter), AreaFilter(eJvxEventExit)}, &combo);
  EXPECT_EQ(engine.Feed(kStart, {Box(1, 150, 150), Box(2, 120, 120)}), (Flags{1, 0, 0}));
  // 1 is no longer reported: its exit completes the sequence.
  EXPECT_EQ(engine.Feed(kStart + 1000, {Box(2, 120, 120)}), (Flags{0, 1, 1}));
  EXPECT_EQ(engine.AlarmIds(2), (std::vector<uint32_t>{1}));
  // 1 is gone from the database now; 2 walks out and takes its place in the list.
  EXPECT_EQ(engine.Feed(kStart + 2000, {Box(2, 300, 300)}), (Flags{0, 1, 1}));
  EXPECT_EQ(engine.AlarmIds(2), (std::vector<uint32_t>{2}));
}

TEST(JvxComboFilter, CapacityAsTheLastFilterCompletesEachObjectOnce) {
  SJvxFilterSetting capacity = AreaFilter(eJvxEventCapacity);
  capacity.CapacityLowerLimit = 2;
  capacity.CapacityUpperLimit = 9;
  const SJvxComboFilterSetting combo = Combo(0, 1, 255, 5000);
  CEngineDriver engine({PassAt250(), capacity}, &combo);
  // Object 1 passes the line and enters the area; object 2 follows two seconds later.
  engine.Feed(kStart, {Box(1, 300, 150)});
  EXPECT_EQ(engine.Feed(kStart + 1000, {Box(1, 230, 150)}), (Flags{1, 0, 0}));
  EXPECT_EQ(engine.Feed(kStart + 2000, {Box(1, 150, 150), Box(2, 300, 120)}), (Flags{0, 0, 0}));
  EXPECT_EQ(engine.Feed(kStart + 3000, {Box(1, 150, 150), Box(2, 230, 120)}), (Flags{1, 0, 0}));
  EXPECT_EQ(engine.Feed(kStart + 4000, {Box(1, 150, 150), Box(2, 150, 120)}), (Flags{0, 1, 1}));
  EXPECT_EQ(engine.AlarmIds(2), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(engine.Feed(kStart + 5000, {Box(1, 150, 150), Box(2, 150, 120)}), (Flags{0, 1, 0}));
  EXPECT_EQ(engine.Detail(2).CumulativeCount, 2);
}

// CheckSequence on one object with marks of three filters (indexes 2, 0, 1 in this order).
TEST(JvxComboFilter, CheckSequenceEnforcesOrderAndBothGaps) {
  const uint8_t sequence[3] = {2, 0, 1};
  const uint32_t gaps[2] = {1000, 500};
  struct Case {
    const char* name;
    uint32_t first, second, now;  // mark times of filters 2 and 0; the check's time
    bool complete;
    bool firstKept, secondKept;  // marks left after a failed check
  } cases[] = {
      {"within both gaps", 100, 1000, 1500, true, false, false},
      {"second gap missed against now", 100, 1000, 1501, false, true, false},
      {"first gap missed between the marks", 100, 1101, 1200, false, false, false},
      {"second filter before the first", 1000, 900, 1000, false, false, false},
      {"across the wrap", 0xFFFFFF00u, 0x100u, 0x200u, true, false, false},
  };
  for (const Case& c : cases) {
    CJvxComboFilter combo;
    ASSERT_TRUE(combo.Set(3, sequence, gaps, 3, 0));
    CJvxObject object(CJvxObjectBasic{});
    object.Mark(2, c.first);
    object.Mark(0, c.second);
    object.Mark(1, c.now);
    EXPECT_EQ(combo.CheckSequence(c.now, object), c.complete) << c.name;
    if (!c.complete) {
      EXPECT_EQ(object.GetMark(2)->m_Flag != 0, c.firstKept) << c.name;
      EXPECT_EQ(object.GetMark(0)->m_Flag != 0, c.secondKept) << c.name;
    } else {
      for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(object.GetMark(i)->m_Flag, 0) << c.name;
    }
  }
  // A missing mark fails without clearing anything.
  CJvxComboFilter combo;
  ASSERT_TRUE(combo.Set(3, sequence, gaps, 3, 0));
  CJvxObject object(CJvxObjectBasic{});
  object.Mark(0, 10);
  EXPECT_FALSE(combo.CheckSequence(20, object));
  EXPECT_EQ(object.GetMark(0)->m_Flag, 1);
}

TEST(JvxComboFilter, SetRefusesShortOrUnknownSequences) {
  const uint32_t gaps[2] = {1000, 1000};
  struct Case {
    uint8_t sequence[3];
    int32_t length;
    bool accepted;
    int32_t last;
  } cases[] = {
      {{0, 1, 2}, 3, true, 2},    {{0, 1, 255}, 3, true, 1}, {{1, 0, 3}, 3, true, 0},
      {{0, 255, 255}, 3, false, -1}, {{3, 0, 255}, 3, false, -1}, {{0, 1, 2}, 1, false, -1},
  };
  for (const Case& c : cases) {
    CJvxComboFilter combo;
    EXPECT_EQ(combo.Set(3, c.sequence, gaps, c.length, 0), c.accepted);
    EXPECT_EQ(combo.GetLastFilterIndex(), c.last);
  }
}

}  // namespace
