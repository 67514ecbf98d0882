/*
 * Carries the interface's storage-location and recording calls to the process's
 * CStorageLocationManager. A call converts its API ids, texts and times to the core's types, asks
 * the manager through Ask, and converts the answer back into the caller's output. Many of the
 * storage calls return OBV_OK even when nothing was found or no manager exists, so their output
 * values, not the code, tell the outcome. Starting and stopping also work on the device itself:
 * its own recorders are handled under its use lock, while recordings on a server are matched
 * against the manager's list of active items and stopped through the manager.
 */
#include "core/api/ObvCoreRecording.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreCameraServices.h"
#include "core/api/ObvCoreListConversion.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/DeviceManager.h"
#include "core/recordings/FileRecorder.h"
#include "core/runtime/UseLock.h"
#include "core/storage/StorageLocationManager.h"

namespace {

// The process's manager is the devices' storage-location seam; without one nothing is found.
CStorageLocationManager* Manager() { return dynamic_cast<CStorageLocationManager*>(GetDeviceStorageLocations()); }

// The manager's answer, or the stand-in's when there is no manager.
template <class F, class R>
R Ask(F ask, R otherwise) {
  // Looked up anew on each call, so no caller here keeps a manager pointer. The fallback argument
  // also fixes the result type R, and it is evaluated before ask runs, whether or not it is
  // needed.
  CStorageLocationManager* manager = Manager();
  return manager != nullptr ? ask(*manager) : otherwise;
}

// Folds a refusal by the manager and the absence of a manager into one code; what only names the
// operation in the trace.
int32_t Failed(const char* what) {
  CObvCoreApiTrace::ReportError("Storage Location : %s error(internal error)", what);
  return OBV_ERR_FATAL_ERROR;
}

std::vector<CStdStr> CoreTexts(const std::vector<std::string>& texts) {
  return std::vector<CStdStr>(texts.begin(), texts.end());
}

// Converts the id without looking the device up, so calls keyed this way also accept the id of a
// device that no longer exists or has not been created.
STypedExtendedId DeviceKey(const SObvCoreExtendedId& device) { return CObvCoreUtility::ToTypedExtendedId(device); }

// An item shares its core type with the device keys: the location's id takes the place of the
// device's and the media mask goes in beside it. Keep the two apart when passing them to the
// manager, since the compiler cannot tell a swapped device key from an item.
STypedExtendedId CoreItem(const SObvCoreStorageLocationItem& item) {
  return STypedExtendedId(ObvCoreKey(item.StorageLocationID), item.MediaTypeMask);
}

std::vector<SObvCoreStorageLocationItem> ApiItems(const std::vector<STypedExtendedId>& items) {
  return CObvCoreUtility::StorageLocationItemListToApi(items);
}

// The camera calls of the interface reach storage through these.
class CRecordingStorage : public IObvCoreRecordingStorage {
 public:
  int32_t GetStorageLocationListFromDevice(const SObvCoreExtendedId& id,
                                           std::vector<SObvCoreStorageLocationItem>& items) override {
    return CObvCoreRecording::GetStorageLocationListFromDevice(id, items);
  }
  int32_t AddStorageLocationToDevice(const SObvCoreExtendedId& id, const SObvCoreExtendedId& location,
                                     int32_t& mediaTypeMask) override {
    // The mask travels by pointer to const, so the caller's value is read and never changed,
    // although the interface passes it by reference.
    return CObvCoreRecording::AddStorageLocationToDevice(id, location, &mediaTypeMask);
  }
};

}  // namespace

// Built on the first call and never deleted, so the reference stays valid for code that still runs
// during the program's exit, when static objects are already being destroyed.
IObvCoreRecordingStorage& GetObvCoreRecordingOperations() {
  static auto* storage = new CRecordingStorage();
  return *storage;
}

int32_t CObvCoreRecording::GetStorageLocationList(std::vector<SObvCoreStorageLocation>& locations) {
  std::vector<SStorageLocation> list;
  // The manager's return value is dropped; the filled list is the answer. Without a manager the
  // list stays empty and the caller's vector is replaced by an empty one.
  Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationList(list); }, 0);
  locations = CObvCoreUtility::StorageLocationListToApi(list);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocation(const SObvCoreExtendedId& id, SObvCoreStorageLocation& location) {
  SStorageLocation found;
  // The manager fills a local, so the caller's location keeps its old contents when the lookup
  // fails.
  if (!Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocation(ObvCoreKey(id), found); }, false))
    return Failed("Get Storage Location");
  location = CObvCoreUtility::StorageLocationToApi(found);
  return OBV_OK;
}

int32_t CObvCoreRecording::SetStorageLocation(const SObvCoreStorageLocation& location) {
  const SStorageLocation core = CObvCoreUtility::ApiToStorageLocation(location);
  if (!Ask([&](CStorageLocationManager& manager) { return manager.SetStorageLocation(core); }, false))
    return Failed("Set Storage Location");
  return OBV_OK;
}

int32_t CObvCoreRecording::AddStorageLocation(const SObvCoreStorageLocation& location, int32_t& position) {
  const SStorageLocation core = CObvCoreUtility::ApiToStorageLocation(location);
  // The code is OBV_OK in either case; a caller learns from position whether there was a manager,
  // as -1 stands for none.
  position = Ask([&](CStorageLocationManager& manager) { return manager.AddStorageLocation(core); }, -1);
  return OBV_OK;
}

// Unlike the get and set calls, a failure here returns the fatal code without writing an error to
// the trace.
int32_t CObvCoreRecording::RemoveStorageLocation(const SObvCoreExtendedId& id, bool cleanupFirst) {
  return Ask([&](CStorageLocationManager& manager) { return manager.RemoveStorageLocation(ObvCoreKey(id), cleanupFirst); },
             false)
             ? OBV_OK
             : OBV_ERR_FATAL_ERROR;
}

int32_t CObvCoreRecording::MoveStorageLocation(int32_t from, int32_t to) {
  // The result is ignored, so a move the manager did not carry out also returns OBV_OK.
  // MoveStorageLocationItem, by contrast, reports a refused move.
  Ask([&](CStorageLocationManager& manager) { return manager.MoveStorageLocation(from, to); }, -1);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocationCount(const char* serverName, int32_t& count) {
  count = Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationCount(serverName); }, 0);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetRemoteStorageLocationIds(int32_t& count, const char* serverName,
                                                       std::vector<SObvCoreExtendedId>& ids) {
  std::vector<SObvCoreDeviceId> keys;
  Ask([&](CStorageLocationManager& manager) { return manager.GetRemoteStorageLocationIds(serverName, keys); }, 0);
  ids = CObvCoreUtility::DeviceIdListToExtendedIds(keys);
  // Counted from the converted list rather than taken from the manager's answer, so count and ids
  // agree whatever the manager returned.
  count = static_cast<int32_t>(ids.size());
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocationIdByName(const char* name, SObvCoreExtendedId& id) {
  // With no manager the id is converted from a default-constructed key and the code is still
  // OBV_OK, so the caller has to examine the id before using it.
  id = ObvCoreApiKey(Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationIdByName(name); },
                         SObvCoreDeviceId()));
  return OBV_OK;
}

int32_t CObvCoreRecording::GetFirstStorageLocationId(SObvCoreExtendedId& id) {
  id = ObvCoreApiKey(
      Ask([&](CStorageLocationManager& manager) { return manager.GetFirstStorageLocationId(); }, SObvCoreDeviceId()));
  return OBV_OK;
}

int32_t CObvCoreRecording::GetFirstStorageLocationName(std::string& name) {
  // The CStdStr returned by Ask is a temporary that lives until the end of this statement, long
  // enough for the assignment to copy its characters. Keeping the c_str() pointer in a variable
  // first would leave it dangling. The path and error-text calls below rely on the same thing.
  name = Ask([&](CStorageLocationManager& manager) { return manager.GetFirstStorageLocationName(); }, CStdStr()).c_str();
  return OBV_OK;
}

int32_t CObvCoreRecording::GetFirstStorageLocationPath(std::string& path) {
  path = Ask([&](CStorageLocationManager& manager) { return manager.GetFirstStorageLocationFullPath(); }, CStdStr())
             .c_str();
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocationPath(const SObvCoreExtendedId& id, std::string& path) {
  path = Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationFullPath(ObvCoreKey(id)); },
             CStdStr())
             .c_str();
  return OBV_OK;
}

int32_t CObvCoreRecording::IsStorageLocationModified(bool& modified) {
  modified = Ask([&](CStorageLocationManager& manager) { return manager.IsModified(); }, false);
  return OBV_OK;
}

int32_t CObvCoreRecording::SetStorageLocationModified(bool modified) {
  // SetModified is joined to a 0 by the comma operator because Ask chooses between two values and
  // cannot take a lambda without a result. The other calls that end in ", 0)" do so for the same
  // reason, and their 0 says nothing about success.
  Ask([&](CStorageLocationManager& manager) { return (manager.SetModified(modified), 0); }, 0);
  return OBV_OK;
}

int32_t CObvCoreRecording::SetStorageLocationModifiedFlag(const SObvCoreExtendedId& id, bool modified) {
  Ask([&](CStorageLocationManager& manager) { return (manager.SetStorageLocationModified(ObvCoreKey(id), modified), 0); },
      0);
  return OBV_OK;
}

int32_t CObvCoreRecording::AddStorageLocationToDevice(const SObvCoreExtendedId& device,
                                                      const SObvCoreExtendedId& location, const int32_t* mask) {
  // The device must exist here, and the item is stored under the key the device itself gives, not
  // under one converted from the caller's id. AddStorageLocationItem does the reverse: it converts
  // the id and makes no lookup.
  CDevice* found = CObvCoreUtility::GetDevice(device, true, true, false);
  if (found == nullptr) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  const STypedExtendedId key = found->GetTypedExtendedId();
  Ask([&](CStorageLocationManager& manager) {
    // A null mask is passed on as 0; what a zero mask means for the item is left to the manager.
    return (manager.AddStorageLocationItem(key, ObvCoreKey(location), mask != nullptr ? *mask : 0), 0);
  },
      0);
  return OBV_OK;
}

int32_t CObvCoreRecording::AddStorageLocationItem(SObvCoreExtendedId device, const SObvCoreExtendedId& location,
                                                  int32_t mask) {
  const STypedExtendedId key = DeviceKey(device);
  Ask([&](CStorageLocationManager& manager) { return (manager.AddStorageLocationItem(key, ObvCoreKey(location), mask), 0); },
      0);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocationListFromDevice(const SObvCoreExtendedId& device,
                                                            std::vector<SObvCoreStorageLocationItem>& items) {
  // Cleared before the lookup, so a device that does not exist leaves an empty list beside the
  // error code, not the items of an earlier call.
  items.clear();
  CDevice* found = CObvCoreUtility::GetDevice(device, true, true, false);
  if (found == nullptr) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  const STypedExtendedId key = found->GetTypedExtendedId();
  std::vector<STypedExtendedId> list;
  Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationItemList(key, list); }, 0);
  items = ApiItems(list);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocationItemList(SObvCoreExtendedId device,
                                                      std::vector<SObvCoreStorageLocationItem>& items) {
  const STypedExtendedId key = DeviceKey(device);
  std::vector<STypedExtendedId> list;
  Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationItemList(key, list); }, 0);
  items = ApiItems(list);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocationItemIds(SObvCoreExtendedId device, std::vector<SObvCoreExtendedId>& ids) {
  const STypedExtendedId key = DeviceKey(device);
  std::vector<SObvCoreDeviceId> keys;
  // Gives the location ids alone; GetStorageLocationItemList returns the same device's items with
  // their media masks.
  Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationIdsOfDevice(key, keys); }, 0);
  ids = CObvCoreUtility::DeviceIdListToExtendedIds(keys);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocationItemCount(const SObvCoreExtendedId& device, bool enabledOnly,
                                                       int32_t& count) {
  const STypedExtendedId key = DeviceKey(device);
  count = Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationItemCount(key, enabledOnly); }, 0);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocationItem(const SObvCoreExtendedId& device, const SObvCoreExtendedId& location,
                                                  SObvCoreStorageLocationItem& item) {
  const STypedExtendedId key = DeviceKey(device);
  STypedExtendedId found;
  // The item is written only after a successful lookup. A missing item and a missing manager both
  // give the reported fatal error, so the caller cannot tell them apart by the code.
  if (!Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationItem(key, ObvCoreKey(location), found); },
           false))
    return Failed("Get storage location item");
  item = CObvCoreUtility::StorageLocationItemToApi(found);
  return OBV_OK;
}

int32_t CObvCoreRecording::SetStorageLocationItem(const SObvCoreExtendedId& device, const SObvCoreExtendedId& location,
                                                  const SObvCoreStorageLocationItem& item) {
  const STypedExtendedId key = DeviceKey(device);
  if (!Ask([&](CStorageLocationManager& manager) {
        // The location that selects the entry and the location inside the new item are passed
        // separately, and nothing here requires them to be equal.
        return manager.SetStorageLocationItem(key, ObvCoreKey(location), CoreItem(item));
      },
           false))
    return Failed("Set storage location item");
  return OBV_OK;
}

int32_t CObvCoreRecording::MoveStorageLocationItem(const SObvCoreExtendedId& device, int32_t from, int32_t to) {
  const STypedExtendedId key = DeviceKey(device);
  if (!Ask([&](CStorageLocationManager& manager) { return manager.MoveStorageLocationItem(key, from, to); }, false))
    return Failed("Move storage location item");
  return OBV_OK;
}

int32_t CObvCoreRecording::RemoveStorageLocationItem(const SObvCoreExtendedId& device,
                                                     const SObvCoreExtendedId& location) {
  const STypedExtendedId key = DeviceKey(device);
  // No result comes back, so removing an item that is not there returns OBV_OK like a real
  // removal.
  Ask([&](CStorageLocationManager& manager) { return (manager.RemoveStorageLocationItem(key, ObvCoreKey(location)), 0); },
      0);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetDevicesWithStorageLocationItems(std::vector<SObvCoreExtendedId>& devices) {
  std::vector<STypedExtendedId> keys;
  Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationDeviceList(keys); }, 0);
  devices = CObvCoreUtility::TypedIdListToExtendedIds(keys);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetDevicesUsingStorageLocation(const SObvCoreExtendedId& location,
                                                          std::vector<SObvCoreExtendedId>& devices) {
  std::vector<STypedExtendedId> keys;
  Ask([&](CStorageLocationManager& manager) { return manager.GetDevicesUsingStorageLocation(ObvCoreKey(location), keys); },
      0);
  devices = CObvCoreUtility::TypedIdListToExtendedIds(keys);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetDevicesUsingStorageLocations(const std::vector<SObvCoreExtendedId>& locations,
                                                           std::vector<SObvCoreExtendedId>& devices) {
  const std::vector<SObvCoreDeviceId> ids = CObvCoreUtility::ExtendedIdListToDeviceIds(locations);
  std::vector<STypedExtendedId> keys;
  Ask([&](CStorageLocationManager& manager) { return manager.GetDevicesUsingStorageLocations(ids, keys); }, 0);
  devices = CObvCoreUtility::TypedIdListToExtendedIds(keys);
  return OBV_OK;
}

int32_t CObvCoreRecording::PurgeStorageLocationItemLists() {
  // A missing manager counts as a failure here, not as an empty purge, and neither case is written
  // to the trace.
  return Ask([](CStorageLocationManager& manager) { return manager.PurgeDeletedDevices(); }, false) ? OBV_OK
                                                                                                  : OBV_ERR_FATAL_ERROR;
}

int32_t CObvCoreRecording::RequestRemoteStorageLocations(int32_t& count, const std::vector<SObvCoreExtendedId>& ids,
                                                         const std::vector<std::string>& include, bool countOnly,
                                                         bool force) {
  const std::vector<SObvCoreDeviceId> keys = CObvCoreUtility::ExtendedIdListToDeviceIds(ids);
  const std::vector<CStdStr> names = CoreTexts(include);
  // The request's outcome is in count alone: it is 0 when there is no manager, and the code
  // remains OBV_OK.
  count = Ask(
      [&](CStorageLocationManager& manager) { return manager.RequestRemoteStorageLocations(keys, names, countOnly, force); },
      0);
  return OBV_OK;
}

int32_t CObvCoreRecording::RequestSetRemoteStorageLocations(int32_t& count, const std::vector<SObvCoreExtendedId>& ids,
                                                            const std::vector<std::string>&, bool countOnly) {
  const std::vector<SObvCoreDeviceId> keys = CObvCoreUtility::ExtendedIdListToDeviceIds(ids);
  count = Ask([&](CStorageLocationManager& manager) { return manager.SaveRemoteStorageLocations(keys, countOnly); }, 0);
  return OBV_OK;
}

int32_t CObvCoreRecording::RequestRemoveRemoteStorageLocations(int32_t& count,
                                                               const std::vector<SObvCoreExtendedId>& ids,
                                                               bool countOnly) {
  const std::vector<SObvCoreDeviceId> keys = CObvCoreUtility::ExtendedIdListToDeviceIds(ids);
  count = Ask([&](CStorageLocationManager& manager) { return manager.RemoveRemoteStorageLocations(keys, countOnly); }, 0);
  return OBV_OK;
}

int32_t CObvCoreRecording::AddRemoteStorageLocation(const SObvCoreStorageLocation& location, bool askIdle) {
  const SStorageLocation core = CObvCoreUtility::ApiToStorageLocation(location);
  // Failure has its own message and a remote-PC code instead of going through Failed, so callers
  // can tell it from the fatal error of the local storage calls.
  if (Ask([&](CStorageLocationManager& manager) { return manager.AddRemoteStorageLocation(core, askIdle); }, false))
    return OBV_OK;
  CObvCoreApiTrace::ReportError("Storage Location : Add remote storage location error(internal error)");
  return OBV_ERR_REMOTEPC_FATAL;
}

int32_t CObvCoreRecording::CancelRemoteStorageLocationRequests(bool purgeJobs) {
  Ask([&](CStorageLocationManager& manager) { return (manager.CancelRemoteRequests(purgeJobs), 0); }, 0);
  return OBV_OK;
}

int32_t CObvCoreRecording::ClearRemoteStorageLocations() {
  Ask([](CStorageLocationManager& manager) { return (manager.ClearRemoteStorageLocations(), 0); }, 0);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetRemoteStorageLocationError(std::string& text) {
  text = Ask([](CStorageLocationManager& manager) { return manager.GetLastRemoteError(); }, CStdStr()).c_str();
  return OBV_OK;
}

namespace {

// The trigger bits 1, 2, 4 and 16 (1 + 2 + 4 + 16 = 23 = 0x17). For a server device, a stop mask
// holding one of them also stops a recorder that this PC runs for the device.
constexpr int32_t kLocalTriggers = 0x17;
// The bits 0x100, 0x200, 0x400 and 0x800, which IsServerKindOf translates one by one to the
// triggers 1, 2, 4 and 16. A bit added here needs a pair there, or it makes StopRecord collect the
// active items and match none of them.
constexpr int32_t kServerKinds = 0xF00;

// A device of a recording server, as opposed to one of this PC or an open file.
bool IsServerDevice(const SObvCoreExtendedId& id) {
  // The three other ids must be zero as well: a device with both a local and a remote id is
  // treated as one of this PC.
  return id.LocalId == 0 && id.MovieFileId == 0 && id.AudioFileId == 0 && id.RemoteId != 0;
}

// The triggers of the active items that the server kinds of a stop mask name.
bool IsServerKindOf(int32_t mask, int32_t trigger) {
  // The trigger is compared as a whole value, not bit by bit. With mask 0x900 the pairs 0x100 and
  // 0x800 apply, so items with trigger 1 or 16 match, while trigger 2 does not, and neither would
  // a combined value such as 17.
  for (const auto& [kind, named] : {std::pair{0x100, 1}, std::pair{0x200, 2}, std::pair{0x400, 4}, std::pair{0x800, 16}}) {
    if ((mask & kind) != 0 && trigger == named) return true;
  }
  return false;
}

bool IsServerRecordingOf(const SRecordingItem& item, const SObvCoreExtendedId& id, int32_t mask) {
  // Ids are compared together with the server name, since the same remote id can occur on two
  // servers. For callers here LocalId is 0, so an item of a local device never matches.
  return item.Device.LocalId == id.LocalId && item.Device.RemoteId == id.RemoteId &&
         item.Device.ServerName == id.RemoteServerName && IsServerKindOf(mask, item.Trigger);
}

CStdStr DeviceText(const SObvCoreExtendedId& id) { return CObvCoreApiTrace::FormatId(id); }

// How long a start waits for a self-describing camera to learn what it is.
constexpr int32_t kDiscoveryWaitMs = 5000;

// A camera of this PC that cannot stream records nothing: an auto-connect camera never
// streams, and a self-describing one only once its discovery is complete, for which the
// start waits a while. OBV_OK when the camera can stream.
int32_t CheckCameraStreams(CDevice& device, const SObvCoreExtendedId& id) {
  // Devices of other categories pass unchecked; the rule concerns cameras only.
  if (device.GetCategory() != eDeviceCategoryCamera) return OBV_OK;
  const int32_t type = device.GetTypeCode();
  if (type == eDeviceTypeAutoConnect) {
    CObvCoreApiTrace::ReportError("Record : start record error(illegal parameter. device never streams(%s))",
                                  DeviceText(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE;
  }
  // Past this line there is only a generic camera that still lacks its description. One that
  // already has it starts without any wait.
  if (type != eDeviceTypeGenericCamera || device.HasGenericInfo()) return OBV_OK;
  CDeviceManager* manager = GetDeviceManager(eDeviceCategoryCamera);
  // The request may take up to 5000 ms, and StartRecord holds the device's use lock meanwhile.
  // Without a camera manager nothing can complete the discovery, so that case ends in the same
  // "not ready" error as a timeout.
  if (manager != nullptr && manager->RequestGenericInfo(&device, false, kDiscoveryWaitMs)) return OBV_OK;
  CObvCoreApiTrace::ReportError("Record : start record error(device is not ready. discovery is not complete(%s))",
                                DeviceText(id).c_str());
  return OBV_ERR_APP_API_ILLEGAL_TIMING;
}

// With the servers' answers; false (reported, 200) while one is missing.
bool CollectActiveItems(std::vector<SRecordingItem>& items) {
  // Asks for the servers' items and for their collected answers (both flags true). No manager
  // counts as no answer, so a stop that depends on this list fails instead of passing as done.
  if (Ask([&](CStorageLocationManager& manager) { return manager.GetActiveRecordingItems(items, true, true); }, false))
    return true;
  CObvCoreApiTrace::ReportError("Record : Stop Record error(Active RecordingItem not found)");
  return false;
}

int32_t StopFailed() {
  CObvCoreApiTrace::ReportError("Record : Stop Record error(internal error)");
  return OBV_ERR_RECODING_FATAL;
}

// Stops the first of the device's recorders in the mask, under the device's use lock.
int32_t StopFirstRecorder(const SObvCoreExtendedId& id, int32_t mask, const char* side) {
  // Taken before the lookup and held until the return, so the device pointer is found, queried and
  // used under one lock.
  CObvCoreUseLock lock(id);
  CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true);
  if (device == nullptr) {
    CObvCoreApiTrace::ReportError("Record : Stop local record(%s) error(Device doesn't exist. %s)", side,
                                  DeviceText(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  const std::vector<uint8_t> recorders = device->GetRecorderIds(mask);
  // No recorder in the mask is a success, so stopping a device that is not recording returns
  // OBV_OK. With several matches, say ids 3 and 5 in that order, one call deletes 3 and leaves 5
  // running.
  if (!recorders.empty() && !device->DeleteRecorder(recorders.front())) {
    CObvCoreApiTrace::ReportError("Record : Stop local record(%s) error(internal error)", side);
    return OBV_ERR_RECODING_FATAL;
  }
  return OBV_OK;
}

}  // namespace

int32_t CObvCoreRecording::StartRecord(const SObvCoreExtendedId& id, int32_t trigger, int32_t interval,
                                       int32_t second) {
  // Covers the lookup, the discovery wait and the start together, so the device pointer is not
  // used outside the lock.
  CObvCoreUseLock lock(id);
  CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true);
  if (device == nullptr) {
    CObvCoreApiTrace::ReportError("Record : start record error(illegal parameter. device doesn't exist(%s)",
                                  DeviceText(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  const STypedExtendedId key = device->GetTypedExtendedId();
  // Shared by the local start and the server start; it runs only where it is called below, after
  // the trigger has been checked.
  const auto start = [&]() {
    return Ask([&](CStorageLocationManager& manager) { return manager.StartRecording(key, trigger, interval, second); },
               false);
  };
  // A local id accepts any trigger but 0 and passes it to the manager unchanged. Without a local
  // id the trigger chooses who records: 1 starts a recorder on this PC for the remote device, 256
  // goes through the manager as a remote recording, and other values are refused.
  if (id.LocalId != 0) {
    if (trigger == 0) {
      CObvCoreApiTrace::ReportError("Record : start record error(illegal parameter. Trigger = %d)", trigger);
      return OBV_ERR_APP_PARAM_ERROR;
    }
    if (const int32_t streams = CheckCameraStreams(*device, id); streams != OBV_OK) return streams;
    if (start()) return OBV_OK;
    CObvCoreApiTrace::ReportError("Record : start record error(internal error. cannot start record)");
    return OBV_ERR_RECODING_FATAL;
  }
  if (trigger == 1) {
    // A static call on the device itself, so this start does not need a manager, unlike the two
    // that go through Ask.
    if (CStorageLocationManager::RestartRecorder(*device, trigger, interval, second)) return OBV_OK;
    CObvCoreApiTrace::ReportError("Record : start remote record error(local record error)");
    return OBV_ERR_RECODING_FATAL;
  }
  if (trigger == 256) {
    if (start()) return OBV_OK;
    CObvCoreApiTrace::ReportError("Record : start remote record error(remote record error)");
    return OBV_ERR_RECODING_FATAL;
  }
  CObvCoreApiTrace::ReportError("Record : start remote record error(illegal parameter. Trigger = %d)", trigger);
  return OBV_ERR_APP_PARAM_ERROR;
}

int32_t CObvCoreRecording::StopRecord(const SObvCoreExtendedId& id, int32_t mask) {
  // For a device of this PC the mask goes unsplit to its recorders, and the manager's active list
  // is not consulted.
  if (!IsServerDevice(id)) return StopFirstRecorder(id, mask, "local device");
  bool stopFailed = false;
  if ((mask & kServerKinds) != 0) {
    std::vector<SRecordingItem> active;
    // Returns before anything has been stopped, the recorders on this PC included, because the
    // list that names the server's recordings is incomplete.
    if (!CollectActiveItems(active)) return OBV_ERR_RECODING_REMOTE_REC_NOT_FOUND;
    for (const SRecordingItem& item : active) {
      if (!IsServerRecordingOf(item, id, mask)) continue;
      // A refusal is remembered and the loop goes on, so one recording that cannot be stopped does
      // not spare the rest.
      if (!Ask([&](CStorageLocationManager& manager) { return manager.StopRecording(item); }, false)) stopFailed = true;
    }
  }
  // A failed server stop does not keep the local recorders running.
  const int32_t stopped = stopFailed ? StopFailed() : OBV_OK;
  if ((mask & kLocalTriggers) != 0) {
    const int32_t local = StopFirstRecorder(id, mask, "remote device");
    // A local error takes precedence over a failed server stop in the returned code; the server
    // failure has already been written to the trace by then.
    if (local != OBV_OK) return local;
  }
  return stopped;
}

int32_t CObvCoreRecording::StopRecords(const std::vector<SObvCoreExtendedId>& ids, int32_t mask) {
  // Fetched at most once per call, on the first server device that needs it. The optional tells
  // "not asked yet" from "asked, and nothing is active", so an empty answer does not cause a
  // second round of questions to the servers.
  std::optional<std::vector<SRecordingItem>> active;
  std::vector<SRecordingItem> stops;
  for (const SObvCoreExtendedId& id : ids) {
    if (IsServerDevice(id) && (mask & kServerKinds) != 0) {
      if (!active) {
        active.emplace();
        if (!CollectActiveItems(*active)) return OBV_ERR_RECODING_REMOTE_REC_NOT_FOUND;
      }
      for (const SRecordingItem& item : *active) {
        if (IsServerRecordingOf(item, id, mask)) stops.push_back(item);
      }
    }
    // With a mask such as 0x200 (0x200 & 0x17 is 0) a server device has no local recorder to stop,
    // and its items wait in stops for the joint request at the end.
    if (IsServerDevice(id) && (mask & kLocalTriggers) == 0) continue;
    const int32_t code = StopRecord(id, mask);
    // The first error ends the call: later devices are not handled, and the server items gathered
    // so far are not sent.
    if (code != OBV_OK) return code;
  }
  // With no manager the answer is success exactly when there was nothing to stop.
  if (!Ask([&](CStorageLocationManager& manager) { return manager.StopRecordingItems(stops); }, stops.empty()))
    return StopFailed();
  return OBV_OK;
}

int32_t CObvCoreRecording::StopRecordingItem(const SObvCoreRecordingItem& item) {
  const SRecordingItem core = CObvCoreUtility::ApiToRecordingItem(item);
  if (!Ask([&](CStorageLocationManager& manager) { return manager.StopRecording(core); }, false)) return StopFailed();
  return OBV_OK;
}

int32_t CObvCoreRecording::GetActiveRecordingItemList(bool includeRemote, bool collect,
                                                      std::vector<SObvCoreRecordingItem>& items) {
  std::vector<SRecordingItem> active;
  // Without a manager nothing runs and no server can be asked.
  const bool complete = Ask(
      [&](CStorageLocationManager& manager) { return manager.GetActiveRecordingItems(active, includeRemote, collect); },
      true);
  if (complete && includeRemote && !collect) {
    CObvCoreApiTrace::ReportError("Record : get active recording Item list error(remote pc not found)");
    return OBV_ERR_RECODING_NOT_EXISTS_REMOTE_PC;
  }
  if (complete) {
    // Appended to what the vector already holds; a caller that wants only the current recordings
    // passes an empty one.
    for (const SRecordingItem& item : active) items.push_back(CObvCoreUtility::RecordingItemToApi(item));
    return OBV_OK;
  }
  // For the same mode an incomplete answer is the normal outcome: OBV_OK with the vector
  // unchanged. In the other modes it is a fatal error.
  if (includeRemote && !collect) return OBV_OK;
  CObvCoreApiTrace::ReportError("Record : get active recording Item list error(fatal error)");
  return OBV_ERR_RECODING_FATAL;
}

int32_t CObvCoreRecording::Cleanup(const SObvCoreStorageLocation& location, const SObvCoreTime& cutoff,
                                   bool allowSweep, bool force, int32_t* filesDeleted, int32_t& result) {
  const SStorageLocation core = CObvCoreUtility::ApiToStorageLocation(location);
  CDateTime time;
  CObvCoreUtility::ApiTimeToTime(cutoff, time);
  // The manager's figure goes to result and does not affect the code. Without a manager result is
  // 0 and filesDeleted is not written, so a caller that reads it should set it beforehand.
  result = Ask(
      [&](CStorageLocationManager& manager) { return manager.Cleanup(core, time, allowSweep, force, filesDeleted); }, 0);
  return OBV_OK;
}

int32_t CObvCoreRecording::DeleteRecordingFiles(const char* prefix, const char* extension, const SObvCoreTime& cutoff,
                                                SObvCoreTime& newStart, std::vector<std::string>& keep,
                                                int32_t& result) {
  CDateTime cutoffTime;
  CDateTime startTime;
  CObvCoreUtility::ApiTimeToTime(cutoff, cutoffTime);
  CObvCoreUtility::ApiTimeToTime(newStart, startTime);
  const std::vector<CStdStr> names = CoreTexts(keep);
  int32_t attempts = 0;
  // The leading :: is needed: inside this class the plain name finds the member, which hides the
  // free function doing the work. No manager is involved. startTime goes in with the caller's
  // newStart and is converted back afterwards whatever the result, so newStart is both input and
  // output, while keep is only read.
  result = ::DeleteRecordingFiles(prefix, extension, &cutoffTime, &startTime, &names, &attempts);
  CObvCoreUtility::TimeToApiTime(startTime, newStart);
  return OBV_OK;
}
