#pragma once
// The frame the calls of the camera family share: the checks of an id, its use lock and
// the lookup of its camera. Internal to the family.

#include <cstdint>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/Camera.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace obv_camera_frame {

constexpr int32_t kCameraCategory = 9;

// How the id is looked up: R by local id, then the remote-device cache; M by local id, then
// the manager's managed remote devices.
enum class ELookup { R, M };

inline CDevice* Lookup(const SObvCoreExtendedId& id, ELookup lookup) {
  return lookup == ELookup::R ? CObvCoreUtility::GetDevice(id, true, false, true)
                              : CObvCoreUtility::GetDevice(id, true, true, false);
}

// The camera behind a device, or null when the device is of another category.
inline CCamera* AsCamera(CDevice* device) {
  return device != nullptr && device->GetCategory() == kCameraCategory ? dynamic_cast<CCamera*>(device) : nullptr;
}

// The three reports of the standard checks.
struct SReports {
  const char* EmptyId;
  const char* NoDevice;
  const char* NotCamera;
};

inline constexpr SReports kPlainReports{"Camera : illegal parameter(id is empty)", "Camera : device doesn't exist",
                                        "Camera : invalid device category"};
inline constexpr SReports kPropertyReports{"Camera : illegal parameter(id is empty) (property)",
                                           "Camera : device doesn't exist (property)",
                                           "Camera : invalid device category (property)"};

// No id, no device, no camera: the code after its report. Otherwise the body's answer,
// given under the id's use lock.
template <class TBody>
int32_t WithCamera(const SObvCoreExtendedId& id, ELookup lookup, const SReports& reports, TBody body) {
  if (id.IsEmpty()) {
    CObvCoreApiTrace::ReportError("%s", reports.EmptyId);
    return OBV_ERR_APP_PARAM_ERROR;
  }
  CObvCoreUseLock useLock(id);
  CDevice* device = Lookup(id, lookup);
  if (device == nullptr) {
    CObvCoreApiTrace::ReportError("%s", reports.NoDevice);
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  CCamera* camera = AsCamera(device);
  if (camera == nullptr) {
    CObvCoreApiTrace::ReportError("%s", reports.NotCamera);
    return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  }
  return body(*camera);
}

inline int32_t YesNo(bool answer) { return answer ? OBV_OK : OBV_FALSE; }

// A camera of a recording server addressed through its server alone.
inline bool IsRemoteId(const SObvCoreExtendedId& id) {
  return id.LocalId == 0 && id.MovieFileId == 0 && id.AudioFileId == 0 && id.RemoteId != 0;
}

}  // namespace obv_camera_frame
