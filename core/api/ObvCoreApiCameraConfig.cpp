// The configuration calls of the camera interface: masks, tours, shadow tours and motion
// detection as the camera object keeps them, and the entries of the limit calls.

#include <set>
#include <tuple>
#include <utility>

#include "core/api/ObvCoreApiCamera.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDevice.h"
#include "core/api/ObvCoreLimit.h"
#include "core/api/ObvCoreMask.h"
#include "core/api/ObvCoreMotionDetectionInfo.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreTour.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace {

// The camera an id names, or the code that says why there is none.
std::pair<CCamera*, int32_t> ResolveCamera(const SObvCoreExtendedId& id) {
  // The lookup yields a general device; whether it is a camera is settled only by the two tests
  // that follow.
  CDevice* device = CObvCoreUtility::GetDevice(id, true, true, false);
  if (!device) return {nullptr, OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST};
  auto* camera = dynamic_cast<CCamera*>(device);
  // Both the category the device reports and its C++ type must say camera. The cast alone would
  // let through a camera object filed under another category, and the category alone would leave a
  // null pointer to be returned with OBV_OK.
  if (device->GetCategory() != eDeviceCategoryCamera || !camera) {
    return {nullptr, OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY};
  }
  // The pair keeps one rule for its users: the pointer is set exactly when the code is OBV_OK, so
  // testing either is enough.
  return {camera, OBV_OK};
}

// The work of a silent call on the camera the id names: 1, or 100 or 102 unreported.
template <class Work>
int32_t OnCamera(const SObvCoreExtendedId& id, Work&& work) {
  // Declared before the lookup, this object is destroyed after the work is done, as locals go in
  // reverse order. Moving it below ResolveCamera or into a narrower scope would change what it
  // spans.
  CObvCoreDeviceHolds holds;
  auto [camera, code] = ResolveCamera(id);
  // The work is skipped, so out parameters that only the work fills keep the caller's values.
  if (!camera) return code;
  // The work has no way to report a failure: OBV_OK says that the camera was found and the work
  // ran through.
  work(*camera);
  return OBV_OK;
}

// ResolveCamera for the reporting calls: a failure is reported with the id in place of "%s".
CCamera* ResolveReportedCamera(const SObvCoreExtendedId& id, const char* noDevice, const char* notCamera,
                               int32_t& code) {
  CCamera* camera;
  // The tie writes the code straight into the caller's variable, on success too, so callers may
  // leave it uninitialised.
  std::tie(camera, code) = ResolveCamera(id);
  // Each text is used as the format itself and must hold exactly one "%s" for the id. The two
  // codes tested here are the only failures ResolveCamera returns, so each failure is reported
  // once.
  if (code == OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST) {
    CObvCoreApiTrace::ReportError(noDevice, CObvCoreApiTrace::FormatId(id).c_str());
  } else if (code == OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY) {
    CObvCoreApiTrace::ReportError(notCamera, CObvCoreApiTrace::FormatId(id).c_str());
  }
  return camera;
}

bool IsRemoteServerCamera(const SObvCoreExtendedId& id) {
  // The id must name a remote part and nothing local: LocalId 0 with RemoteId 5 qualifies, LocalId
  // 3 with RemoteId 5 does not.
  return id.LocalId == 0 && id.MovieFileId == 0 && id.AudioFileId == 0 && id.RemoteId != 0;
}

// The smallest positive id that none of the ids taken has.
int32_t FindFreeMotionDetectionInfoId(const std::set<int32_t>& taken) {
  // Counting starts at 1, so the result is always positive. With 1, 2 and 4 taken it is 3; with
  // nothing taken it is 1. The id is not entered into the set here, that is left to the caller.
  int32_t id = 1;
  while (taken.count(id) != 0) ++id;
  return id;
}

// A recording server tells settings apart by their ids: each keeps a positive id that no
// setting before it has, and otherwise takes the smallest free one. A later setting with
// an id already taken is the one renumbered.
void AssignMotionDetectionInfoIds(std::vector<SObvCoreMotionDetectionInfo>& list) {
  std::set<int32_t> taken;
  // The ids 5, 0, 5, 1 become 5, 1, 2, 3. The 0 takes the free 1, the second 5 takes 2, and the
  // last setting loses its own 1 because the second one already has it. The order of the list
  // therefore decides who keeps an id.
  for (SObvCoreMotionDetectionInfo& info : list) {
    if (info.ID <= 0 || taken.count(info.ID) != 0) info.ID = FindFreeMotionDetectionInfoId(taken);
    // Kept and newly given ids are both entered; without this, two settings in a row without an id
    // would both get the same number.
    taken.insert(info.ID);
  }
}

}  // namespace

// The entries.

int32_t CObvCoreApiCamera::GetMaskListFromCamera(const SObvCoreExtendedId& id, std::vector<SObvCoreMask>& masks) {
  return ObvCoreTracedCall(id, "CObvCoreApiCamera::GetMaskListFromCamera()",
                           [&] { return GetMaskListImpl(id, masks); });
}

int32_t CObvCoreApiCamera::SetMaskListToCamera(const SObvCoreExtendedId& id, const std::vector<SObvCoreMask>& masks) {
  return ObvCoreTracedCall(id, "CObvCoreApiCamera::SetMaskListToCamera()", [&] { return SetMaskListImpl(id, masks); });
}

int32_t CObvCoreApiCamera::GetMotionDetectionInfoListFromCamera(const SObvCoreExtendedId& id,
                                                                std::vector<SObvCoreMotionDetectionInfo>& list) {
  return ObvCoreTracedCall(id, "CObvCoreApiCamera::GetMotionDetectionInfoListFromCamera()",
                           [&] { return GetMotionDetectionInfoListImpl(id, list); });
}

int32_t CObvCoreApiCamera::SetMotionDetectionInfoListToCamera(const SObvCoreExtendedId& id,
                                                              std::vector<SObvCoreMotionDetectionInfo>& list) {
  // The list is passed on as a changeable reference, since the implementation may renumber its
  // entries and the caller is meant to see the new ids.
  return ObvCoreTracedCall(id, "CObvCoreApiCamera::SetMotionDetectionInfoListToCamera()",
                           [&] { return SetMotionDetectionInfoListImpl(id, list); });
}

int32_t CObvCoreApiCamera::GetShadowTourInfo(const SObvCoreExtendedId& id, SObvCoreShadowTourInfo& info) {
  // The shadow tour calls use the form of the traced call without an id, unlike the mask and
  // motion detection entries above.
  return ObvCoreTracedCall("CObvCoreApiCamera::GetShadowTourInfo()", [&] { return GetShadowTourInfoImpl(id, info); });
}

int32_t CObvCoreApiCamera::SetShadowTourInfo(const SObvCoreExtendedId& id, const SObvCoreShadowTourInfo& info) {
  return ObvCoreTracedCall("CObvCoreApiCamera::SetShadowTourInfo()", [&] { return SetShadowTourInfoImpl(id, info); });
}

int32_t CObvCoreApiCamera::GetTourList(const SObvCoreExtendedId& id, std::vector<SObvCoreTour>& tours) {
  // The tour and camera tour entries go straight to their implementations without
  // ObvCoreTracedCall, and those report nothing themselves on a failed lookup.
  return GetTourListImpl(id, tours);
}

int32_t CObvCoreApiCamera::SetTourList(const SObvCoreExtendedId& id, const std::vector<SObvCoreTour>& tours) {
  return SetTourListImpl(id, tours);
}

int32_t CObvCoreApiCamera::GetCameraTourInfo(const SObvCoreExtendedId& id, SObvCoreCameraTourInfo& info) {
  return GetCameraTourInfoImpl(id, info);
}

int32_t CObvCoreApiCamera::SetCameraTourInfo(const SObvCoreExtendedId& id, const SObvCoreCameraTourInfo& info) {
  return SetCameraTourInfoImpl(id, info);
}

int32_t CObvCoreApiCamera::GetCameraPTZLimit(const SObvCoreExtendedId& id, SObvCorePtzLimit& limit) {
  CObvCoreApiTrace::Begin("CObvCoreApiCamera::GetCameraPTZLimit(%s)", CObvCoreApiTrace::FormatId(id).c_str());
  // The limit calls do not resolve a camera here; CObvCoreDevice does the work. Its code is kept
  // so that End can show it and the caller still gets it, for failures as well.
  const int32_t code = CObvCoreDevice::GetCameraPTZLimit(id, limit);
  CObvCoreApiTrace::End(code, "CObvCoreApiCamera::GetCameraPTZLimit()");
  return code;
}

int32_t CObvCoreApiCamera::GetGenericCameraPTZLimit(const SObvCoreExtendedId& id, SObvCorePtzLimit& limit) {
  CObvCoreApiTrace::Begin("CObvCoreApiCamera::GetGenericCameraPTZLimit(%s)", CObvCoreApiTrace::FormatId(id).c_str());
  const int32_t code = CObvCoreDevice::GetGenericCameraPTZLimit(id, limit);
  CObvCoreApiTrace::End(code, "CObvCoreApiCamera::GetGenericCameraPTZLimit()");
  return code;
}

int32_t CObvCoreApiCamera::GetGenericObjectDetectionStatus(const SObvCoreExtendedId& id, int32_t& status) {
  CObvCoreApiTrace::Begin("CObvCoreApiCamera::GetGenericObjectDetectionStatus(%s)",
                          CObvCoreApiTrace::FormatId(id).c_str());
  const int32_t code = CObvCoreDevice::GetGenericObjectDetectionStatus(id, status);
  CObvCoreApiTrace::End(code, "CObvCoreApiCamera::GetGenericObjectDetectionStatus()");
  return code;
}

// The implementations.

int32_t CObvCoreApiCamera::GetMaskListImpl(const SObvCoreExtendedId& id, std::vector<SObvCoreMask>& masks) {
  // Clearing comes before the lookup, so a failed call leaves an empty list and not the masks of
  // an earlier camera.
  masks.clear();
  // The object is created before the lookup and stays until the function returns, so it spans both
  // the search for the camera and the use of the pointer.
  CObvCoreUseLock useLock(id);
  int32_t code;
  CCamera* camera = ResolveReportedCamera(id, "Mask Configuration : Get Mask List error(device doesn't exist. %s)",
                                          "Mask Configuration : Get Mask List error(device category is not camera. %s)",
                                          code);
  if (!camera) return code;
  // The camera fills its own mask type first, and only then is the list converted, so the
  // interface type never reaches the camera object.
  std::vector<SPrivacyMask> cameraMasks;
  camera->GetMaskList(cameraMasks);
  CObvCoreUtility::MaskListToApi(cameraMasks, masks);
  return OBV_OK;
}

int32_t CObvCoreApiCamera::SetMaskListImpl(const SObvCoreExtendedId& id, const std::vector<SObvCoreMask>& masks) {
  CObvCoreUseLock useLock(id);
  int32_t code;
  CCamera* camera = ResolveReportedCamera(id, "Mask Configuration : Set Mask List error(device doesn't exist. %s)",
                                          "Mask Configuration : Set Mask List error(device category is not camera. %s)",
                                          code);
  if (!camera) return code;
  std::vector<SPrivacyMask> cameraMasks;
  // The whole list is converted before the camera is touched and is handed over in a single call,
  // not mask by mask.
  CObvCoreUtility::ApiToMaskList(masks, cameraMasks);
  camera->SetMaskList(cameraMasks);
  return OBV_OK;
}

int32_t CObvCoreApiCamera::GetMotionDetectionInfoListImpl(const SObvCoreExtendedId& id,
                                                          std::vector<SObvCoreMotionDetectionInfo>& list) {
  // In contrast to GetMaskListImpl the list is not cleared up front: when no camera is found, the
  // caller keeps the old settings.
  CObvCoreUseLock useLock(id);
  int32_t code;
  CCamera* camera =
      ResolveReportedCamera(id, "Motion Detection : Get Motion Detection error(device doesn't exist.%s)",
                            "Motion Detection : Get Motion Detection error(device category is not camera.%s)", code);
  if (!camera) return code;
  list = CObvCoreUtility::MotionDetectionInfoListToApi(camera->GetMotionDetectionInfo());
  return OBV_OK;
}

int32_t CObvCoreApiCamera::SetMotionDetectionInfoListImpl(const SObvCoreExtendedId& id,
                                                          std::vector<SObvCoreMotionDetectionInfo>& list) {
  CObvCoreUseLock useLock(id);
  int32_t code;
  CCamera* camera =
      ResolveReportedCamera(id, "Motion Detection : Set Motion Detection error(device doesn't exist.%s)",
                            "Motion Detection : Set Motion Detection error(device category is not camera.%s)", code);
  if (!camera) return code;
  // Renumbering must come before the conversion below, or the camera would get the old ids while
  // the caller's list shows the new ones. For all other ids the list is passed on as it came, even
  // with repeated ids or ids of 0.
  if (IsRemoteServerCamera(id)) AssignMotionDetectionInfoIds(list);
  camera->ApplyMotionDetectionInfo(CObvCoreUtility::ApiToMotionDetectionInfoList(list));
  return OBV_OK;
}

int32_t CObvCoreApiCamera::GetShadowTourInfoImpl(const SObvCoreExtendedId& id, SObvCoreShadowTourInfo& info) {
  return OnCamera(id, [&](CCamera& camera) {
    SShadowTourInfo cameraInfo;
    camera.GetShadowTourInfo(cameraInfo);
    CObvCoreUtility::ShadowTourInfoToApi(cameraInfo, info);
  });
}

int32_t CObvCoreApiCamera::SetShadowTourInfoImpl(const SObvCoreExtendedId& id, const SObvCoreShadowTourInfo& info) {
  return OnCamera(id, [&](CCamera& camera) {
    SShadowTourInfo current;
    // The conversion takes the camera's present state next to the caller's info, so that state has
    // to be read first. The result goes into a third object, which keeps the input apart from what
    // is written back.
    camera.GetShadowTourInfo(current);
    SShadowTourInfo merged;
    CObvCoreUtility::ApiToShadowTourInfo(info, current, merged);
    camera.SetShadowTourInfo(merged);
  });
}

int32_t CObvCoreApiCamera::GetTourListImpl(const SObvCoreExtendedId& id, std::vector<SObvCoreTour>& tours) {
  // The list is emptied even if the lookup then fails, as in GetMaskListImpl.
  tours.clear();
  return OnCamera(id, [&](CCamera& camera) { CObvCoreUtility::TourListToApi(camera.GetTourList(), tours); });
}

int32_t CObvCoreApiCamera::SetTourListImpl(const SObvCoreExtendedId& id, const std::vector<SObvCoreTour>& tours) {
  return OnCamera(id, [&](CCamera& camera) {
    std::vector<STour> cameraTours;
    CObvCoreUtility::ApiToTourList(tours, cameraTours);
    camera.SetTourList(cameraTours);
  });
}

int32_t CObvCoreApiCamera::GetCameraTourInfoImpl(const SObvCoreExtendedId& id, SObvCoreCameraTourInfo& info) {
  return OnCamera(id, [&](CCamera& camera) {
    SCameraTourInfo cameraInfo;
    // The camera fills a local copy, and info is written only from that, so it stays untouched
    // when no camera is found.
    camera.CopyCameraTourInfo(cameraInfo);
    CObvCoreUtility::CameraTourInfoToApi(cameraInfo, info);
  });
}

int32_t CObvCoreApiCamera::SetCameraTourInfoImpl(const SObvCoreExtendedId& id, const SObvCoreCameraTourInfo& info) {
  return OnCamera(id, [&](CCamera& camera) {
    SCameraTourInfo cameraInfo;
    // Here the new state is built from the caller's info alone. Unlike SetShadowTourInfoImpl,
    // nothing is read from the camera first, so the conversion has no current values to draw on.
    CObvCoreUtility::ApiToCameraTourInfo(info, cameraInfo);
    camera.StoreCameraTourInfo(cameraInfo);
  });
}
