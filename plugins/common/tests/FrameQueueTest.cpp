// The frame queue's drop rules, its flags and the hand-over to the host's frame buffer.

#include "plugins/common/FrameQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/base/LibraryDevice.h"
#include "plugins/tests/support/FrameBuffer.h"
#include "platform/os/TickCount.h"

namespace {

using plugins::FrameQueueEntry;

FrameQueueEntry Entry(int32_t kind, unsigned char tag, int32_t length = 4) {
  FrameQueueEntry entry;
  entry.data.reset(new unsigned char[static_cast<size_t>(length)]);
  std::fill(entry.data.get(), entry.data.get() + length, tag);
  entry.capacity = entry.length = length;
  entry.kind = kind;
  return entry;
}

class FrameQueueTest : public ::testing::Test {
 protected:
  void Hand(int32_t kind, unsigned char tag, int32_t status = kLibDDone, int32_t length = 4) {
    FrameQueueEntry entry = Entry(kind, tag, length);
    m_Queue.OnStreamFrame(entry, m_WaitForKeyFrame, status, os::GetTickCount(), 10000);
    EXPECT_EQ(entry.data, nullptr);  // queued or freed, never left with the thread
  }

  // The tags of the frames the host takes, oldest first, until the queue is empty.
  std::vector<int> Take() {
    std::vector<int> tags;
    CTestFrameBuffer buffer;
    SLibDFrame frame;
    frame.buffer = &buffer;
    while (m_Queue.GetVideoFrame(&frame) == kLibDDone) tags.push_back(static_cast<unsigned char>(buffer.Bytes()[0]));
    return tags;
  }

  CFrameQueue m_Queue;
  bool m_WaitForKeyFrame = false;
};

TEST_F(FrameQueueTest, JpegPicturesDropFromTheOldestEndDownToTheLowMark) {
  for (unsigned char tag = 1; tag <= 11; ++tag) Hand(kLibDFrameJpeg, tag);
  EXPECT_EQ(m_Queue.Count(), 10u);
  EXPECT_EQ(Take(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(FrameQueueTest, CodedFramesPastTheHighMarkDropAllAndWaitForAKeyFrame) {
  Hand(kLibDFrameH264Key, 1);
  for (unsigned char tag = 2; tag <= 31; ++tag) Hand(kLibDFrameH264, tag);
  EXPECT_EQ(m_Queue.Count(), 31u);
  Hand(kLibDFrameH264, 32);  // the 32nd empties the queue and is itself dropped
  EXPECT_EQ(m_Queue.Count(), 0u);
  EXPECT_TRUE(m_WaitForKeyFrame);
  Hand(kLibDFrameH264, 33);
  Hand(kLibDFrameMpeg4Key, 34);
  Hand(kLibDFrameH264, 35);
  EXPECT_FALSE(m_WaitForKeyFrame);
  EXPECT_EQ(Take(), (std::vector<int>{34, 35}));
}

TEST_F(FrameQueueTest, FrameOfUnknownKindIsDroppedUntilTheNextKeyFrame) {
  Hand(kLibDFrameMpeg4Key, 1);
  Hand(kLibDFrameUnknown, 2);
  Hand(kLibDFrameMpeg4, 3);
  Hand(kLibDFrameMpeg4Key, 4);
  EXPECT_EQ(Take(), (std::vector<int>{1, 4}));
}

TEST_F(FrameQueueTest, LimitSetsBothMarks) {
  m_Queue.SetLimit(3);
  for (unsigned char tag = 1; tag <= 6; ++tag) Hand(kLibDFrameJpeg, tag);
  EXPECT_EQ(Take(), (std::vector<int>{3, 4, 5, 6}));
  for (unsigned char tag = 1; tag <= 5; ++tag) Hand(tag == 1 ? kLibDFrameH264Key : kLibDFrameH264, tag);
  EXPECT_EQ(Take(), (std::vector<int>{}));  // the fifth passed the high mark of 3
  m_Queue.SetLimit(0);
  m_WaitForKeyFrame = false;  // as a new stream thread starts
  for (unsigned char tag = 1; tag <= 11; ++tag) Hand(kLibDFrameJpeg, tag);
  EXPECT_EQ(m_Queue.Count(), 10u);
}

TEST_F(FrameQueueTest, StatusesSetTheFlags) {
  CTestFrameBuffer buffer;
  SLibDFrame frame;
  frame.buffer = &buffer;
  EXPECT_EQ(m_Queue.GetVideoFrame(&frame), kLibDNoFrame);
  Hand(kLibDFrameJpeg, 1, kLibDTimeout);
  EXPECT_EQ(m_Queue.Count(), 0u);
  EXPECT_EQ(m_Queue.GetVideoFrame(&frame), kLibDTimeout);  // once ...
  EXPECT_EQ(m_Queue.GetVideoFrame(&frame), kLibDNoFrame);  // ... then no frame
  Hand(kLibDFrameJpeg, 1, kLibDTimeout);
  Hand(kLibDFrameJpeg, 2, kLibDNoFrame);
  EXPECT_EQ(m_Queue.GetVideoFrame(&frame), kLibDNoFrame);

  // Nothing read: silent for longer than the time-out (in whole seconds) counts.
  FrameQueueEntry entry;
  m_Queue.OnStreamFrame(entry, m_WaitForKeyFrame, kLibDNothingDone, os::GetTickCount() - 3000, 2000);
  EXPECT_EQ(m_Queue.GetVideoFrame(&frame), kLibDTimeout);
  m_Queue.OnStreamFrame(entry, m_WaitForKeyFrame, kLibDNothingDone, os::GetTickCount(), 2000);
  EXPECT_EQ(m_Queue.GetVideoFrame(&frame), kLibDNoFrame);

  EXPECT_FALSE(m_Queue.IsEnlarged());
  EXPECT_EQ(m_Queue.FrameBytes(), 1200000);
  Hand(kLibDFrameJpeg, 3, kLibDFrameTooLarge);
  EXPECT_TRUE(m_Queue.IsEnlarged());
  EXPECT_EQ(m_Queue.FrameBytes(), 2000000);
  EXPECT_TRUE(m_Queue.BeginStream(true));  // a JPEG stream keeps the larger frames
  EXPECT_EQ(m_Queue.FrameBytes(), 2000000);
  EXPECT_TRUE(m_Queue.BeginStream(false));
  EXPECT_EQ(m_Queue.FrameBytes(), 1200000);
  EXPECT_EQ(m_Queue.Count(), 0u);
}

TEST_F(FrameQueueTest, DamagedFrameIsQueuedUnlessEmpty) {
  Hand(kLibDFrameJpeg, 1, kLibDDamagedFrame);
  Hand(kLibDFrameJpeg, 2, kLibDDamagedFrame, 0);
  EXPECT_EQ(Take(), (std::vector<int>{1}));
}

TEST_F(FrameQueueTest, HandsTheFrameWithItsRecordToTheHost) {
  FrameQueueEntry entry = Entry(kLibDFrameMpeg4Key, 7, 1000);
  entry.seconds = 1330559999;
  entry.microseconds = 250000;
  m_Queue.OnStreamFrame(entry, m_WaitForKeyFrame, kLibDDone, os::GetTickCount(), 10000);
  Hand(kLibDFrameMpeg4, 8, kLibDDone, 2000);

  CTestFrameBuffer buffer(1500);
  SLibDFrame frame;
  frame.buffer = &buffer;
  ASSERT_EQ(m_Queue.GetVideoFrame(&frame), kLibDDone);
  EXPECT_EQ(buffer.Bytes(), std::string(1000, '\7'));
  EXPECT_EQ(frame.kind, kLibDFrameMpeg4Key);
  EXPECT_EQ(frame.seconds, 1330559999);
  EXPECT_EQ(frame.microseconds, 250000);
  // A buffer that takes no copy loses that frame, not the ones behind it.
  EXPECT_EQ(m_Queue.GetVideoFrame(&frame), kLibDFrameTooLarge);
  EXPECT_EQ(m_Queue.GetVideoFrame(&frame), kLibDNoFrame);
  frame.buffer = nullptr;
  EXPECT_EQ(m_Queue.GetVideoFrame(&frame), kLibDOutOfRange);
  EXPECT_EQ(m_Queue.GetVideoFrame(nullptr), kLibDOutOfRange);
}

}  // namespace
