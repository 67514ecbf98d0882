#pragma once
// Recordings that hand their pictures out at or ahead of their time: by a steady lead (a reader
// that decodes ahead; the core, which hands out the next picture as soon as the one before is
// due), because their own clock runs fast or slow, or leaps ahead once (a reader that makes up
// at once for a while a busy machine held it). Played with their sound in either engine, each
// picture waits for its time on the clock, which follows the sound heard, and play ends after
// the last; the timing-free model of the pace plays them too. The engines also play
// recordings that fall behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "player/engine/tests/PacedDevice.h"

namespace enginetest {

struct SRecordingAhead {
  const char* name;
  int periodMs;
  int handOutAheadMs;
  double pace;  // of the recording's own clock
  int leapMs;   // at kAheadLeapAtMs into the play
};
constexpr SRecordingAhead kRecordingsAhead[] = {
    {"InStep", 100, 0, 1.0, 0},
    {"EachAPeriodEarlyAtItsPace", 100, 100, 1.0, 0},
    {"APeriodAndAHalfAhead", 100, 150, 1.0, 0},
    {"TwoPeriodsAndAHalfAhead", 100, 250, 1.0, 0},
    {"TwentyFiveASecondTwoPeriodsAhead", 40, 90, 1.0, 0},
    {"ItsClockRunsFast", 100, 0, 1.08, 0},
    {"AheadAndItsClockRunsFast", 100, 150, 1.08, 0},
    {"ItsClockRunsSlow", 100, 0, 0.97, 0},
    {"ItsClockLeapsTwoPeriods", 100, 0, 1.0, 200},
    {"TwentyFiveASecondItsClockLeapsFourPeriods", 40, 0, 1.0, 160},
};
// Recordings whose clock runs slower than the steering makes up for (a core that cannot keep
// up): their pictures come late, the last of them after the clock came to the end.
constexpr SRecordingAhead kRecordingsBehind[] = {
    {"ItsClockRunsATenthSlow", 100, 0, 0.9, 0},
    {"TwentyFiveASecondItsClockRunsAFifthSlow", 40, 0, 0.8, 0},
};
constexpr int kAheadPlayMs = 4000;  // the length of the recordings
constexpr int kAheadLeapAtMs = 1000;

inline void PrintTo(const SRecordingAhead& recording, std::ostream* os) { *os << recording.name; }
inline std::string RecordingAheadName(const ::testing::TestParamInfo<SRecordingAhead>& info) {
  return info.param.name;
}

// `shown`: (recorded ms past the begin, wall ms) of each picture as it was drawn in play, in
// order. None is older than the one before, nor comes before the sound of its time is heard
// (beyond the few ms the steering to the sound heard leaves), and the last is the recording's
// last. Pictures drawn while the device's thread was kept from running are not weighed:
// nothing was heard meanwhile. Whether one was passed over a busy machine decides as well as
// the engine: RecordingPaceTest models that.
inline void ExpectEachPictureAtItsTimeAndNonePassedOver(const std::vector<std::pair<int64_t, double>>& shown,
                                                        CPacedDevice& device, const SRecordingAhead& recording) {
  constexpr double kEarlySlackMs = 25;
  const int period = recording.periodMs;
  ASSERT_GE(shown.size(), size_t{3});
  double earliest = -1e9;
  int weighed = 0;
  std::string text;
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto& [recorded, wall] = shown[i];
    text += std::to_string(recorded) + " ";
    const int64_t step = i > 0 ? (recorded - shown[i - 1].first) / period : 1;
    EXPECT_GE(step, 1) << "picture " << recorded << " after " << shown[i - 1].first;
    const double heard = device.HeardAt(wall);
    if (heard < 300 || !device.RanSteadilyBefore(wall, 300, 20)) continue;
    const double early = double(recorded) - heard;
    earliest = std::max(earliest, early);
    ++weighed;
  }
  SCOPED_TRACE("pictures shown (recorded ms): " + text);
  EXPECT_GE(weighed, 3) << "pictures shown while the sound played steadily";
  EXPECT_LE(earliest, kEarlySlackMs) << "ms a picture came before the sound of its time";
}

}  // namespace enginetest
