"""Reference table for DateTimeTest.cpp, computed with Python's datetime and zoneinfo.

Lines:
  C y m d <"%G-%W %X %x %A" of that date>         every day 1970-2037
  L zone unix <"%Y-%O-%D %H:%M:%S %a" local>       instants: noon UTC of every day, and
                                                   every 15 minutes around each change
                                                   of offset
  W zone y m d H M S unix                          local wall times to instants (fold=0:
                                                   a skipped time is read with the offset
                                                   before the change, a repeated one is
                                                   its first occurrence)
"""
import calendar
import datetime
import sys
import zoneinfo

ZONES = ["Europe/Berlin", "America/Sao_Paulo"]
FIRST = datetime.date(1970, 1, 1)
LAST = datetime.date(2037, 12, 31)
DAY = datetime.timedelta(days=1)
UTC = datetime.timezone.utc
WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
SHORT = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]


def days():
    d = FIRST
    while d <= LAST:
        yield d
        d += DAY


def local_line(zone, tz, instant):
    local = instant.astimezone(tz)
    stamp = int(instant.timestamp())
    text = local.strftime("%Y-%m-%d %H:%M:%S") + " " + SHORT[local.weekday()]
    return f"L {zone} {stamp} {text}"


def wall_line(zone, tz, wall):
    stamp = int(wall.replace(tzinfo=tz, fold=0).timestamp())
    return f"W {zone} {wall.year} {wall.month} {wall.day} {wall.hour} {wall.minute} {wall.second} {stamp}"


def main():
    out = []
    for d in days():
        iso = d.isocalendar()
        yday = d.timetuple().tm_yday
        dim = calendar.monthrange(d.year, d.month)[1]
        out.append(f"C {d.year} {d.month} {d.day} {iso[0]:04d}-{iso[1]:02d} {yday} {dim} "
                   f"{WEEKDAYS[d.weekday()]}")
    for zone in ZONES:
        tz = zoneinfo.ZoneInfo(zone)
        changes = []
        for d in days():
            noon = datetime.datetime(d.year, d.month, d.day, 12, tzinfo=UTC)
            out.append(local_line(zone, tz, noon))
            out.append(wall_line(zone, tz, datetime.datetime(d.year, d.month, d.day, 12)))
            before = noon.astimezone(tz).utcoffset()
            after = (noon + DAY).astimezone(tz).utcoffset()
            if before != after:
                changes.append(d)
        for d in changes:
            start = datetime.datetime(d.year, d.month, d.day, tzinfo=UTC)
            for quarter in range(4 * 48):
                out.append(local_line(zone, tz, start + datetime.timedelta(minutes=15 * quarter)))
            for quarter in range(4 * 48):
                wall = datetime.datetime(d.year, d.month, d.day) + datetime.timedelta(minutes=15 * quarter)
                out.append(wall_line(zone, tz, wall))
        out.append(f"N {zone} {len(changes)}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
