#pragma once
// Test support: whether the pictures a play showed, step by step, were each shown in their
// time, in order, none passed over while steps came in its time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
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

// (Number of steps reported before, picture handed out or -1 for none) of each ask of the
// engine for the core's current picture, in order.
using HandOuts = std::vector<std::pair<size_t, int64_t>>;

// The hand-outs counted from step `from` on; those before it belong to its first step.
inline HandOuts HandOutsSince(const HandOuts& all, size_t from) {
  HandOuts since;
  for (const auto& [k, picture] : all) since.emplace_back(k > from ? k - from : 0, picture);
  return since;
}

// `pictures`: the recording's picture times, ascending; `steps`: (clock, picture shown, or
// negative for none) pairs from `fromMs` on, the clock clamped to `endMs`. With `handedOut`
// (counted from the first of `steps`), a busy machine's core that hands a picture out late is
// told from the engine: a step may show a picture older than due only when the core had handed
// out none later that is due, and the step asked the core, drew the picture it held, or holds a
// later one not yet due; a picture is passed over only when it was handed out and never shown.
template <class TSteps>
void ExpectEachPictureInItsTime(const std::vector<int64_t>& pictures, const TSteps& steps, int64_t fromMs,
                                int64_t endMs, const SPictureTimeLimits& limits, const HandOuts* handedOut = nullptr) {
  // The picture due at a clock time: the last one not after it.
  const auto due = [&](int64_t clock) {
    int64_t picture = pictures.front();
    for (int64_t p : pictures) {
      if (p <= clock) picture = p;
    }
    return picture;
  };
  // Whether the core had handed out, up to step `k`, a picture after `picture` and due by `clock`.
  const auto laterHandedOut = [&](size_t k, int64_t picture, int64_t clock) {
    return std::any_of(handedOut->begin(), handedOut->end(), [&](const auto& out) {
      return out.first <= k && out.second > picture && out.second <= clock;
    });
  };
  // Whether step `k` asked the core, or held a picture after `picture` not due by `clock`.
  const auto askedOrHolds = [&](size_t k, int64_t picture, int64_t clock) {
    return std::any_of(handedOut->begin(), handedOut->end(), [&](const auto& out) {
      return out.first == k || (out.first <= k && out.second > picture && out.second > clock);
    });
  };
  std::string handOuts;
  if (handedOut != nullptr) {
    for (const auto& [k, picture] : *handedOut) handOuts += std::to_string(k) + ":" + std::to_string(picture) + " ";
  }
  std::vector<int64_t> shown;
  size_t k = 0;
  int64_t before = -1;
  for (const auto& [clock, picture] : steps) {
    const size_t step = k++;
    const bool drawn = picture != before;
    before = picture;
    if (picture < 0) continue;
    const int64_t clamped = std::min<int64_t>(clock, endMs);
    const bool inTime = picture == due(clamped) || picture == due(clamped - limits.slack) ||
                        picture == due(clamped + limits.early);
    const bool handedOutLate = handedOut != nullptr && picture < due(clamped) &&
                               !laterHandedOut(step, picture, clamped) &&
                               (drawn || askedOrHolds(step, picture, clamped));
    EXPECT_TRUE(inTime || handedOutLate)
        << "at " << clock << " ms (step " << step << ") the picture of " << picture << " ms, due " << due(clamped)
        << "; the steps around it: " << StepsAround(steps, clock - 200, clock + 200)
        << (handedOut != nullptr ? "; the core's answers (step:picture, -1 none): " + handOuts : std::string());
    if (shown.empty() || shown.back() != picture) shown.push_back(picture);
  }
  // Every picture in order, once.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const int64_t p = pictures[i];
    if (p < due(fromMs) || std::find(shown.begin(), shown.end(), p) != shown.end()) continue;
    const int64_t next = i + 1 < pictures.size() ? pictures[i + 1] : endMs + 1;
    if (handedOut != nullptr) {
      // Handed out before its time, a picture waits for the step that reaches it; where no
      // step came in its time after that (a busy machine's scheduler thread that did not run
      // for a while), the next one is due and it is passed over rightly.
      const auto out = std::find_if(handedOut->begin(), handedOut->end(), [&](const auto& o) { return o.second == p; });
      size_t at = 0;
      const bool stepInItsTime = out != handedOut->end() && std::any_of(steps.begin(), steps.end(), [&](const auto& step) {
        const int64_t clock = std::min<int64_t>(step.first, endMs);
        return at++ >= out->first && clock >= p && clock < next;
      });
      EXPECT_FALSE(stepInItsTime) << "the picture of " << p << " ms was handed out and passed over; the steps around it: "
                                  << StepsAround(steps, p - 100, next + 100)
                                  << "; the core's answers (step:picture, -1 none): " << handOuts;
      continue;
    }
    // Without the core's hand-outs: one may be passed over only where no step came in its
    // time (a busy machine's scheduler thread that did not run for a while).
    EXPECT_FALSE(std::any_of(steps.begin(), steps.end(), [&](const auto& step) {
      return step.first >= p - limits.passedOverEarly && step.first < next;
    })) << "the picture of " << p << " ms was passed over while steps came in its time; the steps around it: "
        << StepsAround(steps, p - 100, next + 100);
  }
}
