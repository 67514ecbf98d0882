#pragma once
// The core interface's storage-location and recording operations on the process's
// storage-location manager (the one that is the devices' storage-location seam): interface
// records in, the manager's records through, a core return code out. Failures with a text are
// reported at level 1 as "Storage Location : ... error(...)" or "Record : ... error(...)". No
// state; only the recorder starts and stops take a lock of their own, the device use lock.

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/DeviceId.h"

struct SObvCoreRecordingItem;
struct SObvCoreStorageLocation;
struct SObvCoreStorageLocationItem;
struct SObvCoreTime;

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

  // Requests to the servers of remote locations; the count is the manager's. The texts of a
  // set request are taken and not sent.
  static int32_t RequestRemoteStorageLocations(int32_t& count, const std::vector<SObvCoreExtendedId>& ids,
                                               const std::vector<std::string>& include, bool countOnly, bool force);
  static int32_t RequestSetRemoteStorageLocations(int32_t& count, const std::vector<SObvCoreExtendedId>& ids,
                                                  const std::vector<std::string>& texts, bool countOnly);
  static int32_t RequestRemoveRemoteStorageLocations(int32_t& count, const std::vector<SObvCoreExtendedId>& ids,
                                                     bool countOnly);
  // With askIdle only whether no remote location request is pending (902 when one is).
  static int32_t AddRemoteStorageLocation(const SObvCoreStorageLocation& location, bool askIdle);
  static int32_t CancelRemoteStorageLocationRequests(bool purgeJobs);
  static int32_t ClearRemoteStorageLocations();
  static int32_t GetRemoteStorageLocationError(std::string& text);

  // Triggers 1, 2, 4, 16 record here; a server's device records here with 1 and on its server
  // with 256. The stop masks take the server's kinds shifted by 8 (0x100 manual to 0x800
  // event) beside the local ones (0x17). A camera of this PC that cannot stream records
  // nothing: an auto-connect camera is refused (104), a self-describing one whose discovery
  // does not complete within a few seconds too (2000), and the start waits for it.
  static int32_t StartRecord(const SObvCoreExtendedId& device, int32_t trigger, int32_t interval, int32_t second);
  static int32_t StopRecord(const SObvCoreExtendedId& device, int32_t mask);
  static int32_t StopRecords(const std::vector<SObvCoreExtendedId>& devices, int32_t mask);
  static int32_t StopRecordingItem(const SObvCoreRecordingItem& item);
  // Appends to the list. Remote items come in two passes: includeRemote without collect asks
  // the servers (1, nothing appended; 201 when there is none), with collect appends what they
  // answered (202 until each has).
  static int32_t GetActiveRecordingItemList(bool includeRemote, bool collect, std::vector<SObvCoreRecordingItem>& items);
  // 1; result is the number of recordings whose files went.
  static int32_t Cleanup(const SObvCoreStorageLocation& location, const SObvCoreTime& cutoff, bool allowSweep,
                         bool force, int32_t* filesDeleted, int32_t& result);
  // 1; result is the deleter's, newStart the first kept file's start when files went.
  static int32_t DeleteRecordingFiles(const char* prefix, const char* extension, const SObvCoreTime& cutoff,
                                      SObvCoreTime& newStart, std::vector<std::string>& keep, int32_t& result);
};

// The camera calls' way to these operations; registered at start-up.
class IObvCoreRecordingStorage;
IObvCoreRecordingStorage& GetObvCoreRecordingOperations();
