/*
 * Holds frames between the stream thread and the host, with one lock guarding the frames, the
 * marks and the loss flags. Each read enters through OnStreamFrame, where QueueFrame decides
 * whether the frame is kept; that outcome, not the read's status alone, ends a loss or lets the
 * silence grow. GetVideoFrame hands out what is queued and reports a loss once the queue is empty.
 * BeginStream has to run before the first read, because the silence is counted from its tick.
 */
#include "plugins/common/FrameQueue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "plugins/base/LibraryDevice.h"

namespace {

constexpr size_t kLowMark = 9;
constexpr size_t kHighMark = 30;

bool IsKeyFrame(int32_t kind) { return kind == kLibDFrameMpeg4Key || kind == kLibDFrameH264Key; }

}  // namespace

void CFrameQueue::SetLimit(uint32_t count) {
  CSimpleLockGuard guard(m_Lock);
  // A count of 20 gives the marks 9 and 20; a count of 5 gives 5 for both.
  m_LowMark = count == 0 ? kLowMark : std::min<size_t>(count, kLowMark);
  m_HighMark = count == 0 ? kHighMark : std::min<size_t>(count, kHighMark);
}

void CFrameQueue::OnStreamFrame(plugins::FrameQueueEntry& entry, bool& waitForKeyFrame, int32_t status,
                                int32_t timeoutMs, uint32_t now) {
  CSimpleLockGuard guard(m_Lock);
  bool queued = false;
  // A damaged frame with nothing in it (its first part could not be rebuilt) is no frame.
  if ((status == kLibDDone || status == kLibDDamagedFrame) && entry.length > 0) {
    queued = QueueFrame(entry, waitForKeyFrame);
  }
  if (status == kLibDFrameTooLarge) m_Enlarged = true;
  if (queued) {
    m_LastFrameTick = now;
    m_Lost = false;
    m_TimedOut = false;
  } else {
    // A loss lasting another time-out is given again: the host may have passed over the first.
    const uint32_t timeoutSeconds = static_cast<uint32_t>(std::max(timeoutMs, 0) / 1000);
    // Unsigned subtraction keeps the gap right when the tick count wraps. With a time-out of 5000,
    // a gap of 5999 ms is 5 whole seconds, not over 5; at 6000 the stream is lost.
    const bool silentTooLong = (now - (m_Lost ? m_LostTick : m_LastFrameTick)) / 1000 > timeoutSeconds;
    if (silentTooLong || (!m_Lost && status == kLibDTimeout)) {
      m_Lost = true;
      m_TimedOut = true;
      m_LostTick = now;
    }
  }
  entry.data.reset();
}

bool CFrameQueue::QueueFrame(plugins::FrameQueueEntry& entry, bool& waitForKeyFrame) {
  if (entry.kind == kLibDFrameJpeg) {
    while (m_Frames.size() > m_LowMark) m_Frames.pop_front();
  } else {
    // With the default mark 31 frames can wait; the next arrival clears them all and is itself
    // queued only if it is a key frame.
    if (m_Frames.size() > m_HighMark) {
      m_Frames.clear();
      waitForKeyFrame = true;
    }
    if (entry.kind == kLibDFrameUnknown) waitForKeyFrame = true;
  }
  if (waitForKeyFrame) {
    if (!IsKeyFrame(entry.kind)) return false;
    waitForKeyFrame = false;
  }
  m_Frames.push_back(std::move(entry));
  return true;
}

int32_t CFrameQueue::GetVideoFrame(SLibDFrame* frame) {
  if (frame == nullptr || frame->buffer == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_Lock);
  // The flag is cleared as it is read, and frames queued before the loss are handed out first.
  if (m_Frames.empty()) return std::exchange(m_TimedOut, false) ? kLibDTimeout : kLibDNoFrame;
  plugins::FrameQueueEntry entry = std::move(m_Frames.front());
  m_Frames.pop_front();
  if (!frame->buffer->Assign(entry.data.get(), entry.length)) return kLibDFrameTooLarge;
  frame->kind = entry.kind;
  frame->seconds = entry.seconds;
  frame->microseconds = entry.microseconds;
  return kLibDDone;
}

int32_t CFrameQueue::FrameBytes() const {
  CSimpleLockGuard guard(m_Lock);
  return m_Enlarged ? kEnlargedFrameBytes : kFrameBytes;
}

bool CFrameQueue::BeginStream(bool jpeg, uint32_t now) {
  CSimpleLockGuard guard(m_Lock);
  m_LastFrameTick = now;
  m_Lost = false;
  if (!jpeg) m_Enlarged = false;
  const int32_t size = m_Enlarged ? kEnlargedFrameBytes : kFrameBytes;
  m_Reserved.reset(new (std::nothrow) unsigned char[size]());
  return m_Reserved != nullptr;
}

void CFrameQueue::Clear() {
  CSimpleLockGuard guard(m_Lock);
  m_Frames.clear();
  m_Reserved.reset();
  m_Lost = false;
  m_TimedOut = false;
}

size_t CFrameQueue::Count() const {
  CSimpleLockGuard guard(m_Lock);
  return m_Frames.size();
}

bool CFrameQueue::IsEnlarged() const {
  CSimpleLockGuard guard(m_Lock);
  return m_Enlarged;
}
