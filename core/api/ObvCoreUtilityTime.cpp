/*
 * Translates dates and tick spans to and from the interface's time record. The record holds either
 * seconds with microseconds or, for a negative span, the raw ticks in Span; zero seconds and
 * microseconds mean no time.
 */
#include "core/api/ObvCoreUtility.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/TimeInterval.h"

void CObvCoreUtility::TimeToApiTime(const CDateTime& time, SObvCoreTime& apiTime) {
  // The span is cleared too: a record reused from a span would otherwise still read as one.
  apiTime = SObvCoreTime();
  if (time.IsZero()) return;
  apiTime.Seconds = time.ToUnixTime();
  // The fraction comes from whole milliseconds: 250 becomes 250000 microseconds, and anything
  // finer is dropped.
  apiTime.Microseconds = int64_t{time.ToSystemTime().Milliseconds} * 1000;
}

void CObvCoreUtility::ApiTimeToTime(const SObvCoreTime& apiTime, CDateTime& time) {
  time.SetValue(0);
  if (apiTime.Seconds == 0 && apiTime.Microseconds == 0) return;
  time.FromUnixTimeMs(apiTime.Seconds, apiTime.Microseconds);
}

int64_t CObvCoreUtility::ApiTimeToSpan(const SObvCoreTime& apiTime) {
  if (apiTime.Span < 0) return apiTime.Span;
  if (apiTime.Seconds == 0 && apiTime.Microseconds == 0) return 0;
  return static_cast<int64_t>(CDateTime().FromTimeOfDay(apiTime.Seconds).GetValue()) + apiTime.Microseconds * 10;
}

void CObvCoreUtility::SpanToApiTime(int64_t span, SObvCoreTime& apiTime) {
  apiTime = SObvCoreTime();
  if (span < 0) {
    apiTime.Span = span;
    return;
  }
  apiTime.Seconds = static_cast<int32_t>(CTimeInterval(span).ToTimeT());
  // Ten ticks make a microsecond, so a remainder of 2,500,000 ticks gives 250000.
  apiTime.Microseconds = span % kTicksPerSecond / 10;
}
