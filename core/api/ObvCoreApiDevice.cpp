#include "core/api/ObvCoreApiDevice.h"

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/UseLock.h"

int32_t CObvCoreApiDevice::GetDeviceType(const SObvCoreExtendedId& id, int32_t* type, bool realType) {
  if (!type) return OBV_ERR_APP_PARAM_ERROR;
  CObvCoreUseLock useLock(id);
  if (CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true)) {
    *type = device->GetTypeCode();
    if (realType && *type == eDeviceTypeRemoteCamera) {
      if (IProperty* remoteType = device->FindProperty("Remote Type", false, false)) {
        int64_t value = 0;
        if (ScanDecimalNumber(remoteType->GetValueText().c_str(), value) > 0) *type = static_cast<int32_t>(value);
      }
    }
    return OBV_OK;
  }
  *type = 0;
  if (realType) {
    CObvCoreUseLock managedLock(id);
    if (CDevice* device = CObvCoreUtility::GetDevice(id, true, true, false)) *type = device->GetTypeCode();
  }
  return OBV_OK;
}

int32_t CObvCoreApiDevice::GetFramesPerSecond(const SObvCoreExtendedId& id, int32_t& framesPerSecond) {
  CObvCoreUseLock useLock(id);
  CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true);
  if (!device) {
    CObvCoreApiTrace::ReportError("Device : get frames per second error(%s)", CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  framesPerSecond = device->GetFramesPerSecond();
  return OBV_OK;
}
