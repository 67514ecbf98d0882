#pragma once
// The part of the storage-location manager that the device base calls. The manager lives
// in a layer above the devices; it registers itself here while it exists, and the devices
// call it only through this interface (nothing when none is registered). An operation the
// manager does not override answers "none".

#include <cstdint>
#include <vector>

#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

// One file of a recording, a row of the recording database's RecordingDetail table.
struct SRecordingDetail {
  SObvCoreDeviceId ID;
  SObvCoreDeviceId RecordingID;
  CStdStr FileName;
  bool IsArchived = false;
  bool IsLocal = false;
  CDateTime ArchiveDate;
  CDateTime StartTime;
  CDateTime EndTime;
};

// A recording that a device started, as the recording list and database register it.
struct SRecordingItem {
  STypedExtendedId Device;
  uint8_t RecorderId = 0;
  int32_t Trigger = 0;
  CDateTime StartTime;
  CDateTime StopTime;
  CDateTime FirstFrameTime;
  CDateTime LastFrameTime;
  CStdStr TriggerLetter;
  int32_t FileCount = 0;
  CStdStr RecordingFolder;
  CStdStr CallerText;
  SObvCoreDeviceId StorageLocation;
  int32_t DurationMs = 0;
  int32_t ValueA = 0;
  int32_t ValueB = 0;
  bool MetaData = false;
  // The audio devices that record along with a camera.
  std::vector<STypedExtendedId> LinkedAudioDevices;

  // The recording's row in the recording database, with its files; what the core interface
  // hands out as a recording.
  SObvCoreDeviceId ID;
  SObvCoreDeviceId StorageLocationID;
  CDateTime StartTimeAvailable;
  CDateTime EndTime;
  CStdStr FileName;
  CStdStr SubDirectory;
  CStdStr InputGUID;
  CStdStr FullPath;
  int32_t NumberOfFiles = 0;
  int32_t Access = 0;  // 1 streaming through a server, 2 direct file access
  bool Deleted = false;
  bool Finished = false;  // the recorder that wrote it is gone
  int32_t TriggerIoBoxID = 0;
  int32_t TriggerIoPinID = 0;
  bool Protect = false;
  SObvCoreDeviceId AssociatedDeviceID;
  std::vector<SRecordingDetail> Details;
  int32_t DatabaseValue1 = 0;
  int32_t DatabaseValue2 = 0;
  int32_t State = 2;  // 2 for a new item and for one read from the database
  int32_t FilesRemovedByCleanup = 0;
  // The key of its row in the database's write queue, from before the row has its ID; 0: none.
  int64_t RowKey = 0;
};

// One storage location assigned to a device, with the triggers it records.
struct SStorageLocationItem {
  SObvCoreDeviceId Location;
  int32_t Trigger = 0;
};

class CDevice;

class IDeviceStorageLocations {
 public:
  virtual ~IDeviceStorageLocations() = default;

  // Removes, from the entry of the device (equal id and category), the item with the given
  // id; an empty item id removes every item and so the entry. A device without an entry is
  // left alone.
  virtual void RemoveStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& item) = 0;

  // 1: recordings go to the first location whose record-type mask matches the trigger;
  // otherwise each device uses the locations assigned to it.
  virtual int32_t GetStorageMode() { return 0; }
  // The first local location whose record-type mask shares a bit with the mask; empty: none.
  virtual SObvCoreDeviceId GetFirstStorageLocationByRecordType(int32_t triggerMask) { return {}; }
  // The first available location assigned to the device whose item mask matches the trigger
  // (0 matches any); empty: none.
  virtual SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId& device, int32_t trigger) { return {}; }
  // Empty when the location is unknown.
  virtual CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId& location) { return {}; }
  // The folders of the local locations, in order.
  virtual std::vector<CStdStr> GetLocalStorageLocationPaths() { return {}; }
  // 0 when the location is unknown.
  virtual int32_t GetStorageLocationMaxFileSize(const SObvCoreDeviceId& location) { return 0; }
  // Registers a started recording.
  virtual void AddRecordingItem(const SRecordingItem& item) {}
  // Completes the recording's item with what CDevice::GetRecorderInfo of the device reports
  // for the stopped (still listed) recorder. Called by the device, which may already have
  // left its manager's list, without any lock of it held.
  virtual void FinishRecordingItem(CDevice& device, uint8_t recorderId) {}
  // True when the file (UTF-8 path) is wanted for overwriting: whoever plays it lets go.
  virtual bool ReleaseFileInUse(const char* path) { return false; }
  // The locations assigned to the device, in order.
  virtual std::vector<SStorageLocationItem> GetStorageLocationItemList(const STypedExtendedId& device) { return {}; }
  // Assigns one more location to the device.
  virtual void AddStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& location,
                                      int32_t trigger) {}
  // Drops the entries of devices no manager knows any more; true when one was dropped.
  virtual bool PurgeUnknownDevices() { return false; }
};

// Null while no manager is registered. The manager unregisters (null) before it is
// destroyed; registration happens during start-up and shutdown, on one thread.
IDeviceStorageLocations* GetDeviceStorageLocations();
void SetDeviceStorageLocations(IDeviceStorageLocations* locations);
