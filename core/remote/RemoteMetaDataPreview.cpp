// The preview of a recording server's camera: the server's raw metadata evaluated locally
// with the package the user edits.
#include <string>

#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceManager.h"
#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/remote/RemoteMetaDataCamera.h"
#include "core/metadata/cameras/WqzPackageApply.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaErrorText.h"
#include "core/remote/RemotePcManager.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// Each evaluated frame pushes one alert to the front of the history, so the eleventh push drops
// the oldest.
constexpr size_t kHistoryCapacity = 10;

}  // namespace

// Mode 0 ends the preview and frees the evaluator; 1 or 2 creates one. A direct change from 1 to 2
// is refused with a log line and leaves mode 1 in place, so a caller goes through 0 first. Setting
// the mode already in force does nothing.
void CRemoteMetaDataCamera::SetPreviewMode(int32_t mode) {
  if (mode == GetMetaDataPreviewMode()) return;
  if (mode == 0) {
    // Stopped before the guard below is taken: the stop locks m_PreviewLock itself, and the
    // stream's callback may need the same lock to finish.
    if (IsMetaDataPreviewRunning()) StopMetaDataPreview();
    CSimpleLockGuard guard(m_PreviewLock);
    if (m_Preview == nullptr) {
      Log("SetMetaDataPreviewMode: Fatal Error(NULL)", 1);
      return;
    }
    m_Preview->ReleaseFilterSettings(0);
    m_Preview->ReleaseCamera(0);
    m_Preview.reset();
    m_PreviewMode = 0;
    return;
  }
  CSimpleLockGuard guard(m_PreviewLock);
  // The mode is looked at again because the first look released the lock. Accepting 1 and 2 only
  // from mode 0 keeps an evaluator in use from being replaced.
  if (m_PreviewMode != 0 || (mode != 1 && mode != 2)) {
    Log("SetPreviewMode: Fatal Error.", 1);
    return;
  }
  m_Preview = std::make_unique<CControlMetaData>();
  const int32_t result = m_Preview->FilterInitialize(0);
  if (result != 1) {
    CStdStr text;
    text.Format("SetPreviewMode: FilterInitialize(Preview) Error(Error Code = %d)", result);
    Log(text.c_str(), 1);
  }
  m_PreviewMode = mode;
}

int32_t CRemoteMetaDataCamera::GetMetaDataPreviewMode() {
  CSimpleLockGuard guard(m_PreviewLock);
  return m_PreviewMode;
}

bool CRemoteMetaDataCamera::IsMetaDataPreviewRunning() {
  CSimpleLockGuard guard(m_PreviewLock);
  return m_PreviewRunning;
}

// Hands out the kept package under the package lock, so the caller can apply it without holding
// that lock. The result is true in every case.
bool CRemoteMetaDataCamera::GetPreviewPackageInfo(SWqzPackage& package) {
  CSimpleLockGuard guard(m_PackageLock);
  package = m_PreviewPackage;
  return true;
}

// Keeps the edited package but applies nothing: the evaluator gets it with the next
// UpdatePreviewSetting. In mode 0 the package is not kept, and the call still returns true.
bool CRemoteMetaDataCamera::SetWqzPackageInfo(const SWqzPackage& package) {
  if (!CanMetaData()) {
    Log("SetWqzPackageInfo: Error Not support Meta Data", 1);
    return false;
  }
  // Read before the package lock is taken, so the preview lock and the package lock are held one
  // after the other and not nested.
  const int32_t mode = GetMetaDataPreviewMode();
  CSimpleLockGuard guard(m_PackageLock);
  if (mode == 1 || mode == 2) m_PreviewPackage = package;
  return true;
}

// Replaces one filter of the kept package, with the same rules as SetWqzPackageInfo: it takes
// effect with the next UpdatePreviewSetting and is not kept in mode 0. The first parameter is not
// used.
bool CRemoteMetaDataCamera::SetWqzFilter(int32_t, int32_t position, const SWqzFilter& filter) {
  // Three filters: an index of 3 would write past them.
  if (position < 0 || position >= SWqzPackage::kFilterCount) {
    Log("SetWqzFilter: Error Out of Range Filter ID", 1);
    return false;
  }
  const int32_t mode = GetMetaDataPreviewMode();
  CSimpleLockGuard guard(m_PackageLock);
  if (mode == 1 || mode == 2) m_PreviewPackage.Filters[position] = filter;
  return true;
}

// Applies a package to the evaluator while holding the preview lock, so it cannot run in the
// middle of a frame that the callback is evaluating. It needs mode 1 or 2.
bool CRemoteMetaDataCamera::SetWqzPackageConfiguration(const SWqzPackage& package) {
  CSimpleLockGuard guard(m_PreviewLock);
  if (m_PreviewMode == 0) {
    Log("SetWqzPackageConfiguration: PreviewMode Error.", 1);
    return false;
  }
  if (m_Preview == nullptr) {
    Log("SetWqzPackageConfiguration: Fatal Error(NULL).", 1);
    return false;
  }
  // The log function receives the device as a void pointer and casts it back to CDevice. The
  // pointer must therefore be converted to CDevice before it is stored, since a void pointer made
  // from the derived type need not be the same address.
  const SWqzPackageLog log{"SetWqzPackageConfiguration", "SetWqzPackageConfiguration", "MetaDataDevice", false,
                           [](void* self, const char* text) { static_cast<CDevice*>(self)->Log(text, 1); },
                           static_cast<CDevice*>(this)};
  return ApplyWqzPackage(*m_Preview, 0, package, log);
}

// Makes the edits of SetWqzPackageInfo and SetWqzFilter take effect by carrying the kept package
// to the evaluator. It works on a local package, so the package lock is free again while the
// evaluator is set up.
bool CRemoteMetaDataCamera::UpdatePreviewSetting() {
  if (GetMetaDataPreviewMode() == 0) {
    Log("UpdatePreviewSetting: PreviewMode Error.", 1);
    return false;
  }
  SWqzPackage package;
  GetPreviewPackageInfo(package);
  if (!SetWqzPackageConfiguration(package)) {
    Log("UpdatePreviewSetting: SetWqzPackageConfiguration Error", 1);
    return false;
  }
  return true;
}

// The start has two halves: StartPreviewLocked works under the preview lock and reports through
// streamStarted how far it came, and the undoing happens here once that lock is released.
bool CRemoteMetaDataCamera::StartMetaDataPreview(int32_t detectionType) {
  bool streamStarted = false;
  if (StartPreviewLocked(detectionType, streamStarted)) return true;
  // A failed start leaves nothing behind; the stream stops outside the preview lock, which
  // its thread may be waiting for.
  if (streamStarted) ReleasePreviewStream();
  CSimpleLockGuard guard(m_PreviewLock);
  m_PreviewRing.reset();
  m_History.clear();
  return false;
}

// Checks the state and the port, then creates the ring, requests the stream, starts it and
// prepares detection. streamStarted turns true as soon as the request has succeeded, so a later
// failure still tells the caller to release the stream.
bool CRemoteMetaDataCamera::StartPreviewLocked(int32_t detectionType, bool& streamStarted) {
  CSimpleLockGuard guard(m_PreviewLock);
  if (m_PreviewRunning || m_PreviewRing != nullptr) {
    Log("StartMetaDataPreview: Preview mode already.", 1);
    return false;
  }
  if (m_PreviewMode == 0) {
    Log("StartMetaDataPreview: PreviewMode Error.", 1);
    return false;
  }
  if (m_Preview == nullptr) {
    Log("StartMetaDataPreview: Fatal Error(NULL).", 1);
    return false;
  }
  auto* port = dynamic_cast<CTcpIpPort*>(GetPort());
  if (port == nullptr || port->GetType() != ePortTypeTcpIp) {
    Log("CMetaDataCamera::StartMetaMonitoring(): m_pPort Error", 1);
    return false;
  }
  // The callback stores its samples in this ring and logs an error without one, so the ring is in
  // place before a frame can come.
  m_PreviewRing = std::make_unique<CMetaDataSampleRing>();
  SetupMetaDataSampleRing(*m_PreviewRing);
  const SObvCoreDeviceId id = GetDeviceId();
  const auto timeoutMs = static_cast<int32_t>(port->GetReceiveTimeout());
  const CStdStr user = m_UserName.GetValue();
  const CStdStr password = m_Password.GetValue();
  CStdStr path;
  // The heartbeat is 70 percent of the receive timeout: 15000 ms gives 10500 ms. The server name,
  // user name and password are URL-encoded, so an ampersand inside one of them does not split the
  // query.
  path.Format("/camera/metadata?format=raw&server=%s&id=%d&timeout=%d&heartbeat=%d&username=%s&password=%s",
              UrlEncodeComponent(id.ServerName.c_str()).c_str(), id.RemoteId, timeoutMs, timeoutMs * 70 / 100,
              UrlEncodeComponent(user.c_str()).c_str(), UrlEncodeComponent(password.c_str()).c_str());
  CStdStr name;
  name.Format("%s - %d", GetName().c_str(), id.LocalId);
  const CStdStr server = port->GetServerName();
  CStdStr serverUser;
  CStdStr serverPassword;
  // Without such a manager the server's own user name and password stay empty; they are passed
  // beside the camera's, not instead of them.
  if (auto* manager = dynamic_cast<CRemotePcManager*>(GetDeviceManager(eDeviceCategoryRemotePc))) {
    serverUser = manager->GetServerUserName(server.c_str());
    serverPassword = manager->GetServerPassword(server.c_str());
  }
  // Only elements 0 and 2 go into the request. They stay 8 for a device that is not a generic
  // camera, and are set back to 8 when the geometry cannot be read, whatever the failed call left
  // in them.
  int32_t geometry[4] = {8, 0, 8, 0};
  if (GetTypeCode() == eDeviceTypeGenericCamera &&
      !GetImageGeometry(&geometry[0], &geometry[1], &geometry[2], &geometry[3], false)) {
    geometry[0] = 8;
    geometry[2] = 8;
  }
  // The preview never records: no folder.
  const int32_t requested = m_Preview->StartPreviewRequest(
      0, nullptr, name.c_str(), server.c_str(), static_cast<uint16_t>(port->GetServerPort()), 1024, timeoutMs / 1000,
      port->GetProxyServerName().c_str(), port->GetUseProxy() ? static_cast<uint16_t>(port->GetProxyPort()) : 0,
      &CallbackGetMetaData, this, path.c_str(), user.c_str(), password.c_str(), serverUser.c_str(),
      serverPassword.c_str(), geometry[0], geometry[2]);
  if (requested != 1) {
    CStdStr text;
    text.Format("StartMetaMonitoring: Error Initialize monitoring(Error Code = %d)", requested);
    Log(text.c_str(), 1);
    return false;
  }
  // A buffer that exists holds the slot, started or not.
  streamStarted = true;
  const int32_t started = m_Preview->StartMonitoring(0);
  if (started != 1) {
    CStdStr text;
    text.Format("StartMetaMonitoring: Error start monitoring(Error Code = %d)", started);
    Log(text.c_str(), 1);
    return false;
  }
  // A detection type of -1 skips this step. With another value, failed preparation fails the whole
  // start, although the stream is already running.
  if (detectionType != -1 && !PrepareDetectingToPreview(detectionType)) {
    // A stream left running would log every frame it brings.
    Log("StartMetaDataPreview: PrepareDetectingToPreview Error", 1);
    return false;
  }
  // Set after the last step that can fail, so IsMetaDataPreviewRunning does not report a
  // half-finished start.
  m_PreviewRunning = true;
  return true;
}

// Stops the stream and releases its buffer. While m_Stopping is set the callback drops what it is
// given, so a frame arriving during the stop is not evaluated. Call it without the preview lock.
void CRemoteMetaDataCamera::ReleasePreviewStream() {
  m_Stopping.store(true);
  CControlMetaData* preview = nullptr;
  {
    CSimpleLockGuard guard(m_PreviewLock);
    preview = m_Preview.get();
  }
  if (preview != nullptr) {
    preview->StopMonitoring(0);
    preview->ReleaseMetaBuffer(0);
  }
  // Cleared again, or the callback would drop the frames of the next start as well.
  m_Stopping.store(false);
}

// Ends the stream first and only then frees the ring and the history it fills. The preview counts
// as stopped even when the return to normal detection fails; the result is false then.
bool CRemoteMetaDataCamera::StopMetaDataPreview() {
  if (!IsMetaDataPreviewRunning()) {
    Log("StopMetaDataPreview: Stop preview already.", 1);
    return false;
  }
  {
    CSimpleLockGuard guard(m_PreviewLock);
    if (m_Preview == nullptr) {
      Log("StopMetaDataPreview: Fatal Error(NULL).", 1);
      return false;
    }
  }
  ReleasePreviewStream();
  CSimpleLockGuard guard(m_PreviewLock);
  m_PreviewRing.reset();
  m_History.clear();
  const bool restored = PrepareDetectingToNormal();
  m_PreviewRunning = false;
  if (!restored) {
    Log("StopMetaDataPreview: PrepareDetectingToNormal Error.", 1);
    return false;
  }
  return true;
}

// The stream's entry point, with the device as its context. A slice with code 1 is a frame;
// anything else is logged as an error. The frame is evaluated under the preview lock, so
// SetPreviewMode cannot free the evaluator meanwhile.
void CRemoteMetaDataCamera::CallbackGetMetaData(int32_t, void* context, const SMetaSliceInfo* slice, int32_t code,
                                                const char* text, const char* rawPart, int32_t scaleChanged) {
  auto* self = static_cast<CRemoteMetaDataCamera*>(context);
  if (self == nullptr) {
    if (CLogRouter* router = CLogRouter::GetInstance()) {
      router->Log(nullptr, "CallbackGetMetaData: Fatal Error. pPrivate == NULL.", 1, "RemoteMetaDataCamera");
    }
    return;
  }
  if (self->m_Stopping.load()) return;
  if (slice == nullptr || code != 1) {
    CStdStr line;
    line.Format("CControlMetaData Error: Error Code = %d, Error Message = %s", code, text != nullptr ? text : "");
    self->Log(line.c_str(), 1);
    return;
  }
  CSimpleLockGuard guard(self->m_PreviewLock);
  // Asked a second time because a stop may have begun while this thread was waiting for the lock.
  if (self->m_Stopping.load()) return;
  // After a scale change the evaluator is initialized again before it sees the frame. A result
  // that is not accepted is logged, and the frame is still evaluated.
  if (scaleChanged != 0 && self->m_Preview != nullptr) {
    const int32_t result = self->m_Preview->HkqApiInitialize(0, 2);
    if (!IsMetaInitializeAccepted(result)) {
      char message[kMetaErrorTextSize] = {};
      GetMetaDataErrorMessage(result, message, sizeof(message));
      CStdStr line;
      line.Format("CRemoteMetaDataCamera HkqApiInitialize Error(Error Code = %d Error Message = %s)", result, message);
      self->Log(line.c_str(), 1);
    }
  }
  self->SetMetaDataObjectAlarmInfo(*slice, rawPart);
}

// Turns one raw slice into a stored sample: objects, scaled boxes, alarms, filter states, time and
// alert history, in that order. It takes no lock itself and relies on the callback holding the
// preview lock.
void CRemoteMetaDataCamera::SetMetaDataObjectAlarmInfo(const SMetaSliceInfo& slice, const char* rawPart) {
  if (m_Preview == nullptr) {
    Log("SetMetaDataObjectAlarmInfo: Fatal Error(NULL).", 1);
    return;
  }
  // A frame of a start still in progress has no running preview yet: it waits for none.
  if (m_PreviewMode == 0 || m_PreviewRing == nullptr) {
    Log("SetMetaDataObjectAlarmInfo: Fatal Error.", 1);
    return;
  }
  SHkqMetaFrame* frame = nullptr;
  // A negative length becomes 0; cast directly to size_t, -1 would turn into a huge length.
  const size_t length = static_cast<size_t>(std::max(slice.length, 0));
  if (!m_Preview->GetMetaObjInFrame(0, slice.data, length, false, 0, &frame) || frame == nullptr) {
    Log("SetMetaDataObjectAlarmInfo: GetMetaObjInFrame Fatal Error", 1);
    return;
  }
  // The slice is parsed a second time for the width and height in its camera block. If that fails
  // or either is 0, the boxes stay as they came, which also avoids a division by zero.
  CHkqMetaBinary reader;
  reader.Allocate(CHkqMetaBinary::kTimeBlock | CHkqMetaBinary::kCameraBlock, 1000);
  if (reader.Parse(slice.data, length) == CHkqMetaBinary::kParsed) {
    const SHkqMetaBinaryCameraBlock* block = reader.GetCameraBlock();
    if (block != nullptr && block->m_Width != 0 && block->m_Height != 0) {
      const uint32_t w = block->m_Width;
      const uint32_t h = block->m_Height;
      for (int32_t g = 0; g < frame->GroupCount && frame->Groups != nullptr; ++g) {
        SHkqMetaGroup& group = frame->Groups[g];
        for (int32_t k = 0; k < group.ObjectCount && group.Objects != nullptr; ++k) {
          SHkqMetaBinaryObjectData& o = group.Objects[k];
          // Boxes are brought from the camera block's size to 160 x 120: at width 640, a left edge
          // of 320 becomes 320 * 160 / 640 = 80. This precedes the alarm evaluation, which
          // therefore works on the scaled boxes.
          o.m_Left = static_cast<uint16_t>(o.m_Left * 160u / w);
          o.m_Right = static_cast<uint16_t>(o.m_Right * 160u / w);
          o.m_Top = static_cast<uint16_t>(o.m_Top * 120u / h);
          o.m_Bottom = static_cast<uint16_t>(o.m_Bottom * 120u / h);
        }
      }
    }
  }
  SJvxAlertDetail* lists[CControlMetaData::kAlertLists] = {};
  m_Preview->GetAlarmFromJvx(0, frame, lists);
  uint8_t filterActive[SMetaAlertRecord::kFilters] = {};
  for (int32_t k = 0; k < SMetaAlertRecord::kFilters; ++k) {
    SMetaFilterSetting setting;
    const int32_t result = m_Preview->GetJvxFilterSetting(0, k, &setting);
    // One unreadable filter setting gives up the frame: nothing is stored and the history stays
    // unchanged.
    if (result != 1) {
      CStdStr text;
      text.Format("SetMetaDataObjectAlarmInfo: GetJvxFilterSetting Fatal Error. Error Code = %d", result);
      Log(text.c_str(), 1);
      return;
    }
    filterActive[k] = setting.Active ? 1 : 0;
  }
  // The local time holds unless the part's Time-Stamp header can be read and parsed.
  CDateTime time = CDateTime::Now();
  if (rawPart == nullptr) {
    Log("SetMetaDataObjectAlarmInfo: HTTP header NULL(MetaData raw streaming ).", 1);
  } else {
    CStdStr stamp;
    CDateTime parsed;
    if (GetHeaderField(rawPart, "Time-Stamp", stamp, false) && parsed.Parse(stamp.c_str(), true)) {
      time = parsed;
    } else {
      Log("SetMetaDataObjectAlarmInfo: HTTP header error(MetaData raw streaming ).", 1);
    }
  }
  SMetaDataAllData sample(slice, frame, lists, filterActive, time);
  // The history takes the sample's first alert, newest first, and the sample is then stored with
  // the whole history in place of its own alerts. The sample must hold at least one alert here, as
  // front() of an empty container is undefined.
  m_History.push_front(sample.Alerts.front());
  while (m_History.size() > kHistoryCapacity) m_History.pop_back();
  sample.Alerts.assign(m_History.begin(), m_History.end());
  m_PreviewRing->Store(sample, time, true);
}
