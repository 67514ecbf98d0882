#pragma once
// What the tests of the devices that play a server's recordings share: the recording
// server's seam and a recording item that lies on a server.

#include <cstdint>

#include "core/device/DeviceStorageLocations.h"
#include "core/managers/RemotePcServices.h"

// The recording server's seam: every server has an interrogator at the given port.
class CPlaybackServices : public IRemotePcServices {
 public:
  explicit CPlaybackServices(int32_t port = 80) : m_Previous(GetRemotePcServices()), m_Port(port) {
    SetRemotePcServices(this);
  }
  ~CPlaybackServices() override { SetRemotePcServices(m_Previous); }

  bool FindInterrogator(const char*, SRemoteServerConnection& connection) override {
    connection.ServerName = "127.0.0.1";
    connection.ServerPort = m_Port;
    return Known;
  }
  int32_t GetRemoteDeviceCategory(const SObvCoreDeviceId&) override { return 0; }
  bool GetRemoteGenericInfo(const STypedExtendedId&, SDeviceGenericInfo&) override { return false; }
  CStdStr GetRemoteDeviceName(const SObvCoreDeviceId&) override { return CStdStr(); }
  void ApplyRemoteType(CDevice&, int32_t) override {}
  void PurgeExpiredJobs(const CDateTime&, int32_t) override {}
  bool GetRemoteCameraFunctionStatus(const SObvCoreDeviceId&, int32_t) override { return false; }

  bool Known = true;

 private:
  IRemotePcServices* m_Previous;
  int32_t m_Port;
};

inline SRecordingItem RemoteItem(int32_t localId = 0, const char* server = "rs1") {
  SRecordingItem item;
  item.ID = SObvCoreDeviceId(localId, 77, server);
  item.Access = 1;
  return item;
}
