#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/device/ports/RequestBackoff.h"

namespace {

constexpr uint64_t kMs = 10000;  // 100-ns ticks

// The holds of failures in a row, each at the end of the one before, for a requester of the
// longest hold and a first hold.
std::vector<int32_t> Holds(int32_t longestMs, int32_t firstMs, int32_t failures) {
  CRequestBackoff::SetFirstHoldMs(firstMs);
  CRequestBackoff backoff(longestMs);
  std::vector<int32_t> holds;
  uint64_t now = 1000 * kMs;
  for (int32_t i = 0; i < failures; ++i) {
    holds.push_back(backoff.Start(now));
    EXPECT_EQ(backoff.RemainingMs(now), holds.back());
    now += static_cast<uint64_t>(holds.back()) * kMs;
    EXPECT_EQ(backoff.RemainingMs(now), 0) << "held past its end";
  }
  CRequestBackoff::SetFirstHoldMs(0);
  return holds;
}

TEST(RequestBackoff, DoublesFromTheFirstHoldToTheRequestersLongest) {
  struct SCase {
    const char* Name;
    int32_t LongestMs;
    int32_t FirstMs;  // 0: the default
    std::vector<int32_t> Holds;
  };
  const std::vector<SCase> cases = {
      {"stream", CRequestBackoff::kStreamLongestMs, 0, {1000, 2000, 4000, 8000, 16000, 30000, 30000}},
      {"poll", CRequestBackoff::kPollLongestMs, 0,
       {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000}},
      {"stream, shortened", CRequestBackoff::kStreamLongestMs, 100, {100, 200, 400, 800, 1600, 3200}},
      {"first above the longest", 500, 1000, {500, 500}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Holds(c.LongestMs, c.FirstMs, static_cast<int32_t>(c.Holds.size())), c.Holds);
  }
}

// A right answer ends the hold and starts the doubling again; a clock set back before the
// failure holds nothing rather than for ever.
TEST(RequestBackoff, ClearedByAnAnswerAndNotHeldByAClockSetBack) {
  CRequestBackoff backoff(CRequestBackoff::kPollLongestMs);
  const uint64_t now = 5000 * kMs;
  backoff.Start(now);
  EXPECT_EQ(backoff.Start(now), 2000);
  EXPECT_EQ(backoff.RemainingMs(now - kMs), 0);
  EXPECT_EQ(backoff.RemainingMs(now + 500 * kMs), 1500);
  backoff.Clear();
  EXPECT_EQ(backoff.RemainingMs(now), 0);
  EXPECT_EQ(backoff.GetLengthMs(), 0);
  EXPECT_EQ(backoff.Start(now), 1000);
}

}  // namespace
