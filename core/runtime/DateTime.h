#pragma once
// The core's point in time: 100-ns ticks since 1601-01-01 00:00 UTC; 0 stands for no time.
// Values compare unsigned. Local calendar fields come from the TZ database of the process's
// time-zone setting, with the rules of the date concerned (not those of today).

#include <cstdint>

#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"
#include "platform/os/LocalTime.h"

// True for years divisible by 4 and not by 100, or by 400.
bool IsLeapYear(int32_t year);
// Days of a month (1-12) of a year; -1 for any other month number.
int32_t DaysInMonth(int32_t year, int32_t month);

class CDateTime {
 public:
  // Ticks from 1601-01-01 to 1970-01-01.
  static constexpr uint64_t kUnixEpoch = 116444736000000000ULL;

  constexpr CDateTime() = default;
  constexpr explicit CDateTime(uint64_t ticks) : m_Value(ticks) {}

  // The current UTC time, to the millisecond.
  static CDateTime Now();

  void Assign(const CDateTime& other) { m_Value = other.m_Value; }
  constexpr uint64_t GetValue() const { return m_Value; }
  constexpr void SetValue(uint64_t ticks) { m_Value = ticks; }
  constexpr bool IsZero() const { return m_Value == 0; }
  constexpr bool IsEqual(const CDateTime& other) const { return m_Value == other.m_Value; }
  constexpr bool IsLess(const CDateTime& other) const { return m_Value < other.m_Value; }
  constexpr bool IsGreater(const CDateTime& other) const { return m_Value > other.m_Value; }
  constexpr bool IsGreaterOrEqual(const CDateTime& other) const { return m_Value >= other.m_Value; }
  // The product of the two values (scales a span by a rate).
  constexpr CDateTime Multiply(const CDateTime& other) const {
    return CDateTime(m_Value * other.m_Value);
  }

  // Seconds since 1970-01-01 UTC, cut to 32 bits.
  int32_t ToUnixTime() const;
  // Local calendar fields (weekday and milliseconds included); false when the conversion
  // fails, leaving the record as it was.
  bool ToLocalSystemTime(os::SSystemTime* record) const;
  // The same, returning the record (all zero on failure).
  os::SSystemTime ToSystemTime() const;
  // UTC calendar fields.
  os::SSystemTime ToUtcSystemTime() const;
  // Seconds since 1970: 0 for a zero value; with the time-of-day flag, the local time of day
  // on 2000-01-01, converted with the local zone.
  int64_t ToTimeT(bool timeOfDay = false) const;

  // The value of a calendar time, read as UTC with the flag and as local time without it;
  // microseconds (0-999) add 10 ticks each. Fields that do not form a valid date and time
  // (month 1-12, day within the month, year 1601-30827, hour 0-23, minute and second 0-59,
  // milli- and microseconds 0-999) give 0.
  CDateTime& SetFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                           int32_t second, int32_t millisecond, int32_t microsecond, bool utc);
  // The instant of a UTC second; with the flag only its UTC time of day, on 2000-01-01.
  CDateTime& FromUnixTime(int32_t seconds, bool timeOfDay = false);
  // As FromUnixTime, plus the microseconds.
  CDateTime& FromUnixTimeMs(int32_t seconds, int64_t microseconds, bool timeOfDay = false);
  // The local time of day of a second since 1970, as ticks from 0.
  CDateTime& FromTimeOfDay(int32_t seconds);

  // Reads "day-month-year hour:minute:second.millisecond" (a year below 100 means 20xx).
  // With fewer than five numbers, or numbers that name no instant, the value becomes 0 and
  // false is returned.
  bool Parse(const char* text, bool utc = false);
  // Reads a text by format tokens (%D %d day, %O %o month, %Y %y year, %H %h hour,
  // %M %m minute, %S %s second, %L millisecond, %l hundredths). Returns the number of fields
  // read, or -1 when a number is out of its range or a day, month and year name no day; then
  // the value is unchanged.
  int32_t ParseFormatted(const char* text, const char* format, bool utc = false);
  // The value as text by format tokens, in UTC with the flag, in local time without it.
  CStdStr Format(const char* format, bool utc = false) const;

  CDateTime& operator+=(CTimeInterval span) {
    m_Value += static_cast<uint64_t>(span.GetValue());
    return *this;
  }
  CDateTime& operator-=(CTimeInterval span) {
    m_Value -= static_cast<uint64_t>(span.GetValue());
    return *this;
  }
  friend CDateTime operator+(CDateTime time, CTimeInterval span) { return time += span; }
  friend CDateTime operator-(CDateTime time, CTimeInterval span) { return time -= span; }
  friend CTimeInterval operator-(CDateTime a, CDateTime b) {
    return CTimeInterval(static_cast<int64_t>(a.m_Value - b.m_Value));
  }
  friend constexpr auto operator<=>(CDateTime a, CDateTime b) = default;

 private:
  uint64_t m_Value = 0;
};
