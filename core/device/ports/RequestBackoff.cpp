/*
 * Keeps a hold as a length, a start and an end in three atomics: Start sets them at a failure, and
 * RemainingMs measures the time against them.
 */
#include "core/device/ports/RequestBackoff.h"

#include <algorithm>

namespace {

constexpr int32_t kFirstHoldMs = 1000;
constexpr uint64_t kTicksPerMs = 10000;
std::atomic<int32_t> g_FirstHoldMs{kFirstHoldMs};

}  // namespace

void CRequestBackoff::SetFirstHoldMs(int32_t ms) { g_FirstHoldMs.store(ms > 0 ? ms : kFirstHoldMs); }

int32_t CRequestBackoff::GetFirstHoldMs() { return g_FirstHoldMs.load(); }

int32_t CRequestBackoff::Start(uint64_t nowTicks) {
  const int32_t last = m_LengthMs.load();
  const int32_t first = std::min(GetFirstHoldMs(), m_LongestMs);
  // With a longest of 30000 the holds run 1000, 2000, 4000, 8000, 16000, 30000.
  const int32_t hold = last <= 0 ? first : static_cast<int32_t>(std::min<int64_t>(int64_t{last} * 2, m_LongestMs));
  m_LengthMs.store(hold);
  m_Since.store(nowTicks);
  m_Until.store(nowTicks + static_cast<uint64_t>(hold) * kTicksPerMs);
  return hold;
}

int32_t CRequestBackoff::RemainingMs(uint64_t nowTicks) const {
  const uint64_t until = m_Until.load();
  if (until == 0 || nowTicks >= until || nowTicks < m_Since.load()) return 0;
  // Less than a millisecond counts as 1, since 0 means no hold.
  return static_cast<int32_t>(std::clamp<uint64_t>((until - nowTicks) / kTicksPerMs, 1, m_LongestMs));
}
