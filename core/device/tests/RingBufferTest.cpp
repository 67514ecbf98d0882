/*
 * Checks how a ring buffer of tagged frames numbers, retains, hands out and drops what is stored
 * in it. Most tests set the limits, store frames at made-up times and compare the indices held or
 * handed back with values worked out by hand, so the results don't depend on the speed of the
 * machine. Frames leave through two paths: plain readers pass the last index they saw and may skip
 * ahead to a key frame, while recorders hold a handle and take the frames in order. Log collectors
 * check the lines written about drops and exhausted handles, and the last test runs a writer, a
 * reader and a recorder at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/device/RingBuffer.h"
#include "core/device/framing/tests/FramingTestSupport.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

using CFrame = CMultiArray<CTaggedDataArray>;
using CFrameBuffer = CRingBuffer<CFrame>;

// A fixed origin for frame times. Ages come from differences between these times, so a test can
// span seconds of frame time without waiting.
const CDateTime kRingStart(133000000000000000ULL);

CDateTime RingAt(int32_t seconds) { return kRingStart + CTimeInterval(0, 0, 0, 0, seconds, 0); }

// The frame has one part, so its total size is the given byte count. Tests that set the tag to the
// expected index can tell that the right contents came back, not merely the right index.
CFrame RingFrame(int32_t bytes, int32_t tag = 1) {
  CFrame frame;
  frame.Add(CTaggedDataArray(tag, CDataArray(bytes, 'f', 0)));
  return frame;
}

// The indices held, newest first, read through GetNext from each index.
std::vector<int32_t> Held(CFrameBuffer& buffer) {
  std::vector<int32_t> indices;
  const int32_t newest = buffer.GetNewestIndex();
  // Computed from the newest index and the count, since held indices are consecutive: newest 8
  // with 4 held gives 8, 7, 6, 5. An empty buffer gives an empty list. The subtraction doesn't
  // follow a wrap of the index, so use this only where none occurs.
  for (int32_t index = newest; index > newest - buffer.GetCount(); --index) indices.push_back(index);
  return indices;
}

struct SStore {
  int32_t Second;
  bool Key;
  int32_t Bytes = 100;
};

// A zero means different things in the two last limits: zero bytes sets no byte limit, while zero
// age keeps nothing on account of its age. Then only the minimum count and the newest key frame
// with its followers hold frames back.
struct SLimitCase {
  const char* Name;
  int32_t Capacity;
  int32_t MinCount;
  int32_t MaxAgeSeconds;
  int32_t MaxBytes;
  std::vector<SStore> Stores;
  std::vector<int32_t> Held;
};

TEST(RingBuffer, LimitsAndRetention) {
  // Three of these frames make 2100 KiB, just over the 2048 KiB limit of the last case. Before
  // each further store one frame goes, leaving 1400 KiB, and the new one brings the total back to
  // 2100, so three stay held.
  const int32_t kib700 = 700 * 1024;
  // The age cases count back from the newest stored time. With the newest at 6 s and a limit of 3
  // s, the frame at 3 s is exactly at the limit and stays. With the newest at 8 s the limit falls
  // at 5 s, but frames 5 to 8 follow the key frame at 3 s, so everything from 3 on is kept.
  const std::vector<SLimitCase> cases = {
      {"new buffer keeps the last frame", 1, 1, 0, 0, {{0, false}, {1, false}, {2, true}}, {2}},
      {"key frames only: the newest", 10, 1, 0, 0, {{0, true}, {1, true}, {2, true}}, {2}},
      {"key frame and what follows it", 10, 1, 0, 0, {{0, true}, {1, false}, {2, false}}, {2, 1, 0}},
      {"next key frame releases them", 10, 1, 0, 0, {{0, true}, {1, false}, {2, false}, {3, true}}, {3}},
      {"no key frame: down to the minimum", 10, 2, 0, 0, {{0, false}, {1, false}, {2, false}}, {2, 1}},
      {"capacity drops the oldest", 3, 3, 0, 0, {{0, false}, {1, false}, {2, false}, {3, false}}, {3, 2, 1}},
      {"age: older than 3 s goes", 100, 1, 3, 0,
       {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}}, {6, 5, 4, 3}},
      {"age: the only key frame stays with what follows", 100, 1, 3, 0,
       {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}},
       {6, 5, 4, 3, 2, 1, 0}},
      {"age: up to the newest old key frame", 100, 1, 3, 0,
       {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}, {5, false}, {6, false}, {7, false}, {8, false}},
       {8, 7, 6, 5, 4, 3}},
      {"bytes: room is made before the insertion", 100, 50, 0, 2 * 1024 * 1024,
       {{0, false, kib700}, {1, false, kib700}, {2, false, kib700}, {3, false, kib700}, {4, false, kib700}},
       {4, 3, 2}},
  };
  for (const SLimitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CFrameBuffer buffer;
    buffer.SetMinCount(c.MinCount);
    buffer.SetCapacity(c.Capacity);
    buffer.SetMaxAge(CTimeInterval(0, 0, 0, 0, c.MaxAgeSeconds, 0));
    buffer.SetMaxBytes(c.MaxBytes);
    // A new buffer numbers its frames from 0, and Store returns the number it gave, even when that
    // store pushes older frames out.
    int32_t expectedIndex = 0;
    for (const SStore& store : c.Stores)
      EXPECT_EQ(buffer.Store(RingFrame(store.Bytes), RingAt(store.Second), store.Key), expectedIndex++);
    EXPECT_EQ(Held(buffer), c.Held);
    // The product is valid only because all stores within one case have the same size. A case with
    // mixed sizes would need a sum over the frames held.
    EXPECT_EQ(buffer.GetTotalBytes(), int64_t{c.Stores.front().Bytes} * buffer.GetCount());
  }
}

TEST(RingBuffer, ByteTotalMayPassTheLimitByOneFrame) {
  CFrameBuffer buffer;
  // This also raises the capacity to 50, so neither count is what stops the buffer at three
  // frames. The byte limit drops frames even though far fewer than the minimum are held.
  buffer.SetMinCount(50);
  buffer.SetMaxBytes(2 * 1024 * 1024);
  for (int32_t i = 0; i < 5; ++i) buffer.Store(RingFrame(700 * 1024), RingAt(i), false);
  EXPECT_EQ(buffer.GetTotalBytes(), 3 * 700 * 1024);
  EXPECT_GT(buffer.GetTotalBytes(), buffer.GetMaxBytes());
}

TEST(RingBuffer, TimesAndTrimOnRead) {
  CFrameBuffer buffer;
  // A Store without a time stamps the frame with the current time, so the result must lie between
  // these two readings. Equality is allowed because the clock may not advance between calls.
  const CDateTime before = CDateTime::Now();
  buffer.Store(RingFrame(1));
  const CDateTime after = CDateTime::Now();
  CFrame frame;
  CDateTime time;
  ASSERT_TRUE(buffer.GetNewest(frame, nullptr, &time));
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);

  // The age is measured against the stored times, not the clock.
  buffer.SetMinCount(1);
  buffer.SetCapacity(10);
  buffer.SetMaxAge(CTimeInterval(0, 0, 0, 0, 3, 0));
  // Clearing doesn't restart the numbering. The first store took index 0, so the next three get 1,
  // 2 and 3, which is why the newest is expected to be 3 below.
  buffer.Clear();
  for (int32_t second = 0; second < 3; ++second) buffer.Store(RingFrame(1), RingAt(second), false);
  EXPECT_EQ(buffer.GetCount(), 3);
  // Tightening the limit drops nothing by itself. With trimming on read off, all three stay; once
  // it is on, the next read drops the frame at 0 s, since the newest is at 2 s and the limit
  // reaches back to 1 s.
  buffer.SetMaxAge(CTimeInterval(0, 0, 0, 0, 1, 0));
  buffer.SetTrimOnRead(false);
  ASSERT_TRUE(buffer.GetNewest(frame));
  EXPECT_EQ(buffer.GetCount(), 3);
  buffer.SetTrimOnRead(true);
  int32_t index = -1;
  ASSERT_TRUE(buffer.GetNewest(frame, &index, &time));
  EXPECT_EQ(buffer.GetCount(), 2);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(time, RingAt(2));
}

// Last is the index the reader passes in, with -1 for none. Index is compared only when Found is
// true.
struct SNextCase {
  const char* Name;
  int32_t Capacity;
  std::vector<bool> Keys;  // one frame per entry, indices from 0
  int32_t Last;
  bool Found;
  int32_t Index;
};

TEST(RingBuffer, GetNextChoosesTheFrameAReaderTakesNext) {
  // In the capacity 5 cases ten frames are stored, so 5 to 9 remain. A reader at 4 has missed
  // nothing and gets 5. A reader at 2 has lost 3 and 4, so it can resume only at a key frame: 7
  // where there is one, otherwise nothing.
  const std::vector<SNextCase> cases = {
      {"no key frame and no last", 10, {false, false, false}, -1, false, 0},
      {"newest key frame", 10, {true, false, true, false}, -1, true, 2},
      {"last is the newest: the same again", 10, {false, false, false}, 2, true, 2},
      {"the next frame", 10, {false, false, false}, 0, true, 1},
      {"a newer key frame wins", 10, {false, false, true, false}, 0, true, 2},
      {"a key frame before last is not taken", 10, {true, false, false, false}, 2, true, 3},
      {"last dropped: the newest key frame", 5, {false, false, false, false, false, false, false, true, false, false}, 2, true, 7},
      {"last dropped: the oldest when it follows", 5, {false, false, false, false, false, false, false, false, false, false}, 4, true, 5},
      {"last dropped, nothing follows it", 5, {false, false, false, false, false, false, false, false, false, false}, 2, false, 0},
  };
  for (const SNextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CFrameBuffer buffer;
    // With the minimum equal to the capacity, only the capacity drops frames. A smaller minimum
    // would let the key frame rule release frames these cases expect to find.
    buffer.SetMinCount(c.Capacity);
    buffer.SetCapacity(c.Capacity);
    for (size_t i = 0; i < c.Keys.size(); ++i)
      buffer.Store(RingFrame(1, static_cast<int32_t>(i)), RingAt(static_cast<int32_t>(i)), c.Keys[i]);
    CFrame frame;
    // No stored frame can have this index, so finding it unchanged shows that a failed read didn't
    // write to the output.
    int32_t index = -7;
    CDateTime time;
    EXPECT_EQ(buffer.GetNext(frame, c.Last, &index, &time), c.Found);
    if (c.Found) {
      EXPECT_EQ(index, c.Index);
      EXPECT_EQ(time, RingAt(c.Index));
      EXPECT_EQ(frame[0].GetTag(), c.Index);
    } else {
      EXPECT_EQ(index, -7);
    }
  }
}

TEST(RingBuffer, EmptyBufferLeavesOutputsAlone) {
  CFrameBuffer buffer;
  // The size 3, the index 42 and the time 7 are markers: a failed read must leave each as it was.
  CFrame frame = RingFrame(3);
  int32_t index = 42;
  CDateTime time(7);
  EXPECT_FALSE(buffer.GetNewest(frame, &index, &time));
  EXPECT_FALSE(buffer.GetNext(frame, -1, &index, &time));
  EXPECT_EQ(frame.GetTotalSize(), 3);
  EXPECT_EQ(index, 42);
  EXPECT_EQ(time, CDateTime(7));
  EXPECT_EQ(buffer.GetNewestIndex(), -1);
}

// With a minimum count of 0 the trim on read may take every entry, the newest among them:
// the read then finds nothing and says so.
TEST(RingBuffer, ReadsThatTrimTheBufferEmptyFindNothing) {
  struct SCase {
    const char* Name;
    bool ThroughRecorder;  // a recorder held the frames and lets them go; else the age limit is lifted
  };
  for (const SCase& c : {SCase{"released recorder", true}, SCase{"age limit lifted", false}}) {
    SCOPED_TRACE(c.Name);
    for (const bool next : {false, true}) {
      SCOPED_TRACE(next ? "GetNext" : "GetNewest");
      CFrameBuffer buffer;
      buffer.SetMinCount(0);
      // The default capacity of 1 would leave one frame after three stores, so it has to be raised
      // for all three to be held.
      buffer.SetCapacity(10);
      int32_t handle = -1;
      if (c.ThroughRecorder) {
        ASSERT_TRUE(buffer.AddRecorder(&handle));
      } else {
        buffer.SetMaxAge(CTimeInterval(0, 0, 0, 0, 3, 0));
      }
      // With a minimum of 0 and no key frame, only the recorder's unread frames or the 3 s age
      // limit keep these three. Taking that one hold away afterwards leaves nothing to retain
      // them.
      for (int32_t s = 0; s < 3; ++s) buffer.Store(RingFrame(1), RingAt(s), false);
      ASSERT_EQ(buffer.GetCount(), 3);
      if (c.ThroughRecorder) {
        buffer.RemoveRecorder(handle);
      } else {
        buffer.SetMaxAge(CTimeInterval());
      }
      CFrame frame = RingFrame(5);
      int32_t index = 42;
      CDateTime time(7);
      // Frame 2 would be the answer to a last index of 1 if it were still held, so a false result
      // shows that trimming comes before the search.
      EXPECT_FALSE(next ? buffer.GetNext(frame, 1, &index, &time) : buffer.GetNewest(frame, &index, &time));
      EXPECT_EQ(frame.GetTotalSize(), 5);
      EXPECT_EQ(index, 42);
      EXPECT_EQ(time, CDateTime(7));
      EXPECT_EQ(buffer.GetCount(), 0);
      EXPECT_EQ(buffer.GetTotalBytes(), 0);
    }
  }
}

// A reader's last index is whatever it kept; the largest one must not overflow the search.
TEST(RingBuffer, GetNextWithTheLargestLastIndex) {
  CFrameBuffer buffer;
  buffer.SetMinCount(3);
  // Only the middle frame is a key frame. Neither extreme index is held, so both reads must fall
  // back to index 1, and a wrong fallback to the oldest or newest frame would show.
  for (int32_t s = 0; s < 3; ++s) buffer.Store(RingFrame(1, s), RingAt(s), s == 1);
  CFrame frame;
  int32_t index = -1;
  ASSERT_TRUE(buffer.GetNext(frame, INT32_MAX, &index));
  EXPECT_EQ(index, 1);
  ASSERT_TRUE(buffer.GetNext(frame, INT32_MIN, &index));
  EXPECT_EQ(index, 1);
}

TEST(RingBuffer, FramesByIndexAndTheOldestIndex) {
  CFrameBuffer buffer;
  EXPECT_EQ(buffer.GetOldestIndex(), -1);
  // All five frames are key frames, and each would release those before it. The minimum of 3 keeps
  // the last three, and the capacity, raised with it, drops the rest.
  buffer.SetMinCount(3);
  for (int32_t s = 0; s < 5; ++s) buffer.Store(RingFrame(1, s), RingAt(s), true);
  // Indices 2, 3 and 4 are held.
  EXPECT_EQ(buffer.GetOldestIndex(), 2);
  // Index 1 was dropped, 5 has not been stored yet and -1 stands for none. The two extremes check
  // that the range test copes with values far outside the held indices.
  for (const int32_t wanted : {1, 5, -1, INT32_MIN, INT32_MAX}) {
    CFrame frame;
    int32_t index = 77;
    EXPECT_FALSE(buffer.GetFrameByIndex(wanted, frame, &index)) << wanted;
    EXPECT_EQ(index, 77);
  }
  CFrame frame;
  int32_t index = -1;
  CDateTime time;
  ASSERT_TRUE(buffer.GetFrameByIndex(3, frame, &index, &time));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(time, RingAt(3));
  EXPECT_EQ(frame[0].GetTag(), 3);
  // The newest index records the numbering rather than the contents, so it stays 4 after clearing,
  // while the oldest goes to -1. Use the count to tell whether anything is held.
  buffer.Clear();
  EXPECT_EQ(buffer.GetOldestIndex(), -1);
  EXPECT_EQ(buffer.GetNewestIndex(), 4);
}

TEST(RingBuffer, ClearKeepsTheIndexHandlesAndLimits) {
  CFrameBuffer buffer;
  buffer.SetCapacity(5);
  int32_t handle = -1;
  ASSERT_TRUE(buffer.AddRecorder(&handle));
  buffer.Store(RingFrame(10), RingAt(0), true);
  buffer.Store(RingFrame(10), RingAt(1), true);
  buffer.Clear();
  EXPECT_EQ(buffer.GetCount(), 0);
  EXPECT_EQ(buffer.GetTotalBytes(), 0);
  EXPECT_EQ(buffer.Store(RingFrame(10), RingAt(2), true), 2);
  EXPECT_EQ(buffer.GetCapacity(), 5);
  CFrame frame;
  int32_t index = -1;
  // The handle still works after the clear, and the recorder goes straight to index 2: the two
  // cleared frames are no longer waiting for it.
  ASSERT_TRUE(buffer.GetNextForRecorder(handle, frame, &index));
  EXPECT_EQ(index, 2);
}

// After the largest index the numbering starts again at 0; readers and recorders follow
// the frames across the wrap.
TEST(RingBuffer, TheIndexWrapsAfterTheLargestOne) {
  CFrameBuffer buffer;
  buffer.SetMinCount(4);
  buffer.SetCapacity(4);
  int32_t handle = -1;
  ASSERT_TRUE(buffer.AddRecorder(&handle));
  // The first store then gets INT32_MAX - 1, so four stores place two frames on each side of the
  // wrap. A plain comparison of indices would take 0 and 1 for older than INT32_MAX.
  buffer.SetNewestIndexForTesting(INT32_MAX - 2);
  std::vector<int32_t> stored;
  for (int32_t s = 0; s < 4; ++s) stored.push_back(buffer.Store(RingFrame(1, s), RingAt(s), s == 0));
  EXPECT_EQ(stored, (std::vector<int32_t>{INT32_MAX - 1, INT32_MAX, 0, 1}));
  EXPECT_EQ(buffer.GetNewestIndex(), 1);

  struct SCase {
    int32_t Last;
    int32_t Index;  // of the frame GetNext gives
    int32_t Tag;
  };
  const SCase cases[] = {
      {INT32_MAX - 1, INT32_MAX, 1},      // the next frame, just before the wrap
      {INT32_MAX, 0, 2},                  // the next frame, across the wrap
      {0, 1, 3},                          // the next frame after the wrap
      {1, 1, 3},                          // the newest: the same again
      {-1, INT32_MAX - 1, 0},             // none: the newest key frame
      {INT32_MAX - 5, INT32_MAX - 1, 0},  // dropped long ago: the newest key frame
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Last);
    CFrame frame;
    int32_t index = -7;
    ASSERT_TRUE(buffer.GetNext(frame, c.Last, &index));
    EXPECT_EQ(index, c.Index);
    EXPECT_EQ(frame[0].GetTag(), c.Tag);
  }

  // The recorder must deliver the frames in the order stored, INT32_MAX - 1, INT32_MAX, 0, 1,
  // which is not their numeric order.
  std::vector<int32_t> recorded;
  CFrame frame;
  int32_t index = -1;
  while (buffer.GetNextForRecorder(handle, frame, &index)) recorded.push_back(index);
  EXPECT_EQ(recorded, stored);
}

TEST(RingBuffer, CapacityAndMinimumCount) {
  CFrameBuffer buffer;
  EXPECT_EQ(buffer.GetCapacity(), 1);
  EXPECT_EQ(buffer.GetMinCount(), 1);
  // The capacity can't be below the minimum count. A minimum of 8 lifts it from 1 to 8, and asking
  // for 4 leaves it at 8. A negative minimum becomes 0, after which 4 is accepted.
  buffer.SetMinCount(8);
  EXPECT_EQ(buffer.GetCapacity(), 8);
  buffer.SetCapacity(4);
  EXPECT_EQ(buffer.GetCapacity(), 8);
  buffer.SetMinCount(-3);
  EXPECT_EQ(buffer.GetMinCount(), 0);
  buffer.SetCapacity(4);
  EXPECT_EQ(buffer.GetCapacity(), 4);
}

TEST(RingBuffer, RecordersReadEveryFrameOnceAndHoldBackTheAgeTrim) {
  CFrameBuffer buffer;
  buffer.SetName("Gate");
  buffer.SetCapacity(100);
  buffer.SetMaxAge(CTimeInterval(0, 0, 0, 0, 3, 0));
  // Stored before either recorder registers, yet the first one reads it as index 0: a new recorder
  // also gets the frames already held.
  buffer.Store(RingFrame(1), RingAt(0), true);
  int32_t first = -1;
  int32_t second = -1;
  ASSERT_TRUE(buffer.AddRecorder(&first));
  ASSERT_TRUE(buffer.AddRecorder(&second));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // With the newest at 6 s, the 3 s limit would release the frames at 0, 1 and 2 s if no recorder
  // still needed them.
  for (int32_t s = 1; s <= 6; ++s) buffer.Store(RingFrame(1), RingAt(s), true);
  EXPECT_EQ(buffer.GetCount(), 7);  // nothing trimmed: both recorders still need them

  CFrame frame;
  int32_t index = -1;
  bool key = false;
  // All seven are key frames, so GetNext would jump to the newest. A recorder instead takes the
  // oldest frame it has not read, one per call.
  for (int32_t expected = 0; expected <= 6; ++expected) {
    ASSERT_TRUE(buffer.GetNextForRecorder(first, frame, &index, nullptr, &key));
    EXPECT_EQ(index, expected);
    EXPECT_TRUE(key);
  }
  EXPECT_FALSE(buffer.GetNextForRecorder(first, frame, &index));
  buffer.Store(RingFrame(1), RingAt(7), true);
  EXPECT_EQ(buffer.GetCount(), 8);  // the second recorder has read nothing yet
  buffer.RemoveRecorder(second);
  // Only the first recorder is left, and it has read 0 to 6. The age limit applies again: from 8 s
  // it reaches back to 5 s, leaving 5 to 8, with 7 and 8 still unread.
  buffer.Store(RingFrame(1), RingAt(8), true);
  EXPECT_EQ(Held(buffer), (std::vector<int32_t>{8, 7, 6, 5}));
  ASSERT_TRUE(buffer.GetNextForRecorder(first, frame, &index));
  EXPECT_EQ(index, 7);

  // A released handle is the next one reserved.
  int32_t again = -1;
  ASSERT_TRUE(buffer.AddRecorder(&again));
  EXPECT_EQ(again, 1);
}

TEST(RingBuffer, HandlesRunOutAfterThirtyTwo) {
  CLogCollector log;
  log.Watch(CLogRouter::MakeKey(eLogCallerRingBuffer));
  CFrameBuffer buffer;
  int32_t handle = -1;
  for (int32_t i = 0; i < 32; ++i) {
    ASSERT_TRUE(buffer.AddRecorder(&handle));
    EXPECT_EQ(handle, i);
  }
  // Handles 0 to 31 are all taken, so the 33rd request fails and logs one error.
  EXPECT_FALSE(buffer.AddRecorder(&handle));
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{{"Error", "AddRecorder: No more recorder handles"}}));
}

// Making room drops frames whatever their marks; the frames a recorder had not read are
// counted and logged.
TEST(RingBuffer, DropsOfUnreadFramesAreCountedAndLogged) {
  CLogCollector log;
  log.Watch(CLogRouter::MakeKey(eLogCallerRingBuffer));
  CFrameBuffer buffer;
  buffer.SetName("Gate");
  // The capacity rises to 3 as well, so the fourth store has to drop a frame. Unlike the age trim,
  // the capacity is not held back by unread frames.
  buffer.SetMinCount(3);
  int32_t handle = -1;
  ASSERT_TRUE(buffer.AddRecorder(&handle));
  for (int32_t s = 0; s < 3; ++s) buffer.Store(RingFrame(1), RingAt(s), false);
  EXPECT_TRUE(log.Take().empty());
  buffer.Store(RingFrame(1), RingAt(3), false);
  EXPECT_EQ(Held(buffer), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(buffer.GetDroppedCount(), 1);
  // This drop comes a full second of frame time after the last one, so it gets a line of its own
  // instead of being added to a later line.
  buffer.Store(RingFrame(1), RingAt(4), false);
  EXPECT_EQ(buffer.GetDroppedCount(), 2);
  EXPECT_EQ(log.Take(),
            (std::vector<SLogLine>{
                {"Warning", "Store: Dropped 1 frame(s) of Gate that a recorder had not read yet (1 in all)"},
                {"Warning", "Store: Dropped 1 frame(s) of Gate that a recorder had not read yet (2 in all)"}}));

  // Frames already read are dropped silently.
  CFrame frame;
  // Reading is the whole purpose of the loop: it drains the recorder, so that frame 2, dropped by
  // the next store, no longer counts as unread.
  while (buffer.GetNextForRecorder(handle, frame)) {
  }
  buffer.Store(RingFrame(1), RingAt(5), false);
  EXPECT_EQ(buffer.GetDroppedCount(), 2);
  EXPECT_TRUE(log.Take().empty());
}

// A stalled recorder makes every store drop a frame: each drop is counted, but the lines come
// at most once per second of frame time, each saying how many were dropped since the last.
TEST(RingBuffer, DropLinesComeAtMostOncePerSecond) {
  CLogCollector log;
  log.Watch(CLogRouter::MakeKey(eLogCallerRingBuffer));
  CFrameBuffer buffer;
  buffer.SetName("Gate");
  int32_t handle = -1;
  ASSERT_TRUE(buffer.AddRecorder(&handle));
  const CTimeInterval frameGap(40 * 10000);  // 40 ms: 25 frames per second
  CDateTime time = RingAt(0);
  // The capacity is left at its default of 1, so this store drops nothing and each later one
  // replaces a frame the recorder has not read.
  buffer.Store(RingFrame(1), time, false);
  for (int32_t frame = 1; frame <= 50; ++frame) {
    time = time + frameGap;
    buffer.Store(RingFrame(1), time, false);
  }
  // Drops at 40 ms (logged at once), 25 more up to 1040 ms (one line), then 24 up to 2000 ms
  // that wait for the next second.
  EXPECT_EQ(buffer.GetDroppedCount(), 50);
  EXPECT_EQ(log.Take(),
            (std::vector<SLogLine>{
                {"Warning", "Store: Dropped 1 frame(s) of Gate that a recorder had not read yet (1 in all)"},
                {"Warning", "Store: Dropped 25 frame(s) of Gate that a recorder had not read yet (26 in all)"}}));
  // At 2040 ms exactly one second has passed since the line at 1040 ms, which is enough. The 24
  // waiting drops and this one make the 25 reported.
  time = time + frameGap;
  buffer.Store(RingFrame(1), time, false);
  EXPECT_EQ(log.Take(),
            (std::vector<SLogLine>{
                {"Warning", "Store: Dropped 25 frame(s) of Gate that a recorder had not read yet (51 in all)"}}));

  // Times that go back (a new stream) log the next drop at once.
  buffer.Store(RingFrame(1), RingAt(0), false);
  // If only forward progress counted, a stream restarting at 0 ms would log nothing until its
  // times had passed 3040 ms.
  EXPECT_EQ(buffer.GetDroppedCount(), 52);
  EXPECT_EQ(log.Take(),
            (std::vector<SLogLine>{
                {"Warning", "Store: Dropped 1 frame(s) of Gate that a recorder had not read yet (52 in all)"}}));
}

// Readers and a recorder run while the worker thread stores; every frame the recorder gets
// comes in order and the readers only move forward.
TEST(RingBuffer, StoresAndReadsFromSeveralThreads) {
  CFrameBuffer buffer;
  // The buffer holds 16 frames and every tenth is a key frame, so a reader that falls behind the
  // writer can always find one to resume from.
  buffer.SetMinCount(16);
  int32_t handle = -1;
  ASSERT_TRUE(buffer.AddRecorder(&handle));
  constexpr int32_t kFrames = 5000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int32_t i = 0; i < kFrames; ++i) buffer.Store(RingFrame(64, i), RingAt(i), i % 10 == 0);
    done = true;
  });
  std::thread reader([&] {
    int32_t last = -1;
    CFrame frame;
    // After the last store the reader still has to reach index 4999. Frame 4990 is a key frame
    // among the 16 kept, so even a reader left far behind can jump there and step to the end.
    while (!done || last < kFrames - 1) {
      int32_t index = -1;
      if (buffer.GetNext(frame, last, &index)) {
        // Equality is allowed because GetNext returns the newest frame again when the reader
        // already has it.
        EXPECT_GE(index, last);
        EXPECT_EQ(frame[0].GetTag(), index);
        last = index;
      }
    }
  });
  int32_t previous = -1;
  CFrame frame;
  while (!done || buffer.GetNextForRecorder(handle, frame)) {
    int32_t index = -1;
    if (buffer.GetNextForRecorder(handle, frame, &index)) {
      // Strictly greater, because a recorder never gets the same frame twice. Gaps are allowed:
      // when the writer gets ahead, the capacity drops frames the recorder has not read.
      EXPECT_GT(index, previous);
      previous = index;
    }
  }
  // Both threads use the buffer and the flag on this stack frame, and destroying a std::thread
  // that has not been joined ends the program. Checks made while they run should therefore be
  // EXPECT, since a failed ASSERT would return before the joins.
  writer.join();
  reader.join();
  EXPECT_EQ(buffer.GetNewestIndex(), kFrames - 1);
}

}  // namespace
