/*
 * Checks CDateTime, a count of 100-nanosecond ticks, in its conversions, arithmetic, parsing and
 * formatting. Most tests build a UTC value from fields, run one operation and compare the result
 * through a formatted stamp or the raw tick count, so local time enters only where a test asks for
 * it. Tests of local time hold a CScopedTimeZone while they convert, since the results depend on
 * the zone in force. The last test runs a Python script, reads its table line by line and compares
 * days and instants in bulk, SObvCoreTime included.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/DateTime.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

const char* const kStamp = "%Y-%O-%D %H:%M:%S.%03L";

// The last two arguments passed on are zero microseconds and the flag that the fields are UTC.
CDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  CDateTime t;
  t.SetFromFields(y, mo, d, h, mi, s, ms, 0, true);
  return t;
}

// A copy of the text in a block of exactly its size, so that reading past its end shows.
std::unique_ptr<char[]> Exact(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto copy = std::make_unique<char[]>(size);
  std::memcpy(copy.get(), text, size);
  return copy;
}

TEST(DateTime, CalendarHelpers) {
  // 2000 is divisible by 400 and so a leap year; 1900 is divisible by 100 only and is not.
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2016, 2), 29);
  EXPECT_EQ(DaysInMonth(2014, 4), 30);
  EXPECT_EQ(DaysInMonth(2014, 13), -1);
  EXPECT_EQ(DaysInMonth(2014, 0), -1);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2014));
}

TEST(DateTime, UnixTimeConversions) {
  // The zero value is the start of 1601, so 1970 lies 134774 days of 864000000000 ticks after it.
  EXPECT_EQ(CDateTime().FromUnixTime(0).GetValue(), 116444736000000000ULL);
  EXPECT_EQ(Utc(1970, 1, 1).ToUnixTime(), 0);
  EXPECT_EQ(Utc(2014, 6, 11, 10, 20, 30).ToUnixTime(), 1402482030);
  EXPECT_EQ(Utc(2038, 1, 19, 3, 14, 7).ToUnixTime(), INT32_MAX);
  // Only the UTC time of day, on 2000-01-01.
  EXPECT_EQ(CDateTime().FromUnixTime(1402482030, true).Format(kStamp, true),
            "2000-01-01 10:20:30.000");
  // One second before 1970 is 23:59:59 of the day before; the time of day must wrap to that and
  // not turn negative.
  EXPECT_EQ(CDateTime().FromUnixTime(-1, true).Format(kStamp, true), "2000-01-01 23:59:59.000");
  // The second argument counts microseconds: 5007 of them are 5 ms and 7 microseconds, and the
  // latter make the 70 ticks added here.
  EXPECT_EQ(CDateTime().FromUnixTimeMs(1402482030, 5007).GetValue(),
            Utc(2014, 6, 11, 10, 20, 30, 5).GetValue() + 70);
  EXPECT_EQ(CDateTime().FromUnixTimeMs(1402482030, 5007).Format("%03L", true), "005");
}

TEST(DateTime, ArithmeticAndUnsignedComparison) {
  const CDateTime t = Utc(2014, 6, 11, 10, 20, 30);
  const CDateTime later = t + CTimeInterval(0, 0, 0, 0, 0, 800);
  // One millisecond is 10000 ticks, so 800 of them make 8000000.
  EXPECT_EQ((later - t).GetValue(), 8000000);
  EXPECT_EQ((later - CTimeInterval(0, 0, 0, 0, 0, 800)).GetValue(), t.GetValue());
  EXPECT_TRUE(later.IsGreater(t));
  EXPECT_TRUE(t.IsLess(later));
  EXPECT_TRUE(t <= later);
  EXPECT_TRUE(t.IsGreaterOrEqual(t));
  EXPECT_TRUE(t.IsEqual(Utc(2014, 6, 11, 10, 20, 30)));
  // Read as a signed number, the largest value would be -1 and compare as less than 1.
  EXPECT_TRUE(CDateTime(UINT64_MAX).IsGreater(CDateTime(1)));  // unsigned
  EXPECT_EQ(CDateTime(3).Multiply(CDateTime(5)).GetValue(), 15u);
  EXPECT_TRUE(CDateTime().IsZero());
  CDateTime copy;
  copy.Assign(t);
  EXPECT_EQ(copy, t);
}

TEST(DateTime, NowIsTheSystemClockToTheMillisecond) {
  using namespace std::chrono;
  // Both readings are cut to whole milliseconds, as Now is, so the value must lie between them,
  // ends included.
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const CDateTime now = CDateTime::Now();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto ms =
      static_cast<int64_t>((now.GetValue() - CDateTime::kUnixEpoch) / kTicksPerMillisecond);
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
  EXPECT_EQ(now.GetValue() % kTicksPerMillisecond, 0u);
}

TEST(DateTime, ParseReadsDayMonthYearTime) {
  struct Case {
    const char* text;
    bool read;
    const char* expected;  // UTC stamp, or nullptr for the zero value
  } const cases[] = {
      {"11-06-2014 10:20:30.500", true, "2014-06-11 10:20:30.500"},
      {"11-06-14 10:20", true, "2014-06-11 10:20:00.000"},  // year + 2000, second 0
      {"11-06-2014 10", false, nullptr},                    // four fields: 0
      {"11-06-2014  \t10:20:30.5", true, "2014-06-11 10:20:30.005"},
      {"1-1-2000 0:0", true, "2000-01-01 00:00:00.000"},
      {"31-02-2014 10:20:30", false, nullptr},  // no such day
      {"11-06-2014 24:00:00", false, nullptr},  // no such hour
      {"-1-06-2014 10:20", false, nullptr},     // %u wraps a sign
      {"99999999999-06-2014 10:20", false, nullptr},
      {"2026-03-01T10:00:05Z", false, nullptr},  // another form: day 2026
      {"11/06/2014 10:20:30", false, nullptr},  // stops at the first mismatch
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from a value other than zero shows that a failed Parse resets it to zero and does
    // not merely leave it alone.
    CDateTime t(12345);
    auto text = Exact(c.text);
    EXPECT_EQ(t.Parse(text.get(), true), c.read);
    if (c.expected == nullptr) {
      EXPECT_TRUE(t.IsZero());
    } else {
      EXPECT_EQ(t.Format(kStamp, true), c.expected);
    }
  }
  CDateTime t(12345);
  EXPECT_FALSE(t.Parse(nullptr, true));
  EXPECT_TRUE(t.IsZero());
}

// Three outcomes are told apart. A field out of range or a day that does not exist gives -1 and
// keeps the old value. Text that ends or stops matching early gives the number of fields read so
// far, with a missing time taken as midnight. When day, month or year is missing, the count is
// still returned but the value becomes zero.
TEST(DateTime, ParseFormattedReadsByTokens) {
  const char* const core = "%D-%O-%Y %H:%M:%S";
  struct Case {
    const char* text;
    const char* format;
    int32_t fields;
    const char* expected;  // UTC stamp; "kept" for an unchanged value; nullptr for 0
  } const cases[] = {
      {"11-06-2014 10:20:30", core, 6, "2014-06-11 10:20:30.000"},
      {"32-06-2014 10:20:30", core, -1, "kept"},
      {"31-02-2026 10:20:30", core, -1, "kept"},  // no such day
      {"29-02-2023 10:20:30", core, -1, "kept"},
      {"29-02-2024 10:20:30", core, 6, "2024-02-29 10:20:30.000"},
      {"11-06-2014", core, 3, "2014-06-11 00:00:00.000"},  // the walk stops at the hour
      {"11-13-2014 10:20:30", core, -1, "kept"},
      {"11-06-2014 24:20:30", core, -1, "kept"},
      {"11-06-2014 10:60:30", core, -1, "kept"},
      {"-5-06-2014 10:20:30", core, -1, "kept"},
      {"  7-06-2014 1:2:3", core, 6, "2014-06-07 01:02:03.000"},  // blanks skipped
      {"2014/6/11 7:05:09.123", "%Y/%o/%d %h:%m:%s.%L", 7, "2014-06-11 07:05:09.123"},
      {"14-06-11 10:20:30.45", "%y-%O-%D %H:%M:%S.%l", 7, "2014-06-11 10:20:30.450"},
      {"20145-06-11", "%Y", 1, nullptr},  // four digits read; no month or day: 0
      {"11-06-2014 10:20:30", "%D-%O-%Y %H:%M:%S%%", 6, "2014-06-11 10:20:30.000"},
      {"11-06-2014", "%D-%O-%Y %Q", 3, "2014-06-11 00:00:00.000"},  // unknown token reads nothing
      {"11-06-2014 1000", "%D-%O-%Y %L", -1, "kept"},
      {"x", "%D", 0, nullptr},
      {"11-06-2014", "%D-%O-%Y %", 3, "2014-06-11 00:00:00.000"},  // a lone % at the end
      {"", core, 0, nullptr},
  };
  // A valid date unlike those in the table, so that a kept value cannot be mistaken for a parsed
  // one or for zero.
  const CDateTime before = Utc(1999, 12, 31, 23, 59, 59);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.format);
    CDateTime t = before;
    auto text = Exact(c.text);
    auto format = Exact(c.format);
    EXPECT_EQ(t.ParseFormatted(text.get(), format.get(), true), c.fields);
    if (c.expected == nullptr) {
      EXPECT_TRUE(t.IsZero());
    } else if (std::string(c.expected) == "kept") {
      EXPECT_EQ(t, before);
    } else {
      EXPECT_EQ(t.Format(kStamp, true), c.expected);
    }
  }
  CDateTime t;
  EXPECT_EQ(t.ParseFormatted(nullptr, nullptr, true), 0);
}

TEST(DateTime, FormatExpandsEveryToken) {
  // Single-digit month and milliseconds make the padding visible: 5 ms is "5" with %L, "005" with
  // %03L and "00005" with %05L.
  const CDateTime t = Utc(2014, 6, 11, 10, 20, 30, 5);  // a Wednesday
  struct Case {
    const char* format;
    std::string expected;
  } const cases[] = {
      {"%D-%O-%Y %H:%M:%S", "11-06-2014 10:20:30"},
      {"%h:%M:%S.%03L", "10:20:30.005"},
      {"%d-%o-%Y %h:%M:%S.%03L", "11-6-2014 10:20:30.005"},
      {"%Y/%O/%D %H:%M:%S.%03L", "2014/06/11 10:20:30.005"},
      {"%a %b|%A %B|%N %n", "Wed Jun|Wednesday June|juni jun"},
      {"%-10A|%10a|%.2B", "Wednesday |       Wed|Ju"},
      {"%0A %#d %3d %-3o| %05L", "Wednesday 11  11 6  | 00005"},
      {"%y %g %G %W %w %X %x", "14 14 2014 24 24 162 30"},
      {"%l", "01"},
      {"%L", "5"},
      {"%%|%Q|%5Q|%-.q", "%|%Q|%5Q|%-.q"},
      {"abc%", "abc"},
      {"abc%05", "abc"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(t.Format(c.format, true), c.expected);
  }
  EXPECT_EQ(t.Format(nullptr, true), "");
  // The table has 5 ms as "01", so hundredths do not simply drop the remainder. Here 995 ms would
  // round up to 100, yet the text stays within two digits.
  EXPECT_EQ(Utc(2014, 6, 11, 10, 20, 30, 995).Format("%l", true), "99");
  // These two tokens give Dutch month names; the short one is the first three letters, for March
  // too.
  EXPECT_EQ(Utc(2014, 3, 2).Format("%n %N", true), "maa maart");
  EXPECT_EQ(Utc(2014, 1, 5).Format("%A %a", true), "Sunday Sun");
  // %X is the day of the year, here 31 + 29 = 60, and %x is the number of days in the month.
  EXPECT_EQ(Utc(2016, 2, 29).Format("%X %x", true), "60 29");
  EXPECT_EQ(Utc(2014, 12, 31).Format("%X", true), "365");
  // Widths are bounded; 241 characters end the expansion, the last token still complete.
  EXPECT_EQ(t.Format("%999999d", true).size(), 255u);
  EXPECT_EQ(t.Format((std::string(300, 'a') + "%Y").c_str(), true), std::string(241, 'a'));
  // At 240 characters the limit is not yet reached, so the first %Y is written whole, giving 244,
  // and the second is dropped.
  EXPECT_EQ(t.Format((std::string(240, 'a') + "%Y%Y").c_str(), true),
            std::string(240, 'a') + "2014");
  // The first byte of the two-byte character brings the text to 241, yet its second byte must
  // follow so that the UTF-8 is not cut in half; the "b" is dropped. The literal is split because
  // "b" is a hex digit and would otherwise be read as part of the \xA9 escape.
  EXPECT_EQ(t.Format((std::string(240, 'a') + "\xC3\xA9"
                                              "b")
                         .c_str(),
                     true),
            std::string(240, 'a') + "\xC3\xA9");
}

// An ISO week belongs to the year that holds its Thursday. 2016-01-01 is a Friday, so it still
// counts to week 53 of 2015, while Monday 2014-12-29 already opens week 1 of 2015.
TEST(DateTime, IsoWeeks) {
  struct Case {
    int y, m, d;
    const char* expected;  // "%G %W"
  } const cases[] = {
      {2016, 1, 1, "2015 53"}, {2014, 12, 29, "2015 01"}, {2015, 12, 31, "2015 53"},
      {2010, 1, 3, "2009 53"}, {2008, 12, 29, "2009 01"}, {2020, 12, 31, "2020 53"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utc(c.y, c.m, c.d).Format("%G %W", true), c.expected)
        << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(DateTime, LocalConversionsFollowTheDateNotToday) {
  CScopedTimeZone zone("Europe/Berlin");
  const CDateTime summer = Utc(2014, 6, 11, 10, 20, 30);
  const CDateTime winter = Utc(2014, 1, 11, 10, 20, 30);
  // Berlin is two hours ahead of UTC in June and one hour in January. Using today's offset for
  // both dates would fail one of these two lines, whatever the season the test runs in.
  EXPECT_EQ(summer.Format("%H:%M", false), "12:20");
  EXPECT_EQ(winter.Format("%H:%M", false), "11:20");
  os::SSystemTime local;
  ASSERT_TRUE(summer.ToLocalSystemTime(&local));
  EXPECT_EQ(local.Hour, 12);
  // Days of the week count from Sunday as 0, so 3 is Wednesday.
  EXPECT_EQ(local.DayOfWeek, 3);
  EXPECT_EQ(summer.ToSystemTime().Hour, 12);
  EXPECT_EQ(summer.ToUtcSystemTime().Hour, 10);

  CDateTime t;
  t.SetFromFields(2014, 6, 11, 12, 20, 30, 0, 0, false);
  EXPECT_EQ(t, summer);
  t.SetFromFields(2014, 1, 11, 11, 20, 30, 0, 7, false);
  // The 7 is microseconds, which makes 70 ticks; 11:20:30 local in winter is 10:20:30 UTC.
  EXPECT_EQ(t.GetValue(), winter.GetValue() + 70);
  ASSERT_TRUE(t.Parse("11-06-2014 12:20:30", false));
  EXPECT_EQ(t, summer);
  EXPECT_EQ(t.ParseFormatted("11-01-2014 11:20:30", "%D-%O-%Y %H:%M:%S", false), 6);
  EXPECT_EQ(t, winter);

  // Seconds since 1970 with the local zone; with the flag the time of day on 2000-01-01.
  EXPECT_EQ(summer.ToTimeT(), 1402482030);
  // 946684800 is the start of 2000-01-01 in UTC. The local time of day, 12:20:30, is placed on
  // that January date, where Berlin is one hour ahead, hence 11:20:30 in UTC.
  EXPECT_EQ(summer.ToTimeT(true), 946684800 + 11 * 3600 + 20 * 60 + 30);  // 12:20:30 CET
  // The zero value means no time and gives 0, not the large negative count of seconds that 1601
  // would be.
  EXPECT_EQ(CDateTime().ToTimeT(), 0);
  // The result is the bare local time of day, 12:20:30, counted from the zero value with no date
  // in it.
  EXPECT_EQ(CDateTime().FromTimeOfDay(1402482030).GetValue(),
            static_cast<uint64_t>(CTimeInterval(0, 0, 12, 20, 30, 0).GetValue()));
  // The second pass of the repeated hour keeps its own instant.
  const CDateTime secondPass = Utc(2021, 10, 31, 1, 30);
  // 00:30 UTC that night also reads 02:30 in Berlin, before the clocks go back. A ToTimeT that
  // went through the local fields could not tell the two apart and might be an hour off.
  EXPECT_EQ(secondPass.Format("%H:%M", false), "02:30");
  EXPECT_EQ(secondPass.ToTimeT(), secondPass.ToUnixTime());
}

// Counts every mismatch but keeps the text of only the first ten, so that a systematic error in a
// table of many thousand lines still gives a readable report.
struct SMismatches {
  int count = 0;
  std::ostringstream first;
  void Add(const std::string& line, const std::string& got) {
    if (++count <= 10) first << "  " << line << "\n    got: " << got << "\n";
  }
};

// Every day from 1970 to 2037 and every change of offset of two zones, against Python's
// datetime and zoneinfo (an implementation of its own over the same TZ database).
TEST(DateTime, MatchesPythonReference) {
  const std::string table =
      testing::TempDir() + "reelvant_datetime_" + std::to_string(getpid()) + ".txt";
  const std::string command = std::string("/usr/bin/python3 '") + REELVANT_SOURCE_DIR +
                              "/core/runtime/tests/DateTimeTest.py' > '" + table + "'";
  // Stops here when Python or the script fails, since the comparisons below would have no complete
  // table to read.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(table);
  ASSERT_TRUE(in.good());

  std::unique_ptr<CScopedTimeZone> zone;
  std::string zoneName;
  auto useZone = [&](const std::string& name) {
    if (name == zoneName) return;
    // The old scope must end before the new one begins. With the assignment alone, make_unique
    // would set up the new zone first and the old scope's destructor would run after it.
    zone.reset();
    zone = std::make_unique<CScopedTimeZone>(name.c_str());
    zoneName = name;
  };
  SMismatches calendar, local, wall;
  int calendarLines = 0, localLines = 0, wallLines = 0, changes = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    // A C line holds a calendar day with its ISO week, day of the year, length of month and
    // weekday.
    if (kind == "C") {
      int y, m, d;
      fields >> y >> m >> d;
      std::string expected;
      std::getline(fields >> std::ws, expected);
      const std::string got = Utc(y, m, d, 12).Format("%G-%W %X %x %A", true);
      // The expected text looks like "2014-24 162 30 Wednesday". Its first blank is at index 7, so
      // the search from 8 finds the one after 162, and stoi reads the 30 that follows.
      if (got != expected ||
          DaysInMonth(y, m) != std::stoi(expected.substr(expected.find(' ', 8) + 1))) {
        calendar.Add(line, got);
      }
      ++calendarLines;
    } else if (kind == "L") {
      std::string name;
      int32_t seconds;
      fields >> name >> seconds;
      std::string expected;
      std::getline(fields >> std::ws, expected);
      useZone(name);
      std::string got = CDateTime().FromUnixTime(seconds).Format("%Y-%O-%D %H:%M:%S %a", false);
      const SObvCoreTime api(seconds, 0);
      char fromApi[64];
      std::snprintf(fromApi, sizeof fromApi, "%04d-%02d-%02d %02d:%02d:%02d", api.GetYear(),
                    api.GetMonth(), api.GetDay(), api.GetHour(), api.GetMinute(), api.GetSecond());
      // The first 19 characters are date and time; the weekday behind them is left out because the
      // text built from SObvCoreTime has none.
      if (got != expected || expected.compare(0, 19, fromApi) != 0)
        local.Add(line, got + " / " + fromApi);
      ++localLines;
    } else if (kind == "W") {
      std::string name;
      int y, mo, d, h, mi, s;
      int32_t expected;
      fields >> name >> y >> mo >> d >> h >> mi >> s >> expected;
      useZone(name);
      CDateTime t;
      t.SetFromFields(y, mo, d, h, mi, s, 0, 0, false);
      CDateTime parsed;
      char text[64];
      // Parse expects day, month, year in this order; the numbers go in without leading zeros.
      std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", d, mo, y, h, mi, s);
      parsed.Parse(text, false);
      if (t.ToUnixTime() != expected || parsed != t || t.ToTimeT() != expected) {
        wall.Add(line, std::to_string(t.ToUnixTime()) + " / parsed " +
                           std::to_string(parsed.ToUnixTime()));
      }
      ++wallLines;
    } else if (kind == "N") {
      std::string name;
      int count;
      fields >> name >> count;
      changes += count;
    }
  }
  zone.reset();
  std::remove(table.c_str());
  // 68 years of 365 days and 17 leap days make 24837. These counts come before the mismatch checks
  // because an empty or shortened table would show no mismatches and pass.
  EXPECT_EQ(calendarLines, 24837);  // 1970-01-01 to 2037-12-31
  EXPECT_GT(changes, 150);          // both zones changed offset, so the change days were run
  EXPECT_GT(localLines, 50000);
  EXPECT_GT(wallLines, 50000);
  EXPECT_EQ(calendar.count, 0) << calendar.first.str();
  EXPECT_EQ(local.count, 0) << local.first.str();
  EXPECT_EQ(wall.count, 0) << wall.first.str();
}

}  // namespace
