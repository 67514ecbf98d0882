#pragma once
// One time limit for an operation that may wait more than once (a connect, a read of
// several pieces). Inside of the platform layers; system code never sees it.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/os/Waitable.h"

namespace os::detail {

class CDeadline {
 public:
  // kInfinite is no limit; so is 0 when zeroIsNone (a line's "no total timeout").
  explicit CDeadline(uint32_t timeoutMs, bool zeroIsNone = false)
      : m_None(timeoutMs == kInfinite || (zeroIsNone && timeoutMs == 0)),
        m_End(Clock::now() + std::chrono::milliseconds(m_None ? 0 : timeoutMs)) {}

  bool IsNone() const { return m_None; }
  // The milliseconds left, rounded up; 0 once passed; kInfinite without a limit.
  uint32_t LeftMs() const {
    if (m_None) return kInfinite;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_End - Clock::now()).count();
    return left > 0 ? static_cast<uint32_t>(std::min<int64_t>(left, kInfinite - 1)) : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;

  bool m_None;
  Clock::time_point m_End;
};

}  // namespace os::detail
