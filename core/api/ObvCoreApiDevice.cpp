/*
 * Answers questions about one device: a member turns the id into a CDevice, reads or sets one
 * value and returns a code. A member that looks a device up first makes a use lock or a
 * CObvCoreDeviceHolds and keeps it to its end; the guard must stay ahead of the look-up, because
 * the bare device pointer is used under it. Nothing here keeps that pointer after the return.
 */
#include "core/api/ObvCoreApiDevice.h"

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDeviceProperties.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/UseLock.h"

namespace {

// The usual look-up mode; SetDeviceId and the fallback in GetDeviceType pass 0 to search the
// managed remote devices instead of the cache.
constexpr int32_t kLookupByCache = 1;

// Under the id's use lock, the device in mode A or the report and 100.
template <class F>
int32_t WithReportedDevice(const SObvCoreExtendedId& id, const char* errorFormat, F&& action) {
  CObvCoreUseLock useLock(id);
  CDevice* device = ResolveDevice(id, kLookupByCache);
  if (!device) {
    // errorFormat needs exactly one %s, for the id. The action is not run, so the caller's output
    // keeps its old value.
    CObvCoreApiTrace::ReportError(errorFormat, CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  action(*device);
  return OBV_OK;
}

}  // namespace

int32_t CObvCoreApiDevice::GetDeviceCategory(const SObvCoreDeviceId& key, int32_t* category) {
  if (!category) return OBV_ERR_APP_PARAM_ERROR;
  return GetDeviceCategoryImpl(key, *category);
}

int32_t CObvCoreApiDevice::GetDeviceType(const SObvCoreExtendedId& id, int32_t* type, bool realType) {
  if (!type) return OBV_ERR_APP_PARAM_ERROR;
  CObvCoreUseLock useLock(id);
  if (CDevice* device = ResolveDevice(id, kLookupByCache)) {
    *type = device->GetTypeCode();
    if (realType && *type == eDeviceTypeRemoteCamera) {
      if (IProperty* remoteType = device->FindProperty("Remote Type", false, false)) {
        int64_t value = 0;
        // A camera of type 26 whose "Remote Type" reads 12 answers 12; without the property, or
        // with text that gives no number, it stays 26.
        if (ScanDecimalNumber(remoteType->GetValueText().c_str(), value) > 0) *type = static_cast<int32_t>(value);
      }
    }
    return OBV_OK;
  }
  *type = 0;
  if (realType) {
    // useLock is still held here, so the use lock has to accept the same id twice from one thread.
    CObvCoreUseLock managedLock(id);
    if (CDevice* device = ResolveDevice(id, 0)) *type = device->GetTypeCode();
  }
  return OBV_OK;
}

int32_t CObvCoreApiDevice::GetDeviceName(const SObvCoreExtendedId& id, std::string& name) {
  CObvCoreDeviceHolds holds;
  CDevice* device = ResolveDevice(id, kLookupByCache);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  name = device->GetName();
  return OBV_OK;
}

int32_t CObvCoreApiDevice::GetRecordStatus(const SObvCoreExtendedId& id, int32_t triggerMask, int32_t& count) {
  // A mask of 5 counts the recorders with a manual (1) or an alarm (4) trigger.
  return WithReportedDevice(id, "Device : get record status error(%s)",
                            [&](CDevice& device) { count = device.GetRecorderCount(triggerMask); });
}

int32_t CObvCoreApiDevice::IsDeviceCreated(const SObvCoreExtendedId& id) {
  CObvCoreDeviceHolds holds;
  // Every device is marked when it is constructed: one that resolves was.
  return ResolveDevice(id, kLookupByCache) ? OBV_OK : OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
}

int32_t CObvCoreApiDevice::GetFramesPerSecond(const SObvCoreExtendedId& id, int32_t& framesPerSecond) {
  return WithReportedDevice(id, "Device : get frames per second error(%s)",
                            [&](CDevice& device) { framesPerSecond = device.GetFramesPerSecond(); });
}

int32_t CObvCoreApiDevice::GetBytesPerSecond(const SObvCoreExtendedId& id, int32_t& bytesPerSecond) {
  return WithReportedDevice(id, "Device : get bytes per second error(%s)",
                            [&](CDevice& device) { bytesPerSecond = device.GetBytesPerSecond(); });
}

int32_t CObvCoreApiDevice::IsNotifySuppressed(const SObvCoreExtendedId& id) {
  CObvCoreDeviceHolds holds;
  CDevice* device = ResolveDevice(id, kLookupByCache);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  return device->IsQuiet() ? OBV_OK : OBV_FALSE;
}

int32_t CObvCoreApiDevice::SetDeviceId(const SObvCoreExtendedId& id, const SObvCoreExtendedId& newId) {
  CObvCoreDeviceHolds holds;
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(newId, key);
  device->SetDeviceId(key);
  return OBV_OK;
}

int32_t CObvCoreApiDevice::IsUsableDeviceId(const SObvCoreExtendedId& id) {
  CObvCoreDeviceHolds holds;
  // An id with RemoteId 5 and the other three 0 answers 1 without a look-up; with LocalId 3 as
  // well, it has to resolve.
  const bool remoteOnly = id.RemoteId != 0 && id.LocalId == 0 && id.MovieFileId == 0 && id.AudioFileId == 0;
  return remoteOnly || ResolveDevice(id, kLookupByCache) ? OBV_OK : OBV_FALSE;
}
