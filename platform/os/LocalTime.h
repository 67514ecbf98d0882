#pragma once
// Local time on the TZ database: conversions between instants (seconds since 1970-01-01
// UTC) and the calendar fields of the process's time zone (TZ, else /etc/localtime). The
// zone is read at the first conversion; a program that changes TZ later calls tzset, as
// the tests do. Safe on any thread.

#include <cstdint>

namespace os {

// A calendar date and time of day.
struct SSystemTime {
  int32_t Year = 0;       // in full (2014)
  int32_t Month = 0;      // 1-12
  int32_t DayOfWeek = 0;  // 0 Sunday to 6 Saturday
  int32_t Day = 0;        // 1-31
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t Milliseconds = 0;
};

// The local calendar fields of an instant, by the zone's rules for that instant (daylight
// saving of that date, not of today). Milliseconds are 0. False when the zone cannot
// represent the instant.
bool UnixTimeToLocal(int64_t seconds, SSystemTime* local);

// The instant of a local calendar time, by the zone's rules for that date. Fields out of
// their range are carried over as mktime does; DayOfWeek and Milliseconds are ignored.
// A time that the clocks skip (the hour lost at the change to summer time) is read with
// the offset in force before the change, so 02:30 becomes 03:30 summer time; a time that
// occurs twice (the hour repeated at the change back) gives its first occurrence.
// False when the result does not fit.
bool LocalToUnixTime(const SSystemTime& local, int64_t* seconds);

}  // namespace os
