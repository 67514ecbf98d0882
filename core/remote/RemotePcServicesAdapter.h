/*
 * Declares the bridge between the interface used by the device managers and the remote PC manager,
 * so that they can look up servers, ask about remote devices, send requests and change cached
 * entries without knowing the manager's class. Calls go in through IRemotePcServices and are
 * answered by the one manager given at construction. A request and its reply are two steps:
 * sending returns a job id, and waiting takes that id.
 */
#pragma once
// The remote PC manager as the device managers see it (core/managers/RemotePcServices.h).
// The manager registers its adapter while it exists.

#include "core/managers/RemotePcServices.h"

// A declaration is enough, as the class is only held by reference here; users of this header do
// not pull in the manager's own.
class CRemotePcManager;
class CRemotePcInterrogator;

class CRemotePcServicesAdapter : public IRemotePcServices {
 public:
  // The manager is neither copied nor owned, so it must outlive the adapter.
  explicit CRemotePcServicesAdapter(CRemotePcManager& manager) : m_Manager(manager) {}

  bool FindInterrogator(const char* server, SRemoteServerConnection& connection) override;
  bool FindInterrogatorOfDevice(const SObvCoreDeviceId& key, SRemoteServerConnection& connection) override;
  // The argument is a connection as noted earlier, not a server name as in FindInterrogator.
  bool FindMovedServer(const char* connection, SRemoteServerConnection& moved) override;
  int32_t GetRemoteDeviceCategory(const SObvCoreDeviceId& key) override;
  bool GetRemoteGenericInfo(const STypedExtendedId& id, SDeviceGenericInfo& info) override;
  CStdStr GetRemoteDeviceName(const SObvCoreDeviceId& key) override;
  bool GetRemoteCameraFunctionStatus(const SObvCoreDeviceId& key, int32_t mask) override;
  int32_t GetRemotePresetCount(const SObvCoreDeviceId& key) override;
  int32_t GetRemoteShadowTourCount(const SObvCoreDeviceId& key) override;
  void ApplyRemoteType(CDevice& camera, int32_t type) override;
  void PurgeExpiredJobs(const CDateTime& now, int32_t jobId) override;
  bool GetPinCameraList(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType,
                        std::vector<SObvCoreDeviceId>& cameras) override;
  int32_t GetRemotePinState(const SObvCoreDeviceId& box, int32_t pinNumber) override;
  bool IsCameraPinActive(const SObvCoreDeviceId& camera) override;
  bool GetRemotePinName(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType, CStdStr& name) override;
  int32_t SendMessengerCommand(const char* server, const char* request, const char* body) override;
  int32_t SendMessengerCommandNotifying(const char* server, const char* request, const char* body,
                                        int32_t successNotifyId, int32_t failureNotifyId) override;
  bool CopyServerData(void* sender, CStructuredElement& data) override;
  bool WaitForJobResult(int32_t jobId, CStdStr& reply, CStdStr& server) override;
  // The longer form also tells why a wait failed; the shorter one calls it and discards that text.
  bool WaitForJobResult(int32_t jobId, CStdStr& reply, CStdStr& server, CStdStr& failure) override;
  CStdStr GetRemoteConfigInfo(const SObvCoreDeviceId& key) override;
  bool GetRemoteCameraPTZLimit(const SObvCoreDeviceId& key, SValueRange& limit) override;
  bool GetRemoteObjectDetectionStatus(const SObvCoreDeviceId& key, int32_t& status) override;
  bool GetRemoteObjectDetectionLimit(const SObvCoreDeviceId& key, SGenericObjectDetectionLimit& limit) override;
  bool GetAudioGroupCameras(const SObvCoreDeviceId& audio, std::vector<SObvCoreDeviceId>& cameras) override;
  bool GetCameraAudioDevices(const SObvCoreDeviceId& camera, std::vector<SObvCoreDeviceId>& audio) override;
  bool GetServerDeviceList(std::vector<SDeviceDescription>& list, const char* server, int32_t category) override;
  // This method and the next two change the manager's cache, despite names that sound like
  // queries: they add a device, remove one, and set the cameras of an audio device.
  bool GetRemoteDeviceList(const SDeviceDescription& description) override;
  bool GetRemoteDeviceById(const STypedExtendedId& id) override;
  bool GetRemoteCameraList(const SObvCoreDeviceId& audio, const std::vector<SObvCoreDeviceId>& cameras) override;
  std::vector<CStdStr> GetAnsweringServerAddresses() override;
  void RefreshInterrogators() override;
  bool AddCachedStorageLocation(const SStorageLocation& location) override;
  bool RemoveCachedStorageLocation(const SStorageLocation& location) override;

 private:
  // Being a reference, it is bound once and never null, and it leaves the class without copy
  // assignment.
  CRemotePcManager& m_Manager;
};
