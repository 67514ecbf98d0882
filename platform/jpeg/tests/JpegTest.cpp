/*
 * Encodes a generated gradient in memory, then decodes, damages or patches the result to test both
 * classes without picture files. The Encode helper uses a new encoder for each call and returns
 * just the bytes written. Comparisons after a round trip allow for JPEG loss, whereas refusals are
 * checked with arguments for which a single guard is responsible.
 */
#include "platform/jpeg/Jpeg.h"
#include "platform/imaging/RowStride.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A bottom-up blue-green-red gradient with padded rows.
std::vector<uint8_t> Gradient(int width, int height) {
  const int stride = imaging::RowStride(width, 24);
  // The filler stays in the row padding, since the loops write pixel bytes only.
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bits[y * stride + x * 3];
      // Blue rises along x and green along y while red stays constant, so a mirrored picture or
      // swapped channels change the values. Both ramps stay between 64 and 159, clear of the ends
      // of the range.
      p[0] = static_cast<uint8_t>(64 + x * 96 / width);
      p[1] = static_cast<uint8_t>(64 + y * 96 / height);
      p[2] = 128;
    }
  }
  return bits;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& bits, int width, int height,
                            int quality) {
  jpeg::CEncoder encoder;
  std::vector<uint8_t> out(jpeg::CEncoder::MaxEncodedSize(width, height));
  size_t size = 0;
  EXPECT_TRUE(encoder.Encode(bits.data(), width, height, imaging::RowStride(width, 24), quality,
                             out.data(), out.size(), size))
      << encoder.GetLastError();
  // The buffer was sized for the worst case, so it is cut to the length the encoder reported.
  out.resize(size);
  return out;
}

TEST(Jpeg, RoundTripKeepsPictureAndPadding) {
  struct Case {
    // The widths give rows of 3, 21, 99 and 192 pixel bytes, stored in 4, 24, 100 and 192, so
    // there are cases with and without padding. All but the last size also end in partly filled
    // coding blocks.
    int width, height;
  } cases[] = {{1, 1}, {7, 3}, {33, 17}, {64, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<uint8_t> source = Gradient(c.width, c.height);
    const std::vector<uint8_t> data = Encode(source, c.width, c.height, 95);
    ASSERT_GE(data.size(), 4u);
    // A complete JPEG stream starts with the SOI marker FF D8 and ends with the EOI marker FF D9.
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[1], 0xD8);
    EXPECT_EQ(data[data.size() - 2], 0xFF);
    EXPECT_EQ(data[data.size() - 1], 0xD9);

    jpeg::CDecoder decoder;
    jpeg::SImageHeader header;
    ASSERT_TRUE(decoder.ReadHeader(data.data(), data.size(), header));
    EXPECT_EQ(header.Width, c.width);
    EXPECT_EQ(header.Height, c.height);
    EXPECT_EQ(header.Components, 3);
    const int stride = imaging::RowStride(c.width, 24);
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * c.height, 0x55);
    ASSERT_TRUE(decoder.Decode(data.data(), data.size(), header, bits.data(), bits.size()));
    // Adds up the differences of the pixel bytes alone; the padding differs between the two
    // buffers, 0x55 against 0xEE.
    long total = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width * 3; ++x) {
        total += std::abs(bits[y * stride + x] - source[y * stride + x]);
      }
    }
    // 4:2:0 smears colour across 2x2 blocks; a row flip or channel swap would be far worse.
    EXPECT_LT(total / (c.width * 3 * c.height), 8);
  }
}

TEST(Jpeg, QualityIsClampedAndChangesSize) {
  const std::vector<uint8_t> source = Gradient(64, 64);
  // Equal bytes show that 0 is encoded as quality 1, and 250 as 100.
  EXPECT_EQ(Encode(source, 64, 64, 0), Encode(source, 64, 64, 1));
  EXPECT_EQ(Encode(source, 64, 64, 250), Encode(source, 64, 64, 100));
  EXPECT_LT(Encode(source, 64, 64, 10).size(), Encode(source, 64, 64, 90).size());
}

TEST(Jpeg, DamagedDataIsAnErrorNotACrash) {
  const std::vector<uint8_t> source = Gradient(32, 32);
  std::vector<uint8_t> data = Encode(source, 32, 32, 75);
  jpeg::CDecoder decoder;
  jpeg::SImageHeader header;
  // Three bytes are below the minimum of four, so the decoder refuses before calling the library.
  EXPECT_FALSE(decoder.ReadHeader(data.data(), 3, header));
  // Starts and ends like a JPEG but holds no frame header in between.
  const uint8_t garbage[] = {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xD9};
  EXPECT_FALSE(decoder.ReadHeader(garbage, sizeof garbage, header));
  EXPECT_FALSE(decoder.GetLastError().empty());

  ASSERT_TRUE(decoder.ReadHeader(data.data(), data.size(), header));
  std::vector<uint8_t> bits(imaging::RowStride(32, 24) * 32);
  // The picture needs 96 bytes x 32 rows = 3072, and one byte less must be refused.
  EXPECT_FALSE(decoder.Decode(data.data(), data.size(), header, bits.data(), bits.size() - 1));
  // A picture bigger than the data claims to be.
  jpeg::SImageHeader wrong = header;
  wrong.Height = 0;
  EXPECT_FALSE(decoder.Decode(data.data(), data.size(), wrong, bits.data(), bits.size()));
  // Layouts the decoder does not write, and rows too long for an int, are refused whatever the
  // capacity claims.
  struct Case {
    // The last width, 67108864, is the first one above the decoder's limit.
    int Width, Components;
  } bad[] = {{32, 2}, {32, 0}, {0x7FFFFFFF, 3}, {0x04000000, 4}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.Width);
    wrong = header;
    wrong.Width = c.Width;
    wrong.Components = c.Components;
    // SIZE_MAX rules out the capacity check as the cause, so the layout or width guard has to
    // refuse before anything is written to the much smaller buffer.
    EXPECT_FALSE(decoder.Decode(data.data(), data.size(), wrong, bits.data(), SIZE_MAX));
  }
}

TEST(Jpeg, ReadsJfifDensity) {
  std::vector<uint8_t> data = Encode(Gradient(8, 8), 8, 8, 75);
  // TurboJPEG writes a JFIF APP0 right after SOI: units at offset 13, densities at 14 and 16.
  ASSERT_EQ(data[3], 0xE0);
  // The unit and two unequal densities are patched in, so that swapped axes or values left at
  // their defaults would show.
  data[13] = 2;
  data[14] = 0x01, data[15] = 0x2C;  // 300
  data[16] = 0x00, data[17] = 0x28;  // 40
  jpeg::CDecoder decoder;
  jpeg::SImageHeader header;
  ASSERT_TRUE(decoder.ReadHeader(data.data(), data.size(), header));
  EXPECT_EQ(header.DensityUnit, 2);
  EXPECT_EQ(header.XDensity, 300);
  EXPECT_EQ(header.YDensity, 40);
}

TEST(Jpeg, EncoderRefusesTooSmallBuffer) {
  const std::vector<uint8_t> source = Gradient(16, 16);
  jpeg::CEncoder encoder;
  std::vector<uint8_t> out(100);
  // Starts at 1 to prove that a refused call sets the size to zero.
  size_t size = 1;
  EXPECT_FALSE(encoder.Encode(source.data(), 16, 16, 48, 75, out.data(), out.size(), size));
  EXPECT_EQ(size, 0u);
  // A row length that does not fit an int must not pass the stride check by wrapping.
  EXPECT_FALSE(encoder.Encode(source.data(), 0x55555556, 1, 48, 75, out.data(), out.size(), size));
}

}  // namespace
