/*
 * Checks the two outside forms of a detected object: a packed record of 17 bytes and a line of
 * text. Both readers take a start position and return the position just past the record, or -1
 * when they refuse, so records can be read one after another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/camera/DetectedObject.h"

namespace {

// id, age, colour change, x0, y0, x1, y1.
std::vector<int64_t> Fields(const SDetectedObject& o) { return {o.id, o.age, o.colorChange, o.x0, o.y0, o.x1, o.y1}; }

// An array without data gives a null pointer, which becomes an empty vector here.
std::vector<uint8_t> Bytes(const CDataArray& data) {
  const uint8_t* bytes = data.GetData(0);
  return bytes ? std::vector<uint8_t>(bytes, bytes + data.GetLength()) : std::vector<uint8_t>{};
}

TEST(DetectedObject, PacksSeventeenBigEndianBytes) {
  // Two 4-byte numbers, one byte and four 2-byte coordinates make 17. The last two coordinates do
  // not fit: 70000 is 0x11170 and keeps 0x1170, and -1 becomes 0xFFFF.
  const SDetectedObject object{0x01020304, -2, 200, 0x1122, 0x3344, 70000, -1};
  EXPECT_EQ(Bytes(object.Pack()), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 200, 0x11,
                                                         0x22, 0x33, 0x44, 0x11, 0x70, 0xFF, 0xFF}));
}

TEST(DetectedObject, UnpacksWhereSeventeenBytesRemain) {
  const SDetectedObject original{7, 3, 12, 10, 20, 65535, 70000};
  CDataArray data("ab");
  data.Append(original.Pack());

  SDetectedObject read;
  EXPECT_EQ(read.Unpack(data, 2), 19);
  // Coordinates travel as 16 bits.
  EXPECT_EQ(Fields(read), (std::vector<int64_t>{7, 3, 12, 10, 20, 65535, 70000 - 65536}));

  // The array has 19 bytes, so position 3 leaves 16, one too few.
  for (int32_t position : {3, 19, 40, -1}) EXPECT_EQ(SDetectedObject().Unpack(data, position), -1) << position;
  EXPECT_EQ(SDetectedObject().Unpack(CDataArray(), 0), -1);
}

TEST(DetectedObject, ParsesTheTextFormAtAPosition) {
  const std::string text = "x;7,3,12,(10,20),(30,40);8,1,2,(3,4),(5,6)";
  SDetectedObject object;
  // The record starts at 2 and is 22 characters long, so parsing stops at 24, on the separator.
  const int32_t next = object.Parse(text, 2);
  EXPECT_EQ(next, 24);
  EXPECT_EQ(text[static_cast<size_t>(next)], ';');
  EXPECT_EQ(Fields(object), (std::vector<int64_t>{7, 3, 12, 10, 20, 30, 40}));

  // The next record follows one separator later.
  EXPECT_EQ(object.Parse(text, next + 1), static_cast<int32_t>(text.size()));
  EXPECT_EQ(Fields(object), (std::vector<int64_t>{8, 1, 2, 3, 4, 5, 6}));
}

TEST(DetectedObject, ParsesAsTheFormatReadsNumbers) {
  // Signs and leading spaces are accepted, 300 wraps to 44 in the one-byte colour field, and an id
  // too large for 32 bits stops at 2147483647.
  struct SCase {
    const char* Text;
    int32_t Result;
    int32_t Id, ColorChange, X1;
  } cases[] = {
      {"-5, +3, 300,( 1, 2),( 3, 4)", 27, -5, 300 - 256, 3},
      {"0,0,0,(0,0),(0,0)", 17, 0, 0, 0},
      {"99999999999,0,0,(0,0),(0,0)", 27, 2147483647, 0, 0},
  };
  for (const SCase& c : cases) {
    SDetectedObject object;
    EXPECT_EQ(object.Parse(c.Text, 0), c.Result) << c.Text;
    EXPECT_EQ(object.id, c.Id) << c.Text;
    EXPECT_EQ(object.colorChange, c.ColorChange) << c.Text;
    EXPECT_EQ(object.x1, c.X1) << c.Text;
  }
}

TEST(DetectedObject, RefusesTextsThatAreNotTheForm) {
  // The shortest valid text, with single digits throughout, has 17 characters.
  struct SCase {
    const char* Text;
    int32_t Position;
  } cases[] = {
      {"7,3,12,(10,20),(30,40)", -1},
      {"0,0,0,(0,0),(0,0", 0},             // 16 characters
      {"7,3,12,(10,20),(30,40)", 6},       // fewer than 17 left
      {"7,3,12,(10,20),(30,40", 0},        // no second ')'
      {"7,3,12,(10,20)(30,40)  ", 0},      // a comma missing
      {"7;3;12;(10;20);(30;40)", 0},
      {"7,3,,(10,20),(30,40)   ", 0},      // a number missing
      {"a7,3,12,(10,20),(30,40)", 0},
      {"", 0},
  };
  for (const SCase& c : cases) EXPECT_EQ(SDetectedObject().Parse(c.Text, c.Position), -1) << c.Text;
}

}  // namespace
