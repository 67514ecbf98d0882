/*
 * Answers limit and detection queries about cameras and I/O boxes. The generic reads share one
 * template that locks the id, resolves and checks the device, then runs the read it was given,
 * which fetches values from the remote PC services by device key. The plain pan/tilt read asks the
 * camera object itself, and the limitation request only queues a job with the camera manager. No
 * state is kept here between calls.
 */
#include "core/api/ObvCoreDevice.h"

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreLimit.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ValueRange.h"
#include "core/iobox/GenericObjectDetectionLimit.h"
#include "core/managers/CameraManagerServices.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace {

constexpr int32_t kGenericType = 60;

// The reports of one generic read, each with "%s" for the formatted id.
struct SGenericReadTexts {
  const char* NoDevice;
  const char* WrongCategory;
  const char* WrongType;
};

// The checks of the generic reads, under the id's use lock; the read itself runs on the
// server's key once they pass and answers whether the server described the device.
template <class Read>
int32_t GenericRead(const SObvCoreExtendedId& id, int32_t category, const SGenericReadTexts& texts, Read&& read) {
  // Taken before the lookup and released on return, so the checks and the read below run under one
  // hold of the lock.
  CObvCoreUseLock useLock(id);
  CDevice* device = CObvCoreUtility::GetDevice(id, true, true, false);
  const char* failure = nullptr;
  int32_t code = OBV_OK;
  // The order decides which code the caller sees: null is ruled out before the pointer is used,
  // and category comes before type. A camera id given to the I/O box read ends with 102, whatever
  // its type code.
  if (!device) {
    failure = texts.NoDevice;
    code = OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  } else if (device->GetCategory() != category) {
    failure = texts.WrongCategory;
    code = OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  } else if (device->GetTypeCode() != kGenericType) {
    failure = texts.WrongType;
    code = OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE;
  }
  if (failure) {
    CObvCoreApiTrace::ReportError(failure, CObvCoreApiTrace::FormatId(id).c_str());
    return code;
  }
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  // A null goes through to the read; each of the three reads tests for it and answers false, which
  // becomes OBV_FALSE without a report.
  IRemotePcServices* services = GetRemotePcServices();
  return read(services, key) ? OBV_OK : OBV_FALSE;
}

// Into the interface's pan/tilt limit or an object-detection range, value by value.
template <class ApiRange>
void CopyRange(const SValueRange& range, ApiRange& apiRange) {
  apiRange.Min = range.Min;
  apiRange.Max = range.Max;
  apiRange.Step = range.Step;
}

}  // namespace

int32_t CObvCoreDevice::GetGenericCameraPTZLimit(const SObvCoreExtendedId& id, SObvCorePtzLimit& limit) {
  static constexpr SGenericReadTexts kTexts = {
      "Device : Get generic camera ptz limit error(device doesn't exist. %s)",
      "Device : Get generic camera ptz limit error(device category is not Camera. %s)",
      "Device : Get generic camera ptz limit error(device type error. %s)",
  };
  return GenericRead(id, eDeviceCategoryCamera, kTexts, [&](IRemotePcServices* services, const SObvCoreDeviceId& key) {
    // Resetting inside the read means it happens only once the checks have passed, so a refused id
    // leaves the caller's limit alone.
    limit = SObvCorePtzLimit();
    SValueRange range;
    if (!services || !services->GetRemoteCameraPTZLimit(key, range)) return false;
    CopyRange(range, limit);
    return true;
  });
}

int32_t CObvCoreDevice::GetGenericObjectDetectionStatus(const SObvCoreExtendedId& id, int32_t& status) {
  static constexpr SGenericReadTexts kTexts = {
      "Device : Get generic object detection status error(device doesn't exist. %s)",
      "Device : Get generic object detection status error(device category is not Camera. %s)",
      "Device : Get generic object detection status error(device type error. %s)",
  };
  return GenericRead(id, eDeviceCategoryCamera, kTexts, [&](IRemotePcServices* services, const SObvCoreDeviceId& key) {
    status = 0;
    // Received in a local first, so whatever a failed call may have written never reaches the
    // caller.
    int32_t described = 0;
    if (!services || !services->GetRemoteObjectDetectionStatus(key, described)) return false;
    status = described;
    return true;
  });
}

int32_t CObvCoreDevice::GetGenericObjectDetectionLimit(const SObvCoreExtendedId& id,
                                                       SObvCoreObjectDetectionLimit& limit) {
  static constexpr SGenericReadTexts kTexts = {
      "Device : Get generic object detection limit error(IoBox doesn't exist. %s)",
      "Device : Get generic object detection limit error(device category is not IoBox. %s)",
      "Device : Get generic object detection limit error(device type error. %s)",
  };
  return GenericRead(id, eDeviceCategoryIoBox, kTexts, [&](IRemotePcServices* services, const SObvCoreDeviceId& key) {
    limit = SObvCoreObjectDetectionLimit();
    SGenericObjectDetectionLimit described;
    if (!services || !services->GetRemoteObjectDetectionLimit(key, described)) return false;
    limit.OdStatus = described.OdStatus;
    limit.OdPresetNum = described.OdPresetNum;
    limit.OdFrameNum = described.OdFrameNum;
    CopyRange(described.OdWinAreaXPos, limit.OdWinAreaXPos);
    CopyRange(described.OdWinAreaYPos, limit.OdWinAreaYPos);
    CopyRange(described.OdThreshold, limit.OdThreshold);
    CopyRange(described.ReleaseTimeRange, limit.ReleaseTimeRange);
    CopyRange(described.OdObjectSizeWidth, limit.OdObjectSizeWidth);
    CopyRange(described.OdObjectSizeHeight, limit.OdObjectSizeHeight);
    // The smallest area is a plain width and height, not a range, so it bypasses CopyRange and
    // moves from two flat fields into the nested size.
    limit.OdMinDetectionAreaSize.Width = described.OdMinDetectionAreaWidth;
    limit.OdMinDetectionAreaSize.Height = described.OdMinDetectionAreaHeight;
    return true;
  });
}

int32_t CObvCoreDevice::GetCameraPTZLimit(const SObvCoreExtendedId& id, SObvCorePtzLimit& limit) {
  // Declared ahead of the lookup, so it is destroyed only after the last use of the device
  // pointer.
  CObvCoreDeviceHolds holds;
  CDevice* device = CObvCoreUtility::GetDevice(id, true, true, false);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  auto* camera = dynamic_cast<CCamera*>(device);
  // The category is a number the device reports; the cast proves that the object has the camera's
  // methods. Failing either gives 102, and limit stays unwritten on both error returns.
  if (device->GetCategory() != eDeviceCategoryCamera || !camera) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  SValueRange range;
  camera->GetPanTiltZoomLimit(range);
  CopyRange(range, limit);
  return OBV_OK;
}

int32_t CObvCoreDevice::RequestGenericLimitation(const char* serverName, int32_t* jobId,
                                                 const SObvCoreExtendedId& id) {
  // The key is built from the id alone. No device is looked up, so an unknown one is not refused
  // here.
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  int32_t job = -1;
  ICameraManagerServices* services = GetCameraManagerServices();
  const bool queued = services && services->RequestLimitation(serverName, &job, key);
  // A caller that does not need the job number may pass null. When the request was not queued,
  // anything the call wrote to job is dropped in favour of -1.
  if (jobId) *jobId = queued ? job : -1;
  return queued ? OBV_OK : OBV_FALSE;
}
