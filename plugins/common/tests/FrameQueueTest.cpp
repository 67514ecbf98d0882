// The frame queue's drop rules, its flags and the hand-over to the host's frame buffer.

#include "plugins/common/FrameQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    m_Queue.OnStreamFrame(entry, m_WaitForKeyFrame, status, 10000, os::GetTickCount());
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

// The host may pass over a loss (it drops a report that comes too soon after the last one):
// a loss that goes on is given again after each further time-out.
TEST_F(FrameQueueTest, EachLossIsReportedOnceAndAgainAfterEachFurtherTimeOut) {
  CTestFrameBuffer buffer;
  SLibDFrame frame;
  frame.buffer = &buffer;
  ASSERT_TRUE(m_Queue.BeginStream(true, 0));
  const auto read = [&](int32_t status, uint32_t now) {
    FrameQueueEntry entry = status == kLibDDone ? Entry(kLibDFrameJpeg, 1) : FrameQueueEntry();
    m_Queue.OnStreamFrame(entry, m_WaitForKeyFrame, status, 2000, now);
  };
  // The host's calls between the reads: what each one returned, frames taken.
  const auto calls = [&](int32_t count) {
    std::vector<int32_t> results;
    for (int32_t i = 0; i < count; ++i) results.push_back(m_Queue.GetVideoFrame(&frame));
    return results;
  };
  EXPECT_EQ(calls(1), std::vector<int32_t>{kLibDNoFrame});

  // The reader reports time-outs again and again: one loss, given again once another
  // time-out (2 s, in whole seconds) has passed since.
  constexpr int32_t T = kLibDTimeout;
  constexpr int32_t N = kLibDNoFrame;
  std::vector<int32_t> given;
  for (uint32_t now = 0; now < 10000; now += 1000) {
    read(kLibDTimeout, now);
    given.push_back(calls(1)[0]);
  }
  EXPECT_EQ(given, (std::vector<int32_t>{T, N, N, T, N, N, T, N, N, T}));
  EXPECT_EQ(calls(2), (std::vector<int32_t>{N, N}));
  read(kLibDDone, 10000);
  EXPECT_EQ(calls(2), (std::vector<int32_t>{kLibDDone, kLibDNoFrame}));

  // Reads that deliver no frame, whatever their status (a damaged frame with nothing in it
  // here), for longer than the time-out in whole seconds: a loss, at 13 s and again at 16 s.
  const int32_t statuses[] = {kLibDNoFrame, kLibDNothingDone, kLibDDamagedFrame};
  std::vector<int32_t> results;
  for (uint32_t now = 10500, i = 0; now <= 16000; now += 500, ++i) {
    read(statuses[i % 3], now);
    results.push_back(calls(1)[0]);
  }
  std::vector<size_t> at;
  for (size_t i = 0; i < results.size(); ++i)
    if (results[i] == kLibDTimeout) at.push_back(i);
  EXPECT_EQ(at, (std::vector<size_t>{5, 11}));

  // A frame ends the loss; a later silence is a loss of its own, also when the host takes
  // nothing meanwhile: the frames come first, then the loss.
  read(kLibDDone, 30000);
  read(kLibDDone, 30500);
  read(kLibDNoFrame, 33600);
  read(kLibDNoFrame, 34000);
  EXPECT_EQ(calls(4), (std::vector<int32_t>{kLibDDone, kLibDDone, kLibDTimeout, kLibDNoFrame}));
}

TEST_F(FrameQueueTest, FrameTooLargeEnlargesTheNextBuffers) {
  EXPECT_FALSE(m_Queue.IsEnlarged());
  EXPECT_EQ(m_Queue.FrameBytes(), 1200000);
  Hand(kLibDFrameJpeg, 3, kLibDFrameTooLarge);
  EXPECT_TRUE(m_Queue.IsEnlarged());
  EXPECT_EQ(m_Queue.FrameBytes(), 2000000);
  EXPECT_TRUE(m_Queue.BeginStream(true, 0));  // a JPEG stream keeps the larger frames
  EXPECT_EQ(m_Queue.FrameBytes(), 2000000);
  EXPECT_TRUE(m_Queue.BeginStream(false, 0));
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
  m_Queue.OnStreamFrame(entry, m_WaitForKeyFrame, kLibDDone, 10000, os::GetTickCount());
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
