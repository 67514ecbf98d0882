#pragma once
// A signed span of time in 100-ns ticks, the unit of CDateTime: a span is added to a point
// in time by adding the values, and two points differ by a span.

#include <cstdint>

#include "core/runtime/StdStr.h"

// Ticks of 100 ns per unit.
inline constexpr int64_t kTicksPerMillisecond = 10000;
inline constexpr int64_t kTicksPerSecond = 10000000;
inline constexpr int64_t kTicksPerMinute = 600000000;
inline constexpr int64_t kTicksPerHour = 36000000000;
inline constexpr int64_t kTicksPerDay = 864000000000;
inline constexpr int64_t kTicksPerWeek = 6048000000000;

class CTimeInterval {
 public:
  constexpr CTimeInterval() = default;
  constexpr explicit CTimeInterval(int64_t ticks) : m_Value(ticks) {}
  // ((((weeks x 7 + days) x 24 + hours) x 60 + minutes) x 60 + seconds) x 1000 + milliseconds,
  // in milliseconds, times 10000.
  constexpr CTimeInterval(int32_t weeks, int32_t days, int32_t hours, int32_t minutes,
                          int32_t seconds, int32_t milliseconds)
      : m_Value(
            (((((int64_t{weeks} * 7 + days) * 24 + hours) * 60 + minutes) * 60 + seconds) * 1000 +
             milliseconds) *
            kTicksPerMillisecond) {}

  constexpr int64_t GetValue() const { return m_Value; }
  constexpr void SetValue(int64_t ticks) { m_Value = ticks; }
  constexpr bool IsZero() const { return m_Value == 0; }

  // The span's hour of day, minute and second on 2000-01-01, local time, as seconds since 1970.
  int64_t ToTimeT() const;

  // The span by format tokens: %D days, %d days and a blank (nothing without a whole day),
  // %T whole hours, %H/%h hour of the day, %M/%m minute, %S/%s second, %L millisecond,
  // %i tenths, %l hundredths, %C/%c microsecond of the millisecond, %F in words, %% a percent
  // sign. Upper-case letters give two digits (%C three); the others take printf flags
  // ("%03L"). Expansion stops once 241 characters are written.
  CStdStr FormatTokens(const char* format) const;

  // The span in words: "2 hours", "1.5 days", "250 milliseconds", "1 day 1:00:00". The
  // option "%0" writes a zero span as "0 seconds" rather than "0:00:00".
  CStdStr Format(const char* options = "") const;

  constexpr CTimeInterval& operator+=(CTimeInterval other) {
    m_Value += other.m_Value;
    return *this;
  }
  constexpr CTimeInterval& operator-=(CTimeInterval other) {
    m_Value -= other.m_Value;
    return *this;
  }
  friend constexpr CTimeInterval operator+(CTimeInterval a, CTimeInterval b) {
    return CTimeInterval(a.m_Value + b.m_Value);
  }
  friend constexpr CTimeInterval operator-(CTimeInterval a, CTimeInterval b) {
    return CTimeInterval(a.m_Value - b.m_Value);
  }
  friend constexpr CTimeInterval operator-(CTimeInterval a) { return CTimeInterval(-a.m_Value); }
  friend constexpr auto operator<=>(CTimeInterval a, CTimeInterval b) = default;

 private:
  int64_t m_Value = 0;
};

// A span of whole milliseconds.
inline constexpr CTimeInterval MillisecondSpan(int64_t milliseconds) {
  return CTimeInterval(milliseconds * kTicksPerMillisecond);
}
