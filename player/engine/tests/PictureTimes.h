#pragma once
// Test support: whether the pictures a play showed, step by step, were each shown in their
// time, in order, none passed over while steps came in its time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The limits a play is held to: a picture may be shown up to `slack` ms late or `early` ms
// before its time; one is passed over unseen only when no step came from `passedOverEarly` ms
// before it to the next picture.
struct SPictureTimeLimits {
  int64_t slack = 0;
  int64_t early = 0;
  int64_t passedOverEarly = 0;
};

// "clock:picture" of the steps whose clock lies in [from, to).
template <class TSteps>
std::string StepsAround(const TSteps& steps, int64_t from, int64_t to) {
  std::string text;
  for (const auto& [clock, picture] : steps) {
    if (clock >= from && clock < to) text += std::to_string(clock) + ":" + std::to_string(picture) + " ";
  }
  return text;
}

// `pictures`: the recording's picture times, ascending; `steps`: (clock, picture shown, or
// negative for none) pairs from `fromMs` on, the clock clamped to `endMs`.
template <class TSteps>
void ExpectEachPictureInItsTime(const std::vector<int64_t>& pictures, const TSteps& steps, int64_t fromMs,
                                int64_t endMs, const SPictureTimeLimits& limits) {
  // The picture due at a clock time: the last one not after it.
  const auto due = [&](int64_t clock) {
    int64_t picture = pictures.front();
    for (int64_t p : pictures) {
      if (p <= clock) picture = p;
    }
    return picture;
  };
  std::vector<int64_t> shown;
  for (const auto& [clock, picture] : steps) {
    if (picture < 0) continue;
    const int64_t clamped = std::min<int64_t>(clock, endMs);
    EXPECT_TRUE(picture == due(clamped) || picture == due(clamped - limits.slack) ||
                picture == due(clamped + limits.early))
        << "at " << clock << " ms the picture of " << picture << " ms, due " << due(clamped);
    if (shown.empty() || shown.back() != picture) shown.push_back(picture);
  }
  // Every picture in order, once; one may be passed over only where no step came in its
  // time (a busy machine's scheduler thread that did not run for a while).
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const int64_t p = pictures[i];
    if (p < due(fromMs) || std::find(shown.begin(), shown.end(), p) != shown.end()) continue;
    const int64_t next = i + 1 < pictures.size() ? pictures[i + 1] : endMs + 1;
    EXPECT_FALSE(std::any_of(steps.begin(), steps.end(), [&](const auto& step) {
      return step.first >= p - limits.passedOverEarly && step.first < next;
    })) << "the picture of " << p << " ms was passed over while steps came in its time; the steps around it: "
        << StepsAround(steps, p - 100, next + 100);
  }
}
