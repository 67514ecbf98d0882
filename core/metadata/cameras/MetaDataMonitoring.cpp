// Monitoring of the camera's metadata stream through slot 0 of the control object, the
// recording of that stream beside the video, and the stream's callback.
#include <string>

#include "core/device/DeviceStorageLocations.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MarkerFile.h"
#include "core/runtime/TextRoutines.h"

namespace {

// Opens and closes the camera's metadata stream and starts and stops a recording on it, with one
// counter for each to tell whether it runs. A recording needs the stream, so StartMetaRecording
// opens it when none is running, and StopMetaMonitoring ends the recording before it closes the
// stream. Slices come back through CallbackGetMetaData, which drops failures and hands good ones
// to SetMetaDataObjectAlarmInfo. Where both locks are needed, m_MonitoringLock is taken before
// m_RecordingLock.
constexpr int32_t kStreamRingSize = 1024;
// Seconds used in place of a negative pre-alarm time; zero is taken as given.
constexpr int32_t kDefaultPreAlarmSeconds = 60;

}  // namespace

// Writes locationId only on success and returns an empty path otherwise, so callers test the
// location they passed in rather than the folder. Storage mode 1 chooses by record type alone; the
// other modes also look at the camera.
CStdStr CMetaDataCameraCore::FindRecordingFolder(const char* operation, int32_t recordType,
                                                 SObvCoreDeviceId* locationId) {
  IDeviceStorageLocations* locations = GetDeviceStorageLocations();
  SObvCoreDeviceId location;
  const bool byType = locations != nullptr && locations->GetStorageMode() == 1;
  if (locations != nullptr) {
    location = byType ? locations->GetFirstStorageLocationByRecordType(recordType)
                      : locations->GetAvailableStorageLocation(m_Host.Camera->GetTypedExtendedId(), recordType);
  }
  // Reached with an empty location both when there is no storage object and when it offers
  // nothing. Only the by-type choice also reports to the log router and raises the error LED
  // marker.
  if (location.IsEmpty()) {
    CStdStr text;
    if (byType) {
      text.Format("%s: Cannot start recording, no available storage", operation);
      Log(text.c_str());
      if (CLogRouter* router = CLogRouter::GetInstance()) {
        router->Log(nullptr, "Cannot start recording, no available storage(or storage setting is none)", 32,
                    "0000-0000");
      }
      CreateErrorLedMarker();
    } else {
      text.Format("%s: no available storage", operation);
      Log(text.c_str());
    }
    return {};
  }
  *locationId = location;
  // A filled location can only have come from the storage object, so the pointer is not null here.
  return locations->GetStorageLocationFullPath(location);
}

// A camera named "Gate" with device number 7 gives "Gate - 7". The number keeps cameras of the
// same name apart, and only the name part needs cleaning for use in a file name.
CStdStr CMetaDataCameraCore::RecordingName() {
  CStdStr name = MakeValidFileName(m_Host.Camera->GetName().c_str());
  CStdStr number;
  number.Format(" - %d", m_Host.Camera->GetDeviceIdNumber());
  return name + number;
}

// With restart false a running stream makes the call return false; with true it is closed and
// opened anew. StopMetaMonitoring takes the same lock again on this thread, so the lock has to be
// re-entrant.
bool CMetaDataCameraCore::StartMetaMonitoring(bool restart) {
  CSimpleLockGuard guard(m_MonitoringLock);
  if (m_MonitoringCount.load() != 0) {
    if (!restart) return false;
    if (!StopMetaMonitoring()) {
      Log("StartMetaMonitoring::StopMetaMonitoring(): Error");
      return false;
    }
  }
  // Tested after the restart branch, so once a final stop has been requested a restart closes the
  // stream and does not reopen it.
  if (m_StopRequested.load()) return false;
  m_LastPinState.store(-1);
  auto* port = dynamic_cast<CTcpIpPort*>(m_Host.Camera->GetPort());
  if (port == nullptr || port->GetType() != ePortTypeTcpIp) {
    Log("CMetaDataCamera::StartMetaMonitoring(): m_pPort Error");
    return false;
  }
  SObvCoreDeviceId location;
  const CStdStr folder = FindRecordingFolder("StartMetaMonitoring", 1, &location);
  if (location.IsEmpty()) return false;
  const CStdStr name = RecordingName();
  // Only entries 0 and 2 go to the request, as the smallest object's bounds. A generic camera may
  // replace them from its image geometry, and a failed query puts both back to 8.
  int32_t minimum[4] = {8, 0, 8, 0};
  if (m_Host.Camera->GetTypeCode() == eDeviceTypeGenericCamera &&
      !m_Host.Camera->GetImageGeometry(&minimum[0], &minimum[1], &minimum[2], &minimum[3], false)) {
    minimum[0] = 8;
    minimum[2] = 8;
  }
  // The setting is a 32-bit count of milliseconds; "none" reads as -1 and gives 0.
  const int32_t timeoutSeconds = static_cast<int32_t>(port->GetReceiveTimeout()) / 1000;
  const CStdStr host = port->GetServerName();
  const CStdStr proxy = port->GetProxyServerName();
  // Port 0 is sent when the proxy is switched off, even if a proxy port is still stored.
  const uint16_t proxyPort = port->GetUseProxy() ? static_cast<uint16_t>(port->GetProxyPort()) : 0;
  const CStdStr user = m_Host.UserName != nullptr ? m_Host.UserName->GetValue() : CStdStr();
  const CStdStr password = m_Host.Password != nullptr ? m_Host.Password->GetValue() : CStdStr();
  // The object itself is the callback's context, so it must outlive the stream.
  const int32_t requested = m_Control->StartMonitoringRequest(
      0, folder.c_str(), name.c_str(), host.c_str(), static_cast<uint16_t>(port->GetServerPort()), user.c_str(),
      password.c_str(), kStreamRingSize, timeoutSeconds, proxy.c_str(), proxyPort, &CallbackGetMetaData, this,
      minimum[0], minimum[2]);
  if (requested != 1) {
    LogCode("StartMetaMonitoring: Error Initialize monitoring(Error Code = %d Error Message = %s)", requested);
    return false;
  }
  const int32_t started = m_Control->StartMonitoring(0);
  if (started != 1) {
    LogCode("StartMetaMonitoring: Error start monitoring(Error Code = %d Error Message = %s)", started);
    // Nothing else releases the slot's stream buffer, and a slot that holds one refuses
    // every later request.
    m_Control->ReleaseMetaBuffer(0);
    return false;
  }
  // The failure paths above return before this, so a nonzero count stands for a slot that
  // StopMetaMonitoring has to stop and release.
  m_MonitoringCount.fetch_add(1);
  UpdateActiveWqzPackage(true);
  return true;
}

bool CMetaDataCameraCore::StopMetaMonitoring() {
  if (m_MonitoringCount.load() == 0) return false;
  CSimpleLockGuard guard(m_MonitoringLock);
  // Asked again under the lock, because another thread may have closed the stream after the first
  // look.
  if (m_MonitoringCount.load() == 0) return false;
  if (GetMetaDataState() != 0) StopMetaRecording();
  // Raised before the slot is stopped, so that the callback neither evaluates late slices nor logs
  // the closing as an error.
  m_Stopping.store(true);
  m_Control->StopMonitoring(0);
  m_Control->ReleaseMetaBuffer(0);
  m_MonitoringCount.fetch_sub(1);
  m_Stopping.store(false);
  // The stream thread is gone: the history is ours now.
  m_NormalRing.Clear();
  m_History.clear();
  return true;
}

bool CMetaDataCameraCore::RequestStopMetaMonitoring() {
  m_StopRequested.store(true);
  return StopMetaMonitoring();
}

void CMetaDataCameraCore::CheckMetaDataStreaming() {
  if (!m_Host.Camera->CanMetaData()) return;
  if (!m_Host.UseMetaData->GetValue()) {
    StopMetaMonitoring();
    return;
  }
  if (!StartMetaMonitoring(false)) Log("CheckMetaDataStreaming: StartMetaMonitoring Error");
}

bool CMetaDataCameraCore::StartMetaRecording(int32_t recordType, int32_t preAlarmSeconds) {
  if (m_MonitoringCount.load() == 0) {
    Log("StartMetaRecording: Error no streaming");
    if (!StartMetaMonitoring(false)) {
      Log("StartMetaRecording: Error no streaming and Error StartMetaMonitoring");
      return false;
    }
  }
  // Taken only after the stream has been opened: StopMetaMonitoring holds the monitoring lock
  // while it asks for this one, and the opposite order could deadlock.
  CSimpleLockGuard guard(m_RecordingLock);
  m_RecordingBusy.store(true);
  // Clears the busy flag on every return path. It is declared after the guard, so the flag drops
  // before the lock is released.
  struct SClearBusy {
    std::atomic<bool>& Busy;
    ~SClearBusy() { Busy.store(false); }
  } clearBusy{m_RecordingBusy};
  // One recording serves all callers: a second start succeeds without touching the slot, and its
  // record type and pre-alarm time are ignored.
  if (m_RecordingCount != 0) return true;
  SObvCoreDeviceId location;
  const CStdStr folder = FindRecordingFolder("StartMetaRecording", recordType, &location);
  if (location.IsEmpty()) return false;
  const CStdStr name = RecordingName();
  if (preAlarmSeconds < 0) {
    Log("StartMetaRecording: Invalid parameter(PreDurationSec)");
    preAlarmSeconds = kDefaultPreAlarmSeconds;
  }
  const int32_t result = m_Control->RecordMetaPreAlarm(0, location.LocalId, m_Host.Camera->GetDeviceIdNumber(),
                                                       folder.c_str(), name.c_str(), preAlarmSeconds);
  if (result != 1) {
    LogCode("StartMetaRecording: Error Start Recording(Error Code = %d Error Message = %s)", result);
    return false;
  }
  ++m_RecordingCount;
  return true;
}

bool CMetaDataCameraCore::StopMetaRecording() {
  CSimpleLockGuard guard(m_RecordingLock);
  m_RecordingBusy.store(true);
  struct SClearBusy {
    std::atomic<bool>& Busy;
    ~SClearBusy() { Busy.store(false); }
  } clearBusy{m_RecordingBusy};
  if (m_RecordingCount == 0) return true;
  const int32_t result = m_Control->StopRecording(0);
  // A refused stop leaves the count at 1, so GetMetaDataState still reports a recording and a
  // later call tries again.
  if (result != 1) {
    LogCode("StopMetaRecording: Error Stop Recording(Error Code = %d Error Message = %s)", result);
    return false;
  }
  --m_RecordingCount;
  return true;
}

int32_t CMetaDataCameraCore::GetMetaDataState() {
  CSimpleLockGuard guard(m_RecordingLock);
  return m_RecordingCount;
}

bool CMetaDataCameraCore::StartRecordingForRecorder(int32_t recordType, const CTimeInterval* preAlarm) {
  if (!m_Host.UseMetaData->GetValue()) return false;
  // Part seconds are cut off, so 3.9 seconds becomes 3. No interval at all means no pre-alarm.
  int32_t seconds = preAlarm != nullptr ? static_cast<int32_t>(preAlarm->GetValue() / kTicksPerSecond) : 0;
  // Applies to the truncated value, so for record type 1 anything from 3 to just under 4 seconds
  // ends up as 0.
  if (recordType == 1 && seconds == 3) seconds = 0;
  return StartMetaRecording(recordType, seconds);
}

void CMetaDataCameraCore::StopRecordingWithoutRecorders() {
  if (m_Host.Camera->GetRecorderCount(kRecordTriggerAll) == 0) StopMetaRecording();
}

void CMetaDataCameraCore::CallbackGetMetaData(int32_t, void* context, const SMetaSliceInfo* slice, int32_t code,
                                              const char* text, const char*, int32_t scaleChanged) {
  auto* self = static_cast<CMetaDataCameraCore*>(context);
  if (self == nullptr) {
    if (CLogRouter* router = CLogRouter::GetInstance()) {
      router->Log(nullptr, "CallbackGetMetaData: Fatal Error. pPrivate == NULL.", 1, "MetaDataCamera");
    }
    return;
  }
  if (slice == nullptr || code != 1) {
    // A stop closes the stream under its reader: that is no failure to report.
    if (self->m_Stopping.load()) return;
    CStdStr line;
    line.Format("CControlMetaData Error: Error Code = %d, Error Message = %s", code, text != nullptr ? text : "");
    self->Log(line.c_str());
    return;
  }
  if (self->m_Stopping.load()) return;
  // Both slots are set up again before this slice is evaluated, so the active package and the
  // preview see it under the new scale.
  if (scaleChanged != 0) {
    self->HkqApiInitialize(0);
    self->HkqApiInitialize(1);
  }
  self->SetMetaDataObjectAlarmInfo(*slice);
}
