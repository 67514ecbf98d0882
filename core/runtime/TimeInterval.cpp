/*
 * Turns a length of time into text or into a time of day. All results come from whole-number
 * division of one tick count, so fractions are cut off, not rounded. FormatTokens expands a
 * caller's pattern letter by letter and hands 'F' to Format, which picks the wording itself.
 */
#include "core/runtime/TimeInterval.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "core/runtime/TimeTokenFormat.h"
#include "platform/os/LocalTime.h"

int64_t CTimeInterval::ToTimeT() const {
  os::SSystemTime local;
  local.Year = 2000;
  local.Month = 1;
  local.Day = 1;
  // Whole days are dropped: 49 hours becomes 01:00 local time on 1 January 2000.
  local.Hour = static_cast<int32_t>(m_Value / kTicksPerHour % 24);
  local.Minute = static_cast<int32_t>(m_Value / kTicksPerMinute % 60);
  local.Second = static_cast<int32_t>(m_Value / kTicksPerSecond % 60);
  int64_t seconds = -1;
  return os::LocalToUnixTime(local, &seconds) ? seconds : -1;
}

CStdStr CTimeInterval::FormatTokens(const char* format) const {
  const int64_t v = m_Value;
  using namespace time_tokens;
  // For letters with a fixed width: the flags written in the pattern are ignored.
  auto two = [](std::string& out, long long value) { AppendNumber(out, "02", value); };
  return CStdStr(Expand(format, [&](char letter, std::string_view flags, std::string& out) {
    switch (letter) {
      case '%': out += '%'; break;
      case 'D': AppendNumber(out, flags, v / kTicksPerDay); break;
      case 'd':
        // The blank belongs to the token, so an interval under one day leaves neither a zero nor a
        // gap.
        if (v / kTicksPerDay != 0) {
          AppendNumber(out, flags, v / kTicksPerDay);
          out += ' ';
        }
        break;
      // Total hours, not reduced to a day: 49 hours gives 49 here but 1 for 'H'.
      case 'T': two(out, v / kTicksPerHour); break;
      case 'H': two(out, v / kTicksPerHour % 24); break;
      case 'h': AppendNumber(out, flags, v / kTicksPerHour % 24); break;
      case 'M': two(out, v / kTicksPerMinute % 60); break;
      case 'm': AppendNumber(out, flags, v / kTicksPerMinute % 60); break;
      case 'S': two(out, v / kTicksPerSecond % 60); break;
      case 's': AppendNumber(out, flags, v / kTicksPerSecond % 60); break;
      case 'L': AppendNumber(out, flags, v / kTicksPerMillisecond % 1000); break;
      // Tenths of a second, and hundredths for 'l': 250 ms gives 2 and 25.
      case 'i': AppendNumber(out, "01", v / kTicksPerMillisecond % 1000 / 100); break;
      case 'l': two(out, v / kTicksPerMillisecond % 1000 / 10); break;
      case 'C': AppendNumber(out, "03", v / 10 % 1000); break;
      case 'c': AppendNumber(out, flags, v / 10 % 1000); break;
      case 'F': {
        // Rebuilds the option text, so the flags "0" arrive in Format as "%0", the form it tests
        // for.
        std::string options = "%";
        options += flags;
        out += Format(options.c_str());
        break;
      }
      default: AppendAsWritten(out, flags, letter); break;
    }
  }));
}

CStdStr CTimeInterval::Format(const char* options) const {
  const int64_t days = m_Value / kTicksPerDay;
  const int64_t hours = m_Value / kTicksPerHour;
  const int64_t minutes = m_Value / kTicksPerMinute;
  const int64_t seconds = m_Value / kTicksPerSecond;
  const int64_t milliseconds = m_Value / kTicksPerMillisecond;
  // The totals each cover the whole interval, so the larger unit is taken off. For 90061 seconds
  // the totals are 1 day, 25 hours and 1501 minutes, leaving h, m and s at 1 each.
  const int64_t h = hours - 24 * days;
  const int64_t m = minutes - 60 * hours;
  const int64_t s = seconds - 60 * minutes;
  auto plural = [](int64_t n) { return n != 1 ? "s" : ""; };
  CStdStr text;

  // Rules in order; "clock" and "zero" stand for the later rules the earlier ones defer to.
  bool clock = false;
  if (days >= 1 && m == 0 && s == 0) {
    if (h == 0) return text.Format("%" PRId64 " day%s", days, days > 1 ? "s" : "");
    // 36 hours gives "1.5 days"; other whole hours go to the clock form, so 27 hours gives "1 day
    // 3:00:00".
    if (h == 12) return text.Format("%.1f days", static_cast<double>(hours) / 24);
    clock = true;
  } else if (hours >= 1) {
    // Intervals of a day or more with minutes or seconds also get here and fall through to the
    // clock form.
    if (hours <= 23 && m == 0 && s == 0) {
      return text.Format("%" PRId64 " hour%s", hours, plural(hours));
    }
  } else if (minutes >= 1) {
    // 90 seconds has s = 30, so it falls through and ends as "0:01:30".
    if (s == 0) return text.Format("%d minute%s", static_cast<int32_t>(minutes), plural(minutes));
  } else if (seconds >= 1 && seconds <= 59) {
    return text.Format("%d second%s", static_cast<int32_t>(seconds), plural(seconds));
  }
  if (!clock) {
    // Without this option a zero interval reaches the last line and reads "0:00:00".
    if (options != nullptr && std::strcmp(options, "%0") == 0 && seconds == 0 &&
        milliseconds == 0) {
      return text.Format("%d second%s", 0, "s");
    }
    if (minutes < 1 && seconds < 1 && milliseconds >= 1 && milliseconds <= 999) {
      return text.Format("%d millisecond%s", static_cast<int32_t>(milliseconds),
                         plural(milliseconds));
    }
  }
  if (days > 1) {
    return text.Format("%" PRId64 " days %d:%02d:%02d", days, static_cast<int32_t>(h),
                       static_cast<int32_t>(m), static_cast<int32_t>(s));
  }
  if (days == 1) {
    return text.Format("%" PRId64 " day %d:%02d:%02d", days, static_cast<int32_t>(h),
                       static_cast<int32_t>(m), static_cast<int32_t>(s));
  }
  return text.Format("%d:%02d:%02d", static_cast<int32_t>(h), static_cast<int32_t>(m),
                     static_cast<int32_t>(s));
}
