#include "core/media/MaskedImage.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/media/ImageCodec.h"
#include "core/media/MaskEffects.h"
#include "core/media/tests/MaskPictures.h"
#include "core/media/tests/MediaLogCapture.h"

namespace {

using masktest::Bytes;
using masktest::MakePicture;
using masktest::Mask;
using masktest::PixelAt;

HWND SomeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

// Values as the mask records carry them.
constexpr uint32_t Outline(uint32_t thickness, uint32_t colour) { return (thickness << 24) | colour; }
constexpr uint32_t Cells(uint32_t width, uint32_t height) { return (width << 16) | height; }

TEST(MaskedImage, MatchesTheReferenceOnEveryEffect) {
  // 61 × 37: rows are padded, and polygons cross every edge of the picture.
  const CPolygon triangle = {{10, 4}, {40, 9}, {18, 30}};
  const CPolygon concave = {{2, 2}, {30, 2}, {30, 20}, {20, 20}, {20, 10}, {12, 10}, {12, 28}, {2, 28}};
  const CPolygon leftEdge = {{-8, 5}, {14, 3}, {16, 33}, {-3, 40}};
  const CPolygon lowerRight = {{45, 20}, {70, 22}, {66, 45}, {50, 41}};
  struct {
    const char* Name;
    std::vector<SMaskPolygon> Masks;
  } cases[] = {
      {"blur radius 1", {Mask(1, 1, triangle)}},
      {"blur radius 12 at the left edge", {Mask(1, 0xFF0C, leftEdge)}},
      {"blur radius 18", {Mask(1, 18, lowerRight)}},
      {"mosaic of top-left pixels", {Mask(2, Cells(5, 3), concave)}},
      {"mosaic of means", {Mask(3, Cells(4, 7), triangle)}},
      {"one mosaic cell", {Mask(3, 0, lowerRight)}},
      {"fill", {Mask(4, 0x00336699, concave)}},
      {"outline 1", {Mask(6, Outline(1, 0x00FF00), triangle)}},
      {"outline 4 past the edge", {Mask(6, Outline(4, 0x0000FF), leftEdge)}},
      {"outline 0", {Mask(6, Outline(0, 0xFFFFFF), triangle)}},
      {"brighter", {Mask(7, 200, concave)}},
      {"darker", {Mask(7, 50, lowerRight)}},
      {"unknown kinds and no points", {Mask(0, 5, triangle), Mask(9, 5, triangle), Mask(4, 0xFFFFFF, {})}},
      {"wholly outside", {Mask(4, 0xFFFFFF, {{70, 50}, {90, 50}, {90, 60}})}},
      // Overlaps: applied last to first, each on what the later ones left.
      {"fill under blur", {Mask(1, 3, triangle), Mask(4, 0x0000FF, concave)}},
      {"everything",
       {Mask(6, Outline(2, 0xFFFF00), concave), Mask(3, Cells(3, 3), leftEdge), Mask(7, 300, triangle),
        Mask(1, 11, lowerRight), Mask(2, Cells(0, 4), {{0, 30}, {61, 30}, {61, 37}, {0, 37}})}},
  };
  for (int bitCount : {24, 8}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Name << ", " << bitCount << " bits");
      SDecodedFrame record;
      MakePicture(record, 61, 37, bitCount, masktest::Pattern);
      const Bytes expected = masktest::ReferenceMasking(record, c.Masks);
      ASSERT_FALSE(expected.empty());
      ASSERT_TRUE(MaskedImageToDIB(record, c.Masks, nullptr));
      EXPECT_EQ(masktest::BitmapBytes(record), expected);
      EXPECT_EQ(record.header.biBitCount, bitCount);
    }
  }
}

TEST(MaskedImage, AnEmptyListLeavesThePictureAndAFailedEffectStops) {
  SDecodedFrame record;
  MakePicture(record, 16, 9, 24, masktest::Pattern);
  const Bytes before = masktest::BitmapBytes(record);
  EXPECT_TRUE(MaskedImageToDIB(record, {}, nullptr));
  EXPECT_TRUE(MaskedImageToDIB(record, {}, SomeWindow()));
  EXPECT_EQ(masktest::BitmapBytes(record), before);

  CMediaLogCapture log;
  record.header.biBitCount = 32;
  EXPECT_FALSE(MaskedImageToDIB(record, {Mask(4, 0, {{0, 0}, {5, 0}, {5, 5}}), Mask(1, 2, {{0, 0}, {5, 0}, {5, 5}})},
                                nullptr));
  // The last mask runs first and stops the loop.
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"ImageMaskBlur: Unsupported color mode"});
}

TEST(MaskedImage, PolygonsFarOutsideThePictureCostNothing) {
  SDecodedFrame record;
  MakePicture(record, 40, 30, 24, masktest::Pattern);
  const CPolygon huge = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
  ASSERT_TRUE(MaskedImageToDIB(record, {Mask(4, 0x000000, huge), Mask(6, Outline(3, 0xFFFFFF), huge)}, nullptr));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(PixelAt(record, x, y), Bytes(3, 0));
  ASSERT_TRUE(MaskedImageToDIB(record, {Mask(1, 5, huge), Mask(7, 150, huge)}, SomeWindow()));
}

TEST(MaskedImage, AWindowDrawsEffectsOfTheUnmaskedPictureThroughPixelCentres) {
  SDecodedFrame record;
  MakePicture(record, 12, 8, 24, [](int x, int, int) { return x * 20; });
  // A fill over the left half, and a one-cell mosaic listed first, so drawn last, over all of it.
  const std::vector<SMaskPolygon> masks = {Mask(2, 0, {{0, 0}, {12, 0}, {12, 8}, {0, 8}}),
                                           Mask(4, 0x00FFFFFF, {{0, 0}, {6, 0}, {6, 8}, {0, 8}})};
  SDecodedFrame inMemory;
  MakePicture(inMemory, 12, 8, 24, [](int x, int, int) { return x * 20; });
  ASSERT_TRUE(MaskedImageToDIB(inMemory, masks, nullptr));
  ASSERT_TRUE(MaskedImageToDIB(record, masks, SomeWindow()));
  // In memory the mosaic samples the white fill; the window's mosaic samples the picture.
  EXPECT_EQ(PixelAt(inMemory, 11, 7), Bytes(3, 255));
  EXPECT_EQ(PixelAt(record, 11, 7), Bytes(3, 0));

  // A filled rectangle covers the pixels whose centres lie inside: columns 2-4, rows 1-3.
  MakePicture(record, 12, 8, 24, [](int, int, int) { return 0; });
  ASSERT_TRUE(MaskedImageToDIB(record, {Mask(4, 0x00FFFFFF, {{2, 1}, {5, 1}, {5, 4}, {2, 4}})}, SomeWindow()));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(PixelAt(record, x, y)[0], x >= 2 && x <= 4 && y >= 1 && y <= 3 ? 255 : 0) << x << "," << y;

  // An outline of width 0 draws one pixel wide.
  MakePicture(record, 12, 8, 24, [](int, int, int) { return 0; });
  ASSERT_TRUE(MaskedImageToDIB(record, {Mask(6, 0x00FFFFFF, {{1, 1}, {9, 1}, {9, 5}, {1, 5}})}, SomeWindow()));
  EXPECT_EQ(PixelAt(record, 5, 1), Bytes(3, 255));
  EXPECT_EQ(PixelAt(record, 5, 2), Bytes(3, 0));
  EXPECT_EQ(PixelAt(record, 9, 3), Bytes(3, 255));
}

TEST(MaskedImage, AWindowGivesAGreyPictureBackIn24Bits) {
  SDecodedFrame record;
  MakePicture(record, 9, 5, 8, [](int x, int y, int) { return x * 10 + y; });
  ASSERT_TRUE(MaskedImageToDIB(record, {Mask(4, 0x000000FF, {{0, 0}, {3, 0}, {3, 3}, {0, 3}})}, SomeWindow()));
  EXPECT_EQ(record.header.biBitCount, 24);
  EXPECT_EQ(record.header.biSizeImage, static_cast<uint32_t>(BitmapStride(9, 24) * 5));
  EXPECT_EQ(record.bitmap.GetLength(), BitmapStride(9, 24) * 5);
  EXPECT_EQ(PixelAt(record, 1, 1), (Bytes{0, 0, 255}));  // red stays red
  EXPECT_EQ(PixelAt(record, 6, 4), Bytes(3, 64));         // the grey of palette entry 64
}

TEST(MaskedImage, MasksGoOnBeforeTheRotation) {
  // A JPEG of a grey picture, masked white in its top-left corner and turned a quarter.
  SDecodedFrame source;
  MakePicture(source, 32, 16, 24, [](int, int, int) { return 128; });
  ASSERT_TRUE(IntelDIBToJpg(source, 95));
  const std::vector<SMaskPolygon> corner = {Mask(4, 0x00FFFFFF, {{0, 0}, {8, 0}, {8, 8}, {0, 8}})};

  SDecodedFrame record;
  record.codec = kCodecJpeg;
  record.rotation = 90;
  record.compressed = source.compressed;
  ASSERT_TRUE(DecodeFrameWithMask(record, corner, nullptr));
  EXPECT_EQ(record.header.biWidth, 16);
  EXPECT_EQ(record.header.biHeight, 32);
  EXPECT_GT(PixelAt(record, 12, 3)[0], 240);  // now the top-right corner
  EXPECT_LT(PixelAt(record, 3, 3)[0], 140);

  // Without masks it is the plain decode; a codec without a decoding step keeps the bitmap.
  ASSERT_TRUE(DecodeFrameWithMask(record, {}, nullptr));
  EXPECT_LT(PixelAt(record, 12, 3)[0], 140);
  record.codec = kCodecNone;
  record.rotation = 0;
  ASSERT_TRUE(DecodeFrameWithMask(record, corner, nullptr));
  EXPECT_GT(PixelAt(record, 3, 3)[0], 240);

  // A frame that does not decode fails before any mask.
  CMediaLogCapture log;
  record.codec = kCodecJpeg;
  record.compressed = CDataArray("\xFF\xD8 broken");
  EXPECT_FALSE(DecodeFrameWithMask(record, corner, nullptr));
}

}  // namespace
