#pragma once
// What the device managers ask of the remote recording-server client: the remote PC
// manager, its interrogators and its messenger. The client lives in a layer above the
// managers; it registers itself here while it exists. While none is registered, no server
// is known: no remote device is described, named or cached, and no job is purged.

#include <cstdint>

#include "core/managers/DeviceDescription.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

class CDateTime;
class CDevice;

// How the interrogator of a server reaches it (its TCP/IP port's settings), and the name
// it shows for that server.
struct SRemoteServerConnection {
  CStdStr ServerName;
  int32_t ServerPort = 0;
  bool UseProxy = false;
  CStdStr ProxyServerName;
  int32_t ProxyPort = 0;
  CStdStr DisplayName;
};

class IRemotePcServices {
 public:
  virtual ~IRemotePcServices() = default;

  // The interrogator whose server resolves to the same address as the name: its connection
  // settings and its display name for that server. False when no interrogator serves it.
  virtual bool FindInterrogator(const char* server, SRemoteServerConnection& connection) = 0;
  // The category of a device of a server, 0 when the server does not describe it.
  virtual int32_t GetRemoteDeviceCategory(const SObvCoreDeviceId& key) = 0;
  // The description of a device of a server (key and category); false when unknown.
  virtual bool GetRemoteGenericInfo(const STypedExtendedId& id, SDeviceGenericInfo& info) = 0;
  // The name of a device of a server; empty when unknown.
  virtual CStdStr GetRemoteDeviceName(const SObvCoreDeviceId& key) = 0;
  // The remote camera (type 26) takes the type code of the camera it shows on its server
  // and sets its viewing angles by it. Other devices are left alone.
  virtual void ApplyRemoteType(CDevice& camera, int32_t type) = 0;
  // The messenger deletes the job once it has finished or timed out.
  virtual void PurgeExpiredJobs(const CDateTime& now, int32_t jobId) = 0;
};

// Null while none is registered. Registration happens during start-up and shutdown, while
// no manager is in use.
IRemotePcServices* GetRemotePcServices();
void SetRemotePcServices(IRemotePcServices* services);
