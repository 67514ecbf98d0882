#pragma once
// The time record of the core interface and the player: whole seconds since 1970 plus
// microseconds, or a negative span. Calendar readings are local time. The layout is part of
// the interface's records (24 bytes).

#include <cstdint>

struct SObvCoreTime {
  int32_t Seconds = 0;       // since 1970-01-01 00:00 UTC
  int64_t Microseconds = 0;  // 0 to 999999 within the second
  int64_t Span = 0;          // 0 for a point in time; else a negative span in 100-ns ticks

  SObvCoreTime() = default;
  SObvCoreTime(int32_t seconds, int64_t microseconds)
      : Seconds(seconds), Microseconds(microseconds) {}

  // The current time, to the millisecond.
  static SObvCoreTime Now();
  // All fields 0, then AddMilliseconds(count). FromMilliseconds(-1) compares after every
  // point in time (IsBefore of any time against it is true).
  static SObvCoreTime FromMilliseconds(int64_t count);
  // A negative total becomes the span. Otherwise only the total's time of day is kept: its
  // hour, minute and second on 2000-01-01 in local time, plus the milliseconds.
  static SObvCoreTime FromSpan(int32_t weeks, int32_t days, int32_t hours, int32_t minutes,
                               int32_t seconds, int32_t milliseconds);

  // Local calendar fields of Seconds; 0 for a negative span or seconds before 1970.
  int32_t GetYear() const;
  int32_t GetMonth() const;
  int32_t GetDay() const;
  int32_t GetHour() const;
  int32_t GetMinute() const;
  int32_t GetSecond() const;
  // 0 for a negative span.
  int32_t GetMillisecond() const {
    return Span < 0 ? 0 : static_cast<int32_t>(Microseconds / 1000);
  }
  int32_t GetSeconds() const { return Span < 0 ? 0 : Seconds; }
  int64_t ToMilliseconds() const {
    return Span < 0 ? 0 : int64_t{Seconds} * 1000 + Microseconds / 1000;
  }

  // Compare the millisecond counts as unsigned numbers.
  bool IsBefore(const SObvCoreTime& other) const { return Unsigned() < other.Unsigned(); }
  bool IsAfter(const SObvCoreTime& other) const { return Unsigned() > other.Unsigned(); }
  bool IsNotBefore(const SObvCoreTime& other) const { return Unsigned() >= other.Unsigned(); }
  bool IsNotAfter(const SObvCoreTime& other) const { return Unsigned() <= other.Unsigned(); }
  bool IsZero() const { return Seconds == 0 && Microseconds == 0 && Span == 0; }

  // A negative span grows by count x 10000 ticks; a point in time moves by count
  // milliseconds, the microseconds kept within 0 to 999999.
  void AddMilliseconds(int64_t count);

 private:
  uint64_t Unsigned() const { return static_cast<uint64_t>(ToMilliseconds()); }
};

static_assert(sizeof(SObvCoreTime) == 24, "interface records embed this layout");
