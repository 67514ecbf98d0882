/*
 * Passes the calls of the device managers on to the remote PC manager and reshapes the results:
 * counts become yes or no, null texts become empty ones, and connection settings are copied into a
 * plain struct. Lookups of a server's connection run under the manager's list lock and end in
 * ConnectionOf, which does the copying. Questions about pins mostly go through the status monitor
 * of the box's or camera's server, as a callback that writes into locals. Requests return a job
 * id, which WaitForJobResult takes to fetch the reply text. The adapter itself keeps no state
 * besides its reference to the manager.
 */
#include "core/remote/RemotePcServicesAdapter.h"

#include "core/device/ports/TcpIpPort.h"
#include "core/remote/RemoteCamera.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/remote/RemoteStatusMonitor.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/TypedProperty.h"

namespace {

// What the device managers' requests are announced by: the device managers' reply handling.
constexpr int32_t kRemoteReplyOk = 13;
constexpr int32_t kRemoteReplyError = 14;

}  // namespace

namespace {

// Lookup results are handed in unchecked, so the port test has to stay ahead of the first use of
// the interrogator. On false the connection is left untouched.
bool ConnectionOf(CRemotePcInterrogator* interrogator, const char* server, SRemoteServerConnection& connection) {
  CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
  if (port == nullptr) return false;
  // Who takes the settings from here may later ask where they went.
  interrogator->NoteConnection();
  connection.ServerName = port->GetServerName();
  connection.ServerPort = port->GetServerPort();
  connection.UseProxy = port->GetUseProxy();
  connection.ProxyServerName = port->GetProxyServerName();
  connection.ProxyPort = port->GetProxyPort();
  // The display name is looked up by the IP address of the server name the caller passed in, not
  // by the name stored in the port.
  connection.DisplayName = interrogator->GetCachedServerName(GetServerIpAddress(server, false).c_str());
  return true;
}

}  // namespace

bool CRemotePcServicesAdapter::FindInterrogator(const char* server, SRemoteServerConnection& connection) {
  // Held until ConnectionOf has copied the settings, so the interrogator is used only under the
  // lock and the caller receives values, not a pointer into the list.
  CReadLockGuard guard(m_Manager.GetListLock());
  return ConnectionOf(m_Manager.FindInterrogator(server, true), server, connection);
}

bool CRemotePcServicesAdapter::FindInterrogatorOfDevice(const SObvCoreDeviceId& key,
                                                        SRemoteServerConnection& connection) {
  CReadLockGuard guard(m_Manager.GetListLock());
  bool ambiguous = false;
  CRemotePcInterrogator* interrogator = m_Manager.FindInterrogatorOfKey(key, true, &ambiguous);
  // Several candidates end the search here, before the lookup by name, which could otherwise
  // settle on one of them merely because of its host name.
  if (ambiguous) return false;
  // A server nested in another's description is reached through that one.
  if (interrogator == nullptr) interrogator = m_Manager.FindInterrogator(key.ServerName.c_str(), true);
  return ConnectionOf(interrogator, key.ServerName.c_str(), connection);
}

// Finds the server that was once reached at the given connection and now is reached elsewhere. If
// one was at A and is now at B, asking for A yields the settings of B. The text must have the form
// NoteConnection returns, as it is compared with that directly.
bool CRemotePcServicesAdapter::FindMovedServer(const char* connection, SRemoteServerConnection& moved) {
  CReadLockGuard guard(m_Manager.GetListLock());
  const CStdStr key(connection != nullptr ? connection : "");
  CRemotePcInterrogator* found = nullptr;
  for (CRemotePcInterrogator* interrogator : m_Manager.Interrogators(true)) {
    // A server that is at this connection right now means that nothing has moved. It may come
    // later in the list than a match already found, so the loop must run to its end instead of
    // stopping at the first match.
    if (interrogator->NoteConnection() == key) return false;
    if (!interrogator->HadConnection(key)) continue;
    // Two servers that were both reached there: neither is known to be the device's.
    if (found != nullptr) return false;
    found = interrogator;
  }
  if (found == nullptr) return false;
  CTcpIpPort* port = GetInterrogatorTcpPort(found);
  // The server's present name is passed, because the connection asked for is the old one and would
  // lead to the wrong display name.
  return ConnectionOf(found, port->GetServerName().c_str(), moved);
}

int32_t CRemotePcServicesAdapter::GetRemoteDeviceCategory(const SObvCoreDeviceId& key) {
  return m_Manager.GetRemoteDeviceCategory(key);
}

bool CRemotePcServicesAdapter::GetRemoteGenericInfo(const STypedExtendedId& id, SDeviceGenericInfo& info) {
  return m_Manager.GetRemoteGenericInfo(id, info);
}

bool CRemotePcServicesAdapter::GetRemoteCameraPTZLimit(const SObvCoreDeviceId& key, SValueRange& limit) {
  // What comes back is the manager's pan and tilt speed limit.
  return m_Manager.GetRemotePanTiltSpeedLimit(key, limit);
}

bool CRemotePcServicesAdapter::GetRemoteObjectDetectionStatus(const SObvCoreDeviceId& key, int32_t& status) {
  return m_Manager.GetRemoteObjectDetectionStatus(key, status);
}

bool CRemotePcServicesAdapter::GetRemoteObjectDetectionLimit(const SObvCoreDeviceId& key,
                                                             SGenericObjectDetectionLimit& limit) {
  return m_Manager.GetRemoteObjectDetectionLimit(key, limit);
}

bool CRemotePcServicesAdapter::GetAudioGroupCameras(const SObvCoreDeviceId& audio,
                                                    std::vector<SObvCoreDeviceId>& cameras) {
  // The manager returns a count; finding no camera is reported as false, just like a failed
  // lookup.
  return m_Manager.GetCamerasOfRemoteAudio(audio, cameras) > 0;
}

bool CRemotePcServicesAdapter::GetCameraAudioDevices(const SObvCoreDeviceId& camera,
                                                     std::vector<SObvCoreDeviceId>& audio) {
  return m_Manager.GetAudiosOfRemoteCamera(camera, audio) > 0;
}

bool CRemotePcServicesAdapter::GetServerDeviceList(std::vector<SDeviceDescription>& list, const char* server,
                                                   int32_t category) {
  return m_Manager.GetRemoteServerDevices(list, server, category, true);
}

bool CRemotePcServicesAdapter::GetRemoteDeviceList(const SDeviceDescription& description) {
  // Adds the description to the manager's cached devices, in spite of the method's name; no list
  // is returned.
  return m_Manager.AddCachedRemoteDevice(description);
}

bool CRemotePcServicesAdapter::GetRemoteDeviceById(const STypedExtendedId& id) {
  // Removes the device from the manager's cache; the method's name suggests a lookup, but nothing
  // is read.
  return m_Manager.RemoveCachedRemoteDevice(id);
}

bool CRemotePcServicesAdapter::GetRemoteCameraList(const SObvCoreDeviceId& audio,
                                                   const std::vector<SObvCoreDeviceId>& cameras) {
  // Stores the given cameras as those of the audio device. The list is input here, not a result.
  return m_Manager.SetCachedAudioCameras(audio, cameras);
}

CStdStr CRemotePcServicesAdapter::GetRemoteDeviceName(const SObvCoreDeviceId& key) {
  return m_Manager.GetRemoteDeviceName(key);
}

bool CRemotePcServicesAdapter::GetRemoteCameraFunctionStatus(const SObvCoreDeviceId& key, int32_t mask) {
  return m_Manager.GetRemoteCameraFunctionStatus(key, mask);
}

int32_t CRemotePcServicesAdapter::GetRemotePresetCount(const SObvCoreDeviceId& key) {
  return m_Manager.GetRemotePresetCount(key);
}

int32_t CRemotePcServicesAdapter::GetRemoteShadowTourCount(const SObvCoreDeviceId& key) {
  return m_Manager.GetRemoteShadowTourCount(key);
}

void CRemotePcServicesAdapter::ApplyRemoteType(CDevice& camera, int32_t type) {
  // The pointer form of dynamic_cast gives null for other kinds of camera instead of throwing, so
  // these are passed over quietly.
  auto* remote = dynamic_cast<CRemoteCamera*>(&camera);
  if (remote == nullptr) return;
  // The property is found by its text name and must hold an int32_t. If it is absent or of another
  // type, the value is not set, yet the view angles are still applied. The new type is stored
  // first, so that it is in place when the angles are worked out.
  if (auto* remoteType = dynamic_cast<TProperty<int32_t>*>(camera.FindProperty("Remote Type", false, false)))
    remoteType->SetValue(type);
  remote->ApplyRemoteTypeViewAngles();
}

void CRemotePcServicesAdapter::PurgeExpiredJobs(const CDateTime& now, int32_t jobId) {
  m_Manager.GetMessengerManager().PurgeExpiredJobs(now, jobId);
}

bool CRemotePcServicesAdapter::GetPinCameraList(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType,
                                                std::vector<SObvCoreDeviceId>& cameras) {
  bool found = false;
  // The callback writes to locals by reference and the results are read right after the call, so
  // it has to run before WithStatusMonitor returns. True needs both a monitor that was reached and
  // linked devices found by it.
  const bool served = m_Manager.WithStatusMonitor(box.ServerName.c_str(), [&](CRemoteStatusMonitor& monitor) {
    found = monitor.GetPinLinkedDevices(box, pinNumber, pinType, cameras);
  });
  return served && found;
}

int32_t CRemotePcServicesAdapter::GetRemotePinState(const SObvCoreDeviceId& box, int32_t pinNumber) {
  // Stays 0 when no monitor takes the call, so a caller cannot tell that case from a pin whose
  // state is 0.
  int32_t state = 0;
  m_Manager.WithStatusMonitor(box.ServerName.c_str(),
                              [&](CRemoteStatusMonitor& monitor) { state = monitor.GetPinState(box, pinNumber); });
  return state;
}

bool CRemotePcServicesAdapter::IsCameraPinActive(const SObvCoreDeviceId& camera) {
  bool active = false;
  m_Manager.WithStatusMonitor(camera.ServerName.c_str(), [&](CRemoteStatusMonitor& monitor) {
    active = monitor.IsDeviceLinkedToActiveInput(camera);
  });
  return active;
}

bool CRemotePcServicesAdapter::GetRemotePinName(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType,
                                                CStdStr& name) {
  // The name is overwritten in any case; an empty one is the sign that none was found.
  name = m_Manager.GetRemotePinName(box, pinNumber, pinType);
  return !name.empty();
}

int32_t CRemotePcServicesAdapter::SendMessengerCommand(const char* server, const char* request, const char* body) {
  // Replies to these requests carry the fixed ids 13 and 14; callers that need their own ids use
  // SendMessengerCommandNotifying.
  return SendMessengerCommandNotifying(server, request, body, kRemoteReplyOk, kRemoteReplyError);
}

int32_t CRemotePcServicesAdapter::SendMessengerCommandNotifying(const char* server, const char* request,
                                                                const char* body, int32_t successNotifyId,
                                                                int32_t failureNotifyId) {
  return m_Manager.SendMessengerCommand(server, request, CDataArray(body != nullptr ? body : ""), true,
                                        successNotifyId, failureNotifyId, CMultiArray<CDataArray>());
}

bool CRemotePcServicesAdapter::CopyServerData(void* sender, CStructuredElement& data) {
  return m_Manager.CopyInterrogatorDescription(sender, data);
}

bool CRemotePcServicesAdapter::WaitForJobResult(int32_t jobId, CStdStr& reply, CStdStr& server) {
  CStdStr failure;
  return WaitForJobResult(jobId, reply, server, failure);
}

bool CRemotePcServicesAdapter::WaitForJobResult(int32_t jobId, CStdStr& reply, CStdStr& server, CStdStr& failure) {
  CDataArray header;
  CDataArray body;
  // On failure the reply keeps its old content, while server and failure are handed straight to
  // the messenger manager. The reply's header is received but dropped; only the body reaches the
  // caller.
  if (!m_Manager.GetMessengerManager().WaitForJobResult(jobId, header, body, server, nullptr, CTimeInterval(),
                                                         nullptr, true, &failure))
    return false;
  reply = body.ToString();
  return true;
}

CStdStr CRemotePcServicesAdapter::GetRemoteConfigInfo(const SObvCoreDeviceId& key) {
  CStdStr info;
  // The manager's result is not passed on: the text starts out empty, and an empty return is the
  // only hint that nothing was filled in.
  m_Manager.GetRemoteConfigInfo(key, info);
  return info;
}

std::vector<CStdStr> CRemotePcServicesAdapter::GetAnsweringServerAddresses() {
  return m_Manager.GetAnsweringServerAddresses();
}

void CRemotePcServicesAdapter::RefreshInterrogators() { m_Manager.RefreshInterrogators(); }

bool CRemotePcServicesAdapter::AddCachedStorageLocation(const SStorageLocation& location) {
  return m_Manager.AddCachedStorageLocation(location);
}

bool CRemotePcServicesAdapter::RemoveCachedStorageLocation(const SStorageLocation& location) {
  return m_Manager.RemoveCachedStorageLocation(location);
}
