/*
 * Drives a ring buffer of tagged-data frames through growth at both ends, eviction when full, and
 * lookup by index and by time. The tests build their input from whole-second times and frames of a
 * chosen size, then compare index, time and byte count with what the buffer reports. Each test has
 * its own buffer, so only the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/device/RingBuffer.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

// The ring buffer as the file devices use it: frames numbered by their place in a
// recording, added at either end, and found by time.

namespace {

using CFrame = CMultiArray<CTaggedDataArray>;
using CFrameBuffer = CRingBuffer<CFrame>;

// Not the zero time, so a stored entry's time differs from what an empty buffer reports as its
// oldest.
const CDateTime kStart(133000000000000000ULL);

CDateTime At(int32_t seconds) { return kStart + CTimeInterval(0, 0, 0, 0, seconds, 0); }

CFrame Frame(int32_t bytes) {
  CFrame frame;
  frame.Add(CTaggedDataArray(1, CDataArray(bytes, 'f', 0)));
  return frame;
}

// Index and time of every entry, oldest first.
std::vector<std::pair<int32_t, CDateTime>> Entries(CFrameBuffer& buffer) {
  std::vector<std::pair<int32_t, CDateTime>> entries;
  // The test for a negative index ends the loop at once when the oldest index is below zero.
  for (int32_t index = buffer.GetOldestIndex(); index >= 0 && index <= buffer.GetNewestIndex(); ++index) {
    CDateTime time;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(buffer.GetEntryInfo(index, &time, nullptr));
    entries.emplace_back(index, time);
  }
  return entries;
}

TEST(RingBufferPlaybackTest, FramesGoInAtEitherEndWithTheirRecordingIndex) {
  CFrameBuffer buffer;
  buffer.SetMinCount(3);
  buffer.SetCapacity(3);
  buffer.Store(Frame(10), At(10), true);
  // Renumbers the one frame held to 500, so the next Store continues at 501 and AddReverse at 499.
  buffer.SetNewestIndex(500);
  buffer.Store(Frame(10), At(11), false);
  EXPECT_EQ(buffer.AddReverse(Frame(10), At(9), false), 499);
  using SEntry = std::pair<int32_t, CDateTime>;
  EXPECT_EQ(Entries(buffer), (std::vector<SEntry>{{499, At(9)}, {500, At(10)}, {501, At(11)}}));
  EXPECT_EQ(buffer.GetOldestTime(), At(9));
  EXPECT_EQ(buffer.GetNewestTime(), At(11));
  // Full: going back drops the newest frame, going on the oldest.
  EXPECT_EQ(buffer.AddReverse(Frame(10), At(8), true), 498);
  EXPECT_EQ(Entries(buffer), (std::vector<SEntry>{{498, At(8)}, {499, At(9)}, {500, At(10)}}));
  EXPECT_EQ(buffer.GetTotalBytes(), 30);
  bool key = false;
  ASSERT_TRUE(buffer.GetEntryInfo(498, nullptr, &key));
  EXPECT_TRUE(key);
  EXPECT_FALSE(buffer.GetEntryInfo(501, nullptr, &key));
  // Index 501 is given out again: its first frame was dropped, leaving 500 as the newest. This
  // Store in turn drops 498.
  EXPECT_EQ(buffer.Store(Frame(10), At(11), false), 501);
  EXPECT_EQ(buffer.GetOldestIndex(), 499);
}

TEST(RingBufferPlaybackTest, NoFrameGoesBeforeIndexZero) {
  CFrameBuffer buffer;
  buffer.SetMinCount(10);
  EXPECT_EQ(buffer.AddReverse(Frame(1), At(5), true), 0) << "an empty buffer starts at 0";
  // The frame would need index -1, so it is refused and the count stays at 1.
  EXPECT_EQ(buffer.AddReverse(Frame(1), At(4), true), -1);
  EXPECT_EQ(buffer.GetCount(), 1);
}

TEST(RingBufferPlaybackTest, TimesFindTheirFrame) {
  CFrameBuffer buffer;
  CFrame frame;
  EXPECT_EQ(buffer.GetIndexByTime(At(1)), -1);
  EXPECT_FALSE(buffer.GetNearest(At(1), frame));
  EXPECT_TRUE(buffer.GetOldestTime().IsZero());
  buffer.SetMinCount(10);
  // Each frame is as many bytes long as its second, so the size of a copy shows which frame was
  // found.
  for (int32_t second : {10, 12, 14}) buffer.Store(Frame(second), At(second), true);
  // Between two frames the later one; the nearest frame is the same by index or by copy.
  struct SCase {
    int32_t Second;
    int32_t Index;
    int32_t FrameSecond;
  } const cases[] = {{5, 0, 10}, {10, 0, 10}, {11, 1, 12}, {12, 1, 12}, {13, 2, 14}, {14, 2, 14}, {99, 2, 14}};
  // Times outside the stored range clamp to an end: second 5 gives index 0 and second 99 gives
  // index 2.
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Second);
    EXPECT_EQ(buffer.GetIndexByTime(At(item.Second)), item.Index);
    int32_t index = -1;
    CDateTime time;
    ASSERT_TRUE(buffer.GetNearest(At(item.Second), frame, &index, &time));
    EXPECT_EQ(index, item.Index);
    EXPECT_EQ(time, At(item.FrameSecond));
    EXPECT_EQ(frame.GetTotalSize(), Frame(item.FrameSecond).GetTotalSize());
  }
}

}  // namespace
