/*
 * Turns a camera's privacy masks into drawable polygons: a shared helper finds the camera, the
 * camera builds the masks for the given picture size and position, and the result is converted to
 * interface polygons.
 */
#include "core/api/ObvCoreApiCamera.h"

#include "core/api/ObvCoreApiCameraFrame.h"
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

int32_t CObvCoreApiCamera::GetMaskSnapshot(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                           const SObvCoreSize& size, const SObvCoreCameraPosition& position) {
  using namespace obv_camera_frame;
  // The first text reports a missing device, the second a device that is not a camera. In both
  // cases the lambda does not run and polygons stays untouched.
  return WithFoundCamera(id, ELookup::R,
                         {"Camera : get mask snap shot error.(Device doesn't exist.%s)",
                          "Camera : get mask snap shot error.(Device category is not camera.%s)"},
                         [&](CCamera& camera) {
                           std::vector<SMaskPolygon> masks;
                           camera.BuildMaskPolygons(masks, PictureSize(size), CorePosition(position));
                           ToApiPolygons(masks, polygons);
                           // The cast makes the lambda return int32_t; without it the deduced type
                           // would be the enum of OBV_OK.
                           return static_cast<int32_t>(OBV_OK);
                         });
}
