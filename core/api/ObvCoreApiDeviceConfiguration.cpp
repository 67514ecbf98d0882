// The configuration-changed flags and the registry queries of the device family. The
// registry members work on the device managers themselves (core/managers).

#include <cstring>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDeviceProperties.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/Port.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/DeviceTypeTables.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace {

// Keeps the configuration-changed flags of devices, ports and whole categories, and answers
// registry queries by asking the device managers directly. Calls on one device turn an extended id
// into a device with ResolveDevice. Calls on a category go to the manager that ::GetDeviceManager
// returns, and a null manager becomes an error code. The two device setters share one helper and
// differ in the lookup flag and the error text. Results travel through reference parameters, while
// the return value carries the code.
int32_t SetDirtyFlag(const SObvCoreExtendedId& id, bool dirty, int32_t lookupFlag, const char* errorFormat) {
  CObvCoreUseLock useLock(id);
  CDevice* device = ResolveDevice(id, lookupFlag);
  if (!device) {
    // errorFormat must hold exactly one %s, filled with the formatted id. The temporary text lives
    // until the call ends, so its c_str() stays valid for the report.
    CObvCoreApiTrace::ReportError(errorFormat, CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  device->SetDirtyDevice(dirty);
  return OBV_OK;
}

// Builds the id from the key the device itself reports, so AddDevice hands back what the manager
// registered and not what the caller passed in.
SObvCoreExtendedId ExtendedIdOf(CDevice& device) {
  SObvCoreExtendedId id;
  CObvCoreUtility::ToExtendedId(device.GetDeviceId(), id);
  return id;
}

}  // namespace

int32_t CObvCoreApiDevice::SetDirtyDevice(const SObvCoreExtendedId& id, bool dirty) {
  CObvCoreApiTrace::Begin("CObvCoreApiDevice::SetDirtyDevice(Id = %s)", CObvCoreApiTrace::FormatId(id).c_str());
  // The work sits in the Impl method, so it can also run without a trace frame. The code is kept
  // in a variable because End records it before it is returned.
  const int32_t code = SetDirtyDeviceImpl(id, dirty);
  CObvCoreApiTrace::End(code, "CObvCoreApiDevice::SetDirtyDevice()");
  return code;
}

int32_t CObvCoreApiDevice::SetDirtyDeviceTemporary(const SObvCoreExtendedId& id, bool dirty) {
  CObvCoreApiTrace::Begin("CObvCoreApiDevice::SetDirtyDeviceTemporary(Id = %s, bDirtyFlag = %d)",
                          CObvCoreApiTrace::FormatId(id).c_str(), dirty ? 1 : 0);
  const int32_t code = SetDirtyDeviceTemporaryImpl(id, dirty);
  CObvCoreApiTrace::End(code, "CObvCoreApiDevice::SetDirtyDeviceTemporary()");
  return code;
}

// Uses lookup flag 0, where the temporary variant passes 1. Both end in the same SetDirtyDevice
// call on the device found.
int32_t CObvCoreApiDevice::SetDirtyDeviceImpl(const SObvCoreExtendedId& id, bool dirty) {
  return SetDirtyFlag(id, dirty, 0, "Device Configuration : Set dirty device error.(device doesn't exist. id=%s)");
}

int32_t CObvCoreApiDevice::SetDirtyDeviceTemporaryImpl(const SObvCoreExtendedId& id, bool dirty) {
  return SetDirtyFlag(id, dirty, 1,
                      "Device Configuration : Set dirty device temporary error.(device doesn't exist. id=%s)");
}

// Has three outcomes: OBV_OK for a set flag, OBV_FALSE for a cleared one, and an error code when
// the device cannot be resolved. A caller must not read every value other than OBV_OK as a
// failure.
int32_t CObvCoreApiDevice::IsDeviceDirty(const SObvCoreExtendedId& id) {
  CObvCoreDeviceHolds holds;
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  return device->GetStateFlag() ? OBV_OK : OBV_FALSE;
}

int32_t CObvCoreApiDevice::IsPortDirty(const SObvCoreExtendedId& id) {
  CObvCoreDeviceHolds holds;
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  CPort* port = device->GetPort();
  // A device can be resolved and still have no port, which gets its own code so that the caller
  // can tell the two cases apart.
  if (!port) return OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST;
  return port->GetStateFlag() ? OBV_OK : OBV_FALSE;
}

int32_t CObvCoreApiDevice::SetPortDirty(const SObvCoreExtendedId& id, bool dirty) {
  CObvCoreDeviceHolds holds;
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  CPort* port = device->GetPort();
  if (!port) return OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST;
  // The flag goes to the port object alone; the device's own flag is not touched here.
  port->SetDirtyDevice(dirty);
  return OBV_OK;
}

int32_t CObvCoreApiDevice::IsCategoryDirty(int32_t category, bool& dirty) {
  CDeviceManager* manager = ::GetDeviceManager(category);
  // On this return the caller's dirty variable keeps its old value, so the code has to be checked
  // before the variable is read.
  if (!manager) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  dirty = manager->IsDirty();
  return OBV_OK;
}

int32_t CObvCoreApiDevice::SetCategoryDirty(int32_t category, bool dirty) {
  CDeviceManager* manager = ::GetDeviceManager(category);
  if (!manager) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  manager->SetDirty(dirty);
  return OBV_OK;
}

// id works in both directions: on entry it must hold a non-empty id, which becomes the key of the
// new device, and on success it is overwritten with the id of the device made. On every failure it
// stays as it was passed.
int32_t CObvCoreApiDevice::AddDevice(int32_t category, int32_t type, const char* name, bool remote, bool limit,
                                     SObvCoreExtendedId& id, int32_t argument) {
  if (id.IsEmpty()) return OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID;
  CDeviceManager* manager = ::GetDeviceManager(category);
  if (!manager) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  // The managers keep no device limit of their own (their raise limit is unbounded), so
  // the remote and limit switches select nothing here.
  CDevice* device = manager->AddDevice(type, "", name, nullptr, &key);
  if (!device) return OBV_ERR_DEVICE_MANAGER_FATAL;
  id = ExtendedIdOf(*device);
  return OBV_OK;
}

int32_t CObvCoreApiDevice::LookupDeviceId(int32_t category, const SObvCoreDeviceId& key, SObvCoreExtendedId& id) {
  CObvCoreDeviceHolds holds;
  // Category 0 is refused here, although DeviceExists and GetAllDeviceIds take it to mean no
  // restriction. An unknown nonzero category ends in the fatal code below.
  if (category == 0) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  CDeviceManager* manager = ::GetDeviceManager(category);
  if (!manager) return OBV_ERR_DEVICE_MANAGER_FATAL;
  CDevice* device = manager->FindDeviceById(key, true);
  // When nothing is found, a default-constructed key goes through the same conversion, so the
  // return value is then the converter's answer to that key.
  return CObvCoreUtility::ToExtendedId(device ? device->GetDeviceId() : SObvCoreDeviceId(), id);
}

int32_t CObvCoreApiDevice::IsDeviceKnown(const SObvCoreExtendedId& id) {
  // Ids with a movie or audio file id, and empty ids, are turned away before any key is built from
  // them.
  if (id.MovieFileId != 0 || id.AudioFileId != 0 || id.IsEmpty()) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  // The category is derived from the key itself, so the caller need not name it.
  CDeviceManager* manager = ::GetDeviceManager(::GetDeviceCategory(key));
  if (!manager) return OBV_ERR_DEVICE_MANAGER_FATAL;
  return manager->ContainsDevice(key) ? OBV_OK : OBV_ERR_DEVICE_MANAGER_FATAL;
}

int32_t CObvCoreApiDevice::DeviceExists(const SObvCoreExtendedId& id, bool& exists, int32_t category) {
  CObvCoreDeviceHolds holds;
  if (category == 0) {
    // Without a category the lookup goes through ResolveDevice with flag 1. A missing device is a
    // valid answer: exists becomes false and the call still returns OBV_OK.
    exists = ResolveDevice(id, 1) != nullptr;
    return OBV_OK;
  }
  CDeviceManager* manager = ::GetDeviceManager(category);
  if (!manager) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  // A question: the cache is not asked, so no device is made for it.
  exists = manager->FindDeviceById(key, true) != nullptr;
  return OBV_OK;
}

int32_t CObvCoreApiDevice::GetDeviceCategoryImpl(const SObvCoreDeviceId& key, int32_t& category) {
  category = ::GetDeviceCategory(key);
  return OBV_OK;
}

int32_t CObvCoreApiDevice::GetDeviceTypeName(int32_t type, std::string& name) {
  name = ::GetDeviceTypeName(type);
  return OBV_OK;
}

// A null name is looked up as an empty text, so callers may pass null. The call returns OBV_OK in
// every case, and the outcome is in type.
int32_t CObvCoreApiDevice::GetDeviceTypeFromName(const char* name, int32_t& type) {
  // The device-library models of the notify handler manager would answer 61 here; that
  // list is not kept in this core yet, so only the managers' tables answer.
  type = ::GetDeviceTypeFromName(name ? name : "");
  return OBV_OK;
}

int32_t CObvCoreApiDevice::GetLibraryDevicePerformance([[maybe_unused]] const char* model,
                                                       [[maybe_unused]] SObvCorePerformanceCoefficient& performance) {
  // The library device types kept from a recording server carry no performance values in
  // this core, so no model is known.
  return OBV_FALSE;
}

// Ids are appended and the vector is not cleared first, so a caller can gather several categories
// in one list. A category that no manager has adds nothing and still returns OBV_OK.
int32_t CObvCoreApiDevice::GetAllDeviceIds(std::vector<SObvCoreExtendedId>& ids, int32_t category) {
  for (CDeviceManager* manager : GetDeviceManagers()) {
    if (category != 0 && manager->GetCategory() != category) continue;
    // The keys are read under the list lock: a device found and read after it may be gone.
    for (int32_t index = 0;; ++index) {
      const STypedExtendedId typed = manager->GetTypedExtendedIdAt(index);
      // Category 0 marks the end of a manager's list. With three devices, indexes 0 to 2 deliver
      // ids and index 3 stops the loop.
      if (typed.Category == 0) break;
      SObvCoreExtendedId id;
      CObvCoreUtility::ToExtendedId(typed, id);
      ids.push_back(id);
    }
  }
  return OBV_OK;
}

int32_t CObvCoreApiDevice::ResetCategoryDevices(int32_t category, bool withCache, bool final) {
  // For the remote PC category, the pending requests of all managers are cancelled first, then
  // their devices are deleted, and only after that is the category's own manager reset. These two
  // steps run even if the manager lookup below fails.
  if (category == eDeviceCategoryRemotePc) {
    CancelPendingRequestsOfAllManagers(true);
    DeleteDevicesOfAllManagers();
  }
  CDeviceManager* manager = ::GetDeviceManager(category);
  if (!manager) return OBV_ERR_DEVICE_MANAGER_FATAL;
  manager->ResetDevices(withCache, final);
  return OBV_OK;
}

int32_t CObvCoreApiDevice::OpenCategoryDevices(int32_t category) {
  CDeviceManager* manager = ::GetDeviceManager(category);
  if (!manager) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  manager->OpenAllDevices();
  return OBV_OK;
}

int32_t CObvCoreApiDevice::CreateSystemIoBoxes(int32_t category) {
  CDeviceManager* manager = ::GetDeviceManager(category);
  // A missing manager is reported as fatal here, while OpenCategoryDevices answers the same case
  // with the invalid category code.
  if (!manager) return OBV_ERR_DEVICE_MANAGER_FATAL;
  manager->CreateSystemIoBox();
  manager->CreateMotionDetectionIoBox();
  return OBV_OK;
}
