/*
 * Converts between 100-ns ticks since 1601 and calendar fields or text, with whole seconds since
 * 1970 as the step in between. UTC fields are worked out by the day arithmetic in the calendar
 * namespace, local ones by the os time-zone calls. Both handle whole seconds, so milliseconds
 * travel beside them and are put in separately. The two text readers collect plain numbers and
 * hand them to SetFromFields, which decides whether they form an instant; Format goes the other
 * way, from ticks to a record of fields to tokens. A tick value of 0 means no time throughout, so
 * a failed conversion into ticks shows as 0.
 */
#include "core/runtime/DateTime.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "core/runtime/TextRoutines.h"
#include "core/runtime/TimeTokenFormat.h"

namespace {

namespace calendar {

// Counts for a common year; DayOfYear adds the leap day from March on.
constexpr int32_t kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int32_t kMonthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Rounds towards minus infinity, where the built-in division rounds towards zero. Instants before
// 1970 need this: second -1 must fall on day -1, not on day 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) {
  if (month < 1 || month > 12) return -1;
  return kMonthLength[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Days from 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t year, int32_t month, int32_t day) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its year and shifts no month behind it.
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  // Days since March 1: the factor 153/5 yields the month lengths from March on. March 1 gives 0
  // and January 1 gives (153 * 10 + 2) / 5 = 306.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 2000-01-01 the era is 4 and the day of the era 146037, which gives 584388 + 146037 - 719468 =
  // 10957.
  return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil, using the same 400-year eras and years that start in March.
void CivilFromDays(int64_t days, int32_t* year, int32_t* month, int32_t* day) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only for the final day
  // of an era: day 146096 would otherwise give year 400 instead of 399.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Counts from 0 for March to 11 for February, so 10 and 11 belong to the next calendar year,
  // which is added back below.
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  *month = static_cast<int32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  *year = static_cast<int32_t>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

// 0 Sunday to 6 Saturday; 1970-01-01 was a Thursday.
int32_t WeekdayOfDays(int64_t days) {
  // This is (days + 4) modulo 7, kept non-negative by FloorDiv: day 0 gives 4, and day -5 gives -5
  // + 7 + 4 = 6, a Saturday.
  return static_cast<int32_t>(days - FloorDiv(days + 4, 7) * 7 + 4);
}

// The day itself is not checked; a month outside 1-12, as in an all-zero record, gives 0.
int32_t DayOfYear(int32_t year, int32_t month, int32_t day) {
  if (month < 1 || month > 12) return 0;
  return kDaysBeforeMonth[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0) + day;
}

// ISO 8601: weeks start on Monday; week 1 holds the year's first Thursday.
int32_t IsoWeeksInYear(int32_t year) {
  const int32_t weekday = WeekdayOfDays(DaysFromCivil(year, 1, 1));  // of January 1
  // A year has 53 weeks when it starts on a Thursday, or on a Wednesday with a leap day that makes
  // it end on a Thursday.
  return weekday == 4 || (weekday == 3 && IsLeapYear(year)) ? 53 : 52;
}

void IsoWeek(int32_t year, int32_t month, int32_t day, int32_t* isoYear, int32_t* week) {
  // Format also passes the all-zero record of a failed conversion; it must not reach the table
  // lookups with month 0.
  if (month < 1 || month > 12) {
    *isoYear = year;
    *week = 0;
    return;
  }
  // Renumbers the weekday from Sunday 0 to Monday 1 through Sunday 7, as the week formula
  // requires.
  const int32_t isoWeekday = (WeekdayOfDays(DaysFromCivil(year, month, day)) + 6) % 7 + 1;
  *isoYear = year;
  *week = (DayOfYear(year, month, day) - isoWeekday + 10) / 7;
  // Days around New Year can belong to a week of the neighbouring year. Friday 2021-01-01 gives (1
  // - 5 + 10) / 7 = 0 and becomes week 53 of 2020; Monday 2024-12-30 gives (365 - 1 + 10) / 7 =
  // 53, more than the 52 of 2024, and becomes week 1 of 2025.
  if (*week < 1) {
    *isoYear = year - 1;
    *week = IsoWeeksInYear(year - 1);
  } else if (*week > IsoWeeksInYear(year)) {
    *isoYear = year + 1;
    *week = 1;
  }
}

}  // namespace calendar

constexpr int64_t kUnixEpochSeconds = 11644473600;  // seconds from 1601 to 1970

// Entry 0 of each name table is the fallback for an index out of range. Months index directly,
// while weekdays, which start at 0, must be raised by one.
const char* const kWeekdays[] = {"Unknown",   "Sunday",   "Monday", "Tuesday",
                                 "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kWeekdaysShort[] = {"***", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Unknown", "January",  "February", "March",  "April",
                               "May",     "June",     "July",     "August", "September",
                               "October", "November", "December"};
const char* const kMonthsShort[] = {"***", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthsDutch[] = {"onbekend", "januari",  "februari", "maart",    "april",
                                    "mei",      "juni",     "juli",     "augustus", "september",
                                    "oktober",  "november", "december"};
const char* const kMonthsDutchShort[] = {"***", "jan", "feb", "maa", "apr", "mei", "jun",
                                         "jul", "aug", "sep", "okt", "nov", "dec"};

// The count includes the fallback entry, so valid indexes run from 1 to count - 1.
const char* Name(const char* const* table, int32_t count, int32_t index) {
  return index >= 1 && index < count ? table[index] : table[0];
}

// Seconds since 1970 (rounded down) and the millisecond of a value.
int64_t UnixSeconds(uint64_t ticks) {
  // The division is unsigned and comes before the subtraction, so it also rounds down before 1970:
  // one millisecond before the epoch gives second -1 and millisecond 999.
  return static_cast<int64_t>(ticks / kTicksPerSecond) - kUnixEpochSeconds;
}
int32_t MillisecondOf(uint64_t ticks) {
  return static_cast<int32_t>((ticks / kTicksPerMillisecond) % 1000);
}

// Seconds before 1601 would wrap to a huge unsigned value. SetFromFields tests for them first;
// 32-bit seconds cannot reach that far back.
uint64_t TicksOfUnixSeconds(int64_t seconds) {
  return static_cast<uint64_t>(seconds + kUnixEpochSeconds) * kTicksPerSecond;
}

// Reads an unsigned decimal number as scanf's %u does: white space, an optional sign, then
// at least one digit. Large numbers stick at UINT32_MAX, negative ones wrap, which both land
// outside every field's range.
bool ScanUnsigned(const char*& p, uint32_t* value) {
  int64_t number = 0;
  const size_t used = ScanDecimalNumber(p, number, -int64_t{UINT32_MAX}, UINT32_MAX);
  if (used == 0) return false;
  *value = static_cast<uint32_t>(number);
  // The caller's position moves only after a successful read.
  p += used;
  return true;
}

// Reads a number at p without moving p: leading blanks and tabs skipped (other white space
// ends the reading), then at most `width` characters of sign and digits, any number when
// width is 0.
bool ReadNumber(const char* p, int width, int64_t* value) {
  while (*p == ' ' || *p == '\t') ++p;
  // Blanks were skipped above so that they do not use up the width; a line break or form feed here
  // counts as no number.
  if (*p >= '\n' && *p <= '\r') return false;
  return ScanDecimalNumber(p, *value, -INT32_MAX, INT32_MAX, width) != 0;
}

}  // namespace

bool IsLeapYear(int32_t year) { return calendar::IsLeapYear(year); }

int32_t DaysInMonth(int32_t year, int32_t month) { return calendar::DaysInMonth(year, month); }

CDateTime CDateTime::Now() {
  // The cast drops everything below a millisecond; the clock counts from 1970, hence the added
  // epoch ticks.
  const auto since1970 = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return CDateTime(kUnixEpoch + static_cast<uint64_t>(since1970.count()) * kTicksPerMillisecond);
}

int32_t CDateTime::ToUnixTime() const {
  // Only instants between December 1901 and 19 January 2038 keep their value in 32 bits. A zero
  // value has no special case here, unlike in ToTimeT.
  return static_cast<int32_t>(static_cast<int64_t>(m_Value / kTicksPerSecond) - kUnixEpochSeconds);
}

os::SSystemTime CDateTime::ToUtcSystemTime() const {
  const int64_t seconds = UnixSeconds(m_Value);
  // Rounding down keeps the second of the day within 0-86399 before 1970 too: second -1 is day -1
  // and second 86399, which is 1969-12-31 23:59:59.
  const int64_t days = calendar::FloorDiv(seconds, 86400);
  const int64_t secondOfDay = seconds - days * 86400;
  os::SSystemTime record;
  calendar::CivilFromDays(days, &record.Year, &record.Month, &record.Day);
  record.DayOfWeek = calendar::WeekdayOfDays(days);
  record.Hour = static_cast<int32_t>(secondOfDay / 3600);
  record.Minute = static_cast<int32_t>(secondOfDay / 60 % 60);
  record.Second = static_cast<int32_t>(secondOfDay % 60);
  record.Milliseconds = MillisecondOf(m_Value);
  return record;
}

bool CDateTime::ToLocalSystemTime(os::SSystemTime* record) const {
  // Filled aside and copied only on success, so the caller's record stays untouched on failure.
  os::SSystemTime local;
  if (!os::UnixTimeToLocal(UnixSeconds(m_Value), &local)) return false;
  local.Milliseconds = MillisecondOf(m_Value);
  *record = local;
  return true;
}

os::SSystemTime CDateTime::ToSystemTime() const {
  os::SSystemTime record;
  // The result can be ignored because a failed conversion leaves the fresh record as it was
  // constructed.
  ToLocalSystemTime(&record);
  return record;
}

int64_t CDateTime::ToTimeT(bool timeOfDay) const {
  if (m_Value == 0) return 0;
  // Without the flag the round trip through local fields is the instant itself; taking it
  // directly also keeps the second pass of a repeated hour apart from the first.
  if (!timeOfDay) return UnixSeconds(m_Value);
  os::SSystemTime local;
  if (!ToLocalSystemTime(&local)) return -1;
  // Keeps the local clock time but moves it to a fixed date, so the zone offset of that date
  // applies. In a zone one hour ahead of UTC in January, 14:30 on any day becomes 13:30 UTC on
  // 2000-01-01, which is 946733400.
  local.Year = 2000;
  local.Month = 1;
  local.Day = 1;
  int64_t seconds = -1;
  return os::LocalToUnixTime(local, &seconds) ? seconds : -1;
}

CDateTime& CDateTime::SetFromFields(int32_t year, int32_t month, int32_t day, int32_t hour,
                                    int32_t minute, int32_t second, int32_t millisecond,
                                    int32_t microsecond, bool utc) {
  // Cleared first, so that each early return below leaves the value at no time.
  m_Value = 0;
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || millisecond < 0 || millisecond > 999 || microsecond < 0 ||
      microsecond > 999) {
    return *this;
  }
  int64_t seconds = 0;
  if (utc) {
    seconds =
        calendar::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  } else {
    os::SSystemTime local;
    local.Year = year;
    local.Month = month;
    local.Day = day;
    local.Hour = hour;
    local.Minute = minute;
    local.Second = second;
    if (!os::LocalToUnixTime(local, &seconds)) return *this;
  }
  // Early hours of 1601-01-01 in a zone ahead of UTC pass the year check but lie before tick 0 and
  // would wrap. Exactly midnight UTC of that day gives 0, the same as no time.
  if (seconds < -kUnixEpochSeconds) return *this;  // before 1601 in UTC
  m_Value = TicksOfUnixSeconds(seconds) +
            static_cast<uint64_t>(millisecond) * kTicksPerMillisecond +
            static_cast<uint64_t>(microsecond) * 10;
  return *this;
}

CDateTime& CDateTime::FromUnixTime(int32_t seconds, bool timeOfDay) {
  if (timeOfDay) {
    // Rounding down gives a time of day for negative seconds as well: -1 becomes 23:59:59, and
    // 90000 becomes 01:00:00.
    const int64_t secondOfDay = seconds - calendar::FloorDiv(seconds, 86400) * 86400;
    m_Value = TicksOfUnixSeconds(calendar::DaysFromCivil(2000, 1, 1) * 86400 + secondOfDay);
  } else {
    m_Value = TicksOfUnixSeconds(seconds);
  }
  return *this;
}

CDateTime& CDateTime::FromUnixTimeMs(int32_t seconds, int64_t microseconds, bool timeOfDay) {
  FromUnixTime(seconds, timeOfDay);
  // The microseconds may exceed a second: 1500000 adds 1.5 seconds. With the time-of-day flag they
  // are added after the date is set, so they can carry past midnight.
  m_Value += static_cast<uint64_t>((microseconds / 1000) * kTicksPerMillisecond +
                                   (microseconds % 1000) * 10);
  return *this;
}

CDateTime& CDateTime::FromTimeOfDay(int32_t seconds) {
  os::SSystemTime local;
  // A failed conversion leaves 0, which is also the result for local midnight, so callers cannot
  // tell the two apart.
  m_Value = 0;
  if (os::UnixTimeToLocal(seconds, &local)) {
    m_Value = static_cast<uint64_t>(local.Hour * kTicksPerHour + local.Minute * kTicksPerMinute +
                                    local.Second * kTicksPerSecond);
  }
  return *this;
}

bool CDateTime::Parse(const char* text, bool utc) {
  // "%u-%u-%u %u:%u:%u.%u": a blank matches any run of white space, other characters
  // themselves; the first mismatch ends the reading.
  static const char kPattern[] = "u-u-u u:u:u.u";
  // Filled in the order day, month, year, hour, minute, second, millisecond; those not read stay
  // 0. "5-3-24 14:30" reads five numbers and means 2024-03-05 14:30:00.000. The last number is
  // plain milliseconds, so ".5" is 5 ms, not half a second.
  uint32_t fields[7] = {};
  int read = 0;
  const char* p = text != nullptr ? text : "";
  for (const char* f = kPattern; *f != '\0'; ++f) {
    if (*f == 'u') {
      if (!ScanUnsigned(p, &fields[read])) break;
      ++read;
    } else if (*f == ' ') {
      while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    } else if (*p == *f) {
      ++p;
    } else {
      break;
    }
  }
  if (read <= 4) {
    m_Value = 0;
    return false;
  }
  uint32_t year = fields[2];
  if (year < 100) year += 2000;
  // Numbers too large for a signed field become -1, which SetFromFields rejects, instead of
  // wrapping into something that might pass.
  auto field = [](uint32_t value) { return value > INT32_MAX ? -1 : static_cast<int32_t>(value); };
  SetFromFields(field(year), field(fields[1]), field(fields[0]), field(fields[3]), field(fields[4]),
                field(fields[5]), field(fields[6]), 0, utc);
  // Numbers that name no instant (31 February, hour 25) are no time.
  return m_Value != 0;
}

int32_t CDateTime::ParseFormatted(const char* text, const char* format, bool utc) {
  if (text == nullptr) text = "";
  if (format == nullptr) format = "";
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  int32_t read = 0;
  int32_t dated = 0;  // bits of the day, month and year read
  const char* p = text;  // the reading position; never beyond the terminator
  for (const char* f = format; *f != '\0';) {
    if (*f != '%') {
      // A literal character moves the position just behind its next occurrence in the text,
      // skipping whatever precedes it, or to the end when there is none. Only literals move the
      // position: two tokens with nothing between them read from the same place.
      const char* hit = std::strchr(p, *f);
      p = hit != nullptr ? hit + 1 : p + std::strlen(p);
      ++f;
      continue;
    }
    ++f;
    if (*f == '\0') break;
    const char letter = *f++;
    int width = 0;
    int64_t low = 0, high = 0, scale = 1, offset = 0;
    int32_t* target = nullptr;
    // The width caps the characters read, sign included, and 0 means no cap. The scale and offset
    // turn the number into the field: %l reads 25 as 250 ms and %y reads 24 as 2024.
    switch (letter) {
      case 'D': width = 2; [[fallthrough]];
      case 'd': low = 1, high = 31, target = &day; break;
      case 'O': width = 2; [[fallthrough]];
      case 'o': low = 1, high = 12, target = &month; break;
      case 'Y': width = 4, low = 0, high = 9999, target = &year; break;
      case 'y': width = 2, low = 0, high = 99, offset = 2000, target = &year; break;
      case 'H': width = 2; [[fallthrough]];
      case 'h': low = 0, high = 23, target = &hour; break;
      case 'M': width = 2; [[fallthrough]];
      case 'm': low = 0, high = 59, target = &minute; break;
      case 'S': width = 2; [[fallthrough]];
      case 's': low = 0, high = 59, target = &second; break;
      case 'L': low = 0, high = 999, target = &millisecond; break;
      case 'l': width = 2, low = 0, high = 99, scale = 10, target = &millisecond; break;
      default: continue;  // reads nothing
    }
    int64_t number = 0;
    // A token without a number ends the reading, but the fields read so far still count.
    if (!ReadNumber(p, width, &number)) break;
    // Only local variables have been written up to here, so returning leaves the value unchanged.
    if (number < low || number > high) return -1;
    *target = static_cast<int32_t>(number * scale + offset);
    ++read;
    // Bits 1, 2 and 4 make 7 once day, month and year have all been read. The check below then
    // tries the fields on a temporary, so a rejected date does not touch this value.
    dated |= target == &day ? 1 : target == &month ? 2 : target == &year ? 4 : 0;
  }
  // A whole date that names no day (31 February) is as wrong as a number out of its range.
  if (dated == 7 && CDateTime().SetFromFields(year, month, day, hour, minute, second, millisecond, 0, utc).IsZero())
    return -1;
  // When the day, month or year was not read it is still 0, so the value becomes 0 although the
  // count of fields is returned.
  SetFromFields(year, month, day, hour, minute, second, millisecond, 0, utc);
  return read;
}

CStdStr CDateTime::Format(const char* format, bool utc) const {
  os::SSystemTime t;
  if (utc) {
    t = ToUtcSystemTime();
  } else {
    ToLocalSystemTime(&t);
  }
  int32_t isoYear = 0;
  int32_t isoWeek = 0;
  // Worked out up front because the week and its year belong together: for 2021-01-01 %Y gives
  // 2021, but %G and %W give 2020 and 53.
  calendar::IsoWeek(t.Year, t.Month, t.Day, &isoYear, &isoWeek);
  using namespace time_tokens;
  auto two = [](std::string& out, long long value) { AppendNumber(out, "02", value); };
  // Called with a token's letter and flags. Cases that pass a fixed "02" or "04" ignore the flags
  // written in the format; the others hand them on.
  return CStdStr(Expand(format, [&](char letter, std::string_view flags, std::string& out) {
    switch (letter) {
      case '%': out += '%'; break;
      case 'A': AppendText(out, flags, Name(kWeekdays, 8, t.DayOfWeek + 1)); break;
      case 'a': AppendText(out, flags, Name(kWeekdaysShort, 8, t.DayOfWeek + 1)); break;
      case 'B': AppendText(out, flags, Name(kMonths, 13, t.Month)); break;
      case 'b': AppendText(out, flags, Name(kMonthsShort, 13, t.Month)); break;
      case 'N': AppendText(out, flags, Name(kMonthsDutch, 13, t.Month)); break;
      case 'n': AppendText(out, flags, Name(kMonthsDutchShort, 13, t.Month)); break;
      case 'D': two(out, t.Day); break;
      case 'd': AppendNumber(out, flags, t.Day); break;
      case 'O': two(out, t.Month); break;
      case 'o': AppendNumber(out, flags, t.Month); break;
      case 'Y': AppendNumber(out, "04", t.Year); break;
      case 'y': two(out, t.Year % 100); break;
      case 'H': two(out, t.Hour); break;
      case 'h': AppendNumber(out, flags, t.Hour); break;
      case 'M': two(out, t.Minute); break;
      case 'm': AppendNumber(out, flags, t.Minute); break;
      case 'S': two(out, t.Second); break;
      case 's': AppendNumber(out, flags, t.Second); break;
      case 'L': AppendNumber(out, flags, t.Milliseconds); break;
      // Rounds to the nearest hundredth, so 125 ms gives 13. From 995 ms on this would reach 100;
      // the cap keeps two digits and avoids a carry into the seconds already written.
      case 'l': two(out, std::min((t.Milliseconds + 5) / 10, 99)); break;
      case 'W': two(out, isoWeek); break;
      case 'w': AppendNumber(out, flags, isoWeek); break;
      case 'G': AppendNumber(out, "04", isoYear); break;
      case 'g': two(out, isoYear % 100); break;
      case 'X': AppendNumber(out, flags, calendar::DayOfYear(t.Year, t.Month, t.Day)); break;
      case 'x': AppendNumber(out, flags, DaysInMonth(t.Year, t.Month)); break;
      default: AppendAsWritten(out, flags, letter); break;
    }
  }));
}
