/*
 * Checks the conversions between Unix time and local wall-clock fields in both directions, against
 * fixed instants in named zones. The fixture moves the whole process into a zone through TZ and
 * puts the old setting back after each test, so a test must set its zone before it converts. The
 * expected numbers need the zone rules of Berlin and São Paulo to be installed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "platform/os/LocalTime.h"

namespace {

class LocalTime : public testing::Test {
 protected:
  void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    // The C library is sure to take up a changed TZ only after tzset, so setting the variable
    // alone might not reach the next conversion.
    tzset();
  }
  void SetUp() override {
    if (const char* old = getenv("TZ")) m_Old = old;
  }
  void TearDown() override {
    if (m_Old) {
      setenv("TZ", m_Old->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which TearDown restores by unsetting it; a TZ set to an
  // empty text is a different state.
  std::optional<std::string> m_Old;
};

os::SSystemTime Wall(int y, int mo, int d, int h, int mi) {
  os::SSystemTime t;
  t.Year = y;
  t.Month = mo;
  t.Day = d;
  t.Hour = h;
  t.Minute = mi;
  return t;
}

// A failed conversion is reported without ending the test, since ASSERT_TRUE cannot be used in a
// function that returns a value.
int64_t ToUnix(const os::SSystemTime& wall) {
  int64_t seconds = 0;
  EXPECT_TRUE(os::LocalToUnixTime(wall, &seconds));
  return seconds;
}

TEST_F(LocalTime, InstantToLocalFieldsUsesTheRulesOfThatDate) {
  SetZone("Europe/Berlin");
  os::SSystemTime local;
  ASSERT_TRUE(os::UnixTimeToLocal(1402482030, &local));  // 2014-06-11 10:20:30 UTC
  EXPECT_EQ(local.Year, 2014);
  EXPECT_EQ(local.Month, 6);
  EXPECT_EQ(local.Day, 11);
  EXPECT_EQ(local.DayOfWeek, 3);
  EXPECT_EQ(local.Hour, 12);
  EXPECT_EQ(local.Minute, 20);
  EXPECT_EQ(local.Second, 30);
  ASSERT_TRUE(os::UnixTimeToLocal(1389435630, &local));  // 2014-01-11 10:20:30 UTC
  EXPECT_EQ(local.Hour, 11);

  SetZone("UTC");
  ASSERT_TRUE(os::UnixTimeToLocal(1402482030, &local));
  EXPECT_EQ(local.Hour, 10);
}

TEST_F(LocalTime, ChangesOfOffsetAreDecidedTheSameWayEveryTime) {
  SetZone("Europe/Berlin");
  // 2021-03-28: 02:00 CET jumps to 03:00 CEST at 01:00 UTC.
  EXPECT_EQ(ToUnix(Wall(2021, 3, 28, 1, 59)), 1616893140);  // 00:59 UTC
  EXPECT_EQ(ToUnix(Wall(2021, 3, 28, 2, 30)), 1616895000);  // skipped: read as CET, 01:30 UTC
  EXPECT_EQ(ToUnix(Wall(2021, 3, 28, 3, 30)), 1616895000);  // the same instant
  // 2021-10-31: 03:00 CEST goes back to 02:00 CET at 01:00 UTC; 02:30 happens twice.
  EXPECT_EQ(ToUnix(Wall(2021, 10, 31, 2, 30)), 1635640200);  // first pass, 00:30 UTC
  EXPECT_EQ(ToUnix(Wall(2021, 10, 31, 3, 30)), 1635647400);  // 02:30 UTC

  SetZone("America/Sao_Paulo");
  // 2018-11-04: midnight did not exist; 00:30 is read with -03.
  EXPECT_EQ(ToUnix(Wall(2018, 11, 4, 0, 30)), 1541302200);
  // 2019-02-16: 23:30 happened twice (-02, then -03); the first pass counts.
  EXPECT_EQ(ToUnix(Wall(2019, 2, 16, 23, 30)), 1550367000);
}

TEST_F(LocalTime, FieldsOutOfRangeCarryOver) {
  SetZone("UTC");
  EXPECT_EQ(ToUnix(Wall(2014, 13, 1, 0, 0)), ToUnix(Wall(2015, 1, 1, 0, 0)));
  // Day 0 of March is 28 February 2014, and hour 24 then carries on to 1 March.
  EXPECT_EQ(ToUnix(Wall(2014, 3, 0, 24, 0)), ToUnix(Wall(2014, 3, 1, 0, 0)));
  EXPECT_EQ(ToUnix(Wall(1969, 12, 31, 23, 59)), -60);
}

}  // namespace
