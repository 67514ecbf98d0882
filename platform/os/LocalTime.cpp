#include "platform/os/LocalTime.h"

#include <errno.h>
#include <time.h>

#include <limits>

namespace os {

namespace {

bool LocalTm(int64_t seconds, struct tm* out) {
  if (seconds < std::numeric_limits<time_t>::min() ||
      seconds > std::numeric_limits<time_t>::max()) {
    return false;
  }
  const time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

// Offset of local time from UTC at an instant (local = UTC + offset).
bool OffsetAt(int64_t seconds, int64_t* offset) {
  struct tm fields {};
  if (!LocalTm(seconds, &fields)) return false;
  *offset = fields.tm_gmtoff;
  return true;
}

}  // namespace

bool UnixTimeToLocal(int64_t seconds, SSystemTime* local) {
  struct tm fields {};
  if (!LocalTm(seconds, &fields)) return false;
  local->Year = fields.tm_year + 1900;
  local->Month = fields.tm_mon + 1;
  local->DayOfWeek = fields.tm_wday;
  local->Day = fields.tm_mday;
  local->Hour = fields.tm_hour;
  local->Minute = fields.tm_min;
  local->Second = fields.tm_sec;
  local->Milliseconds = 0;
  return true;
}

bool LocalToUnixTime(const SSystemTime& local, int64_t* seconds) {
  // The wall-clock time read as if it were UTC; timegm carries fields out of range.
  struct tm fields {};
  fields.tm_year = local.Year - 1900;
  fields.tm_mon = local.Month - 1;
  fields.tm_mday = local.Day;
  fields.tm_hour = local.Hour;
  fields.tm_min = local.Minute;
  fields.tm_sec = local.Second;
  errno = 0;
  const time_t wall = timegm(&fields);
  if (wall == static_cast<time_t>(-1) && errno == EOVERFLOW) return false;
  // mktime leaves the choice at a change of offset to the library; decide it here. The
  // offsets a day before and a day after bracket any change near the wall time (zones change
  // at most once a day). A candidate is valid when its own offset maps it back to the wall
  // time.
  int64_t before = 0;
  int64_t after = 0;
  if (!OffsetAt(static_cast<int64_t>(wall) - 86400, &before) ||
      !OffsetAt(static_cast<int64_t>(wall) + 86400, &after)) {
    return false;
  }
  const int64_t candidates[2] = {static_cast<int64_t>(wall) - before,
                                 static_cast<int64_t>(wall) - after};
  bool found = false;
  int64_t best = 0;
  for (const int64_t candidate : candidates) {
    int64_t offset = 0;
    if (!OffsetAt(candidate, &offset)) return false;
    if (candidate + offset != static_cast<int64_t>(wall)) continue;
    if (!found || candidate < best) best = candidate;  // the first occurrence
    found = true;
  }
  // In a skipped hour neither candidate maps back: read it with the offset before.
  *seconds = found ? best : candidates[0];
  return true;
}

}  // namespace os
