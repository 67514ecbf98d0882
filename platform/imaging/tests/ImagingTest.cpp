/*
 * Runs the mirroring and shrinking functions on small pictures and compares the results byte by
 * byte with the expected pixels. SPicture supplies position-coded pixels with padded rows for the
 * mirror test, while the resize test takes its pictures from a table of literal cases. Filler
 * bytes behind the rows show whether a function writes past the pixels. The refusal tests expect
 * one particular status for each broken argument.
 */
#include "platform/imaging/Imaging.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A width × height picture of `pixelBytes`-byte pixels whose bytes name their position,
// with two padding bytes per row that must never change.
struct SPicture {
  // Stride must stay declared before Bits: members are initialised in declaration order, and the
  // size of Bits is computed from Stride.
  int Width, Height, PixelBytes, Stride;
  Bytes Bits;
  SPicture(int width, int height, int pixelBytes)
      : Width(width), Height(height), PixelBytes(pixelBytes), Stride(width * pixelBytes + 2),
        Bits(static_cast<size_t>(Stride) * height, 0xAB) {
    // Bytes stay distinct for the sizes used below: with x up to 4 and c up to 3, x * 4 + c
    // reaches 19 at most, less than the row step of 40. The largest value, 139 in row 3, also
    // stays below the filler 0xAB.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < pixelBytes; ++c) At(x, y)[c] = static_cast<uint8_t>(y * 40 + x * 4 + c);
  }
  uint8_t* At(int x, int y) { return &Bits[y * Stride + x * PixelBytes]; }
};

TEST(Imaging, MirrorsKeepPixelsWholeAndPaddingUntouched) {
  for (int pixelBytes : {1, 3, 4}) {
    // Odd heights exercise the middle row that turns on itself, with odd and even widths; the
    // single row, column and pixel are the cases where one or both directions have nothing to
    // swap.
    for (auto [width, height] : {std::pair{3, 3}, {4, 3}, {4, 2}, {5, 1}, {1, 4}, {1, 1}}) {
      SCOPED_TRACE(testing::Message() << pixelBytes << " bytes, " << width << "x" << height);
      SPicture original(width, height, pixelBytes);

      SPicture flipped = original;
      ASSERT_EQ(imaging::MirrorHorizontalAxis(flipped.Bits.data(), flipped.Stride, width, height,
                                              pixelBytes),
                imaging::kStatusOk);
      SPicture turned = original;
      ASSERT_EQ(imaging::MirrorBothAxes(turned.Bits.data(), turned.Stride, width, height,
                                        pixelBytes),
                imaging::kStatusOk);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          for (int c = 0; c < pixelBytes; ++c) {
            EXPECT_EQ(flipped.At(x, y)[c], original.At(x, height - 1 - y)[c]);
            EXPECT_EQ(turned.At(x, y)[c], original.At(width - 1 - x, height - 1 - y)[c]);
          }
        }
        // The padding is compared with the filler itself, so a swap that moved whole strides,
        // padding included, would go unnoticed here; what this catches is pixel data spilling into
        // it.
        for (int pad = width * pixelBytes; pad < original.Stride; ++pad) {
          EXPECT_EQ(flipped.Bits[y * original.Stride + pad], 0xAB);
          EXPECT_EQ(turned.Bits[y * original.Stride + pad], 0xAB);
        }
      }
    }
  }
}

TEST(Imaging, MirrorRefusesBadArguments) {
  // Twelve bytes are exactly a 2 x 2 picture of 3-byte pixels with stride 6, and each call below
  // spoils one argument of that picture.
  Bytes bits(12);
  EXPECT_EQ(imaging::MirrorBothAxes(nullptr, 6, 2, 2, 3), imaging::kStatusNullPointer);
  EXPECT_EQ(imaging::MirrorBothAxes(bits.data(), 6, 2, 2, 2), imaging::kStatusBadChannels);
  EXPECT_EQ(imaging::MirrorBothAxes(bits.data(), 5, 2, 2, 3), imaging::kStatusBadSize);
  EXPECT_EQ(imaging::MirrorHorizontalAxis(bits.data(), 6, 0, 2, 3), imaging::kStatusBadSize);
  // Widths whose row length does not fit an int must not pass the stride check by wrapping.
  struct Case {
    // In 32 bits the three row lengths would wrap to 4, 2 and -4, all below the stride of 6.
    int Width, PixelBytes;
  } huge[] = {{0x40000001, 4}, {0x55555556, 3}, {0x7FFFFFFF, 4}};
  for (const Case& c : huge) {
    SCOPED_TRACE(c.Width);
    EXPECT_EQ(imaging::MirrorBothAxes(bits.data(), 6, c.Width, 2, c.PixelBytes), imaging::kStatusBadSize);
    EXPECT_EQ(imaging::MirrorHorizontalAxis(bits.data(), 6, c.Width, 2, c.PixelBytes), imaging::kStatusBadSize);
    // The 1 x 1 target is valid in itself, so the refusal can only come from the source check.
    EXPECT_EQ(imaging::ResizeSuper(bits.data(), 6, c.Width, 2, bits.data(), 6, 1, 1, c.PixelBytes),
              imaging::kStatusBadSize);
  }
}

struct SResizeCase {
  const char* Name;
  int Channels, SourceWidth, SourceHeight;
  Bytes Source;
  int TargetWidth, TargetHeight;
  Bytes Expected;
};

TEST(Imaging, ResizeAveragesCoveredAreas) {
  const SResizeCase cases[] = {
      {"same size copies", 1, 3, 1, {5, 6, 7}, 3, 1, {5, 6, 7}},
      {"halves pairs", 1, 4, 1, {0, 10, 20, 41}, 2, 1, {5, 31}},
      // Each target pixel covers 1.5 source pixels: (a + b/2) / 1.5 and (b/2 + c) / 1.5.
      {"partial cover", 1, 3, 1, {0, 30, 90}, 2, 1, {10, 70}},
      {"two dimensions", 1, 4, 4, {0, 0, 8, 8, 0, 0, 8, 8, 100, 100, 200, 200, 100, 100, 200, 201},
       2, 2, {0, 8, 100, 200}},
      {"rounds half up", 1, 2, 1, {0, 1}, 1, 1, {1}},
      {"whole picture to one", 1, 3, 3, {9, 9, 9, 0, 0, 0, 0, 0, 0}, 1, 1, {3}},
      {"channels stay apart", 3, 2, 1, {10, 20, 30, 30, 40, 50}, 1, 1, {20, 30, 40}},
      {"four channels", 4, 2, 2, {0, 0, 0, 255, 4, 4, 4, 255, 8, 8, 8, 255, 12, 12, 12, 255}, 1, 1,
       {6, 6, 6, 255}},
  };
  for (const SResizeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Three spare bytes follow each target row, while the source rows are packed without any.
    const int targetStride = c.TargetWidth * c.Channels + 3;
    Bytes target(static_cast<size_t>(targetStride) * c.TargetHeight, 0xCD);
    ASSERT_EQ(imaging::ResizeSuper(c.Source.data(), c.SourceWidth * c.Channels, c.SourceWidth,
                                   c.SourceHeight, target.data(), targetStride, c.TargetWidth,
                                   c.TargetHeight, c.Channels),
              imaging::kStatusOk);
    Bytes got;
    for (int y = 0; y < c.TargetHeight; ++y) {
      // Joins the rows without their padding, so that the result can be compared with the tightly
      // packed expected bytes.
      got.insert(got.end(), target.begin() + y * targetStride,
                 target.begin() + y * targetStride + c.TargetWidth * c.Channels);
      EXPECT_EQ(target[y * targetStride + c.TargetWidth * c.Channels], 0xCD);
    }
    EXPECT_EQ(got, c.Expected);
  }
}

TEST(Imaging, ResizeRefusesEnlargingAndBadArguments) {
  Bytes source(16, 1), target(64);
  // The first two calls enlarge one axis each, with a stride that fits the target, so only the
  // factor check can refuse them.
  EXPECT_EQ(imaging::ResizeSuper(source.data(), 4, 4, 4, target.data(), 8, 8, 4, 1),
            imaging::kStatusBadFactor);
  EXPECT_EQ(imaging::ResizeSuper(source.data(), 4, 4, 4, target.data(), 4, 4, 5, 1),
            imaging::kStatusBadFactor);
  EXPECT_EQ(imaging::ResizeSuper(source.data(), 4, 4, 4, target.data(), 4, 2, 2, 2),
            imaging::kStatusBadChannels);
  EXPECT_EQ(imaging::ResizeSuper(source.data(), 4, 4, 4, nullptr, 4, 2, 2, 1),
            imaging::kStatusNullPointer);
  // A zero target width has to be refused before the spans are built, as the scale is a division
  // by it.
  EXPECT_EQ(imaging::ResizeSuper(source.data(), 4, 4, 4, target.data(), 4, 0, 2, 1),
            imaging::kStatusBadSize);
}

}  // namespace
