// The recorder-side motion detection of a camera: its settings, the detector's start and
// stop, and the analysis of each frame before the driver stores it.

#include <algorithm>
#include <cstdio>

#include "core/camera/Camera.h"
#include "core/camera/CameraGeometry.h"
#include "core/camera/CameraIoManager.h"
#include "core/camera/MotionDetectionEngine.h"
#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/media/MaskedImage.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/TimeInterval.h"

namespace {

// A picture wider than this is shrunk to kReducedDetectionWidth before detection; one of exactly
// this width is not.
constexpr int32_t kMaximumDetectionWidth = 3200;
constexpr int32_t kReducedDetectionWidth = 640;
// With SparseFrame, a JPEG picture is analysed when waiting for the next one would leave a gap
// longer than this, which gives about three a second.
constexpr int64_t kSparseSpacingMs = 333;

// The result points into `list`, so for the member list it may be used only while the settings
// lock is held.
const SMotionDetectionInfo* FindInfo(const std::vector<SMotionDetectionInfo>& list, int32_t id) {
  for (const SMotionDetectionInfo& info : list) {
    if (info.ID == id) return &info;
  }
  return nullptr;
}

}  // namespace

// Takes ownership of the engine; the previous one is destroyed here, under the camera lock.
void CCamera::SetMotionDetectionEngine(std::unique_ptr<IMotionDetectionEngine> engine) {
  CSimpleLockGuard guard(m_CameraLock);
  m_MotionDetector = std::move(engine);
}

CDateTime CCamera::GetMotionDetectionTime() { return CDateTime::Now(); }

std::vector<SMotionDetectionInfo> CCamera::GetMotionDetectionInfo() {
  CReadLockGuard guard(m_MotionDetectionLock);
  return m_MotionDetectionInfoList;
}

void CCamera::ApplyMotionDetectionInfo(const std::vector<SMotionDetectionInfo>& list) {
  {
    CWriteLockGuard guard(m_MotionDetectionLock);
    // The schedule names its motion-detection settings by name: follow a renaming.
    for (const SMotionDetectionInfo& old : m_MotionDetectionInfoList) {
      // Entries are matched by ID: the same ID with another name is a renaming, while an ID that
      // is gone leaves the schedule items as they are.
      const SMotionDetectionInfo* renamed = FindInfo(list, old.ID);
      if (renamed == nullptr || renamed->Name.empty() || renamed->Name == old.Name) continue;
      UpdateSchedule([&](CCameraSchedule& schedule) {
        bool changed = false;
        for (CCameraSchedule::CScheduleItem& item : schedule.Items) {
          auto* special = dynamic_cast<CCameraSchedule::CMotionDetectionScheduleItem*>(item.Special.get());
          if (special == nullptr || special->InfoName != old.Name) continue;
          special->InfoName = renamed->Name;
          changed = true;
        }
        return changed;
      });
    }
    // The old list is replaced only after the loop, which needs its names to find the schedule
    // items.
    m_MotionDetectionInfoList = list;
    CheckMotionDetectionModeLocked();

    // A running detector takes the new areas and parameters without a restart; if its ID is no
    // longer listed, it gets nothing new here.
    if (m_MotionDetector->IsRunning()) {
      if (const SMotionDetectionInfo* active = FindInfo(list, m_MotionDetector->GetCurrentId())) {
        m_MotionDetector->SetAreas(active->AreaList, active->AreaMode);
        m_MotionDetector->SetParameters(active->Parameters);
      }
    }
  }
  // Outside the settings lock: renaming takes that lock inside the manager's list lock, so
  // taking the list lock inside it could deadlock against a waiting writer of the list.
  if (GetDeviceIdNumber() == 0) return;
  if (ICameraIoManager* manager = GetCameraIoManager())
    manager->UpdateCameraMotionPin(GetDeviceId(), m_Name.GetValue().c_str(), !list.empty());
}

bool CCamera::CheckMotionDetectionMode() {
  CWriteLockGuard guard(m_MotionDetectionLock);
  return CheckMotionDetectionModeLocked();
}

// The caller holds the settings lock for writing, because the list is changed in place. The device
// is marked dirty only if normalizing altered something.
bool CCamera::CheckMotionDetectionModeLocked() {
  const bool changed = NormalizeMotionDetectionInfoList(m_VideoCodec.GetValue(), m_MotionDetectionInfoList);
  if (changed) SetDirtyDevice(true);
  return changed;
}

// Starts detection, or restarts it with other settings. Timing, decoder and last boxes are reset
// in the same locked section that starts the engine, so ProcessImage cannot mix old state with the
// new run.
void CCamera::StartMotionDetectionProcessor(const SMotionDetectionInfo& info) {
  bool addReader = false;
  {
    CSimpleLockGuard guard(m_CameraLock);
    if (m_MotionDetector->IsRunning()) m_MotionDetector->Stop();
    const CDateTime now = GetMotionDetectionTime();
    // A first guess of about 30 pictures a second, used until ProcessImage has measured the real
    // interval.
    m_AverageFrameInterval = MillisecondSpan(33);
    m_MeasuringStart = now;
    m_LastProcessedFrame = now;
    m_FrameCounter = 0;
    m_LastResultBoxes.clear();
    // The short first span soon yields a measured interval; ProcessImage then lengthens it to ten
    // seconds.
    m_MeasuringSpan = MillisecondSpan(1000);
    ResetVideoDecoder(*m_DecodeContext);
    m_WaitingForKeyFrame = true;
    m_MotionDetector->SetAreas(info.AreaList, info.AreaMode);
    m_MotionDetector->SetParameters(info.Parameters);
    m_HeadMoving = false;
    m_MotionDetector->Start(info.ID);
    // The flag is read and set under the lock, so a restart, or two starts at once, add one reader
    // only.
    addReader = !m_MotionReaderAdded;
    m_MotionReaderAdded = true;
  }
  if (!info.PresetName.empty()) SetPresets(info.PresetName.c_str());
  // The camera stays open while its detector runs.
  if (addReader) AddReader();
}

// Does nothing when the detector is not running. The reader is given back outside the camera lock,
// as it was taken.
void CCamera::StopMotionDetectionProcessor() {
  bool removeReader = false;
  {
    CSimpleLockGuard guard(m_CameraLock);
    if (m_MotionDetector == nullptr || !m_MotionDetector->IsRunning()) return;
    m_MotionDetector->Stop();
    m_HeadMoving = false;
    removeReader = m_MotionReaderAdded;
    m_MotionReaderAdded = false;
  }
  // No frame is analysed from here on, so an alarm still set on the pin would stay there.
  if (ICameraIoManager* manager = GetCameraIoManager()) manager->SetCameraMotionPin(GetDeviceIdNumber(), false);
  if (removeReader) RemoveReader();
}

bool CCamera::IsMotionDetectionRunning() {
  CSimpleLockGuard guard(m_CameraLock);
  return m_MotionDetector->IsRunning();
}

// Analyses one frame and appends its boxes to `parts`. False means that a part is missing or
// decoding failed; a frame skipped on purpose returns true, and the early returns add no box part.
bool CCamera::ProcessImage(CDeviceFrame& parts) {
  if (!IsMotionDetectionRunning()) return true;
  if (parts.GetSize() < 2) return false;
  SMotionDetectionInfo info;
  {
    CReadLockGuard guard(m_MotionDetectionLock);
    const SMotionDetectionInfo* active = FindInfo(m_MotionDetectionInfoList, m_MotionDetector->GetCurrentId());
    if (active == nullptr) return true;
    // Copied, so that the settings lock is not held during decoding and detection.
    info = *active;
  }
  SImageInfo image;
  image.Read(parts[0]);

  bool process = true;
  float scale = 0.0f;
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  SDecodedFrame picture;
  {
    CSimpleLockGuard guard(m_CameraLock);
    if (!info.SparseFrame) {
      m_MeasuringSpan = MillisecondSpan(1000);
    } else if (image.FrameType == kCodecJpeg) {
      // Only JPEG pictures are thinned: each decodes by itself, whereas leaving out a frame of a
      // predicted codec would spoil those that build on it.
      const CDateTime now = GetMotionDetectionTime();
      ++m_FrameCounter;
      if (now > m_MeasuringStart + m_MeasuringSpan) {
        // For example, 10,100 ms over 101 frames gives 100 ms. The counter was raised just above,
        // so the divisor is at least 1.
        m_AverageFrameInterval = CTimeInterval((now - m_MeasuringStart).GetValue() / m_FrameCounter);
        m_MeasuringStart = now;
        m_FrameCounter = 0;
        m_MeasuringSpan = MillisecondSpan(10000);
      }
      // Asks whether the next frame would come too late. With frames 100 ms apart, those at 100
      // and 200 ms are skipped (200 and 300 are not above 333) and the one at 300 ms is taken (400
      // is).
      process = m_LastProcessedFrame + MillisecondSpan(kSparseSpacingMs) < now + m_AverageFrameInterval;
      if (process) m_LastProcessedFrame = now;
    }

    // A predicted frame needs earlier pictures that the decoder lacks after a reset or a pause for
    // head movement, so such frames are passed over until another type arrives.
    if (m_WaitingForKeyFrame && (image.FrameType == kCodecMpeg4Predicted || image.FrameType == kCodecH264Predicted))
      return true;
    m_WaitingForKeyFrame = false;

    SDecodedFrame& context = *m_DecodeContext;
    context.compressed = parts[1];
    context.codec = image.FrameType;
    context.rotation = 0;

    SCameraPosition position;
    CTaggedDataArray positionPart;
    const bool hasPosition = parts.FindTag(eFramePartCameraPosition, positionPart) && position.Read(positionPart);
    // A frame without a readable position counts as standing still.
    const bool moving = hasPosition && position.Moving != 0;
    // The setting counts only if the property is found on this camera.
    if (moving && FindPropertyIndex(&m_NoMotionDetectDuringPtzMovement) >= 0 &&
        m_NoMotionDetectDuringPtzMovement.GetValue()) {
      m_HeadMoving = true;
      return true;
    }
    if (m_HeadMoving) {
      // The picture moved under the detector: its history is worthless.
      m_WaitingForKeyFrame = true;
      // This first frame after the movement only resets the detector. The frames skipped meanwhile
      // never reached the decoder, hence the wait for a key frame before analysis resumes.
      m_HeadMoving = false;
      m_MotionDetector->Configure();
      return true;
    }

    std::vector<SMaskPolygon> masks;
    if (!m_MaskList.empty()) {
      if (GetMaskWithoutPosition() && !hasPosition) return true;
      if (moving && FindPropertyIndex(&m_FreezeDuringPtzMovement) >= 0 && m_FreezeDuringPtzMovement.GetValue())
        return true;
      SPictureSize size;
      size.Width = image.Width;
      size.Height = image.Height;
      BuildMaskPolygons(masks, size, position);
    }

    if (process) {
      if (!DecodeFrameWithMask(context, masks, nullptr)) return false;
      pictureWidth = context.header.biWidth;
      // A bitmap stored top-down has a negative height, so the sign is dropped.
      pictureHeight = context.header.biHeight < 0 ? -context.header.biHeight : context.header.biHeight;
      if (pictureWidth > kMaximumDetectionWidth) {
        // A picture of 3840 x 2160 gives a scale of 6 and is shrunk to 640 x 360. pictureWidth and
        // pictureHeight keep the full size; a scale of 0 tells the detector that nothing was
        // shrunk.
        scale = static_cast<float>(pictureWidth) / kReducedDetectionWidth;
        ResizeImage(kReducedDetectionWidth, static_cast<int>(static_cast<float>(pictureHeight) / scale), context);
      }
      context.rotation = image.Rotation;
      // The detector works on its own copy; the context stays the worker's.
      picture.codec = context.codec;
      picture.rotation = context.rotation;
      picture.header = context.header;
      picture.bitmap = context.bitmap;
    }
  }

  const bool timed = CLogRouter::GetInstance() != nullptr && CLogRouter::GetInstance()->IsEnabled(eLogInfo, this);
  const CDateTime started = timed ? CDateTime::Now() : CDateTime();
  std::vector<SDetectedObject> boxes;
  bool detected = true;
  if (process) {
    // Runs on the copy and outside the camera lock, so a slow analysis does not hold up others
    // that need the lock.
    detected = m_MotionDetector->ProcessFrame(picture, boxes, scale);
    if (detected) {
      CSimpleLockGuard guard(m_CameraLock);
      m_LastResultBoxes = boxes;
      m_LastResultColor = info.DisplayColor;
      m_LastResultWidth = pictureWidth;
      m_LastResultHeight = pictureHeight;
    } else {
      // A failed analysis gives an empty box part and no alarm, but leaves the last good result
      // for later skipped frames.
      boxes.clear();
    }
  } else {
    // A skipped frame repeats the last boxes, and `detected` stays true, so an alarm does not drop
    // out between two analysed frames.
    CSimpleLockGuard guard(m_CameraLock);
    boxes = m_LastResultBoxes;
  }
  if (timed) {
    const int64_t ms = (CDateTime::Now() - started).GetValue() / kTicksPerMillisecond;
    CStdStr text;
    text.Format("ProcessImage: VMD(Recorder) processor detected %d object(s) in %d.%03d seconds",
                static_cast<int32_t>(boxes.size()), static_cast<int32_t>(ms / 1000), static_cast<int32_t>(ms % 1000));
    Log(text.c_str(), eLogInfo);
  }

  parts.Add(CTaggedDataArray(eFramePartDetectionBoxes, BuildDetectionResultPart(boxes, info.DisplayColor)));

  // A minimum of 0 switches the alarm off; with 2, two boxes raise it and one does not.
  const bool alarm = detected && info.MinimumObjectsForAlarm != 0 &&
                     static_cast<int32_t>(boxes.size()) >= info.MinimumObjectsForAlarm;
  {
    CSimpleLockGuard guard(m_DetectionResultLock);
    if (m_MotionSearch) {
      // Only the change into alarm is recorded, with the picture's own time: alarm, alarm, none,
      // alarm gives two entries.
      if (alarm && !m_LastAlarmState) {
        std::fprintf(stderr, "Got Alarm <%s>\n", image.Time.Format("%D-%O-%Y %H:%M:%S.%03L", true).c_str());
        m_AlarmTimes.push_back(image.Time);
        NotifyPost(this, 6, 5, 0, 0, "RemotePostVMDSearch");
      }
      m_LastAlarmState = alarm;
    }
  }
  // Set on each frame that gets this far, alarm or not, so the pin falls again once too few
  // objects are seen.
  if (ICameraIoManager* manager = GetCameraIoManager()) manager->SetCameraMotionPin(GetDeviceIdNumber(), alarm);
  return true;
}

// Gives a frame the boxes of the last successful analysis without analysing it, fitted to the
// frame's own size.
bool CCamera::AddDetectionResultPart(CDeviceFrame& parts) {
  if (!IsMotionDetectionRunning()) return true;
  if (parts.GetSize() < 2) return false;
  std::vector<SDetectedObject> boxes;
  int32_t color = 0;
  int32_t boxesWidth = 0;
  int32_t boxesHeight = 0;
  {
    CSimpleLockGuard guard(m_CameraLock);
    boxes = m_LastResultBoxes;
    color = m_LastResultColor;
    boxesWidth = m_LastResultWidth;
    boxesHeight = m_LastResultHeight;
  }
  SImageInfo image;
  image.Read(parts[0]);
  // Boxes stay unscaled when the sizes match or no valid size is stored; the latter also rules out
  // a division by zero.
  if ((image.Width != boxesWidth || image.Height != boxesHeight) && boxesWidth > 0 && boxesHeight > 0) {
    // From a width of 1920 to 640, 960 becomes 320, and 1920 becomes 640, which is clamped to the
    // last column, 639. The product is taken in 64 bits so that it cannot overflow.
    auto scaled = [](int32_t value, int32_t to, int32_t from) {
      const int32_t result = static_cast<int32_t>(static_cast<int64_t>(to) * value / from);
      return std::clamp(result, 0, std::max(to - 1, 0));
    };
    for (SDetectedObject& box : boxes) {
      box.x0 = scaled(box.x0, image.Width, boxesWidth);
      box.x1 = scaled(box.x1, image.Width, boxesWidth);
      box.y0 = scaled(box.y0, image.Height, boxesHeight);
      box.y1 = scaled(box.y1, image.Height, boxesHeight);
    }
  }
  parts.Add(CTaggedDataArray(eFramePartDetectionBoxes, BuildDetectionResultPart(boxes, color)));
  return true;
}

// Alarm times collected so far are kept when the search is switched.
void CCamera::SetMotionSearch(bool on) {
  CSimpleLockGuard guard(m_DetectionResultLock);
  m_MotionSearch = on;
}

std::vector<CDateTime> CCamera::GetMotionAlarmTimes() {
  CSimpleLockGuard guard(m_DetectionResultLock);
  return m_AlarmTimes;
}
