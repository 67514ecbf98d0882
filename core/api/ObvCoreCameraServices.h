#pragma once
// What the camera family of the core interface asks of layers that come later: the zoom
// tables of the pan/tilt heads, the remote-server client's cameras and the recording
// storage. Each registers here while it exists (null withdraws); while one is missing the
// calls that need it fail with the code named at each.
//
// Registration happens during start-up and shutdown; the calls may come from any thread.

#include <cstdint>
#include <vector>

class CDevice;
struct SObvCoreExtendedId;
struct SObvCoreStorageLocationItem;

class IObvCorePanTiltTables {
 public:
  // The zoom position for a horizontal viewing angle (1/10000 degree) by the model's zoom
  // table; table is the camera's TV standard (0 or 1), type its model's type code.
  virtual int16_t ViewAngleToZoomPosition(int32_t viewingAngle, int32_t table, int32_t type) = 0;

 protected:
  ~IObvCorePanTiltTables() = default;
};

class IObvCoreRemoteCameras {
 public:
  // Queues the camera's installation inquiry at its server; false when it cannot be sent.
  virtual bool FetchCameraInstallation(CDevice& camera) = 0;
  // The installation data of the camera have arrived.
  virtual bool IsCameraInstallationFetched(CDevice& camera) = 0;

 protected:
  ~IObvCoreRemoteCameras() = default;
};

class IObvCoreRecordingStorage {
 public:
  // The storage locations the device uses; a code of ObvCoreReturnCodes.h.
  virtual int32_t GetStorageLocationListFromDevice(const SObvCoreExtendedId& id,
                                                   std::vector<SObvCoreStorageLocationItem>& items) = 0;
  virtual int32_t AddStorageLocationToDevice(const SObvCoreExtendedId& id, const SObvCoreExtendedId& location,
                                             int32_t& mediaTypeMask) = 0;

 protected:
  ~IObvCoreRecordingStorage() = default;
};

// Without tables the zoom calls give OBV_ERR_DEVICE_MANAGER_FATAL.
void SetObvCorePanTiltTables(IObvCorePanTiltTables* tables);
IObvCorePanTiltTables* GetObvCorePanTiltTables();
// Without the client nothing is fetched: FetchCameraInstallation gives OBV_FALSE.
void SetObvCoreRemoteCameras(IObvCoreRemoteCameras* cameras);
IObvCoreRemoteCameras* GetObvCoreRemoteCameras();
// Without storage the storage-location calls give OBV_ERR_RECODING_FATAL.
void SetObvCoreRecordingStorage(IObvCoreRecordingStorage* storage);
IObvCoreRecordingStorage* GetObvCoreRecordingStorage();

// The storage-location calls of the device families of the interface (cameras, audio
// devices). The list is traced under the family's class name, with the id and, at the end,
// the number of items; the add is not traced.
int32_t ObvCoreGetStorageLocationList(const char* facade, const SObvCoreExtendedId& id,
                                      std::vector<SObvCoreStorageLocationItem>& items);
int32_t ObvCoreAddStorageLocation(const SObvCoreExtendedId& id, const SObvCoreExtendedId& location,
                                  int32_t& mediaTypeMask);
