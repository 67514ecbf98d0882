#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os/TickCount.h"
#include "player/engine/ObvTimeRangeSliderSupport.h"
#include "player/engine/PlaybackClock.h"
#include "player/engine/TickCountMgr.h"

namespace {

SObvCoreTime At(int64_t ms) {
  SObvCoreTime time(1700000000, 0);
  time.AddMilliseconds(ms);
  return time;
}

int64_t Ms(const SObvCoreTime& time) { return time.ToMilliseconds() - At(0).ToMilliseconds(); }

TEST(SliderSupportTest, CurrentIsKeptInsideTheRange) {
  CObvTimeRangeSliderSupport slider;
  slider.SetBegin(At(1000));
  slider.SetEnd(At(5000));
  EXPECT_EQ(4000, slider.GetLength());
  struct Case {
    int64_t set;
    int64_t stored;
  };
  for (const Case& c : {Case{0, 1000}, Case{1000, 1000}, Case{2500, 2500}, Case{5000, 5000}, Case{9000, 5000}}) {
    slider.SetCurrent(At(c.set));
    EXPECT_EQ(c.stored, Ms(slider.GetCurrent())) << c.set;
    EXPECT_EQ(c.stored - 1000, slider.GetPosition()) << c.set;
  }
}

TEST(PlaybackClockTest, AdvancesBySpeedAndStandsWhilePaused) {
  struct Case {
    int speed;
    int64_t after1000;
  };
  for (const Case& c : {Case{1, 1000}, Case{8, 8000}, Case{-1, -1000}, Case{SPlaybackClock::SPEED_SLOW, 200},
                        Case{0, 0}}) {
    SCOPED_TRACE(c.speed);
    os::SetTickCountForTesting(0xFFFFFF00u);  // across the tick count's wrap
    SPlaybackClock clock;
    clock.Reset(At(10000));
    EXPECT_EQ(10000, Ms(clock.GetNow()));
    clock.Start(At(10000), c.speed);
    os::SetTickCountForTesting(0xFFFFFF00u + 1000);
    // The tick count runs on meanwhile: a few milliseconds of slack.
    const int64_t slack = 10 * (c.speed == SPlaybackClock::SPEED_SLOW ? 1 : std::abs(c.speed));
    EXPECT_NEAR(10000 + c.after1000, Ms(clock.GetNow()), slack);
    const int64_t stood = Ms(clock.GetNow());
    clock.Pause();
    os::SetTickCountForTesting(0xFFFFFF00u + 5000);
    EXPECT_EQ(stood, Ms(clock.GetNow())) << "paused";
    clock.Resume();
    os::SetTickCountForTesting(0xFFFFFF00u + 6000);
    EXPECT_NEAR(stood + c.after1000, Ms(clock.GetNow()), slack) << "resumed from where it stood";
  }
}

TEST(TickCountMgrTest, NextDelayIsWhatIsLeftOf25MsButAtLeast5) {
  struct Case {
    uint32_t elapsed;
    uint32_t delay;
  };
  for (const Case& c : {Case{0, 25}, Case{10, 15}, Case{20, 5}, Case{21, 5}, Case{500, 5}}) {
    os::SetTickCountForTesting(0xFFFFFFF0u);
    CTickCountMgr stopwatch;
    stopwatch.Start();
    EXPECT_TRUE(stopwatch.IsRunning());
    os::SetTickCountForTesting(0xFFFFFFF0u + c.elapsed);
    const uint32_t delay = stopwatch.GetNextDelay();
    // The clock runs on meanwhile: a loaded machine may let a few more milliseconds pass.
    const uint32_t late = os::GetTickCount() - (0xFFFFFFF0u + c.elapsed);
    EXPECT_LE(delay, c.delay) << c.elapsed;
    EXPECT_GE(delay + late, c.delay) << c.elapsed;
    EXPECT_GE(delay, 5u) << c.elapsed;
    EXPECT_FALSE(stopwatch.IsRunning());
  }
}

}  // namespace
