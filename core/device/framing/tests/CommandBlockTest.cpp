/*
 * Checks the total size, the description and the copying of command blocks. Most tests start from
 * MakeBlock, whose parts make 10 + 20 + 8 = 38 bytes with Data left empty.
 */
#include <gtest/gtest.h>

#include "core/device/framing/CommandBlock.h"

namespace {

CCommandBlock MakeBlock() {
  CCommandBlock block;
  block.Address = CDataArray(10, 'a', 0);
  block.Command = CDataArray(20, 'c', 0);
  block.Info = CDataArray(8, 0, 0);
  block.SetDescription("System Inquiry");
  return block;
}

TEST(CommandBlock, NewBlockIsEmpty) {
  const CCommandBlock block;
  EXPECT_EQ(block.GetTotalSize(), 0);
  EXPECT_EQ(block.GetDescription(), "");
  EXPECT_TRUE(block.GetAddress().IsEmpty());
}

TEST(CommandBlock, TotalSizeSumsTheFourParts) {
  const CCommandBlock block = MakeBlock();
  EXPECT_EQ(block.GetTotalSize(), 38);
  EXPECT_EQ(block.GetDescription(), "System Inquiry");
}

TEST(CommandBlock, CopiesShareBytesUntilChanged) {
  const CCommandBlock first = MakeBlock();
  CCommandBlock copy = first;
  // Equal data pointers prove that copying a block does not duplicate the bytes.
  EXPECT_EQ(copy.GetAddress().GetData(), first.Address.GetData());
  EXPECT_EQ(copy.GetCommand().GetData(), first.Command.GetData());
  EXPECT_EQ(copy.GetInfo().GetData(), first.Info.GetData());
  // The append must give the copy its own buffer, or the first block's command would change with
  // it.
  copy.Command.AppendText("\r\n");
  copy.Data = CDataArray("body");
  copy.SetDescription("Camera Inquiry");
  EXPECT_EQ(first.GetCommand().GetLength(), 20);
  EXPECT_TRUE(first.GetData().IsEmpty());
  EXPECT_EQ(first.GetDescription(), "System Inquiry");
  // 38 bytes, plus 2 for the line end and 4 for "body".
  EXPECT_EQ(copy.GetTotalSize(), 44);
}

TEST(CommandBlock, ClearEmptiesEverything) {
  CCommandBlock block = MakeBlock();
  const CCommandBlock kept = block;
  block.Clear();
  EXPECT_EQ(block.GetTotalSize(), 0);
  EXPECT_EQ(block.GetDescription(), "");
  // Capacity 0 shows that the storage is let go, not just the length reset.
  EXPECT_EQ(block.Address.GetCapacity(), 0);
  EXPECT_EQ(kept.GetTotalSize(), 38);  // a copy made before keeps its parts
  // A null description counts as an empty one.
  block.SetDescription(nullptr);
  EXPECT_EQ(block.GetDescription(), "");
}

}  // namespace
