/*
 * Checks a signed time span counted in 64-bit ticks: how it is summed from units, compared,
 * printed and turned into a time_t. FormatTokens fills a caller's pattern, while Format picks the
 * wording from the span itself. The conversion to time_t depends on the time zone, so its test
 * sets one before each check.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/runtime/TimeInterval.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

CTimeInterval Span(int32_t d, int32_t h, int32_t m, int32_t s, int32_t ms = 0) {
  return CTimeInterval(0, d, h, m, s, ms);
}

TEST(TimeInterval, ConstructorSumsTheUnits) {
  EXPECT_EQ(CTimeInterval(1, 1, 1, 1, 1, 1).GetValue(), kTicksPerWeek + kTicksPerDay +
                                                            kTicksPerHour + kTicksPerMinute +
                                                            kTicksPerSecond + kTicksPerMillisecond);
  // One second is 10,000,000 ticks, so minus five seconds is -50,000,000.
  EXPECT_EQ(CTimeInterval(0, 0, 0, 0, -5, 0).GetValue(), -50000000);
  EXPECT_EQ(CTimeInterval(0, 0, 0, 0, 0, 200).GetValue(), 2000000);
  // 64-bit throughout: 4000 weeks do not overflow.
  EXPECT_EQ(CTimeInterval(4000, 0, 0, 0, 0, 0).GetValue(), 4000 * kTicksPerWeek);
  EXPECT_TRUE(Span(0, 0, 0, 1) > Span(0, 0, 0, 0, 999));
  EXPECT_EQ((Span(0, 1, 0, 0) - Span(0, 0, 30, 0)).GetValue(), 30 * kTicksPerMinute);
}

TEST(TimeInterval, FormatTokens) {
  struct Case {
    CTimeInterval span;
    const char* format;
    const char* expected;
  } const cases[] = {
      {Span(0, 25, 3, 0), "%T:%M:%S", "25:03:00"},
      {Span(2, 1, 0, 0), "%d%H:%M:%S", "2 01:00:00"},
      {Span(0, 1, 0, 0), "%d%H:%M:%S", "01:00:00"},  // no whole day: nothing
      {Span(3, 4, 5, 6), "%D|%5D|%h|%03m|%s", "3|    3|4|005|6"},
      {Span(0, 10, 20, 30, 5), "%h:%M:%S.%03L", "10:20:30.005"},
      {Span(0, 0, 0, 7, 250), "%s.%03L seconds", "7.250 seconds"},
      {Span(0, 0, 2, 5, 678), " in %m:%S.%03L : ", " in 2:05.678 : "},
      {Span(0, 0, 0, 0, 678), "%i %l %L", "6 67 678"},
      {CTimeInterval(12345), "%C|%c|%5c", "234|234|  234"},  // microseconds of the millisecond
      {CTimeInterval(0), "%0F", "0 seconds"},
      {CTimeInterval(0), "%F", "0:00:00"},
      {Span(0, 2, 0, 0), "[%F]", "[2 hours]"},
      {Span(0, 0, 0, 0), "%%%Q%-3Z", "%%Q%-3Z"},
      {Span(0, 0, 0, 0), "x%", "x"},
  };
  // 12345 ticks are 1234.5 microseconds: one whole millisecond and 234 more, which %C and %c
  // print. For 678 milliseconds %i gives tenths (6), %l hundredths (67) and %L all three digits.
  // %d brings its own space after the days. An unknown token is copied as it stands, and a lone %
  // at the end is dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(c.span.FormatTokens(c.format), c.expected);
  }
  EXPECT_EQ(Span(0, 0, 0, 0).FormatTokens(nullptr), "");
  // The output stops at 241 characters, so the token behind the 300 is not reached.
  EXPECT_EQ(Span(0, 1, 0, 0).FormatTokens((std::string(300, 'x') + "%H").c_str()),
            std::string(241, 'x'));
}

TEST(TimeInterval, FormatInWords) {
  struct Case {
    CTimeInterval span;
    const char* options;
    const char* expected;
  } const cases[] = {
      {CTimeInterval(0), "", "0:00:00"},
      {CTimeInterval(0), "%0", "0 seconds"},
      {CTimeInterval(0), "%00", "0:00:00"},  // exactly "%0" only
      {Span(0, 0, 0, 0, 250), "", "250 milliseconds"},
      {Span(0, 0, 0, 0, 1), "", "1 millisecond"},
      {Span(0, 0, 0, 1, 500), "", "1 second"},  // milliseconds not shown
      {Span(0, 0, 0, 59), "", "59 seconds"},
      {Span(0, 0, 0, 60), "", "1 minute"},
      {Span(0, 0, 0, 90), "", "0:01:30"},
      {Span(0, 0, 45, 0), "", "45 minutes"},
      {Span(0, 1, 0, 0), "", "1 hour"},
      {Span(0, 2, 0, 0), "", "2 hours"},
      {Span(0, 2, 30, 0), "", "2:30:00"},
      {Span(0, 25, 0, 0), "", "1 day 1:00:00"},
      {Span(0, 36, 0, 0), "", "1.5 days"},
      {Span(0, 48, 0, 0), "", "2 days"},
      {Span(1, 0, 0, 0), "", "1 day"},
      {Span(3, 5, 6, 7), "", "3 days 5:06:07"},
      {Span(2, 0, 0, 1), "", "2 days 0:00:01"},
  };
  // One unit is named when nothing is left over: 60 seconds read "1 minute", while 90 leave 30 and
  // become 0:01:30. Above a day, 36 hours read "1.5 days" but 25 hours "1 day 1:00:00".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.span.Format(c.options), c.expected);
  }
  EXPECT_EQ(CTimeInterval(0).Format(nullptr), "0:00:00");
}

TEST(TimeInterval, ToTimeTPlacesTheTimeOfDayOn2000) {
  CScopedTimeZone zone("Europe/Berlin");
  // 01:02:03 CET on 2000-01-01 is 00:02:03 UTC; days are dropped.
  EXPECT_EQ(Span(3, 1, 2, 3).ToTimeT(), 946684800 + 2 * 60 + 3);
  // 01:02:03 at UTC-2 is 03:02:03 UTC, hence the three hours.
  CScopedTimeZone saoPaulo("America/Sao_Paulo");
  // Summer time there in January 2000: UTC-2.
  EXPECT_EQ(Span(0, 1, 2, 3).ToTimeT(), 946684800 + 3 * 3600 + 2 * 60 + 3);
}

}  // namespace
