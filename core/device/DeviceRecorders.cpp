// Readers, recorders and the usage decision of a device.
//
// A recorder is a file recorder device, which this layer cannot create: no recorder is ever
// added here, so the recorder list stays empty and the recorder operations answer for an
// empty list.

#include "core/device/Device.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MarkerFile.h"

int32_t CDevice::RemoveReader() {
  if (IsDeviceThread()) return GetReaderCount();
  CSimpleLockGuard guard(m_LifecycleLock);
  if (m_ReaderCount == 1) SetQuiet(m_SavedQuiet);
  if (m_ReaderCount <= 0) {
    CStdStr text;
    text.Format("RemoveReader: Reader count is %d, can't decrease", m_ReaderCount);
    Log(text.c_str(), eLogError);
  } else {
    --m_ReaderCount;
  }
  UpdateUsage(false);
  return m_ReaderCount;
}

int32_t CDevice::GetRecorderCount(int32_t triggerMask) {
  if (IsDeviceThread()) return 0;
  CSimpleLockGuard guard(m_LifecycleLock);
  if ((triggerMask & kRecordTriggerAll) == kRecordTriggerAll) return static_cast<int32_t>(m_Recorders.size());
  int32_t count = 0;
  for (const SDeviceRecorder& recorder : m_Recorders) {
    if ((recorder.Trigger & triggerMask) != 0) ++count;
  }
  return count;
}

void CDevice::UpdateUsage(bool signalOnly) {
  if (IsDeviceThread()) return;
  CSimpleLockGuard guard(m_LifecycleLock);
  bool keptActive;
  bool fetching;
  bool previous;
  {
    CSimpleLockGuard state(m_StateLock);
    if (!m_UsageTracked) return;
    keptActive = m_KeptActive;
    fetching = m_FetchingInstallation;
    previous = m_InUse;
  }
  const bool used = keptActive || m_ReaderCount > 0 || GetRecorderCount(kRecordTriggerAll) > 0;
  const int32_t type = GetTypeCode();
  const bool inUse = used || fetching || (type == eDeviceTypeGenericCamera && !HasGenericInfo()) ||
                     (type == eDeviceTypeAutoConnect && !IsIdentified());
  if (inUse != previous && IsRunning()) OnPropertySet();
  {
    CSimpleLockGuard state(m_StateLock);
    m_InUse = inUse;
  }
  if (inUse) {
    if (!IsRunning()) {
      Open();
    } else if (IsForcedCommand()) {
      SetSuspended(false);
      OnPropertySet();
    }
    return;
  }
  if (IsMainThreadStarted() || IsRunning()) {
    if (IsForcedCommand()) {
      SetSuspended(true);
    } else if (signalOnly && !IsStopRequested()) {
      SignalStop(false);
    } else {
      Close(true, false);
    }
  }
}

uint8_t CDevice::AddRecorder(int32_t durationMs, int32_t preRecordingMs, int32_t trigger, const CDateTime* startTime,
                             const CTimeInterval* preRecordingInterval, const CDeviceFrame* headerParts,
                             const char* callerText, int32_t valueA, int32_t valueB) {
  return 0;
}

int32_t CDevice::DeleteRecorders(int32_t triggerMask, bool updateUsage) {
  if (IsDeviceThread()) {
    if (triggerMask == eRecordTriggerSchedule)
      CLogRouter::GetInstance()->Log(nullptr, "Failed to stot schedule", 64, "0000-0000");
    return -1;
  }
  if (updateUsage) UpdateUsage(false);
  return -1;
}

bool CDevice::DeleteRecorder(uint8_t id) {
  const CStdStr text = "Failed to stop recording: (" + GetFullName() + ")";
  CLogRouter::GetInstance()->Log(nullptr, text.c_str(), 32, "0000-0000");
  CreateErrorLedMarker();
  return false;
}
