#include "plugins/common/FrameQueue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "plugins/base/LibraryDevice.h"
#include "platform/os/TickCount.h"

namespace {

constexpr size_t kLowMark = 9;
constexpr size_t kHighMark = 30;

bool IsKeyFrame(int32_t kind) { return kind == kLibDFrameMpeg4Key || kind == kLibDFrameH264Key; }

}  // namespace

void CFrameQueue::SetLimit(uint32_t count) {
  CSimpleLockGuard guard(m_Lock);
  m_LowMark = count == 0 ? kLowMark : std::min<size_t>(count, kLowMark);
  m_HighMark = count == 0 ? kHighMark : std::min<size_t>(count, kHighMark);
}

void CFrameQueue::OnStreamFrame(plugins::FrameQueueEntry& entry, bool& waitForKeyFrame, int32_t status,
                                uint32_t lastFrameTick, int32_t timeoutMs) {
  CSimpleLockGuard guard(m_Lock);
  switch (status) {
    case kLibDDone:
    case kLibDDamagedFrame:
      // A damaged frame with nothing in it (its first part could not be rebuilt) is no frame.
      if (entry.length > 0) QueueFrame(entry, waitForKeyFrame);
      m_TimedOut = false;
      break;
    case kLibDNothingDone:
      m_TimedOut = (os::GetTickCount() - lastFrameTick) / 1000 > static_cast<uint32_t>(std::max(timeoutMs, 0) / 1000);
      break;
    case kLibDTimeout: m_TimedOut = true; break;
    case kLibDNoFrame: m_TimedOut = false; break;
    case kLibDFrameTooLarge:
      m_Enlarged = true;
      m_TimedOut = false;
      break;
    default: break;
  }
  entry.data.reset();
}

void CFrameQueue::QueueFrame(plugins::FrameQueueEntry& entry, bool& waitForKeyFrame) {
  if (entry.kind == kLibDFrameJpeg) {
    while (m_Frames.size() > m_LowMark) m_Frames.pop_front();
  } else {
    if (m_Frames.size() > m_HighMark) {
      m_Frames.clear();
      waitForKeyFrame = true;
    }
    if (entry.kind == kLibDFrameUnknown) waitForKeyFrame = true;
  }
  if (waitForKeyFrame) {
    if (!IsKeyFrame(entry.kind)) return;
    waitForKeyFrame = false;
  }
  m_Frames.push_back(std::move(entry));
}

int32_t CFrameQueue::GetVideoFrame(SLibDFrame* frame) {
  if (frame == nullptr || frame->buffer == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_Lock);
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

bool CFrameQueue::BeginStream(bool jpeg) {
  CSimpleLockGuard guard(m_Lock);
  if (!jpeg) m_Enlarged = false;
  const int32_t size = m_Enlarged ? kEnlargedFrameBytes : kFrameBytes;
  m_Reserved.reset(new (std::nothrow) unsigned char[size]());
  return m_Reserved != nullptr;
}

void CFrameQueue::Clear() {
  CSimpleLockGuard guard(m_Lock);
  m_Frames.clear();
  m_Reserved.reset();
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
