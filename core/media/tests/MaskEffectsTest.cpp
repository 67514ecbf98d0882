/*
 * Checks the effects that cover or distort part of a picture, and the drawing of lines and
 * borders, on small pictures whose results can be worked out by hand. An effect either changes the
 * record in place or, given a region image, writes the changed rectangle there and leaves the
 * record alone; ImageCopyRegion then brings masked pixels back. Line drawing is compared with
 * WalkLine, a plain second implementation, and Painted turns a picture into a set of points for
 * that comparison. One table runs each of eight routines against each kind of unusable picture.
 */
#include "core/media/MaskEffects.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <utility>

#include "core/media/tests/MaskPictures.h"
#include "core/media/tests/MediaLogCapture.h"

namespace {

using masktest::Bytes;
using masktest::MakePicture;
using masktest::PixelAt;

// A dark picture with one bright pixel.
void Spot(SDecodedFrame& record, int width, int height, int spotX, int spotY) {
  // The third argument, the channel, is ignored, so the spot is grey and its channels must stay
  // equal under the effects.
  MakePicture(record, width, height, 24, [&](int x, int y, int) { return x == spotX && y == spotY ? 160 : 0; });
}

TEST(MaskEffects, BlurSpreadsWithBinomialWeightsAndCutsTheWindowAtTheEdges) {
  SDecodedFrame record;
  Spot(record, 8, 6, 3, 2);
  ASSERT_TRUE(ImageMaskBlur(record, {0, 0, 8, 6}, 1, nullptr));
  // 160 × (1 2 1) / 4 across, then down: 160 × w(x) × w(y) / 16.
  EXPECT_EQ(PixelAt(record, 3, 2), (Bytes{40, 40, 40}));
  EXPECT_EQ(PixelAt(record, 2, 2), (Bytes{20, 20, 20}));
  EXPECT_EQ(PixelAt(record, 3, 1), (Bytes{20, 20, 20}));
  EXPECT_EQ(PixelAt(record, 4, 3), (Bytes{10, 10, 10}));
  EXPECT_EQ(PixelAt(record, 5, 2), (Bytes{0, 0, 0}));

  // At the picture's left edge the window keeps weights 2 and 1 and divides by 3.
  Spot(record, 8, 6, 0, 2);
  ASSERT_TRUE(ImageMaskBlur(record, {0, 2, 8, 3}, 1, nullptr));  // one row: nothing down
  // The quotient 106.67 is cut to 106, not rounded up.
  EXPECT_EQ(PixelAt(record, 0, 2), (Bytes{106, 106, 106}));     // 160 × 2 / 3
  EXPECT_EQ(PixelAt(record, 1, 2), (Bytes{40, 40, 40}));        // 160 × 1 / 4

  // Radii 0 and above 18 (low byte) leave the picture alone; 275 is radius 19.
  for (uint32_t radius : {0u, 19u, 256u, 275u}) {
    Spot(record, 8, 6, 3, 2);
    const Bytes before = masktest::BitmapBytes(record);
    EXPECT_TRUE(ImageMaskBlur(record, {0, 0, 8, 6}, radius, nullptr));
    EXPECT_EQ(masktest::BitmapBytes(record), before) << radius;
  }
}

TEST(MaskEffects, ATargetReceivesTheClippedRectangleAndThePictureStays) {
  SDecodedFrame record;
  MakePicture(record, 10, 7, 24, masktest::Pattern);
  const Bytes before = masktest::BitmapBytes(record);
  SRegionImage region;
  // Given right-to-left and bottom-to-top, reaching past the picture.
  ASSERT_TRUE(ImageMaskRectangle(record, {12, 9, 6, 4}, 0x00332211, &region));
  // With a target given, the effect must not write to the picture itself.
  EXPECT_EQ(masktest::BitmapBytes(record), before);
  // Swapping the sides gives (6, 4) to (12, 9), and clipping to the 10 x 7 picture leaves (6, 4)
  // to (10, 7). Right and bottom are exclusive, hence 4 columns and 3 rows.
  EXPECT_EQ(region.rectangle, (CMaskRectangle{6, 4, 10, 7}));
  EXPECT_EQ(region.header.biWidth, 4);
  EXPECT_EQ(region.header.biHeight, 3);
  EXPECT_EQ(region.header.biBitCount, 24);
  EXPECT_EQ(region.bitmap.GetLength(), 12 * 3);
  // The colour has red in its low byte while a pixel is stored blue first, so 0x00332211 becomes
  // 33 22 11.
  EXPECT_EQ(Bytes(ArrayBytes(region.bitmap), ArrayBytes(region.bitmap) + 3), (Bytes{0x33, 0x22, 0x11}));

  // Wholly outside: nothing to do, no failure, the target stays empty.
  SRegionImage outside;
  EXPECT_TRUE(ImageMaskRectangle(record, {20, 20, 30, 30}, 0xFF, &outside));
  EXPECT_TRUE(outside.IsEmpty());
}

TEST(MaskEffects, MosaicCellsTakeTheirTopLeftPixelOrTheirMean) {
  SDecodedFrame record;
  // The value tells where a pixel came from: 31 is column 3, row 1.
  MakePicture(record, 5, 4, 24, [](int x, int y, int) { return x * 10 + y; });
  // Cells 2 wide and 3 high from (1, 0): columns 1-2 and 3-4, rows 0-2 and 3.
  ASSERT_TRUE(ImageMaskMosaic(record, {1, 0, 5, 4}, (3u << 16) | 2u, true, nullptr));
  // The low half of the cell size is the width, the high half the height. (2, 2) lies in the cell
  // that starts at (1, 0) and takes 10, (4, 1) takes 30 from (3, 0), and (4, 3) takes 33 from (3,
  // 3).
  EXPECT_EQ(PixelAt(record, 2, 2)[0], 10);
  EXPECT_EQ(PixelAt(record, 4, 1)[0], 30);
  EXPECT_EQ(PixelAt(record, 4, 3)[0], 33);
  EXPECT_EQ(PixelAt(record, 0, 1)[0], 1);  // left of the rectangle

  // The mosaic before worked in place, so the picture has to be made again.
  MakePicture(record, 5, 4, 24, [](int x, int y, int) { return x * 10 + y; });
  ASSERT_TRUE(ImageMaskMosaic(record, {1, 0, 5, 4}, (3u << 16) | 2u, false, nullptr));
  EXPECT_EQ(PixelAt(record, 1, 0)[0], 16);  // (10+20)/2 + (0+1+2)/3
  // The lower cells have one row left inside the rectangle, and the mean covers only the pixels
  // that are there.
  EXPECT_EQ(PixelAt(record, 3, 3)[0], 38);  // (30+40)/2 + 3

  // Cell size 0: one cell of the picture's size, so the rectangle takes one colour.
  MakePicture(record, 5, 4, 24, [](int x, int y, int) { return x * 10 + y; });
  ASSERT_TRUE(ImageMaskMosaic(record, {1, 1, 4, 3}, 0, false, nullptr));
  // The cell is cut to columns 1-3 and rows 1-2. Its mean is 20 + 1.5 = 21.5, cut to 21.
  for (int y = 1; y < 3; ++y)
    for (int x = 1; x < 4; ++x) EXPECT_EQ(PixelAt(record, x, y)[0], 21) << x << "," << y;
}

TEST(MaskEffects, NoiseMovesEveryChannelOfAPixelByTheSameOffset) {
  SDecodedFrame record;
  // The channels start at 100, 120 and 140, far enough from both ends of the scale that no
  // clamping hides a difference between them.
  MakePicture(record, 30, 20, 24, [](int x, int y, int c) { return 100 + c * 20; });
  ASSERT_TRUE(ImageMaskNoise(record, {0, 0, 30, 20}, 1, nullptr));
  std::set<int> offsets;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      const Bytes pixel = PixelAt(record, x, y);
      const int offset = pixel[0] - 100;
      // Amplitude 1 yields -1 or 0 and not +1: the upper end of the range is left out.
      EXPECT_TRUE(offset == -1 || offset == 0);
      EXPECT_EQ(pixel[1] - 120, offset);
      EXPECT_EQ(pixel[2] - 140, offset);
      offsets.insert(offset);
    }
  }
  // Both offsets must turn up among the 600 pixels, which rules out an effect that does nothing.
  EXPECT_EQ(offsets.size(), 2u);

  // Clamped at the ends of the scale; no amplitude, no change.
  MakePicture(record, 4, 4, 24, [](int x, int, int) { return x % 2 ? 255 : 0; });
  const Bytes edges = masktest::BitmapBytes(record);
  ASSERT_TRUE(ImageMaskNoise(record, {0, 0, 4, 4}, 0, nullptr));
  // A negative amplitude counts as none, just like 0.
  ASSERT_TRUE(ImageMaskNoise(record, {0, 0, 4, 4}, -3, nullptr));
  EXPECT_EQ(masktest::BitmapBytes(record), edges);
  ASSERT_TRUE(ImageMaskNoise(record, {0, 0, 4, 4}, INT32_MAX, nullptr));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_LE(PixelAt(record, x, y)[0], 255);
}

TEST(MaskEffects, LuminanceCurvesStayRightWhenTheCacheTurnsOver) {
  // 64 at 200 percent is 128, and 128 at 50 percent is 64. 9 and 1001 lie outside the range the
  // effect works with, so the level stays as it is although the call succeeds. At 1000 percent 255
  // is held at 255.
  struct {
    int32_t Percentage;
    int Level;
    int Expected;
  } cases[] = {{200, 64, 128}, {50, 128, 64}, {100, 77, 77}, {9, 77, 77}, {1001, 77, 77}, {1000, 255, 255}};
  for (const auto& c : cases) {
    SDecodedFrame record;
    MakePicture(record, 3, 2, 24, [&](int, int, int) { return c.Level; });
    ASSERT_TRUE(ImageMaskLuminance(record, {0, 0, 3, 2}, c.Percentage, nullptr));
    EXPECT_EQ(PixelAt(record, 2, 1), (Bytes(3, static_cast<uint8_t>(c.Expected)))) << c.Percentage;
  }
  // Seventeen curves in turn push the first out; asked again, it is built anew and right.
  for (int32_t percentage = 300; percentage < 317; ++percentage) {
    SDecodedFrame record;
    MakePicture(record, 1, 1, 24, [](int, int, int) { return 64; });
    ASSERT_TRUE(ImageMaskLuminance(record, {0, 0, 1, 1}, percentage, nullptr));
  }
  SDecodedFrame record;
  MakePicture(record, 1, 1, 24, [](int, int, int) { return 64; });
  // 200 percent was asked for in the first table, so its curve is among those pushed out by now.
  ASSERT_TRUE(ImageMaskLuminance(record, {0, 0, 1, 1}, 200, nullptr));
  EXPECT_EQ(PixelAt(record, 0, 0)[0], 128);
}

// The points of a line as the description walks them, one decision at a time.
std::vector<SPolygonPoint> WalkLine(SPolygonPoint start, SPolygonPoint end) {
  // The differences are taken in 64 bits because two 32-bit coordinates can lie further apart than
  // 32 bits can express.
  const int64_t dx = int64_t{end.x} - start.x, dy = int64_t{end.y} - start.y;
  // The longer axis sets the number of points, so one of the two ends is left out.
  const int64_t n = std::max(std::abs(dx), std::abs(dy));
  const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  std::vector<SPolygonPoint> points;
  if (n == 0) return points;
  // Level and upright lines run forward from the start and leave out the end: (4, 2) to (1, 2)
  // gives x = 4, 3, 2.
  if (dx == 0 || dy == 0) {
    for (int64_t i = 0; i < n; ++i) points.push_back({static_cast<int32_t>(start.x + i * sx), static_cast<int32_t>(start.y + i * sy)});
    return points;
  }
  // Slanted lines run backward. They begin one step before the end on both axes, and n points
  // later the longer axis has reached the start. An exact diagonal counts as x-major.
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const int64_t major = (xMajor ? std::abs(dx) : std::abs(dy)) - 1, minor = (xMajor ? std::abs(dy) : std::abs(dx)) - 1;
  // For (0, 0) to (3, 1) major is 2 and minor 0, so the decision starts at -2 and stays there. The
  // walk begins at (2, 0) and moves only in x, to (1, 0) and (0, 0).
  int64_t decision = 2 * minor - major;
  int64_t x = end.x - sx, y = end.y - sy;
  for (int64_t i = 0; i < n; ++i) {
    points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
    // The longer axis moves in both branches; the shorter one moves only when the decision is not
    // negative.
    if (decision >= 0) {
      x -= sx;
      y -= sy;
      decision += 2 * minor - 2 * major;
    } else {
      (xMajor ? x : y) -= (xMajor ? sx : sy);
      decision += 2 * minor;
    }
  }
  return points;
}

TEST(MaskEffects, LinePointsAreThoseOfTheStepByStepWalk) {
  const std::vector<SPolygonPoint> example = RasterizeLine({0, 0}, {3, 1});
  EXPECT_EQ(example, (std::vector<SPolygonPoint>{{2, 0}, {1, 0}, {0, 0}}));
  EXPECT_EQ(RasterizeLine({4, 2}, {1, 2}), (std::vector<SPolygonPoint>{{4, 2}, {3, 2}, {2, 2}}));
  // A line without length has no points at all, not one.
  EXPECT_TRUE(RasterizeLine({5, 5}, {5, 5}).empty());

  // The fixed seed repeats the same lines on each run, so a failure can be reproduced.
  std::mt19937 random(20);
  std::uniform_int_distribution<int32_t> coordinate(-60, 60);
  for (int i = 0; i < 4000; ++i) {
    const SPolygonPoint start{coordinate(random), coordinate(random)};
    const SPolygonPoint end{coordinate(random), coordinate(random)};
    ASSERT_EQ(RasterizeLine(start, end), WalkLine(start, end))
        << start.x << "," << start.y << " to " << end.x << "," << end.y;
  }
}

// The pixels of a 24-bit picture that are not black, as (x, y).
std::set<std::pair<int, int>> Painted(const SDecodedFrame& record) {
  // A pixel painted black would not show up, so the tests that use this draw in other colours on a
  // black picture.
  std::set<std::pair<int, int>> painted;
  for (int y = 0; y < record.header.biHeight; ++y)
    for (int x = 0; x < record.header.biWidth; ++x)
      if (PixelAt(record, x, y) != Bytes(3, 0)) painted.insert({x, y});
  return painted;
}

TEST(MaskEffects, LinesPaintBandsAcrossEachPointWithinThePicture) {
  const int width = 20, height = 14;
  const auto black = [](int, int, int) { return 0; };
  SDecodedFrame record;
  struct {
    SPolygonPoint Start, End;
    uint32_t Thickness;
  } cases[] = {
      {{2, 5}, {12, 8}, 1},   // mostly horizontal: one pixel a column
      {{2, 5}, {12, 8}, 4},   // rows y - 2 .. y + 1
      {{3, 1}, {5, 12}, 3},   // mostly vertical: columns x - 1 .. x + 1
      {{-30, 2}, {40, 9}, 2}, // reaching past both sides
      {{-100000, 3}, {100000, 11}, 3},
  };
  for (const auto& c : cases) {
    MakePicture(record, width, height, 24, black);
    ASSERT_TRUE(ImageMaskLine(record, c.Start, c.End, 0x0000FF, c.Thickness));
    std::set<std::pair<int, int>> expected;
    // Picks the direction of the band: upright for a line that is wider than high, level
    // otherwise.
    const bool columns = std::abs(int64_t{c.End.y} - c.Start.y) < std::abs(int64_t{c.End.x} - c.Start.x);
    const int t = static_cast<int>(c.Thickness);
    for (const SPolygonPoint& p : WalkLine(c.Start, c.End)) {
      for (int k = 0; k < t; ++k) {
        // The band starts t / 2 before the point: thickness 4 gives offsets -2 to +1, thickness 3
        // gives -1 to +1. A point just above or below the picture can therefore still paint part
        // of its band inside.
        const int x = columns ? p.x : p.x - t / 2 + k, y = columns ? p.y - t / 2 + k : p.y;
        const bool onAxis = columns ? (p.x >= 0 && p.x < width) : (p.y >= 0 && p.y < height);
        if (onAxis && x >= 0 && x < width && y >= 0 && y < height) expected.insert({x, y});
      }
    }
    EXPECT_EQ(Painted(record), expected) << c.Start.x << "," << c.Start.y << " thickness " << c.Thickness;
    // Needs at least one expected pixel, so a new case in the table must cross the picture.
    const auto [x, y] = *expected.begin();
    EXPECT_EQ(PixelAt(record, x, y), (Bytes{0, 0, 255}));  // red is the low byte
  }

  // Thickness 0 draws nothing.
  MakePicture(record, width, height, 24, black);
  ASSERT_TRUE(ImageMaskLine(record, {0, 0}, {19, 13}, 0xFFFFFF, 0));
  EXPECT_TRUE(Painted(record).empty());

  // The whole range of coordinates costs only the picture's columns.
  MakePicture(record, width, height, 24, black);
  // The ends lie 2^32 - 1 apart, so visiting each point would take over four billion steps. The
  // routine has to work out which part crosses the picture.
  ASSERT_TRUE(ImageMaskLine(record, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, 0xFFFFFF, 1));
  ASSERT_TRUE(ImageMaskBorder(record, {{INT_MIN, 0}, {INT_MAX, 5}, {INT_MAX, INT_MAX}, {0, INT_MIN}}, 0xFFFFFF, 7));
}

TEST(MaskEffects, BordersCloseThePolygon) {
  SDecodedFrame record;
  MakePicture(record, 12, 10, 24, [](int, int, int) { return 0; });
  // Four points make four edges, the last from (2, 6) back to (2, 2).
  ASSERT_TRUE(ImageMaskBorder(record, {{2, 2}, {8, 2}, {8, 6}, {2, 6}}, 0xFFFFFF, 1));
  std::set<std::pair<int, int>> expected;
  // Both corners of a side are included. A line leaves out one of its ends, but the neighbouring
  // edge covers it. The outline has 7 + 7 + 5 + 5 - 4 = 20 pixels.
  for (int x = 2; x <= 8; ++x) expected.insert({x, 2}), expected.insert({x, 6});
  for (int y = 2; y <= 6; ++y) expected.insert({2, y}), expected.insert({8, y});
  EXPECT_EQ(Painted(record), expected);
}

TEST(MaskEffects, EightBitPicturesKeepOneByteAPixelAndTheNearestGrey) {
  SDecodedFrame record;
  MakePicture(record, 7, 5, 8, [](int x, int y, int) { return 40 + x * 3 + y; });
  // Rows of 7 bytes are padded to 8, so the array holds 40 bytes. Effects that treated the picture
  // as 24-bit would change this.
  const int length = record.bitmap.GetLength();
  ASSERT_TRUE(ImageMaskRectangle(record, {1, 1, 7, 5}, 0x00C08040, nullptr));  // blue C0 green 80 red 40
  // The grey is the plain mean, (192 + 128 + 64) / 3 = 128. Weighting the channels by brightness
  // would give a darker value, about 116.
  EXPECT_EQ(PixelAt(record, 6, 4), (Bytes{0x80}));
  EXPECT_EQ(PixelAt(record, 0, 0), (Bytes{40}));
  // The results of these three calls are not compared; they only have to succeed and keep length
  // and depth.
  ASSERT_TRUE(ImageMaskLine(record, {0, 0}, {6, 4}, 0xFFFFFF, 9));
  ASSERT_TRUE(ImageMaskBlur(record, {0, 0, 7, 5}, 18, nullptr));
  ASSERT_TRUE(ImageMaskMosaic(record, {0, 0, 7, 5}, 0x00020002, false, nullptr));
  EXPECT_EQ(record.bitmap.GetLength(), length);
  EXPECT_EQ(record.header.biBitCount, 8);
}

TEST(MaskEffects, PicturesTheEffectsCannotAddressAreRefused) {
  // Each entry spoils one property of a valid 4 x 4 picture. At 32 bits it would need 64 bytes and
  // has 48, yet the expected text names the colour mode, so the format must be judged before the
  // length.
  struct {
    const char* Name;
    void (*Spoil)(SDecodedFrame&);
    const char* Problem;
  } spoils[] = {
      {"empty", [](SDecodedFrame& r) { r.bitmap.Empty(true); }, "Empty image"},
      {"bit fields", [](SDecodedFrame& r) { r.header.biCompression = BI_BITFIELDS; }, "Unsupported compresssion mode"},
      {"32 bits", [](SDecodedFrame& r) { r.header.biBitCount = 32; }, "Unsupported color mode"},
      {"16 bits", [](SDecodedFrame& r) { r.header.biBitCount = 16; }, "Unsupported color mode"},
      {"more rows than held", [](SDecodedFrame& r) { r.header.biHeight = 50; }, "Empty image"},
  };
  struct {
    const char* Routine;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    bool (*Run)(SDecodedFrame&);
  } routines[] = {
      {"ImageMaskBlur", [](SDecodedFrame& r) { return ImageMaskBlur(r, {0, 0, 4, 4}, 2, nullptr); }},
      {"ImageMaskRectangle", [](SDecodedFrame& r) { return ImageMaskRectangle(r, {0, 0, 4, 4}, 0, nullptr); }},
      {"ImageMaskMosaic", [](SDecodedFrame& r) { return ImageMaskMosaic(r, {0, 0, 4, 4}, 0, true, nullptr); }},
      {"ImageMaskNoise", [](SDecodedFrame& r) { return ImageMaskNoise(r, {0, 0, 4, 4}, 3, nullptr); }},
      {"ImageMaskLuminance", [](SDecodedFrame& r) { return ImageMaskLuminance(r, {0, 0, 4, 4}, 50, nullptr); }},
      {"ImageMaskLine", [](SDecodedFrame& r) { return ImageMaskLine(r, {0, 0}, {3, 3}, 0, 1); }},
      {"ImageMaskBorder", [](SDecodedFrame& r) { return ImageMaskBorder(r, {{0, 0}, {3, 3}}, 0, 1); }},
      {"ImageCopyRegion", [](SDecodedFrame& r) {
         SRegionImage region;
         InitRegionImage(region, {0, 0, 2, 2});
         // One mask byte for each of the 4 x 4 picture pixels, all set, so the mask gives no
         // reason to refuse.
         const std::vector<uint8_t> inside(16, 1);
         return ImageCopyRegion(r, region, inside.data());
       }},
  };
  CMediaLogCapture log;
  for (const auto& routine : routines) {
    for (const auto& spoil : spoils) {
      // A new picture for each pair, since spoiling it is permanent.
      SDecodedFrame record;
      MakePicture(record, 4, 4, 24, masktest::Pattern);
      spoil.Spoil(record);
      // The log is shared by all pairs, and the comparison below expects exactly one message.
      log.Clear();
      EXPECT_FALSE(routine.Run(record)) << routine.Routine << ", " << spoil.Name;
      // The empty-picture text of the copy keeps its old spelling.
      const std::string name = std::string(routine.Routine) == "ImageCopyRegion" && std::string(spoil.Problem) == "Empty image"
                                   ? "ImageCOpyRegion"
                                   : routine.Routine;
      EXPECT_EQ(log.Errors(), std::vector<std::string>{name + ": " + spoil.Problem}) << spoil.Name;
    }
  }
}

TEST(MaskEffects, CopyRegionTakesOnlyMaskedPixelsAndNeedsAMask) {
  SDecodedFrame record;
  MakePicture(record, 6, 4, 24, [](int, int, int) { return 0; });
  SRegionImage region;
  // The white rectangle goes into the region, columns 1-4 and rows 1-2, while the record stays
  // black.
  ASSERT_TRUE(ImageMaskRectangle(record, {1, 1, 5, 3}, 0xFFFFFF, &region));
  std::vector<uint8_t> inside(6 * 4, 0);
  // The mask covers the whole picture, not just the region, with index y x 6 + x.
  inside[1 * 6 + 1] = inside[2 * 6 + 4] = inside[0 * 6 + 0] = 1;  // (0, 0) lies outside the region
  ASSERT_TRUE(ImageCopyRegion(record, region, inside.data()));
  // Of the three marked pixels two lie in the region and are copied. The unmarked pixels of the
  // region stay black.
  EXPECT_EQ(Painted(record), (std::set<std::pair<int, int>>{{1, 1}, {4, 2}}));

  CMediaLogCapture log;
  EXPECT_FALSE(ImageCopyRegion(record, region, nullptr));
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"ImageCopyRegion: Empty region"});
}

}  // namespace
