#pragma once
// What the device managers ask of the remote recording-server client: the remote PC
// manager, its interrogators and its messenger. The client lives in a layer above the
// managers; it registers itself here while it exists. While none is registered, no server
// is known: no remote device is described, named or cached, and no job is purged.

#include <cstdint>
#include <vector>

#include "core/managers/DeviceDescription.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

class CDateTime;
class CDevice;
class CStructuredElement;
struct SStorageLocation;
struct SGenericObjectDetectionLimit;
struct SValueRange;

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
  // The same for the server of a device key, which tells servers on other ports of one
  // host apart by the devices they list; false also when it cannot tell which.
  virtual bool FindInterrogatorOfDevice(const SObvCoreDeviceId& key, SRemoteServerConnection& connection) {
    return FindInterrogator(key.ServerName.c_str(), connection);
  }
  // The present settings of the one server whose interrogator had the connection (a text of
  // RemoteConnectionKey) before its settings changed; false when it still has them, or when
  // none or more than one had them.
  virtual bool FindMovedServer(const char* /*connection*/, SRemoteServerConnection& /*moved*/) { return false; }
  // The category of a device of a server, 0 when the server does not describe it.
  virtual int32_t GetRemoteDeviceCategory(const SObvCoreDeviceId& key) = 0;
  // The description of a device of a server (key and category); false when unknown.
  virtual bool GetRemoteGenericInfo(const STypedExtendedId& id, SDeviceGenericInfo& info) = 0;
  // The name of a device of a server; empty when unknown.
  virtual CStdStr GetRemoteDeviceName(const SObvCoreDeviceId& key) = 0;
  // What the interrogator of the device's server has in its description of a
  // self-describing camera ("camera" element by local id: "PanTiltSpeed", "OdStatus") or of
  // its I/O box ("iobox" element: the object-detection limits). False, the output left
  // alone, when no interrogator of that server name describes the device.
  virtual bool GetRemoteCameraPTZLimit(const SObvCoreDeviceId& key, SValueRange& limit) { return false; }
  virtual bool GetRemoteObjectDetectionStatus(const SObvCoreDeviceId& key, int32_t& status) { return false; }
  virtual bool GetRemoteObjectDetectionLimit(const SObvCoreDeviceId& key, SGenericObjectDetectionLimit& limit) {
    return false;
  }
  // What the server's description says of a camera of the server: the capability bits of
  // the mask (all of them set), its preset and shadow-tour counts. False or 0 when unknown.
  virtual bool GetRemoteCameraFunctionStatus(const SObvCoreDeviceId& key, int32_t mask) { return false; }
  virtual int32_t GetRemotePresetCount(const SObvCoreDeviceId& key) { return 0; }
  virtual int32_t GetRemoteShadowTourCount(const SObvCoreDeviceId& key) { return 0; }
  // The remote camera (type 26) takes the type code of the camera it shows on its server
  // and sets its viewing angles by it. Other devices are left alone.
  virtual void ApplyRemoteType(CDevice& camera, int32_t type) = 0;
  // The messenger deletes the job once it has finished or timed out.
  virtual void PurgeExpiredJobs(const CDateTime& now, int32_t jobId) = 0;

  // What the status monitor of a server's interrogator knows of the server's I/O boxes and
  // groups, and the messenger's plain commands. A client that does not override these
  // knows nothing and sends nothing.

  // The cameras linked to a pin of a box of the server; false when the server is unknown.
  virtual bool GetPinCameraList(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType,
                                std::vector<SObvCoreDeviceId>& cameras) { return false; }
  // The state of a switching pin of a box of the server; 0 when unknown.
  virtual int32_t GetRemotePinState(const SObvCoreDeviceId& box, int32_t pinNumber) { return 0; }
  // A switching pin linked to the camera is on, on any server.
  virtual bool IsCameraPinActive(const SObvCoreDeviceId& camera) { return false; }
  // The name of a pin of a box of the server; false when the server is unknown.
  virtual bool GetRemotePinName(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType, CStdStr& name) {
    return false;
  }
  // Sends the request (path and query) with the body to the server; -1 when it could not
  // be sent. When the job ends, (job id as sender, 2, 13, 13 or 14) is posted from a thread
  // that holds nothing this call waits for: the manager registers the job before it reads
  // the reply.
  virtual int32_t SendMessengerCommand(const char* server, const char* request, const char* body) { return -1; }
  // The same, and when the job ends the messenger posts (job id as sender, 2, 13, the
  // success or the failure id). The job id (1 to 32767), or -1 when it could not be sent.
  virtual int32_t SendMessengerCommandNotifying(const char* server, const char* request, const char* body,
                                                int32_t successNotifyId, int32_t failureNotifyId) {
    return -1;
  }
  // The cameras the server data of the audio device's server give for its group; false
  // when the server is unknown.
  virtual bool GetAudioGroupCameras(const SObvCoreDeviceId& audio, std::vector<SObvCoreDeviceId>& cameras) {
    return false;
  }
  // The audio devices the server data of the camera's server give for it.
  virtual bool GetCameraAudioDevices(const SObvCoreDeviceId& camera, std::vector<SObvCoreDeviceId>& audio) {
    return false;
  }
  // The devices of the category in the last device list of the server's interrogator;
  // false when no interrogator of the server has such a list.
  virtual bool GetServerDeviceList(std::vector<SDeviceDescription>& list, const char* server, int32_t category) {
    return false;
  }
  // The XML tree of the server data of an interrogator (the sender of (2, 13, 1)); false
  // when the sender is not an interrogator.
  virtual bool CopyServerData(void* sender, CStructuredElement& data) { return false; }

  // The messenger's side of the remote device exchange. A client that does not override
  // these has no job results and no cached device lists.

  // The reply of a finished job and the server name its interrogator reached, without
  // waiting; false when the job has no result (yet, or any more).
  virtual bool WaitForJobResult(int32_t jobId, CStdStr& reply, CStdStr& server) { return false; }
  // The same with why a failed job failed: a clause about the server ("answered HTTP status
  // 500 Internal Server Error"); empty when the job was answered or nobody told why.
  virtual bool WaitForJobResult(int32_t jobId, CStdStr& reply, CStdStr& server, CStdStr& failure) {
    failure.clear();
    return WaitForJobResult(jobId, reply, server);
  }
  // The "ConfigInfo" of a device in its interrogator's cached device list; empty when not
  // cached.
  virtual CStdStr GetRemoteConfigInfo(const SObvCoreDeviceId& key) { return CStdStr(); }
  // Enters an added device into its interrogator's cached device list; false when it is
  // listed already or no interrogator serves its server.
  virtual bool GetRemoteDeviceList(const SDeviceDescription& description) { return false; }
  // Drops a removed device from its interrogator's cached device list; false when it was
  // not listed.
  virtual bool GetRemoteDeviceById(const STypedExtendedId& id) { return false; }
  // Replaces the cameras of an audio device in its interrogator's cached device list.
  virtual bool GetRemoteCameraList(const SObvCoreDeviceId& audio, const std::vector<SObvCoreDeviceId>& cameras) {
    return false;
  }
  // The server addresses of the interrogators whose "Error Status" is 0 (the interrogator's
  // own, else its TCP/IP port's resolved one; none without an address), in their order.
  virtual std::vector<CStdStr> GetAnsweringServerAddresses() { return {}; }
  // Every interrogator reads its server's device list again.
  virtual void RefreshInterrogators() {}
  // Enters a location of a server into, or takes it out of, its interrogator's cached
  // storage-location list; false when no interrogator accepts it.
  virtual bool AddCachedStorageLocation(const SStorageLocation& location) { return false; }
  virtual bool RemoveCachedStorageLocation(const SStorageLocation& location) { return false; }
};

// Null while none is registered. Registration happens during start-up and shutdown, while
// no manager is in use.
IRemotePcServices* GetRemotePcServices();
void SetRemotePcServices(IRemotePcServices* services);
