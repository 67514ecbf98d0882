// The camera's frame store: what readers take from the device's ring buffer, and the
// enlargement of the buffer for alarm pre-recording of large pictures.

#include "core/camera/Camera.h"
#include "core/device/RingBuffer.h"
#include "core/media/DecodedFrame.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"

namespace {

// Each word ends in a space or a hyphen because GetCurrentFrame joins it straight to "frame",
// giving "JPEG frame" or "H.264 IDR-frame".
const char* FrameTypeWord(int32_t type) {
  switch (type) {
    case kCodecJpeg:
      return "JPEG ";
    case kCodecMpeg4Intra:
      return "MPEG4 I-";
    case kCodecMpeg4Predicted:
      return "MPEG4 P-";
    case kCodecH264Idr:
      return "H.264 IDR-";
    case kCodecH264Intra:
      return "H.264 I-";
    case kCodecH264Predicted:
      return "H.264 P-";
    default:
      return "Other ";
  }
}

}  // namespace

// Sequential readers are served the frame that follows lastIndex; all other readers get the newest
// one, and lastIndex plays no part for them.
bool CCamera::ReadFrame(CDeviceFrame& parts, int32_t lastIndex, int32_t* index, CDateTime* time) {
  if (IsSequentialReading()) return m_RingBuffer->GetNext(parts, lastIndex, index, time);
  return m_RingBuffer->GetNewest(parts, index, time);
}

int32_t CCamera::GetCurrentFrame(SDecodedFrame& frame, int32_t lastIndex, CDateTime* time, SImageInfo* info,
                                 CDeviceFrame* parts) {
  // The picture is reset before the read, so a failed read cannot leave the previous one in a
  // reused frame. time, info and parts are written only once a complete entry has been read.
  frame.codec = kCodecNone;
  frame.compressed.Empty(true);
  CDeviceFrame entry;
  int32_t index = -1;
  if (!ReadFrame(entry, lastIndex, &index, nullptr)) return -1;

  // A frame without its information and picture (which no driver stores) is handed out as
  // no picture, so that the reader passes over it.
  SImageInfo image;
  // The size test must come first, since entry[0] holds the information and entry[1] the picture.
  if (entry.GetSize() < 2 || !image.Read(entry[0])) return index;
  frame.compressed = entry[1];
  frame.codec = image.FrameType;
  frame.rotation = image.Rotation;
  if (time != nullptr) *time = image.Time;
  if (info != nullptr) *info = image;
  if (parts != nullptr) *parts = entry;

  // A reader that polls and gets the same frame again logs nothing, and the text is formatted only
  // when debug logging is on for this camera.
  if (index != lastIndex && !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogDebug, this)) {
    CStdStr text;
    text.Format("GetCurrentFrame: Returned %sframe with index %d, timestamp %s", FrameTypeWord(image.FrameType),
                index, image.Time.Format("%h:%M:%S.%03L").c_str());
    Log(text.c_str(), eLogDebug);
  }
  return index;
}

int32_t CCamera::GetCurrentFrameIndex() {
  CDeviceFrame entry;
  int32_t index = -1;
  return ReadFrame(entry, -1, &index, nullptr) ? index : -1;
}

bool CCamera::GetCurrentCameraPosition(SCameraPosition& position) {
  CDeviceFrame entry;
  CTaggedDataArray part;
  if (!ReadFrame(entry, -1, nullptr, nullptr) || !entry.FindTag(eFramePartCameraPosition, part)) return false;
  return position.Read(part);
}

void CCamera::ClearFrameBuffer() { m_RingBuffer->Clear(); }

// Switches the ring buffer between its normal and large size. allowRaise holds back only the
// raising, so a large buffer is still given back when no schedule item needs it. raisedCount goes
// up and down with the switches, so one counter can run over several cameras.
void CCamera::AdjustFrameBufferSize(const CDateTime& now, bool allowRaise, int32_t* raisedCount) {
  if (GetTypeCode() != eDeviceTypeGenericCamera) return;
  {
    CSimpleLockGuard guard(m_ScheduleCheckLock);
    const bool forced = m_ScheduleCheckForced.load(std::memory_order_relaxed);
    // A forced check, a first check and a clock set back before the last check all pass; otherwise
    // the span must have run out.
    if (!forced && !m_LastScheduleCheck.IsZero() && now >= m_LastScheduleCheck &&
        now < m_LastScheduleCheck + m_ScheduleCheckSpan)
      return;
  }
  const int32_t bytes = m_RingBuffer->GetMaxBytes();
  bool counted = false;
  {
    CSimpleLockGuard guard(m_ScheduleLock);
    for (const CCameraSchedule::CScheduleItem& item : m_Schedule.Items) {
      if (!item.IsActiveAt(now) || !item.AlarmRecording || !item.PreRecordingEnable) continue;
      // A resolution value of 1280 with a duration of 3 counts; 1279 or a duration of 2 does not.
      // One such item is enough.
      if (m_DefaultResolution.ValueFromText(item.Resolution.c_str()) < 1280 || item.PreRecordingDuration < 3) continue;
      counted = true;
      break;
    }
  }
  // Comparing with the exact normal size keeps repeated calls from counting the same camera twice
  // and leaves a buffer of some other size alone.
  if (counted && bytes == kFrameBufferBytes && allowRaise) {
    m_RingBuffer->SetMaxBytes(kLargeFrameBufferBytes);
    if (raisedCount != nullptr) ++*raisedCount;
  }
  if (!counted && bytes == kLargeFrameBufferBytes) {
    m_RingBuffer->SetMaxBytes(kFrameBufferBytes);
    if (raisedCount != nullptr) --*raisedCount;
  }
}
