/*
 * Checks how a name and a time are written over decoded frames, and how the time text is
 * formatted. A fixture sets the process to Berlin time before a test and puts the former zone back
 * afterwards, so expected local times hold on any machine. Tests build frame times from UTC
 * calendar fields, fill a picture with a dark pattern, have the overlay drawn into it and then
 * read pixels or bytes back. Box heights are measured as runs of white rows in column 0, which the
 * dark pattern cannot produce by itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/os/tests/support/TempFolder.h"
#include "player/app/export/OverlayText.h"
#include "player/app/export/tests/ExportTestSupport.h"

namespace {

using exporttest::DifferingPixels;
using exporttest::FillPicture;
using exporttest::PixelAt;
using exporttest::WritePpm;
using Pixel = std::array<uint8_t, 3>;

// Frame times count units of 100 nanoseconds, so one millisecond is 10000 of them.
constexpr uint64_t kTicksPerSecond = 10000000;
// The 369 years hold 134774 days, and 134774 * 86400 gives this figure.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

class OverlayText : public ::testing::Test {
 protected:
  void SetUp() override {
    exporttest::TestGuiApplication();
    const char* zone = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be valid after the setenv
    // below.
    m_Zone = zone ? zone : "";
    // Kept apart from the text because an unset TZ and an empty one mean different things to the C
    // library, so TearDown must restore the right one.
    m_HadZone = zone != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library read TZ again; changing the variable alone need not reach later local
    // time conversions.
    tzset();
  }
  void TearDown() override {
    if (m_HadZone) setenv("TZ", m_Zone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  // A frame time from a UTC calendar time.
  static uint64_t FrameTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    std::tm fields{};
    // The tm structure counts years from 1900 and months from 0, so August 2012 is stored as 112
    // and 7.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC, whereas mktime would apply the Berlin zone set by the
    // fixture.
    const int64_t unix = timegm(&fields);
    // The epoch shift is added in whole seconds before scaling, and the milliseconds go on top in
    // ticks: 127 ms adds 1270000.
    return static_cast<uint64_t>(unix + kSecondsFrom1601To1970) * kTicksPerSecond + static_cast<uint64_t>(millisecond) * 10000;
  }

 private:
  std::string m_Zone;
  bool m_HadZone = false;
};

// The pattern depends on the coordinates alone, so two calls with one size give equal pictures
// that can stand for before and after. Its channels stay at 40 or less, far from the white of the
// boxes.
void DarkPicture(SDecodedFrame& picture, int width, int height) {
  FillPicture(picture, width, height, [](int x, int y) { return Pixel{uint8_t(20 + x % 7), uint8_t(30 + y % 5), 40}; });
}

// White rows at the top and at the bottom of column 0 (the boxes begin with a space).
int WhiteRowsFromTop(const SDecodedFrame& picture) {
  // The height test comes first in the loop condition, so a wholly white picture ends at its
  // height without a read past the last row.
  int rows = 0;
  while (rows < picture.header.biHeight && PixelAt(picture, 0, rows) == Pixel{255, 255, 255}) ++rows;
  return rows;
}
int WhiteRowsFromBottom(const SDecodedFrame& picture) {
  int rows = 0;
  // Row 0 is the top for PixelAt, so the scan starts at height - 1 and moves up.
  const int height = picture.header.biHeight;
  while (rows < height && PixelAt(picture, 0, height - 1 - rows) == Pixel{255, 255, 255}) ++rows;
  return rows;
}

TEST_F(OverlayText, TimeTextInLocalTimeLongAndShort) {
  // 12:23:05.127 UTC is 14:23:05.127 in Berlin's summer time.
  const uint64_t summer = FrameTime(2012, 8, 31, 12, 23, 5, 127);
  // Hundredths are cut, not rounded: 127 ms shows as .12. The short form drops the century and the
  // fraction.
  EXPECT_EQ(" 2012/08/31 14:23:05.12 ", FormatOverlayTime(summer, true));
  EXPECT_EQ(" 12/08/31 14:23:05 ", FormatOverlayTime(summer, false));
  // Winter time is one hour ahead of UTC, so the last second of January 2 moves to January 3. The
  // 999 ms must show as .99 and not carry into the next second.
  const uint64_t winter = FrameTime(2013, 1, 2, 23, 59, 59, 999);
  EXPECT_EQ(" 2013/01/03 00:59:59.99 ", FormatOverlayTime(winter, true));
}

TEST_F(OverlayText, NameTopLeftAndTimeBottomLeftOnWhiteBoxes) {
  CTempFolder folder;
  struct SCase {
    int Width;
    int Height;
  };
  // The 160-pixel case fills the first variable; the other two sizes share the second, which ends
  // up holding the 704 x 480 result.
  int smallBox = 0;
  int largeBox = 0;
  for (const SCase c : {SCase{160, 120}, SCase{176, 144}, SCase{704, 480}}) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    SDecodedFrame original;
    DarkPicture(original, c.Width, c.Height);
    SDecodedFrame picture;
    DarkPicture(picture, c.Width, c.Height);
    COverlayText overlay;
    overlay.SetCameraNameText("Gate");
    ASSERT_TRUE(overlay.DrawOverlayText(picture, FrameTime(2012, 8, 31, 12, 23, 5, 127), true, true));
    const int top = WhiteRowsFromTop(picture);
    const int bottom = WhiteRowsFromBottom(picture);
    // An undrawn box would give 0 here, because the pattern has no white pixel.
    EXPECT_GT(top, 8);
    EXPECT_EQ(top, bottom);
    (c.Width == 160 ? smallBox : largeBox) = top;
    // ImageMagick sees changes in the two boxes only, and dark text inside them.
    WritePpm(original, folder / "before.ppm");
    WritePpm(picture, folder / "after.ppm");
    // Geometry in the form width x height + left + top, covering what lies between the boxes. With
    // boxes 15 rows high, a 160 x 120 picture gives 160x90+0+15.
    const std::string between =
        std::to_string(c.Width) + "x" + std::to_string(c.Height - 2 * top) + "+0+" + std::to_string(top);
    EXPECT_EQ(0, DifferingPixels(folder / "before.ppm", folder / "after.ppm", between));
    EXPECT_GT(DifferingPixels(folder / "before.ppm", folder / "after.ppm"), 0);
    int dark = 0;
    for (int x = 0; x < 60; ++x) {
      for (int y = 0; y < top; ++y) dark += PixelAt(picture, x, y)[0] < 100 ? 1 : 0;
    }
    EXPECT_GT(dark, 10);
  }
  // 160 × 120 takes the 11-pixel font, larger pictures the 16-pixel one.
  EXPECT_LT(smallBox, largeBox);
}

TEST_F(OverlayText, NothingAskedLeavesThePictureAlone) {
  SDecodedFrame picture;
  DarkPicture(picture, 64, 48);
  // A copy of the bytes taken before the call, so that the comparison does not look at the same
  // buffer twice.
  const CDataArray before(ArrayBytes(picture.bitmap), picture.bitmap.GetLength());
  COverlayText overlay;
  overlay.SetCameraNameText("Gate");
  EXPECT_TRUE(overlay.DrawOverlayText(picture, FrameTime(2012, 8, 31, 12, 23, 5, 0), false, false));
  EXPECT_EQ(0, std::memcmp(ArrayBytes(before), ArrayBytes(picture.bitmap), static_cast<size_t>(before.GetLength())));
}

TEST_F(OverlayText, AWideNameIsShortenedOnceAndStaysShort) {
  COverlayText overlay;
  overlay.SetCameraNameText("Entrance hall camera number seven");
  SDecodedFrame picture;
  DarkPicture(picture, 176, 144);
  ASSERT_TRUE(overlay.DrawOverlayText(picture, FrameTime(2020, 1, 1, 0, 0, 0, 0), true, false));
  const std::string shortened = overlay.GetCameraNameText();
  // The name given is 33 bytes long, so any shortening at all brings it below that.
  ASSERT_LT(shortened.size(), 33u);
  EXPECT_EQ("Entrance", shortened.substr(0, 8));
  EXPECT_EQ("...", shortened.substr(shortened.size() - 3));
  SDecodedFrame next;
  DarkPicture(next, 176, 144);
  // The second frame has the same width, so the stored name already fits; another cut would show
  // as a different text.
  ASSERT_TRUE(overlay.DrawOverlayText(next, FrameTime(2020, 1, 1, 0, 0, 1, 0), true, false));
  EXPECT_EQ(shortened, overlay.GetCameraNameText());

  // A name is kept to 259 bytes and never cut inside a character.
  std::string long_name(258, 'a');
  long_name += "\xC3\xA9";  // é: bytes 259 and 260
  overlay.SetCameraNameText(long_name);
  // Cutting at 259 bytes would keep the first byte of the two-byte character alone, so the whole
  // character goes and 258 bytes remain.
  EXPECT_EQ(258u, overlay.GetCameraNameText().size());
}

}  // namespace
