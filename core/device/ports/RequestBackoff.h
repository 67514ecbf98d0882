#pragma once
// The wait before a requester asks a server again after failed requests in a row: the first
// hold (1 s) doubled with each failure, at most the requester's longest; cleared when the
// server answers right. Every requester of a remote server holds through one of these, so
// that streams, polls and the pan/tilt head back off alike. Any thread.

#include <atomic>
#include <cstdint>

class CRequestBackoff {
 public:
  static constexpr int32_t kStreamLongestMs = 30000;
  static constexpr int32_t kPollLongestMs = 300000;

  explicit CRequestBackoff(int32_t longestMs) : m_LongestMs(longestMs) {}

  // A failure at the time (100-ns ticks): the next hold begins; its length in ms.
  int32_t Start(uint64_t nowTicks);
  void Clear() {
    m_LengthMs.store(0);
    m_Until.store(0);
    m_Since.store(0);
  }
  // The milliseconds left of the hold at the time, 0 when there is none or the time is
  // before the failure (a clock set back holds nothing).
  int32_t RemainingMs(uint64_t nowTicks) const;
  // The length of the last hold (0: none since the server last answered right).
  int32_t GetLengthMs() const { return m_LengthMs.load(); }
  int32_t GetLongestMs() const { return m_LongestMs; }

  // The first hold of every requester, 1000 ms unless set: tests shorten it to see several
  // holds in a short time. Process-wide.
  static void SetFirstHoldMs(int32_t ms);
  static int32_t GetFirstHoldMs();

 private:
  const int32_t m_LongestMs;
  std::atomic<int32_t> m_LengthMs{0};
  std::atomic<uint64_t> m_Since{0};
  std::atomic<uint64_t> m_Until{0};
};
