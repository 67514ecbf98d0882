// The camera's recorders: the frame interval of manual recordings, the masking block of a
// masked camera's recordings, the series check, the alarm-buffer download and the alarm
// marks that inputs leave on running recordings.

#include <algorithm>

#include "core/camera/Camera.h"
#include "core/camera/CameraMemoryDownloader.h"
#include "core/camera/MaskingBlock.h"
#include "core/device/DeviceAudioLinks.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "platform/os/TickCount.h"

namespace {

// A series whose file number passes this starts over: readers number frames by file.
constexpr int32_t kMaxSeriesFiles = 10000;
constexpr int32_t kRestartPreRecordingSeconds = 3;
// The recording layer writes the tagged format, the only one that carries a masking block.
constexpr uint16_t kRecordingFormatVersion = 2;

struct SRestart {
  uint8_t Id = 0;
  int32_t Trigger = 0;
  int32_t IntervalMs = 0;
  CStdStr Label;
};

// The position of the file a recorder writes now in its series, 0 when it does not record.
int32_t CurrentFileNumber(CDevice& device, uint8_t id, int32_t* trigger, int32_t* intervalMs, CStdStr* label) {
  int32_t closed = 0;
  if (!device.GetRecorderInfo(id, trigger, nullptr, nullptr, nullptr, nullptr, nullptr, &closed, nullptr, label,
                              nullptr, intervalMs, nullptr, nullptr, nullptr))
    return 0;
  return closed + 1;
}

}  // namespace

uint8_t CCamera::AddRecorder(int32_t intervalMs, int32_t spanMs, int32_t trigger, const CDateTime* startTime,
                             const CTimeInterval* preRecordingInterval, const CDeviceFrame* headerParts,
                             const char* callerText, int32_t alarmDevice, int32_t alarmPin) {
  // A recording asked for every picture (0, or a negative "none") has no frame schedule at
  // all: a rate taken from the camera's lists would thin whatever comes faster than it, such
  // as the pictures of a burst after a stall.
  if (intervalMs < 0) intervalMs = 0;
  if (intervalMs > 1000) intervalMs = intervalMs * 9 / 10;

  // The recorder reaches back over the camera's pre-recording span and takes every frame
  // there (the device would take the span as a thinning interval and record no frame from
  // before the start); a caller without a span keeps the device's meaning of spanMs.
  const int32_t preRecordingMs =
      preRecordingInterval != nullptr
          ? static_cast<int32_t>(std::max<int64_t>(0, preRecordingInterval->GetValue() / kTicksPerMillisecond))
          : std::max(spanMs, 0);

  std::vector<SPrivacyMask> masks;
  GetMaskList(masks);
  if (masks.empty()) {
    return CDevice::AddRecorder(intervalMs, preRecordingMs, trigger, startTime, nullptr, headerParts, callerText,
                                alarmDevice, alarmPin);
  }
  if (kRecordingFormatVersion < 2) {
    Log("AddRecorder: Recording masked cameras requires tagged recording file format", eLogError);
    if (trigger == eRecordTriggerSchedule)
      CLogRouter::GetInstance()->Log(nullptr, "Failed to start schedule", 64, "0000-0000");
    return 0;
  }
  CDeviceFrame parts;
  if (headerParts != nullptr) parts = *headerParts;
  parts.Add(CTaggedDataArray(kMaskingBlockTag, BuildMaskingBlock(masks, GetMaskWithoutPosition(),
                                                                 m_FreezeDuringPtzMovement.GetValue(),
                                                                 GetFlipAngle())));
  return CDevice::AddRecorder(intervalMs, preRecordingMs, trigger, startTime, nullptr, &parts, callerText,
                              alarmDevice, alarmPin);
}

bool CCamera::ProcessCheckRecording(const CDateTime& now) {
  {
    CSimpleLockGuard guard(m_ScheduleCheckLock);
    if (!m_LastRecordingCheck.IsZero() && now >= m_LastRecordingCheck &&
        now < m_LastRecordingCheck + CTimeInterval(0, 0, 0, 1, 0, 0))
      return false;
    m_LastRecordingCheck = now;
  }

  IDeviceAudioLinks* audioLinks = GetDeviceAudioLinks();
  const std::vector<SObvCoreDeviceId> audioGroup =
      audioLinks != nullptr ? audioLinks->GetAudioGroupList(GetDeviceId()) : std::vector<SObvCoreDeviceId>();

  std::vector<SRestart> restarts;
  for (const uint8_t id : GetRecorderIds(kRecordTriggerAll)) {
    SRestart restart;
    restart.Id = id;
    if (!IsRecorderRecording(id)) continue;
    const int32_t fileNumber = CurrentFileNumber(*this, id, &restart.Trigger, &restart.IntervalMs, &restart.Label);
    const bool cameraFull = fileNumber > kMaxSeriesFiles;
    bool audioFull = false;
    if (!cameraFull) {
      for (const SObvCoreDeviceId& audioId : audioGroup) {
        audioLinks->UseDeviceById(audioId, [&](CDevice* audio) {
          if (audio == nullptr || audioFull) return;
          for (const uint8_t audioRecorder : audio->GetRecorderIds(restart.Trigger)) {
            if (CurrentFileNumber(*audio, audioRecorder, nullptr, nullptr, nullptr) > kMaxSeriesFiles) {
              audioFull = true;
              break;
            }
          }
        });
        if (audioFull) break;
      }
    }
    if (!cameraFull && !audioFull) continue;
    Log(audioFull ? "Over Max NumberOfFiles(FileNumber)[Audio]" : "Over Max NumberOfFiles(FileNumber)[Camera]",
        eLogInfo);
    restarts.push_back(restart);
  }

  const CTimeInterval overlap(0, 0, 0, 0, kRestartPreRecordingSeconds, 0);
  for (const SRestart& restart : restarts) {
    const CDateTime start = CDateTime::Now();
    if (AddRecorder(restart.IntervalMs, 0, restart.Trigger, &start, &overlap, nullptr,
                    restart.Label.empty() ? nullptr : restart.Label.c_str(), 0, 0) == 0)
      Log("ProcessCheckRecording: AddRecorder Error", eLogError);
    for (const SObvCoreDeviceId& audioId : audioGroup) {
      audioLinks->UseDeviceById(audioId, [&](CDevice* audio) {
        if (audio == nullptr) return;
        const std::vector<uint8_t> old = audio->GetRecorderIds(restart.Trigger);
        if (old.empty()) return;
        const CDateTime audioStart = CDateTime::Now();
        audio->AddRecorder(0, kRestartPreRecordingSeconds * 1000, restart.Trigger, &audioStart, nullptr, nullptr, nullptr,
                           0, 0);
        for (const uint8_t id : old) audio->DeleteRecorder(id);
      });
    }
  }
  if (restarts.empty()) return false;

  // The old recorders run on beside the new ones for a moment, so that the change loses no
  // frame.
  const int64_t pauseMs = m_RecordingRestartOverlap.GetValue() / kTicksPerMillisecond;
  if (pauseMs > 0) os::Sleep(static_cast<uint32_t>(pauseMs));
  for (const SRestart& restart : restarts) {
    if (!DeleteRecorder(restart.Id)) Log("ProcessCheckRecording: DeleteRecorder Error", eLogError);
  }
  return true;
}

bool CCamera::IsRecorderRecording(uint8_t id) {
  CSimpleLockGuard guard(m_LifecycleLock);
  SDeviceRecorder* recorder = FindRecorder(id);
  return recorder != nullptr && recorder->Recorder != nullptr && recorder->Recorder->IsRecording();
}

bool CCamera::StartAlarmBufferDownload(int32_t seconds) {
  if (m_MemoryDownloader == nullptr) return false;
  if (!m_MemoryDownloader->CreatePorts(m_DownloaderSwitch, seconds * 3)) return false;
  return m_MemoryDownloader->Start(m_CameraPlatform.GetValue() == 2 ? 0 : seconds);
}

bool CCamera::UsesInputPin(const SObvCoreDeviceId& ioBox, int32_t pinNumber) {
  const CDateTime now = CDateTime::Now();
  CSimpleLockGuard guard(m_ScheduleLock);
  for (const CCameraSchedule::CScheduleItem& item : m_Schedule.Items) {
    if (!item.Enable || !(item.ScheduleRecording || item.AlarmRecording) || !item.IsActiveAt(now)) continue;
    for (const CCameraSchedule::SInput& input : item.Inputs) {
      if (input.IoBoxId.Equals(ioBox) && input.PinNumber == pinNumber) return true;
    }
  }
  return false;
}

void CCamera::AddInputAlarmTime(const SObvCoreDeviceId& device, int32_t pinNumber, const CDateTime& time) {
  // The triggers, one per matching input, found under the schedule lock (a leaf).
  std::vector<int32_t> triggers;
  {
    CSimpleLockGuard guard(m_ScheduleLock);
    for (const CCameraSchedule::CScheduleItem& item : m_Schedule.Items) {
      if (!item.Enable || !(item.ScheduleRecording || item.AlarmRecording) || !item.IsActiveAt(time)) continue;
      for (const CCameraSchedule::SInput& input : item.Inputs) {
        if (!input.IoBoxId.Equals(device) || input.PinNumber != pinNumber) continue;
        triggers.push_back(item.AlarmRecording ? eRecordTriggerAlarm : eRecordTriggerSchedule);
      }
    }
  }
  for (const int32_t trigger : triggers) {
    CSimpleLockGuard recorders(m_LifecycleLock);
    for (SDeviceRecorder& recorder : m_Recorders) {
      if ((recorder.Trigger & trigger) != 0 && recorder.Recorder != nullptr) recorder.Recorder->AddAlarmTime(time);
    }
  }
}
