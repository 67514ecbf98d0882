#pragma once
// The core interface's storage-location operations on the process's storage-location manager
// (the one that is the devices' storage-location seam): interface records in, the manager's
// records through, a core return code out. Failures with a text are reported at level 1 as
// "Storage Location : ... error(...)". No state and no lock of their own.

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/DeviceId.h"

struct SObvCoreStorageLocation;
struct SObvCoreStorageLocationItem;

class CObvCoreRecording {
 public:
  static int32_t GetStorageLocationList(std::vector<SObvCoreStorageLocation>& locations);
  static int32_t GetStorageLocation(const SObvCoreExtendedId& id, SObvCoreStorageLocation& location);
  static int32_t SetStorageLocation(const SObvCoreStorageLocation& location);
  static int32_t AddStorageLocation(const SObvCoreStorageLocation& location, int32_t& position);
  static int32_t RemoveStorageLocation(const SObvCoreExtendedId& id, bool cleanupFirst);
  static int32_t MoveStorageLocation(int32_t from, int32_t to);
  static int32_t GetStorageLocationCount(const char* serverName, int32_t& count);
  static int32_t GetRemoteStorageLocationIds(int32_t& count, const char* serverName,
                                             std::vector<SObvCoreExtendedId>& ids);
  static int32_t GetStorageLocationIdByName(const char* name, SObvCoreExtendedId& id);
  static int32_t GetFirstStorageLocationId(SObvCoreExtendedId& id);
  static int32_t GetFirstStorageLocationName(std::string& name);
  static int32_t GetFirstStorageLocationPath(std::string& path);
  static int32_t GetStorageLocationPath(const SObvCoreExtendedId& id, std::string& path);
  static int32_t IsStorageLocationModified(bool& modified);
  static int32_t SetStorageLocationModified(bool modified);
  static int32_t SetStorageLocationModifiedFlag(const SObvCoreExtendedId& id, bool modified);

  static int32_t AddStorageLocationToDevice(const SObvCoreExtendedId& device, const SObvCoreExtendedId& location,
                                            const int32_t* mask);
  static int32_t AddStorageLocationItem(SObvCoreExtendedId device, const SObvCoreExtendedId& location, int32_t mask);
  static int32_t GetStorageLocationListFromDevice(const SObvCoreExtendedId& device,
                                                  std::vector<SObvCoreStorageLocationItem>& items);
  static int32_t GetStorageLocationItemList(SObvCoreExtendedId device, std::vector<SObvCoreStorageLocationItem>& items);
  static int32_t GetStorageLocationItemIds(SObvCoreExtendedId device, std::vector<SObvCoreExtendedId>& ids);
  static int32_t GetStorageLocationItemCount(const SObvCoreExtendedId& device, bool enabledOnly, int32_t& count);
  static int32_t GetStorageLocationItem(const SObvCoreExtendedId& device, const SObvCoreExtendedId& location,
                                        SObvCoreStorageLocationItem& item);
  static int32_t SetStorageLocationItem(const SObvCoreExtendedId& device, const SObvCoreExtendedId& location,
                                        const SObvCoreStorageLocationItem& item);
  static int32_t MoveStorageLocationItem(const SObvCoreExtendedId& device, int32_t from, int32_t to);
  static int32_t RemoveStorageLocationItem(const SObvCoreExtendedId& device, const SObvCoreExtendedId& location);
  static int32_t GetDevicesWithStorageLocationItems(std::vector<SObvCoreExtendedId>& devices);
  static int32_t GetDevicesUsingStorageLocation(const SObvCoreExtendedId& location,
                                                std::vector<SObvCoreExtendedId>& devices);
  static int32_t GetDevicesUsingStorageLocations(const std::vector<SObvCoreExtendedId>& locations,
                                                 std::vector<SObvCoreExtendedId>& devices);
  static int32_t PurgeStorageLocationItemLists();
};

// The camera calls' way to these operations; registered at start-up.
class IObvCoreRecordingStorage;
IObvCoreRecordingStorage& GetObvCoreRecordingOperations();
