#include "core/api/ObvCoreRecording.h"

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreCameraServices.h"
#include "core/api/ObvCoreListConversion.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/storage/StorageLocationManager.h"

namespace {

// The process's manager is the devices' storage-location seam; without one nothing is found.
CStorageLocationManager* Manager() { return dynamic_cast<CStorageLocationManager*>(GetDeviceStorageLocations()); }

// The manager's answer, or the stand-in's when there is no manager.
template <class F, class R>
R Ask(F ask, R otherwise) {
  CStorageLocationManager* manager = Manager();
  return manager != nullptr ? ask(*manager) : otherwise;
}

int32_t Failed(const char* what) {
  CObvCoreApiTrace::ReportError("Storage Location : %s error(internal error)", what);
  return OBV_ERR_FATAL_ERROR;
}

STypedExtendedId DeviceKey(const SObvCoreExtendedId& device) { return CObvCoreUtility::ToTypedExtendedId(device); }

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
    return CObvCoreRecording::AddStorageLocationToDevice(id, location, &mediaTypeMask);
  }
};

}  // namespace

IObvCoreRecordingStorage& GetObvCoreRecordingOperations() {
  static auto* storage = new CRecordingStorage();
  return *storage;
}

int32_t CObvCoreRecording::GetStorageLocationList(std::vector<SObvCoreStorageLocation>& locations) {
  std::vector<SStorageLocation> list;
  Ask([&](CStorageLocationManager& manager) { return manager.GetStorageLocationList(list); }, 0);
  locations = CObvCoreUtility::StorageLocationListToApi(list);
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocation(const SObvCoreExtendedId& id, SObvCoreStorageLocation& location) {
  SStorageLocation found;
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
  position = Ask([&](CStorageLocationManager& manager) { return manager.AddStorageLocation(core); }, -1);
  return OBV_OK;
}

int32_t CObvCoreRecording::RemoveStorageLocation(const SObvCoreExtendedId& id, bool cleanupFirst) {
  return Ask([&](CStorageLocationManager& manager) { return manager.RemoveStorageLocation(ObvCoreKey(id), cleanupFirst); },
             false)
             ? OBV_OK
             : OBV_ERR_FATAL_ERROR;
}

int32_t CObvCoreRecording::MoveStorageLocation(int32_t from, int32_t to) {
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
  count = static_cast<int32_t>(ids.size());
  return OBV_OK;
}

int32_t CObvCoreRecording::GetStorageLocationIdByName(const char* name, SObvCoreExtendedId& id) {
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
  CDevice* found = CObvCoreUtility::GetDevice(device, true, true, false);
  if (found == nullptr) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  const STypedExtendedId key = found->GetTypedExtendedId();
  Ask([&](CStorageLocationManager& manager) {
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
  return Ask([](CStorageLocationManager& manager) { return manager.PurgeDeletedDevices(); }, false) ? OBV_OK
                                                                                                  : OBV_ERR_FATAL_ERROR;
}
