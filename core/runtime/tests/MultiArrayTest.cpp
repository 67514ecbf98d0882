/*
 * Checks the array of tagged byte parts and the packet array: tag lookup compares the low 16 bits,
 * copies share their bytes until one side changes, and positions out of range are tolerated.
 */
#include <gtest/gtest.h>

#include "core/runtime/MultiArray.h"
#include "core/runtime/PackedArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

TEST(MultiArray, FindTagTakesTheFirstMatch) {
  CMultiArray<CTaggedDataArray> frame;
  frame.Add(CTaggedDataArray());  // untagged: -1
  frame.Add(CTaggedDataArray(5, CDataArray("first")));
  frame.Add(CTaggedDataArray(5, "second", 6));
  frame.Add(CTaggedDataArray(0x10007, CDataArray("high bits ignored")));

  CTaggedDataArray part(9, CDataArray("before"));
  ASSERT_TRUE(frame.FindTag(5, part));
  EXPECT_EQ(part.GetTag(), 5);
  EXPECT_TRUE(part.EqualsText("first"));
  EXPECT_EQ(part.GetData(), frame[1].GetData());  // bytes shared, not copied

  ASSERT_TRUE(frame.FindTag(7, part));  // low 16 bits of 0x10007
  EXPECT_EQ(part.GetTag(), 0x10007);

  // A failed lookup must leave the output as it was, so it starts with values that would show a
  // change.
  CTaggedDataArray untouched(9, CDataArray("before"));
  EXPECT_FALSE(frame.FindTag(8, untouched));
  EXPECT_EQ(untouched.GetTag(), 9);
  EXPECT_TRUE(untouched.EqualsText("before"));

  EXPECT_TRUE(frame.FindTag(-1, part));  // the untagged part
  EXPECT_TRUE(part.IsEmpty());
}

TEST(MultiArray, TotalSizeAndListOperations) {
  CMultiArray<CTaggedDataArray> frame;
  EXPECT_EQ(frame.GetTotalSize(), 0);
  frame.Add(CTaggedDataArray(1, CDataArray(48, 0, 0)));
  frame.Add(CTaggedDataArray(2, CDataArray(1000, 0, 4000)));  // capacity does not count
  EXPECT_EQ(frame.GetTotalSize(), 1048);

  // A copy of the frame shares every part until one side changes it.
  CMultiArray<CTaggedDataArray> copy = frame;
  // Appending gives the copy its own bytes for this part: 48 + 1001 = 1049, while the frame stays
  // at 48 + 1000 = 1048.
  copy[1].AppendByte(1);
  EXPECT_EQ(frame.GetTotalSize(), 1048);
  EXPECT_EQ(copy.GetTotalSize(), 1049);
  EXPECT_EQ(copy[0].GetData(), frame[0].GetData());

  CPackedArray packets;
  EXPECT_TRUE(packets.IsEmpty());
  packets.Add(CDataArray("b"));
  packets.InsertAt(0, CDataArray("a"));
  // A position past the end appends, while SetAt past the end and RemoveAt(-1) do nothing, so
  // three packets remain.
  packets.InsertAt(99, CDataArray("c"));
  packets.SetAt(7, CDataArray("ignored"));
  packets.RemoveAt(-1);
  ASSERT_EQ(packets.GetSize(), 3);
  std::string order;
  for (const CDataArray& packet : packets) order += packet.ToString();
  EXPECT_EQ(order, "abc");
  packets.RemoveAt(1);
  EXPECT_EQ(packets.GetTotalSize(), 2);
  packets.RemoveAll();
  EXPECT_EQ(packets.GetSize(), 0);
}

}  // namespace
