/*
 * Checks SObvCoreTime, which keeps a point in time in Seconds and Microseconds and a negative
 * duration apart in Span. The tests take values through calendar readings, arithmetic and
 * comparisons, and set Now against the system clock. Those that read local calendar fields hold a
 * CScopedTimeZone, so the expected hours do not depend on the machine's own zone.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

TEST(ObvCoreTime, CalendarReadingsAreLocal) {
  CScopedTimeZone zone("Europe/Berlin");
  const SObvCoreTime t(1402482030, 5000);  // 2014-06-11 10:20:30.005 UTC
  EXPECT_EQ(t.GetYear(), 2014);
  EXPECT_EQ(t.GetMonth(), 6);
  EXPECT_EQ(t.GetDay(), 11);
  EXPECT_EQ(t.GetHour(), 12);  // summer time
  EXPECT_EQ(t.GetMinute(), 20);
  EXPECT_EQ(t.GetSecond(), 30);
  EXPECT_EQ(t.GetMillisecond(), 5);
  EXPECT_EQ(t.GetSeconds(), 1402482030);
  EXPECT_EQ(t.ToMilliseconds(), 1402482030005);
  // 10:20:30 UTC on 11 January: winter adds one hour and gives 11, where the summer date above
  // gives 10 + 2 = 12.
  EXPECT_EQ(SObvCoreTime(1389435630, 0).GetHour(), 11);  // winter time
}

TEST(ObvCoreTime, FromSpan) {
  CScopedTimeZone zone("Europe/Berlin");
  const SObvCoreTime five = SObvCoreTime::FromSpan(0, 0, 0, 0, 5, 0);
  EXPECT_EQ(five.GetYear(), 2000);
  EXPECT_EQ(five.GetMonth(), 1);
  EXPECT_EQ(five.GetDay(), 1);
  EXPECT_EQ(five.GetHour(), 0);
  EXPECT_EQ(five.GetMinute(), 0);
  EXPECT_EQ(five.GetSecond(), 5);
  // A positive span counts from 2000-01-01 local time and sits in Seconds, which leaves Span at 0.
  EXPECT_EQ(five.Span, 0);

  const SObvCoreTime negative = SObvCoreTime::FromSpan(0, 0, 0, 0, -5, 0);
  // -5 s in steps of 100 ns: -5 * 10,000,000. The calendar readings and ToMilliseconds are then 0,
  // even the year, yet IsZero is false because Span counts.
  EXPECT_EQ(negative.Span, -50000000);
  EXPECT_EQ(negative.Seconds, 0);
  EXPECT_EQ(negative.Microseconds, 0);
  EXPECT_EQ(negative.GetYear(), 0);
  EXPECT_EQ(negative.GetHour(), 0);
  EXPECT_EQ(negative.GetSecond(), 0);
  EXPECT_EQ(negative.GetMillisecond(), 0);
  EXPECT_EQ(negative.GetSeconds(), 0);
  EXPECT_EQ(negative.ToMilliseconds(), 0);
  EXPECT_FALSE(negative.IsZero());

  const SObvCoreTime dayAndHour = SObvCoreTime::FromSpan(0, 1, 1, 0, 0, 0);  // only 01:00:00
  EXPECT_EQ(dayAndHour.GetDay(), 1);
  EXPECT_EQ(dayAndHour.GetHour(), 1);
  EXPECT_EQ(dayAndHour.GetMinute(), 0);

  const SObvCoreTime speed = SObvCoreTime::FromSpan(0, 0, 0, 0, 1, 250);
  EXPECT_EQ(speed.GetSecond(), 1);
  EXPECT_EQ(speed.Microseconds, 250000);
}

TEST(ObvCoreTime, AddMillisecondsCarries) {
  // 0.8 s + 1.5 s = 2.3 s, so two whole seconds carry: 10 becomes 12 and 300000 us remain.
  SObvCoreTime t(10, 800000);
  t.AddMilliseconds(1500);
  EXPECT_EQ(t.Seconds, 12);
  EXPECT_EQ(t.Microseconds, 300000);
  t.AddMilliseconds(-300);
  EXPECT_EQ(t.Seconds, 12);
  EXPECT_EQ(t.Microseconds, 0);

  SObvCoreTime span = SObvCoreTime::FromSpan(0, 0, 0, 0, -5, 0);
  // 2000 ms are 20,000,000 steps, added to Span while Seconds stays 0.
  span.AddMilliseconds(2000);
  EXPECT_EQ(span.Span, -30000000);
  EXPECT_EQ(span.Seconds, 0);
}

TEST(ObvCoreTime, ComparisonsAreUnsignedMilliseconds) {
  const SObvCoreTime early(100, 1000);
  const SObvCoreTime late(100, 2000);
  const SObvCoreTime sameMillisecond(100, 1999);
  EXPECT_TRUE(early.IsBefore(late));
  EXPECT_TRUE(late.IsAfter(early));
  EXPECT_TRUE(late.IsNotBefore(late));
  EXPECT_TRUE(early.IsNotAfter(sameMillisecond));
  EXPECT_TRUE(sameMillisecond.IsNotBefore(early));  // equal at millisecond precision
  EXPECT_FALSE(early.IsBefore(sameMillisecond));

  // The player's start value compares after every time of a recording.
  const SObvCoreTime start = SObvCoreTime::FromMilliseconds(-1);
  // Taken as unsigned 64-bit, -1 is the largest value, so even INT32_MAX seconds come before it.
  EXPECT_EQ(start.ToMilliseconds(), -1);
  for (const SObvCoreTime& t :
       {SObvCoreTime(0, 0), SObvCoreTime(1402482030, 5000), SObvCoreTime(INT32_MAX, 999999)}) {
    EXPECT_TRUE(t.IsBefore(start));
    EXPECT_FALSE(start.IsBefore(t));
  }
  EXPECT_TRUE(SObvCoreTime().IsZero());
  EXPECT_FALSE(SObvCoreTime(0, 1).IsZero());
  EXPECT_EQ(SObvCoreTime::FromMilliseconds(1500).Seconds, 1);
  EXPECT_EQ(SObvCoreTime::FromMilliseconds(1500).Microseconds, 500000);
}

TEST(ObvCoreTime, NowIsTheSystemClock) {
  using namespace std::chrono;
  // The two clock readings bracket Now; equality is allowed because all three are whole
  // milliseconds.
  const int64_t before =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const SObvCoreTime now = SObvCoreTime::Now();
  const int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_GE(now.ToMilliseconds(), before);
  EXPECT_LE(now.ToMilliseconds(), after);
  EXPECT_EQ(now.Microseconds % 1000, 0);
  EXPECT_EQ(now.Span, 0);
}

}  // namespace
