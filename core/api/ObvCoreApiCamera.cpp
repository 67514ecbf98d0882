#include "core/api/ObvCoreApiCamera.h"

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/Camera.h"
#include "core/camera/CameraGeometry.h"
#include "core/camera/ImageInfo.h"
#include "core/media/MaskPolygon.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace {

constexpr int32_t kCameraCategory = 9;

}  // namespace

int32_t CObvCoreApiCamera::GetMaskSnapshot(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                           const SObvCoreSize& size, const SObvCoreCameraPosition& position) {
  CObvCoreUseLock useLock(id);
  CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true);
  if (!device) {
    CObvCoreApiTrace::ReportError("Camera : get mask snap shot error.(Device doesn't exist.%s)",
                                  CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  auto* camera = dynamic_cast<CCamera*>(device);
  if (device->GetCategory() != kCameraCategory || !camera) {
    CObvCoreApiTrace::ReportError("Camera : get mask snap shot error.(Device category is not camera.%s)",
                                  CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  }
  SPictureSize pictureSize;
  pictureSize.Width = size.Width;
  pictureSize.Height = size.Height;
  SCameraPosition cameraPosition;
  cameraPosition.Pan = position.CenterPan;
  cameraPosition.Tilt = position.CenterTilt;
  cameraPosition.HorizontalView = position.ViewHorizontal;
  cameraPosition.VerticalView = position.ViewVertical;
  cameraPosition.Moving = position.Moving;
  std::vector<SMaskPolygon> masks;
  camera->BuildMaskPolygons(masks, pictureSize, cameraPosition);
  polygons.assign(masks.size(), SObvCorePolygon());
  for (size_t i = 0; i < masks.size(); ++i) CObvCoreUtility::PolygonToApiPolygon(masks[i], polygons[i]);
  return OBV_OK;
}
