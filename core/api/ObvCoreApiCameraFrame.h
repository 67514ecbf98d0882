#pragma once
// The frame the calls of the camera family share: the checks of an id, its use lock and
// the lookup of its camera. Internal to the family.

#include <cstdint>
#include <vector>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/camera/Camera.h"
#include "core/camera/CameraGeometry.h"
#include "core/media/MaskPolygon.h"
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

// The two reports of the calls without the empty-id check; each takes the id's text.
struct SLookupReports {
  const char* NoDevice;
  const char* NotCamera;
};

// Use lock, lookup and category as the standard frame, without the empty-id check.
template <class TBody>
int32_t WithFoundCamera(const SObvCoreExtendedId& id, ELookup lookup, const SLookupReports& reports, TBody body) {
  CObvCoreUseLock useLock(id);
  CDevice* device = Lookup(id, lookup);
  if (device == nullptr) {
    CObvCoreApiTrace::ReportError(reports.NoDevice, CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  CCamera* camera = AsCamera(device);
  if (camera == nullptr) {
    CObvCoreApiTrace::ReportError(reports.NotCamera, CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  }
  return body(*camera);
}

// No id, no device, no camera: the code after its report (the texts take no id). Otherwise
// the body's answer, given under the id's use lock.
template <class TBody>
int32_t WithCamera(const SObvCoreExtendedId& id, ELookup lookup, const SReports& reports, TBody body) {
  if (id.IsEmpty()) {
    CObvCoreApiTrace::ReportError("%s", reports.EmptyId);
    return OBV_ERR_APP_PARAM_ERROR;
  }
  return WithFoundCamera(id, lookup, {reports.NoDevice, reports.NotCamera}, body);
}

inline int32_t YesNo(bool answer) { return answer ? OBV_OK : OBV_FALSE; }

// A camera of a recording server addressed through its server alone.
inline bool IsRemoteId(const SObvCoreExtendedId& id) {
  return id.LocalId == 0 && id.MovieFileId == 0 && id.AudioFileId == 0 && id.RemoteId != 0;
}

// The picture size and position in the camera's own forms; the position is copied first.
inline SPictureSize PictureSize(const SObvCoreSize& size) {
  SPictureSize pictureSize;
  pictureSize.Width = size.Width;
  pictureSize.Height = size.Height;
  return pictureSize;
}

inline SCameraPosition CorePosition(const SObvCoreCameraPosition& apiPosition) {
  SObvCoreCameraPosition copy;
  CObvCoreUtility::CopyCameraPosition(apiPosition, copy);
  SCameraPosition position;
  position.Pan = copy.CenterPan;
  position.Tilt = copy.CenterTilt;
  position.HorizontalView = copy.ViewHorizontal;
  position.VerticalView = copy.ViewVertical;
  position.Moving = copy.Moving;
  return position;
}

// Drawable masks in the interface's form, replacing the list.
inline void ToApiPolygons(const std::vector<SMaskPolygon>& masks, std::vector<SObvCorePolygon>& polygons) {
  polygons.assign(masks.size(), SObvCorePolygon());
  for (size_t i = 0; i < masks.size(); ++i) CObvCoreUtility::PolygonToApiPolygon(masks[i], polygons[i]);
}

}  // namespace obv_camera_frame
