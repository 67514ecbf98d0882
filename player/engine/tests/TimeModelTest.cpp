#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/os/TickCount.h"
#include "player/engine/ObvTimeRangeSliderSupport.h"
#include "player/engine/PlaybackClock.h"
#include "player/engine/QlvMovieFile.h"
#include "player/engine/SoundSteering.h"
#include "player/engine/TickCountMgr.h"
#include "player/engine/tests/RecordingsAhead.h"

namespace {

SObvCoreTime ModelAt(int64_t ms) {
  SObvCoreTime time(1700000000, 0);
  time.AddMilliseconds(ms);
  return time;
}

int64_t Ms(const SObvCoreTime& time) { return time.ToMilliseconds() - ModelAt(0).ToMilliseconds(); }

TEST(SliderSupportTest, CurrentIsKeptInsideTheRange) {
  CObvTimeRangeSliderSupport slider;
  slider.SetBegin(ModelAt(1000));
  slider.SetEnd(ModelAt(5000));
  EXPECT_EQ(4000, slider.GetLength());
  struct Case {
    int64_t set;
    int64_t stored;
  };
  for (const Case& c : {Case{0, 1000}, Case{1000, 1000}, Case{2500, 2500}, Case{5000, 5000}, Case{9000, 5000}}) {
    slider.SetCurrent(ModelAt(c.set));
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
    clock.Reset(ModelAt(10000));
    EXPECT_EQ(10000, Ms(clock.GetNow()));
    clock.Start(ModelAt(10000), c.speed);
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

// Slow play's clock read often (every scheduler reads it at each step) keeps the fifths of a
// millisecond it has not shown yet: it runs at its speed however often it is read.
TEST(PlaybackClockTest, SlowClockReadEveryMillisecondRunsAtItsSpeed) {
  os::SetTickCountForTesting(0xFFFFFF00u);
  SPlaybackClock clock;
  clock.Start(ModelAt(10000), SPlaybackClock::SPEED_SLOW);
  for (uint32_t ms = 1; ms <= 1000; ++ms) {
    os::SetTickCountForTesting(0xFFFFFF00u + ms);
    clock.GetNow();
  }
  EXPECT_NEAR(10200, Ms(clock.GetNow()), 10);
}

TEST(TickCountMgrTest, NextDelayIsWhatIsLeftOf25MsButAtLeast5) {
  struct Case {
    uint32_t elapsed;
    uint32_t delay;
  };
  for (const Case& c : {Case{0, 25}, Case{10, 15}, Case{20, 5}, Case{21, 5}, Case{500, 5}}) {
    // The tick count runs on while the test looks at it: a look counts only when no
    // millisecond passed between start and stop other than the ones the test adds.
    bool looked = false;
    for (int attempt = 0; attempt < 1000 && !looked; ++attempt) {
      os::SetTickCountForTesting(0xFFFFFFF0u);
      CTickCountMgr stopwatch;
      const uint32_t before = os::GetTickCount();
      stopwatch.Start();
      const uint32_t started = os::GetTickCount();
      EXPECT_TRUE(stopwatch.IsRunning());
      os::SetTickCountForTesting(started + c.elapsed);
      const uint32_t delay = stopwatch.GetNextDelay();
      EXPECT_FALSE(stopwatch.IsRunning());
      if (before != started || os::GetTickCount() != started + c.elapsed) continue;
      EXPECT_EQ(delay, c.delay) << c.elapsed;
      looked = true;
    }
    EXPECT_TRUE(looked) << c.elapsed;
  }
}

// Play wakes when the next frame is due, not only on the 25 ms tick: at 25 frames a second
// the tick alone shows pictures 25, 50 and 75 ms apart.
TEST(FramePacingTest, PlayWakesWhenTheNextFrameIsDue) {
  struct Case {
    const char* what;
    int64_t frameMs;  // the frame shown
    int64_t spacingMs;
    int64_t positionMs;
    double ratio;
    uint32_t delay;
  };
  const Case cases[] = {
      {"just shown: the next one is a period away, the tick comes first", 1000, 40, 1000, 1, 25},
      {"within the tick: woken a millisecond after it is due", 1000, 40, 1025, 1, 16},
      {"fast play divides the wait", 1000, 1000, 1900, 8, 13},
      {"slow play stretches it", 1000, 40, 1036, 0.2, 21},
      {"frames closer than the tick: the tick", 1000, 40, 1030, 8, 25},
      {"overdue: looked for again soon", 1000, 40, 1050, 1, 2},
      {"overdue by more than a period: a pause in the recording, the tick", 1000, 40, 1081, 1, 25},
      {"no spacing known yet: the tick", 1000, 0, 1000, 1, 25},
      {"no forward speed: the tick", 1000, 40, 1000, 0, 25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.delay, QlvFrameDelay(c.frameMs, c.spacingMs, c.positionMs, c.ratio, 25)) << c.what;
  }
}

// The pictures follow the sound heard by small changes of their speed, never by jumps.
TEST(SoundSteeringTest, PicturesAheadOfTheSoundSlowDownAndBehindItSpeedUp) {
  struct Case {
    double leadMs;
    int speed;
  };
  for (const Case& c : {Case{0, 1000}, Case{0.1, 1000}, Case{4, 984}, Case{-4, 1016}, Case{40, 840}, Case{-40, 1160},
                        Case{400, 500}, Case{-400, 1500}}) {
    SSoundSteering steering;
    steering.Start(0);
    EXPECT_EQ(c.speed != 1000, steering.Steer(c.leadMs, 0)) << c.leadMs;
    EXPECT_EQ(c.speed, steering.speed) << c.leadMs;
  }
  SSoundSteering gentle = SSoundSteering::Gentle();
  gentle.Start(0);
  gentle.Steer(40, 0);
  EXPECT_EQ(960, gentle.speed) << "a recording steered to a clock by its pictures";
  gentle.Steer(400, 0);
  EXPECT_EQ(800, gentle.speed);

  // The lead they gain is kept across changes of speed, to the millisecond.
  SSoundSteering steering;
  steering.Start(5000);
  EXPECT_DOUBLE_EQ(0, steering.Offset(6000));
  ASSERT_TRUE(steering.Steer(50, 5000));  // 800: 200 ms a second behind normal
  EXPECT_DOUBLE_EQ(-200, steering.Offset(6000));
  ASSERT_TRUE(steering.Steer(-50, 6000));  // 1200
  EXPECT_DOUBLE_EQ(-200 + 400, steering.Offset(8000));
  EXPECT_FALSE(steering.Steer(-50, 8000)) << "the same speed again";
  EXPECT_DOUBLE_EQ(200, steering.Offset(8000));
  steering.Shift(12);
  EXPECT_DOUBLE_EQ(212, steering.Offset(8000));
}

// A sound device that plays steadily slower or faster than its rate (here 3 %) is followed
// without a steady lead, also after a stall of the sound; a lead alone, changing the speed
// by itself, would stay at 30 ms.
TEST(SoundSteeringTest, PicturesFollowASoundThatPlaysOffItsRateWithoutASteadyLead) {
  for (const double pace : {0.97, 1.03}) {
    SSoundSteering steering;
    steering.Start(0);
    double heardMs = 0;
    double leadMs = 0;
    double largest = 0;
    for (uint32_t now = 10; now <= 40000; now += 10) {
      // The sound stands still for 300 ms after 10 s.
      if (now <= 10000 || now > 10300) heardMs += 10 * pace;
      leadMs = now + steering.Offset(now) - heardMs;
      steering.Steer(leadMs, now);
      if (now > 25000) largest = std::max(largest, std::abs(leadMs));
    }
    EXPECT_LT(largest, 2.0) << "pace " << pace;
  }
}

// A busy machine stalls the sound now and then for a tenth of a second or more; the pictures
// are back in step within a few of their periods after it plays on, without swinging past.
TEST(SoundSteeringTest, PicturesCatchUpWithASoundThatStalled) {
  struct Case {
    uint32_t stallMs;
    uint32_t backInStepMs;  // after the sound plays on, the lead is within a picture period
  };
  for (const Case& c : {Case{100, 250}, Case{400, 600}}) {
    SSoundSteering steering;
    steering.Start(0);
    double heardMs = 0;
    double leadMs = 0;
    double behind = 0;
    uint32_t inStepAt = 0;
    for (uint32_t now = 25; now <= 20000; now += 25) {  // the synchronisation tick
      if (now <= 10000 || now > 10000 + c.stallMs) heardMs += 25;
      leadMs = now + steering.Offset(now) - heardMs;
      if (now > 10000 + c.stallMs) {
        if (inStepAt == 0 && std::abs(leadMs) <= 40) inStepAt = now - 10000 - c.stallMs;
        behind = std::min(behind, leadMs);
      }
      steering.Steer(leadMs, now);
    }
    EXPECT_NE(0u, inStepAt) << "stall " << c.stallMs;
    EXPECT_LE(inStepAt, c.backInStepMs) << "stall " << c.stallMs;
    EXPECT_GT(behind, -5.0) << "stall " << c.stallMs;
    EXPECT_LT(std::abs(leadMs), 1.0) << "stall " << c.stallMs;
  }
}

// A recording on a play clock it does not keep, stepped every 10 ms at normal speed as index
// play steps: each of the recordings the engines' tables play. Each picture handed out before
// its time waits for it; none may be passed over but those a leap of the recording's clock
// passes itself, and once the steering has taken hold each is shown at the first step at or
// after its time: handed out ahead of it, not just at it, where a step a little late would
// show it late.
TEST(RecordingPaceTest, PicturesComeInTurnAtTheirTimeWhereverTheRecordingsClockStands) {
  constexpr int64_t kBase = 1000000;  // recorded ms of the recording's first picture
  constexpr uint32_t kStepMs = 10;
  constexpr uint32_t kSettledMs = 5000;  // the steering has taken hold
  for (const enginetest::SRecordingAhead& c : enginetest::kRecordingsAhead) {
    SCOPED_TRACE(c.name);
    const int64_t period = c.periodMs;
    SRecordingPace pace;
    double recordingMs = 0;
    bool leapt = c.leapMs == 0;
    int64_t shown = -1;    // past kBase
    int64_t waiting = -1;  // the picture that waits for its time
    int64_t fetched = -1;
    int passedOver = 0;
    double latest = 0;  // ms a picture was shown after its time, once the steering took hold
    for (uint32_t now = kStepMs; now <= 20000; now += kStepMs) {
      recordingMs += double(kStepMs) * pace.Speed(SSoundSteering::NORMAL_SPEED) / 1000.0 * c.pace;
      if (!leapt && recordingMs >= enginetest::kAheadLeapAtMs) {
        recordingMs += c.leapMs;
        leapt = true;
      }
      const auto show = [&](int64_t picture) {
        if (shown >= 0 && picture != shown + period) passedOver += int((picture - shown) / period) - 1;
        if (now > kSettledMs) latest = std::max(latest, double(now) - double(picture));
        shown = picture;
      };
      if (waiting >= 0 && waiting <= int64_t{now}) {
        show(waiting);
        waiting = -1;
      }
      SRecordingPace::SFound found;
      if (waiting < 0) {
        const int64_t handed = int64_t((recordingMs + double(c.handOutAheadMs)) / double(period)) * period;
        if (handed != fetched) {
          fetched = handed;
          found.pictureMs = kBase + handed;
          if (handed > int64_t{now}) {
            waiting = handed;
          } else {
            show(handed);
          }
        }
      }
      found.recording = &pace;
      found.recordingMs = kBase + int64_t(recordingMs);
      found.clockMs = kBase + now;
      found.waitingMs = waiting >= 0 ? kBase + waiting : 0;
      found.periodMs = period;
      found.plannedMs = kStepMs;
      ASSERT_NE(SRecordingPace::EStep::Cue, pace.Step(found, now));
      pace.TakeChange(SSoundSteering::NORMAL_SPEED);
    }
    EXPECT_LE(passedOver, c.leapMs / c.periodMs) << "pictures passed over";
    EXPECT_LT(latest, double{kStepMs}) << "ms a picture came after its time";
    EXPECT_GE(shown, 19000 - period) << "the pictures kept up with the clock";
  }
}

// A recording too far from the clock is cued to it, not steered; one entered anew plays at the
// clock's speed, also after it was left standing.
TEST(RecordingPaceTest, ARecordingFarFromTheClockIsCuedAndOneEnteredAnewGoesOn) {
  SRecordingPace pace;
  SRecordingPace::SFound found;
  int recording = 0;
  found.recording = &recording;
  found.recordingMs = 10000;
  found.clockMs = 10000;
  found.periodMs = 100;
  found.plannedMs = 10;
  EXPECT_EQ(SRecordingPace::EStep::NewSpeed, pace.Step(found, 0));
  found.pictureMs = 10300;
  found.waitingMs = 10300;
  found.recordingMs = 10250;
  pace.Step(found, 10);
  EXPECT_EQ(0, pace.Speed(1000)) << "stands while a picture waits beyond a period";
  EXPECT_TRUE(pace.TakeChange(1000));
  found.pictureMs = 0;
  found.clockMs = 10100;
  pace.Step(found, 20);
  EXPECT_EQ(0, pace.Speed(1000)) << "until it is shown";
  found.recordingMs = 10400;
  EXPECT_EQ(SRecordingPace::EStep::Cue, pace.Step(found, 30)) << "300 ms ahead";
  EXPECT_EQ(1000, pace.Speed(1000));
  EXPECT_TRUE(pace.TakeChange(1000)) << "left standing: it goes on";
  found.recordingMs = 10100;
  found.waitingMs = 0;
  int other = 0;
  found.recording = &other;
  EXPECT_EQ(SRecordingPace::EStep::NewSpeed, pace.Step(found, 40));
  EXPECT_EQ(1000, pace.Speed(1000));
  EXPECT_EQ(960, pace.Speed(960)) << "at the clock's own speed";
}

TEST(SoundSteeringTest, PicturesWaitUntilTheSoundOfTheirTimeIsHeardOrItFailsToCome) {
  SSoundSteering steering;
  EXPECT_TRUE(steering.MayStart(false, 0, 0)) << "nothing to wait for";
  steering.Wait(10000, 100);
  EXPECT_FALSE(steering.MayStart(false, 0, 200)) << "no sound heard yet";
  EXPECT_FALSE(steering.MayStart(true, 9990, 200)) << "heard, but before the picture's time";
  EXPECT_TRUE(steering.MayStart(true, 10000, 200));
  EXPECT_FALSE(steering.MayStart(false, 0, 100 + 1500)) << "a sound server's new stream may take this long";
  EXPECT_TRUE(steering.MayStart(false, 0, 100 + SSoundSteering::WAIT_FOR_SOUND_MS)) << "no sound in time";
  steering.Start(300);
  EXPECT_FALSE(steering.waiting);
}

}  // namespace
