/*
 * Builds, moves and reads records that are either a point in time or, when Span is negative, a
 * span. FromMilliseconds relies on the carry in AddMilliseconds, and the calendar getters share
 * LocalFields.
 */
#include "core/runtime/ObvCoreTime.h"

#include <chrono>

#include "core/runtime/TimeInterval.h"
#include "platform/os/LocalTime.h"

namespace {

// The local calendar fields of a record, or all zero.
os::SSystemTime LocalFields(const SObvCoreTime& time) {
  os::SSystemTime local;
  // A failed conversion gives zeros too, like a span or a time before 1970.
  if (time.Span < 0 || time.Seconds < 0 || !os::UnixTimeToLocal(time.Seconds, &local)) {
    return os::SSystemTime();
  }
  return local;
}

}  // namespace

SObvCoreTime SObvCoreTime::Now() {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // 1234567 ms becomes 1234 seconds and 567000 microseconds.
  return SObvCoreTime(static_cast<int32_t>(ms / 1000), ms % 1000 * 1000);
}

SObvCoreTime SObvCoreTime::FromMilliseconds(int64_t count) {
  SObvCoreTime time;
  time.AddMilliseconds(count);
  return time;
}

SObvCoreTime SObvCoreTime::FromSpan(int32_t weeks, int32_t days, int32_t hours, int32_t minutes,
                                    int32_t seconds, int32_t milliseconds) {
  const int64_t total =
      CTimeInterval(weeks, days, hours, minutes, seconds, milliseconds).GetValue();
  SObvCoreTime time;
  if (total < 0) {
    time.Span = total;
    return time;
  }
  time.Seconds = static_cast<int32_t>(CTimeInterval(total).ToTimeT());
  // A total of 15000000 ticks is 1500 ms, which leaves 500000 microseconds.
  time.Microseconds = total / kTicksPerMillisecond % 1000 * 1000;
  return time;
}

// Each getter converts anew, so reading several fields repeats the work.
int32_t SObvCoreTime::GetYear() const { return LocalFields(*this).Year; }
int32_t SObvCoreTime::GetMonth() const { return LocalFields(*this).Month; }
int32_t SObvCoreTime::GetDay() const { return LocalFields(*this).Day; }
int32_t SObvCoreTime::GetHour() const { return LocalFields(*this).Hour; }
int32_t SObvCoreTime::GetMinute() const { return LocalFields(*this).Minute; }
int32_t SObvCoreTime::GetSecond() const { return LocalFields(*this).Second; }

void SObvCoreTime::AddMilliseconds(int64_t count) {
  if (Span < 0) {
    Span += count * kTicksPerMillisecond;
    return;
  }
  int64_t seconds = int64_t{Seconds} + count / 1000;
  // The sum lies between -999000 and 1998999, so one carry or borrow is enough. Adding 1500 ms to
  // 10 s and 700000 gives 11 s and 1200000, then 12 s and 200000.
  int64_t microseconds = Microseconds + count % 1000 * 1000;
  if (microseconds >= 1000000) {
    microseconds -= 1000000;
    ++seconds;
  } else if (microseconds < 0) {
    // A negative count borrows a second: FromMilliseconds(-1) reads back as -1 ms.
    microseconds += 1000000;
    --seconds;
  }
  Seconds = static_cast<int32_t>(seconds);
  Microseconds = microseconds;
}
