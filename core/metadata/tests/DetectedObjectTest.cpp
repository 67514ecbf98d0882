/*
 * Checks the two forms in which a detected object travels. Pack writes a record of 17 bytes that
 * Unpack reads back from a given position, and Parse reads the text form. Both readers return the
 * position after the record, so records can be read one after another, and -1 when there is none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/metadata/DetectedObject.h"

namespace {

std::vector<uint8_t> Bytes(const CDataArray& data) {
  const uint8_t* bytes = data.GetData(0);
  return bytes ? std::vector<uint8_t>(bytes, bytes + data.GetLength()) : std::vector<uint8_t>{};
}

TEST(DetectedObject, PacksSeventeenBigEndianBytes) {
  // The order is id, age, colour change, then the corners. Coordinates too wide for their field
  // lose the upper bits: 70000 is 0x11170 and is written as 11 70.
  const SDetectedObject object{0x01020304, -2, 200, 0x1122, 0x3344, 70000, -1};
  EXPECT_EQ(Bytes(object.Pack()), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 200, 0x11,
                                                         0x22, 0x33, 0x44, 0x11, 0x70, 0xFF, 0xFF}));
}

TEST(DetectedObject, UnpacksWhereSeventeenBytesRemain) {
  const SDetectedObject original{7, 3, 12, 10, 20, 65535, 70000};
  CDataArray data("ab");
  // The two letters put the record at 2, so it ends at 19. Position 3 leaves 16 bytes, one too
  // few.
  data.Append(original.Pack());

  SDetectedObject read;
  EXPECT_EQ(read.Unpack(data, 2), 19);
  EXPECT_EQ(read.id, 7);
  EXPECT_EQ(read.age, 3);
  EXPECT_EQ(read.colorChange, 12);
  EXPECT_EQ(read.x0, 10);
  EXPECT_EQ(read.y0, 20);
  EXPECT_EQ(read.x1, 65535);
  // Coordinates travel as 16 bits.
  EXPECT_EQ(read.y1, 70000 - 65536);

  for (int32_t position : {3, 19, 40, -1}) EXPECT_EQ(SDetectedObject().Unpack(data, position), -1) << position;
  EXPECT_EQ(SDetectedObject().Unpack(CDataArray(), 0), -1);
}

TEST(DetectedObject, ParsesTheTextFormAtAPosition) {
  const std::string text = "x;7,3,12,(10,20),(30,40);8,1,2,(3,4),(5,6)";
  SDetectedObject object;
  // The first record is 22 characters long and starts at 2, which gives 24.
  const int32_t next = object.Parse(text, 2);
  EXPECT_EQ(next, 24);
  EXPECT_EQ(text[static_cast<size_t>(next)], ';');
  EXPECT_EQ(object.id, 7);
  EXPECT_EQ(object.age, 3);
  EXPECT_EQ(object.colorChange, 12);
  EXPECT_EQ(object.x0, 10);
  EXPECT_EQ(object.y0, 20);
  EXPECT_EQ(object.x1, 30);
  EXPECT_EQ(object.y1, 40);

  // The next record follows one separator later.
  EXPECT_EQ(object.Parse(text, next + 1), static_cast<int32_t>(text.size()));
  EXPECT_EQ(object.id, 8);
  EXPECT_EQ(object.y1, 6);
}

TEST(DetectedObject, ParsesAsTheFormatReadsNumbers) {
  // A colour change of 300 is cut to eight bits and gives 44, while an id too large for 32 bits
  // stops at the largest value.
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
  struct SCase {
    const char* Text;
    // The full text has 22 characters, so position 6 leaves 16.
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
