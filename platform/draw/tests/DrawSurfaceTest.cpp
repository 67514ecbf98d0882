/*
 * Checks the drawing surface by reading single pixels back from its image. Each test makes its own
 * surface and reserves it before drawing, since an unreserved one refuses pictures. Colours are
 * picked so that a wrong row, channel or edge gives a different value from the expected one. The
 * text test also needs a Qt application, which is made once and then kept.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <vector>

#include "platform/draw/DrawSurface.h"

namespace {

using draw::CDrawSurface;
using draw::EStretchMode;
using draw::Rgb;
using draw::SRect;

// Text needs the widget library's font system: one application for the process.
void NeedFonts() {
  // Static because QGuiApplication keeps a reference to argc and uses argv for as long as it
  // lives.
  static int argc = 1;
  static char name[] = "platform_draw_tests";
  static char* argv[] = {name, nullptr};
  // Made on the first call and never deleted; later calls find it already there.
  static QGuiApplication* application = new QGuiApplication(argc, argv);
  (void)application;
}

QColor At(const CDrawSurface& surface, int x, int y) { return surface.Image().pixelColor(x, y); }

// A 3 x 2 bitmap: rows of 9 bytes padded to 12, in the order given (B, G, R per pixel).
std::vector<uint8_t> ThreeByTwo(const QColor (&first)[3], const QColor (&second)[3]) {
  std::vector<uint8_t> bits(24, 0xEE);  // padding bytes that must never show
  const QColor* rows[2] = {first, second};
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) {
      // Row 1, pixel 2 starts at byte 12 + 6 = 18, which leaves bytes 21 to 23 as padding.
      uint8_t* pixel = bits.data() + row * 12 + x * 3;
      pixel[0] = static_cast<uint8_t>(rows[row][x].blue());
      pixel[1] = static_cast<uint8_t>(rows[row][x].green());
      pixel[2] = static_cast<uint8_t>(rows[row][x].red());
    }
  }
  return bits;
}

TEST(DrawSurface, PicturesKeepRowOrderChannelsAndPadding) {
  // Pure channels in one row and nine different values in the other: swapped red and blue, swapped
  // rows or a wrong row length would each change some pixel.
  const QColor top[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
  const QColor bottom[3] = {QColor(10, 20, 30), QColor(40, 50, 60), QColor(70, 80, 90)};
  struct {
    int height;
    std::vector<uint8_t> bits;
    int left, top;  // where the picture goes; the surface is 8 x 8
  } cases[] = {
      {2, ThreeByTwo(bottom, top), 2, 3},   // bottom-up: the first row in memory is the bottom row
      {-2, ThreeByTwo(top, bottom), 2, 3},  // top-down
      {2, ThreeByTwo(bottom, top), 6, 6},   // partly outside the surface
      {-2, ThreeByTwo(top, bottom), 6, 6},
  };
  for (const auto& c : cases) {
    CDrawSurface surface;
    ASSERT_TRUE(surface.Reserve(8, 8));
    surface.SetStretchMode(EStretchMode::kColorOnColor);
    // The destination is as large as the picture, so no scaling blurs the comparison.
    ASSERT_TRUE(surface.StretchPicture(SRect{c.left, c.top, c.left + 3, c.top + 2}, c.bits.data(), 3, c.height, 24));
    // At left 6 only columns 6 and 7 exist on the surface, so the third pixel is not read.
    for (int x = 0; x < 3 && c.left + x < 8; ++x) {
      EXPECT_EQ(At(surface, c.left + x, c.top), top[x]) << "height " << c.height << " x " << x;
      EXPECT_EQ(At(surface, c.left + x, c.top + 1), bottom[x]) << "height " << c.height << " x " << x;
    }
    // The pixels just left of and above the destination must keep the black of a new surface.
    EXPECT_EQ(At(surface, c.left - 1, c.top), QColor(0, 0, 0)) << "nothing outside the destination";
    EXPECT_EQ(At(surface, c.left, c.top - 1), QColor(0, 0, 0));
  }
}

TEST(DrawSurface, StretchModesChooseNearestOrSmoothedPixels) {
  // Black and white side by side, eight times as wide.
  const uint8_t bits[8] = {0, 0, 0, 255, 255, 255, 0, 0};
  for (EStretchMode mode : {EStretchMode::kColorOnColor, EStretchMode::kHalftone}) {
    CDrawSurface surface;
    ASSERT_TRUE(surface.Reserve(16, 1));
    surface.SetStretchMode(mode);
    // Two pixels take six bytes, and the last two bytes of the array pad the row to eight.
    ASSERT_TRUE(surface.StretchPicture(SRect{0, 0, 16, 1}, bits, 2, 1, 24));
    int between = 0;
    for (int x = 0; x < 16; ++x) {
      // Both source pixels are grey levels, so one channel is enough to tell a blend from pure
      // black or white.
      const int level = At(surface, x, 0).red();
      if (level != 0 && level != 255) ++between;
    }
    if (mode == EStretchMode::kColorOnColor) {
      EXPECT_EQ(between, 0);
    } else {
      EXPECT_GT(between, 0) << "smoothed pixels blend at the edge";
    }
  }
}

TEST(DrawSurface, RefusedPicturesDrawNothing) {
  const uint8_t bits[12] = {};
  struct {
    const uint8_t* bits;
    int width, height, bitCount;
  } cases[] = {{nullptr, 1, 1, 24}, {bits, 0, 1, 24}, {bits, 1, 0, 24}, {bits, 1, 1, 32}};
  for (const auto& c : cases) {
    CDrawSurface surface;
    ASSERT_TRUE(surface.Reserve(4, 4));
    // This colour differs from the black of a new surface and from the zero bytes of the picture,
    // so any drawing would show.
    surface.FillRect(SRect{0, 0, 4, 4}, Rgb(1, 2, 3));
    EXPECT_FALSE(surface.StretchPicture(SRect{0, 0, 4, 4}, c.bits, c.width, c.height, c.bitCount));
    EXPECT_EQ(At(surface, 2, 2), QColor(1, 2, 3));
  }
  CDrawSurface never;
  EXPECT_FALSE(never.StretchPicture(SRect{0, 0, 1, 1}, bits, 1, 1, 24)) << "no surface yet";
}

TEST(DrawSurface, FillsLeaveTheHoleAndFramesCentreTheirPen) {
  CDrawSurface surface;
  ASSERT_TRUE(surface.Reserve(10, 10));
  surface.FillRect(SRect{0, 0, 10, 10}, Rgb(0, 0, 255));
  surface.FillRectExcept(SRect{0, 0, 10, 10}, SRect{3, 3, 7, 7}, Rgb(0, 0, 0));
  EXPECT_EQ(At(surface, 2, 5), QColor(0, 0, 0));
  // The hole's right and bottom are exclusive: (3, 3) and (6, 6) are its first and last pixels and
  // keep the blue, while column 7 is filled again.
  EXPECT_EQ(At(surface, 3, 3), QColor(0, 0, 255));
  EXPECT_EQ(At(surface, 6, 6), QColor(0, 0, 255));
  EXPECT_EQ(At(surface, 7, 6), QColor(0, 0, 0));

  // A 3-pixel pen on the edges (0, 0) and (8, 8): two columns show on the left, three on
  // the right, as GDI draws Rectangle(0, 0, 9, 9).
  surface.FrameRect(SRect{0, 0, 9, 9}, 3, Rgb(90, 179, 255));
  const QColor pen(90, 179, 255);
  // Row 5 lies clear of the top and bottom bands, so it crosses the side bands alone. The pen's
  // column -1 falls outside the surface.
  for (int x : {0, 1, 7, 8, 9}) EXPECT_EQ(At(surface, x, 5), pen) << x;
  // The columns next to the bands on the inside: the frame must stay hollow.
  for (int x : {2, 6}) EXPECT_NE(At(surface, x, 5), pen) << x;
  for (int y : {0, 1, 7, 8, 9}) EXPECT_EQ(At(surface, 5, y), pen) << y;
  EXPECT_NE(At(surface, 5, 2), pen);
}

TEST(DrawSurface, ReserveOnlyGrowsAndKeepsWhatWasDrawn) {
  CDrawSurface surface;
  EXPECT_FALSE(surface.IsCreated());
  ASSERT_TRUE(surface.Reserve(4, 4));
  EXPECT_EQ(At(surface, 3, 3), QColor(0, 0, 0)) << "a new surface is black";
  surface.FillRect(SRect{0, 0, 4, 4}, Rgb(9, 9, 9));
  // Narrower but taller than before: the width must stay 4 while the height grows to 8.
  ASSERT_TRUE(surface.Reserve(2, 8));
  EXPECT_EQ(surface.Width(), 4);
  EXPECT_EQ(surface.Height(), 8);
  // The last pixel of the old 4 x 4 area must survive the move to the larger image; row 7 is new
  // and black.
  EXPECT_EQ(At(surface, 3, 3), QColor(9, 9, 9));
  EXPECT_EQ(At(surface, 3, 7), QColor(0, 0, 0));
}

TEST(DrawSurface, TextIsCentredOnItsBackground) {
  NeedFonts();
  CDrawSurface surface;
  ASSERT_TRUE(surface.Reserve(200, 100));
  surface.FillRect(SRect{0, 0, 200, 100}, Rgb(0, 0, 255));
  surface.DrawTextCentred(SRect{0, 0, 200, 100}, "No Camera", Rgb(255, 255, 255), Rgb(0, 0, 0));
  // The bounds start inside out, so right stays below left if no white pixel is found, and the
  // assertion after the loop catches that.
  int left = 200, right = -1, top = 100, bottom = -1, black = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) {
      const QColor c = At(surface, x, y);
      // The surface was filled with blue first, so pure black can only come from the box behind
      // the text.
      if (c == QColor(0, 0, 0)) ++black;
      // The threshold accepts nearly white edge pixels of the letters. The blue around the box
      // fails it, having no red or green.
      if (c.red() > 200 && c.blue() > 200 && c.green() > 200) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  ASSERT_GE(right, left) << "white text was drawn";
  // The middle of a 200-pixel width is 100. The tolerance is there because the visible strokes
  // need not fill the measured text box evenly.
  EXPECT_NEAR((left + right) / 2.0, 100, 3);
  EXPECT_NEAR((top + bottom) / 2.0, 50, 4);
  EXPECT_GT(black, 0) << "the text box is opaque";
  EXPECT_EQ(At(surface, 2, 2), QColor(0, 0, 255)) << "only the text box";
}

}  // namespace
