/*
 * Builds small pictures in memory and checks how the bitmap routines turn, shrink and describe
 * them. MakePicture and ReadPicture translate between a top-down list of pixel values and the
 * padded bottom-up rows of a record, so the tables can show pictures as they look. Turning and
 * resizing change the record in place, so header and pixel array are checked together after a
 * call. Refusals are checked through the return value and, in several tests, through the exact
 * error text caught by CMediaLogCapture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/media/ImageCodec.h"
#include "core/media/tests/MediaLogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record holding a width × height picture given top-down as one value per pixel; each pixel
// gets bitCount / 8 bytes (value, value + 1, ...), rows stored bottom-up.
void MakePicture(SDecodedFrame& record, int width, int height, int bitCount, const Bytes& topDown) {
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and get a stride
  // of 12.
  const int stride = BitmapStride(width, bitCount);
  const int pixel = bitCount / 8;
  Bytes bits(static_cast<size_t>(stride) * height, 0);
  // In the 3 x 2 picture at 24 bits, 'a' at (0, 0) lands at byte (2 - 1 - 0) x 12 = 12, the start
  // of the second stored row, as 97, 98, 99.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < pixel; ++c)
        bits[(height - 1 - y) * stride + x * pixel + c] = static_cast<uint8_t>(topDown[y * width + x] + c);
  record.header = BITMAPINFOHEADER{40, width, height, 1, static_cast<uint16_t>(bitCount), BI_RGB,
                                   static_cast<uint32_t>(stride * height), 0, 0, 0, 0};
  record.bitmap = CDataArray(bits.data(), static_cast<int>(bits.size()), 0);
}

// The record's picture top-down, one value (the first byte) per pixel.
Bytes ReadPicture(const SDecodedFrame& record) {
  const int width = record.header.biWidth, height = record.header.biHeight;
  const int bits = record.header.biBitCount;
  const int stride = BitmapStride(width, bits);
  const uint8_t* data = ArrayBytes(record.bitmap);
  Bytes values;
  // The loop bounds and offsets come from the header alone, so the header must match the array
  // before this is called.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) values.push_back(data[(height - 1 - y) * stride + x * bits / 8]);
  return values;
}

TEST(RotateImage, TurnsByQuarterTurns) {
  // The turn is clockwise: at 90 degrees the lower left pixel d becomes the upper left one, at 270
  // the upper right pixel c does.
  struct Case {
    int Degrees;
    int Width, Height;
    Bytes Picture;
    int NewWidth, NewHeight;
    Bytes Expected;
  } cases[] = {
      {90, 2, 1, {'A', 'B'}, 1, 2, {'A', 'B'}},  // A on top
      {270, 2, 1, {'A', 'B'}, 1, 2, {'B', 'A'}},
      {180, 2, 1, {'A', 'B'}, 2, 1, {'B', 'A'}},
      {0, 2, 1, {'A', 'B'}, 2, 1, {'A', 'B'}},
      // 3 wide, 2 high: a b c / d e f
      {90, 3, 2, {'a', 'b', 'c', 'd', 'e', 'f'}, 2, 3, {'d', 'a', 'e', 'b', 'f', 'c'}},
      {270, 3, 2, {'a', 'b', 'c', 'd', 'e', 'f'}, 2, 3, {'c', 'f', 'b', 'e', 'a', 'd'}},
      {180, 3, 2, {'a', 'b', 'c', 'd', 'e', 'f'}, 3, 2, {'f', 'e', 'd', 'c', 'b', 'a'}},
  };
  for (int bitCount : {8, 24, 32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Degrees << " degrees, " << c.Width << "x" << c.Height << ", "
                                      << bitCount << " bits");
      SDecodedFrame record;
      MakePicture(record, c.Width, c.Height, bitCount, c.Picture);
      // Another handle shares the pixels and must keep seeing the picture unturned.
      const CDataArray shared = record.bitmap;
      // A copy of the bytes, because a handle alone would show the same change as the pixels it
      // shares and the comparison would prove nothing.
      const Bytes before(ArrayBytes(shared), ArrayBytes(shared) + shared.GetLength());
      ASSERT_TRUE(RotateImage(c.Degrees, record));
      EXPECT_EQ(Bytes(ArrayBytes(shared), ArrayBytes(shared) + shared.GetLength()), before);
      EXPECT_EQ(record.header.biWidth, c.NewWidth);
      EXPECT_EQ(record.header.biHeight, c.NewHeight);
      // The byte size can change with the turn: 3 x 2 at 8 bits takes 4 x 2 = 8 bytes, turned to 2
      // x 3 it takes 4 x 3 = 12.
      EXPECT_EQ(record.header.biSizeImage, static_cast<uint32_t>(BitmapStride(c.NewWidth, bitCount) * c.NewHeight));
      EXPECT_EQ(record.bitmap.GetLength(), static_cast<int>(record.header.biSizeImage));
      EXPECT_EQ(ReadPicture(record), c.Expected);
      // A pixel moves whole: its later bytes travel with its first.
      if (bitCount > 8) {
        // Looks at the first stored pixel, the lower left one: at 32 bits its byte 3 must be its
        // byte 0 plus 3.
        EXPECT_EQ(ArrayBytes(record.bitmap)[bitCount / 8 - 1],
                  static_cast<uint8_t>(ArrayBytes(record.bitmap)[0] + bitCount / 8 - 1));
      }
    }
  }
}

TEST(RotateImage, RefusesWhatItCannotTurn) {
  // A half turn reports a bad depth under the name MirrorImage, a quarter turn under RotateImage,
  // so both texts are listed.
  struct Case {
    const char* Name;
    int Degrees;
    int BitCount;
    uint32_t Compression;
    bool EmptyBits;
    const char* Message;
  } cases[] = {
      {"45 degrees", 45, 24, BI_RGB, false, "RotateImage: Only rotation by 0, 90, 180 or 270 degrees supported"},
      {"empty", 90, 24, BI_RGB, true, "RotateImage: Empty image"},
      {"compressed", 90, 24, 1, false, "RotateImage: Unsupported compresssion mode"},
      {"16-bit", 270, 16, BI_RGB, false, "RotateImage: Unsupported color mode"},
      {"16-bit half turn", 180, 16, BI_RGB, false, "MirrorImage: Unsupported color mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SDecodedFrame record;
    // Built as a valid 24-bit picture of 16 bytes, after which the header is altered. Read as
    // 16-bit it needs just 8 bytes, so the colour mode and not a short array is the reason for the
    // refusal.
    MakePicture(record, 2, 2, 24, {1, 2, 3, 4});
    record.header.biBitCount = static_cast<uint16_t>(c.BitCount);
    record.header.biCompression = c.Compression;
    if (c.EmptyBits) record.bitmap = CDataArray();
    CMediaLogCapture log;
    EXPECT_FALSE(RotateImage(c.Degrees, record));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{c.Message});
  }
  // A header that promises more rows than the array holds is not turned past its end.
  for (int degrees : {90, 180}) {
    // The array holds 12 x 4 = 48 bytes, while 400 rows would need 4800.
    SDecodedFrame record;
    MakePicture(record, 4, 4, 24, Bytes(16, 9));
    record.header.biHeight = 400;
    EXPECT_FALSE(RotateImage(degrees, record));
  }
}

TEST(ResizeImage, ShrinksBitmapAndHeader) {
  SDecodedFrame record;
  // 4 x 2 picture shrunk to 2 x 1: each target pixel averages a 2 x 2 block.
  MakePicture(record, 4, 2, 24, {0, 10, 100, 110, 20, 30, 120, 130});
  // The averages are (0 + 10 + 20 + 30) / 4 = 15 and (100 + 110 + 120 + 130) / 4 = 115.
  ASSERT_TRUE(ResizeImage(2, 1, record));
  EXPECT_EQ(record.header.biWidth, 2);
  EXPECT_EQ(record.header.biHeight, 1);
  // Two 24-bit pixels take 6 bytes, padded to 8.
  EXPECT_EQ(record.header.biSizeImage, 8u);
  EXPECT_EQ(record.bitmap.GetLength(), 8);
  EXPECT_EQ(ReadPicture(record), (Bytes{15, 115}));

  SDecodedFrame grey;
  MakePicture(grey, 3, 1, 8, {30, 60, 90});
  // An odd factor works too: three pixels become one, (30 + 60 + 90) / 3 = 60.
  ASSERT_TRUE(ResizeImage(1, 1, grey));
  EXPECT_EQ(ReadPicture(grey), Bytes{60});
}

TEST(ResizeImage, FailureLeavesRecordUnchanged) {
  SDecodedFrame record;
  MakePicture(record, 4, 2, 24, Bytes(8, 50));
  const BITMAPINFOHEADER before = record.header;
  CMediaLogCapture log;
  EXPECT_FALSE(ResizeImage(8, 2, record));  // supersampling only shrinks
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"ResizeImage: Resizing image using Intel IPP library failed (-10)"});
  // Storing the new size in the header before the resampling has succeeded would break this.
  EXPECT_EQ(std::memcmp(&record.header, &before, sizeof before), 0);
  EXPECT_EQ(record.bitmap.GetLength(), static_cast<int>(before.biSizeImage));

  // The target of 2 x 1 is a proper shrink this time, which leaves the depth as the reason to
  // refuse.
  record.header.biBitCount = 16;
  log.Clear();
  EXPECT_FALSE(ResizeImage(2, 1, record));
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"ResizeImage: Unsupported color mode"});
}

// Sizes from a hostile header are refused before any row length is worked out from them.
TEST(BitmapOps, HostileHeaderSizesAreRefused) {
  // The sizes go wrong in different ways. 0x40000000 pixels of 8 bits are 2^33 bits, which wraps
  // to 0 in 32 bits. INT32_MIN has no positive counterpart. A row of 100000 pixels at 24 bits is a
  // harmless 300000 bytes, but 100000 such rows no longer fit in 32 bits.
  struct Case {
    int32_t Width, Height;
  } cases[] = {{INT32_MAX, 2}, {2, INT32_MIN}, {INT32_MIN, 2}, {0x40000000, 1}, {100000, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
    for (int bits : {8, 24, 32}) {
      for (int degrees : {90, 180, 270}) {
        SDecodedFrame record;
        MakePicture(record, 2, 2, bits, {1, 2, 3, 4});
        record.header.biWidth = c.Width;
        record.header.biHeight = c.Height;
        CMediaLogCapture log;
        EXPECT_FALSE(RotateImage(degrees, record));
      }
      SDecodedFrame record;
      MakePicture(record, 2, 2, bits, {1, 2, 3, 4});
      record.header.biWidth = c.Width;
      record.header.biHeight = c.Height;
      CMediaLogCapture log;
      EXPECT_FALSE(ResizeImage(1, 1, record));
      // Plain 8-bit and 32-bit pictures are refused by the encoder for their format in any case,
      // so the 24-bit round is the one that tests its size check.
      EXPECT_FALSE(IntelDIBToJpg(record, 80));
    }
  }
}

TEST(CreateWaveletBitmap, HeadersFromResolutionCode) {
  struct Case {
    uint8_t ResolutionByte;
    bool Succeeds;
    int Width, Height;
  } cases[] = {{0x00, true, 92, 60},   {0x08, true, 92, 72},   {0x03, true, 720, 243},
               {0x0C, true, 720, 576}, {0x04, true, 720, 486}, {0x05, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ResolutionByte));
    Bytes data(100, 0x77);
    // The third byte of the data carries the resolution code.
    data[2] = c.ResolutionByte;
    const CDataArray wavelet(data.data(), 100, 0);
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    uint32_t words[2] = {};
    CMediaLogCapture log;
    EXPECT_EQ(CreateWaveletBitmap(wavelet, &file, &info, words), c.Succeeds);
    // The file header is written before the resolution is looked at.
    // Packed fields: read by value.
    const uint16_t type = file.bfType;
    const uint32_t size = file.bfSize, offset = file.bfOffBits;
    EXPECT_EQ(type, 0x4D42);
    // The size is 14 + 40 + 100, both headers and the whole data. The offset is 14 + 40 + 8, past
    // the data's own header, and biSizeImage below is what remains, 100 - 8 = 92.
    EXPECT_EQ(size, 154u);
    EXPECT_EQ(offset, 62u);
    // These fields are checked for the refused code as well: they are filled in even when the call
    // returns false.
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biBitCount, 24);
    EXPECT_EQ(info.biCompression, 0x31564441u);  // "ADV1"
    EXPECT_EQ(info.biSizeImage, 92u);
    if (c.Succeeds) {
      EXPECT_EQ(info.biWidth, c.Width);
      EXPECT_EQ(info.biHeight, c.Height);
      EXPECT_EQ(std::memcmp(words, data.data(), 8), 0);
    } else {
      EXPECT_EQ(log.Errors(), std::vector<std::string>{"CreateWaveletBitmap: Invalid Wavelet image resolution"});
    }
  }
  // Outputs are optional; without an info header the call ends after the file header.
  Bytes bad(20, 0);
  bad[2] = 7;
  EXPECT_TRUE(CreateWaveletBitmap(CDataArray(bad.data(), 20, 0), nullptr, nullptr, nullptr));
  // Shorter than its own 8-byte header.
  EXPECT_FALSE(CreateWaveletBitmap(CDataArray(bad.data(), 7, 0), nullptr, nullptr, nullptr));
}

}  // namespace
