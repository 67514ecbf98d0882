/*
 * Builds metadata frames byte by byte and checks what the reader answers and which values it hands
 * out. The block functions write through Put16 and Put32, Frame joins the blocks, and Reader
 * supplies a reader with room for 1000 objects. A good frame has a time block and an object block
 * and ends with the end marker. Parse answers 0 for it, 1 when the input does not fit the size
 * limits, 3 when the end marker is not last and 4 when the blocks are wrong.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/metadata/analytics/HkqMetaBinary.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, whatever the machine: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void Put16(Bytes& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first, so 0xDEADBEEF becomes EF BE AD DE.
void Put32(Bytes& bytes, uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

// Twelve bytes: type, two filler bytes and two 32-bit times. A negative time is written as its
// two's complement and must be read back as negative.
Bytes TimeBlock(int32_t seconds, int32_t milliseconds) {
  Bytes block;
  Put16(block, 0x0001);
  Put16(block, 0xAAAA);
  Put32(block, static_cast<uint32_t>(seconds));
  Put32(block, static_cast<uint32_t>(milliseconds));
  return block;
}

Bytes CameraBlock(uint16_t width, uint16_t height) {
  Bytes block;
  Put16(block, 0x0101);
  Put16(block, width);
  Put16(block, height);
  // Fills the block up to twelve bytes.
  block.insert(block.end(), 6, 0xAA);
  return block;
}

// Objects numbered from firstId, each field distinct; count may claim more than are written.
Bytes ObjectBlock(uint16_t type, uint16_t count, uint32_t firstId = 1, int32_t written = -1) {
  Bytes block;
  Put16(block, type);
  Put16(block, 0xAAAA);
  Put16(block, count);
  // Completes a header of twelve bytes. Each object adds 20, so a block of n objects takes 12 +
  // 20n bytes.
  block.insert(block.end(), 6, 0xAA);
  // A negative number means as many objects as claimed. With count 3 and written 1 the header
  // promises 60 bytes of objects and only 20 follow.
  for (int32_t i = 0; i < (written < 0 ? count : written); ++i) {
    Put32(block, firstId + i);
    for (uint32_t value : {10u, 20u, 30u, 40u}) Put16(block, value + i);
    Put32(block, 0xDEADBEEF);
    Put16(block, 0x1234);
    block.push_back(0x56);
    block.push_back(0x78);
  }
  return block;
}

Bytes OtherBlock(uint16_t type, uint16_t length) {
  Bytes block;
  Put16(block, type);
  Put16(block, length);
  // The length includes the four header bytes. These are written even for length 0, so the block
  // states a length too small to step over it.
  block.resize(std::max<size_t>(length, 4), 0xAA);
  return block;
}

Bytes End() {
  return {0xFF, 0xFF, 0xFF, 0xFF};
}

Bytes Frame(std::initializer_list<Bytes> parts) {
  Bytes frame;
  for (const Bytes& part : parts) frame.insert(frame.end(), part.begin(), part.end());
  return frame;
}

CHkqMetaBinary Reader() {
  CHkqMetaBinary reader;
  // EXPECT, because the ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  EXPECT_EQ(reader.Allocate(CHkqMetaBinary::kTimeBlock | CHkqMetaBinary::kCameraBlock, 1000), 0);
  return reader;
}

TEST(HkqMetaBinary, ParseAnswers) {
  const Bytes time = TimeBlock(1, 2);
  const Bytes objects = ObjectBlock(0x1001, 2);
  // Exactly the size of the buffer: 12 for time, 12 for the camera, 12 + 20000 for objects and 4
  // for the end marker, 20040 in all.
  Bytes full = Frame({time, CameraBlock(320, 240), ObjectBlock(0x1001, 1000), End()});
  Bytes tooLong = full;
  // One filler byte behind the time block also shifts the later blocks. The answer is still 1, not
  // 4, so the size is judged before the blocks.
  tooLong.insert(tooLong.begin() + 12, 0xAA);
  // The last case ends with the marker's bytes, but the block before claims 8 bytes and has only
  // 4, so it swallows the marker. That is answer 4, unlike a frame without a marker, which gets 3.
  struct Case {
    const char* name;
    Bytes frame;
    int32_t answer;
  } cases[] = {
      {"time, objects, end", Frame({time, objects, End()}), 0},
      {"no objects in the object block", Frame({time, ObjectBlock(0x1002, 0), End()}), 0},
      {"a block skipped by its length", Frame({time, OtherBlock(0x0202, 8), objects, End()}), 0},
      {"20040 bytes", full, 0},
      {"20041 bytes", tooLong, 1},
      {"three bytes", {0xFF, 0xFF, 0xFF}, 1},
      {"end marker only", End(), 4},
      {"no end marker", Frame({time, objects}), 3},
      {"a marker, then more", Frame({time, objects, End(), {0, 0}}), 3},
      {"a block of length 0", Frame({time, OtherBlock(0x0202, 0), objects, End()}), 4},
      {"a block of type 0", Frame({time, {0, 0, 4, 0}, objects, End()}), 4},
      {"no time block", Frame({objects, End()}), 4},
      {"no object block", Frame({time, CameraBlock(1, 1), End()}), 4},
      {"objects claimed past the end", Frame({time, ObjectBlock(0x1001, 3, 1, 1), End()}), 4},
      {"a length past the end", Frame({time, objects, {0x02, 0x02, 0x40, 0x00}, End()}), 4},
      {"a time block cut short", Frame({{0x01, 0x00, 0, 0}, End()}), 4},
      {"the marker inside a block", Frame({time, objects, {0x02, 0x02, 0x08, 0x00}, End()}), 4},
  };
  for (const Case& c : cases) {
    CHkqMetaBinary reader = Reader();
    EXPECT_EQ(reader.Parse(c.frame.data(), c.frame.size()), c.answer) << c.name;
    // A refused frame leaves no blocks to read, not even those that came before the error.
    if (c.answer != 0) {
      EXPECT_EQ(reader.GetTimeBlock(), nullptr) << c.name;
      EXPECT_EQ(reader.GetObjects(), nullptr) << c.name;
    }
  }
}

TEST(HkqMetaBinary, BlocksAreRead) {
  CHkqMetaBinary reader = Reader();
  const Bytes frame = Frame({TimeBlock(1700000000, -5), CameraBlock(640, 480), ObjectBlock(0x1001, 4, 100),
                             OtherBlock(0x7777, 6), ObjectBlock(0x1002, 2, 7), End()});
  ASSERT_EQ(reader.Parse(frame.data(), frame.size()), 0);
  ASSERT_NE(reader.GetTimeBlock(), nullptr);
  EXPECT_EQ(reader.GetTimeBlock()->m_Seconds, 1700000000);
  EXPECT_EQ(reader.GetTimeBlock()->m_Milliseconds, -5);
  ASSERT_NE(reader.GetCameraBlock(), nullptr);
  EXPECT_EQ(reader.GetCameraBlock()->m_Width, 640);
  EXPECT_EQ(reader.GetCameraBlock()->m_Height, 480);
  // The later object block is the one kept.
  EXPECT_EQ(reader.GetObjectBlockType(), 0x1002);
  ASSERT_EQ(reader.GetObjectCount(), 2);
  const SHkqMetaBinaryObjectData& second = reader.GetObjects()[1];
  // Object 1 of a block that starts at identifier 7 has identifier 8, and each coordinate is one
  // above that of object 0, so a wrong stride or field offset shows.
  EXPECT_EQ(second.m_ObjectId, 8u);
  EXPECT_EQ(second.m_Left, 11);
  EXPECT_EQ(second.m_Top, 21);
  EXPECT_EQ(second.m_Right, 31);
  EXPECT_EQ(second.m_Bottom, 41);
  EXPECT_EQ(second.m_Reserved, 0xDEADBEEFu);
  EXPECT_EQ(second.m_Value, 0x1234);
  EXPECT_EQ(second.m_Extra[0], 0x56);
  EXPECT_EQ(second.m_Extra[1], 0x78);

  // Without a camera block the frame is taken; coordinates then stay unscaled.
  const Bytes plain = Frame({TimeBlock(1, 2), ObjectBlock(0x1003, 1), End()});
  ASSERT_EQ(reader.Parse(plain.data(), plain.size()), 0);
  // The same reader held a camera block from the frame before, which must not carry over.
  EXPECT_EQ(reader.GetCameraBlock(), nullptr);
  EXPECT_EQ(reader.GetObjectCount(), 1);
}

// The size is 12 bytes for each chosen block, 12 + 20n for the objects and 4 for the end marker.
// Choice 2 with 10 objects gives 12 + 212 + 4 = 228. Choice 0 still gives the size with one block,
// and a negative object count is refused with no buffer.
TEST(HkqMetaBinary, BufferSizes) {
  struct Case {
    uint32_t blocks;
    int32_t objects;
    int32_t answer;
    size_t size;
  } cases[] = {
      {3, 1000, 0, 20040}, {1, 1000, 0, 20028}, {2, 10, 0, 228}, {0, 1000, 0, 20028}, {3, -1, 2, 0},
  };
  for (const Case& c : cases) {
    CHkqMetaBinary reader;
    EXPECT_EQ(reader.Allocate(c.blocks, c.objects), c.answer);
    EXPECT_EQ(reader.GetBufferSize(), c.size);
  }
  CHkqMetaBinary unallocated;
  const Bytes frame = Frame({TimeBlock(1, 2), ObjectBlock(0x1001, 1), End()});
  // The frame is well formed, but without Allocate there is no room for it.
  EXPECT_EQ(unallocated.Parse(frame.data(), frame.size()), 1);
  CHkqMetaBinary reader = Reader();
  EXPECT_EQ(reader.Parse(nullptr, 20), 1);
}

}  // namespace
