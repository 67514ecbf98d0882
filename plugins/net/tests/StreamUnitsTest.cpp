// Start codes, JPEG ends and camera position texts found in stream bytes.

#include "plugins/net/StreamUnits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using plugins::FindCameraPosition;
using plugins::FindH264StartCode;
using plugins::FindJpegEnd;
using plugins::FindMpeg4StartCode;
using Bytes = std::vector<unsigned char>;

// The plain search the block scan must agree with.
ptrdiff_t Naive(const Bytes& data, size_t zeros) {
  // A code is this many zeros and then a 1: two zeros for MPEG-4, three for H.264. Adding to i,
  // rather than subtracting from the size, keeps the unsigned bound right for data shorter than a
  // code.
  for (size_t i = 0; i + zeros < data.size(); ++i) {
    bool code = data[i + zeros] == 1;
    for (size_t k = 0; k < zeros && code; ++k) code = data[i + k] == 0;
    if (code) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// Turns a null result into -1, the value Naive gives for no match, so both searches compare
// directly.
ptrdiff_t Offset(const Bytes& data, const unsigned char* found) { return found ? found - data.data() : -1; }

TEST(StartCodeTest, FirstCodeOfEachKind) {
  struct Case {
    Bytes Data;
    ptrdiff_t Mpeg4;
    ptrdiff_t H264;
  };
  // Zeros at 14 to 16 and the 1 at 17 put the H.264 code at 14 and the MPEG-4 code at 15, both
  // reaching into the second block.
  Bytes straddling(40, 0xAA);  // a code across the first 16-byte block's end
  straddling[14] = straddling[15] = straddling[16] = 0;
  straddling[17] = 1;
  // Two whole blocks cover bytes 0 to 31, so the code starts on the last of them and its 1 is the
  // very last byte of the data.
  Bytes tail(35, 0xAA);  // a code in the bytes behind the last whole block
  tail[31] = tail[32] = tail[33] = 0;
  tail[34] = 1;
  // The longer H.264 code contains the MPEG-4 one a byte later, hence offsets 1 and 0 for the same
  // four bytes. In a longer run of zeros, only those directly before the 1 belong to the code.
  const Case cases[] = {
      {{}, -1, -1},
      {{0, 0, 1}, 0, -1},
      {{0, 0, 0, 1}, 1, 0},
      {{0, 1, 0, 0, 2, 0, 0, 1, 0xB6}, 5, -1},
      {{0xFF, 0, 0, 0, 0, 1, 0x67}, 3, 2},
      {{0, 0, 0, 0}, -1, -1},
      {straddling, 15, 14},
      {tail, 32, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Data));
    EXPECT_EQ(Offset(c.Data, FindMpeg4StartCode(c.Data.data(), c.Data.size())), c.Mpeg4);
    EXPECT_EQ(Offset(c.Data, FindH264StartCode(c.Data.data(), c.Data.size())), c.H264);
  }
  EXPECT_EQ(FindH264StartCode(nullptr, 10), nullptr);
}

TEST(StartCodeTest, AgreesWithAPlainSearchOnRandomData) {
  // The fixed seed repeats the same data on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    // Lengths of 0 to 79 cover empty data, less than one 16-byte block, and up to four blocks with
    // a tail.
    Bytes data(random() % 80);
    // Mostly zeros and ones, so that codes and near-codes are frequent at every alignment.
    for (unsigned char& byte : data) byte = static_cast<unsigned char>(random() % 4 == 0 ? 1 : random() % 3 ? 0 : 9);
    ASSERT_EQ(Offset(data, FindMpeg4StartCode(data.data(), data.size())), Naive(data, 2));
    ASSERT_EQ(Offset(data, FindH264StartCode(data.data(), data.size())), Naive(data, 3));
  }
}

// The result is the picture's length, the offset just behind its FF D9, and -1 stands for no whole
// picture.
TEST(JpegEndTest, WholePictureOnly) {
  Bytes picture(300, 0x55);
  picture[0] = 0xFF;
  picture[1] = 0xD8;
  picture[298] = 0xFF;
  picture[299] = 0xD9;
  EXPECT_EQ(FindJpegEnd(300, picture.data()), 300);
  Bytes withLineEnd = picture;
  withLineEnd.push_back('\r');
  withLineEnd.push_back('\n');
  // The line end behind the picture is not counted.
  EXPECT_EQ(FindJpegEnd(302, withLineEnd.data()), 300);
  EXPECT_EQ(FindJpegEnd(299, picture.data()), -1);  // cut short
  Bytes noStart = picture;
  noStart[1] = 0xD9;
  EXPECT_EQ(FindJpegEnd(300, noStart.data()), -1);
  // Both markers are in place here, so the refusal comes from the size alone: 255 bytes are too
  // few.
  Bytes small(255, 0);
  small[0] = 0xFF;
  small[1] = 0xD8;
  small[253] = 0xFF;
  small[254] = 0xD9;
  EXPECT_EQ(FindJpegEnd(255, small.data()), -1);
  EXPECT_EQ(FindJpegEnd(300, nullptr), -1);
}

TEST(CameraPositionTest, KeyAndSixteenCharactersWithinTheText) {
  struct Case {
    std::string Data;
    bool Found;
    std::string Text;
  };
  // The text found is "CamPos: " with its space and at most 16 characters more, so the "M" of the
  // first case is cut off. Data that ends sooner gives a shorter text, and a zero byte ends the
  // search.
  const Case cases[] = {
      {"xxCamPos: 1110123456789ABCM-trailing", true, "CamPos: 1110123456789ABC"},
      {"CamPos: 111", true, "CamPos: 111"},
      {std::string("ab\0CamPos: 1110123456789ABC", 27), false, ""},  // behind a zero byte
      {"CamPos:111", false, ""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(FindCameraPosition(reinterpret_cast<const unsigned char*>(c.Data.data()), c.Data.size(), text), c.Found)
        << c.Data;
    // Also compared when nothing is found: the text must then still be empty.
    EXPECT_EQ(text, c.Text);
  }
}

}  // namespace
