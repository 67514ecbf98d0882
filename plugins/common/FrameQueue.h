#pragma once
// The frames the stream thread has read, first in, first out, until the host takes them.
// Frames that come faster than the host takes them are dropped: JPEG pictures from the
// oldest end down to the low mark; coded frames all at once when the high mark is passed,
// after which frames are skipped up to the next key frame, so that the host never receives
// a predicted frame without its key frame.
//
// The stream thread hands in every read; any host thread takes frames. The queue's lock is
// taken alone (never around another lock), and never while a socket is waited on.

#include <cstdint>
#include <deque>
#include <memory>

#include "core/runtime/SimpleLock.h"
#include "plugins/net/FrameQueueEntry.h"

struct SLibDFrame;

class CFrameQueue {
 public:
  static constexpr int32_t kFrameBytes = plugins::kFrameBytes;
  static constexpr int32_t kEnlargedFrameBytes = plugins::kEnlargedFrameBytes;

  // The marks: 9 and 30 for 0, else n with at most 9 and 30.
  void SetLimit(uint32_t count);

  // Takes one read of the stream thread with its status (the reader's) at the tick count
  // now: a frame (1) and a damaged one (-301) are queued, whatever else only changes the
  // flags, and the entry's data goes. waitForKeyFrame is the stream thread's own. The
  // stream is lost when the reader says so (-200) or when no frame has been queued for
  // longer than the time-out (in whole seconds), whatever the reads were; a loss lasts until
  // the next frame is queued, and is given again each time another time-out passes in it.
  void OnStreamFrame(plugins::FrameQueueEntry& entry, bool& waitForKeyFrame, int32_t status, int32_t timeoutMs,
                     uint32_t now);

  // The oldest frame into the record's buffer: 1; -300 when there is none; -200 once for
  // each loss of the stream and again for each further time-out in it; -303 when the buffer
  // takes no copy (the frame goes).
  int32_t GetVideoFrame(SLibDFrame* frame);

  // The size of the next frame buffer: enlarged once a frame did not fit.
  int32_t FrameBytes() const;
  // At a stream start (tick count now): the enlarged size is kept only for a JPEG stream.
  // Reserves the stream's frame buffer of that size; false when there is no memory for it.
  bool BeginStream(bool jpeg, uint32_t now);
  // At a stream stop: every queued frame and the reserved buffer go; the time-out is
  // forgotten.
  void Clear();

  size_t Count() const;
  bool IsEnlarged() const;

 private:
  // True when the frame was queued.
  bool QueueFrame(plugins::FrameQueueEntry& entry, bool& waitForKeyFrame);

  mutable CSimpleLock m_Lock{"CFrameQueue::m_Lock"};
  std::deque<plugins::FrameQueueEntry> m_Frames;
  size_t m_LowMark = 9;
  size_t m_HighMark = 30;
  uint32_t m_LastFrameTick = 0;
  uint32_t m_LostTick = 0;  // when the loss was last given
  bool m_Lost = false;
  bool m_TimedOut = false;  // a loss not reported yet
  bool m_Enlarged = false;
  std::unique_ptr<unsigned char[]> m_Reserved;
};
