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
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace {

constexpr int32_t kCameraCategory = 9;

// The camera an id names, or the code that says why there is none.
std::pair<CCamera*, int32_t> ResolveCamera(const SObvCoreExtendedId& id) {
  CDevice* device = CObvCoreUtility::GetDevice(id, true, true, false);
  if (!device) return {nullptr, OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST};
  auto* camera = dynamic_cast<CCamera*>(device);
  if (device->GetCategory() != kCameraCategory || !camera) {
    return {nullptr, OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY};
  }
  return {camera, OBV_OK};
}

// The work of a silent call on the camera the id names: 1, or 100 or 102 unreported.
template <class Work>
int32_t OnCamera(const SObvCoreExtendedId& id, Work&& work) {
  auto [camera, code] = ResolveCamera(id);
  if (!camera) return code;
  work(*camera);
  return OBV_OK;
}

// ResolveCamera for the reporting calls: a failure is reported with the id in place of "%s".
CCamera* ResolveReportedCamera(const SObvCoreExtendedId& id, const char* noDevice, const char* notCamera,
                               int32_t& code) {
  CCamera* camera;
  std::tie(camera, code) = ResolveCamera(id);
  if (code == OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST) {
    CObvCoreApiTrace::ReportError(noDevice, CObvCoreApiTrace::FormatId(id).c_str());
  } else if (code == OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY) {
    CObvCoreApiTrace::ReportError(notCamera, CObvCoreApiTrace::FormatId(id).c_str());
  }
  return camera;
}

bool IsRemoteServerCamera(const SObvCoreExtendedId& id) {
  return id.LocalId == 0 && id.MovieFileId == 0 && id.AudioFileId == 0 && id.RemoteId != 0;
}

// Conversions between the interface's records and the camera's, in the form of the core
// utility's record converters: each replaces what the destination held.

void MaskListToApi(const std::vector<SPrivacyMask>& masks, std::vector<SObvCoreMask>& apiMasks) {
  apiMasks.assign(masks.size(), SObvCoreMask());
  for (size_t i = 0; i < masks.size(); ++i) CObvCoreUtility::MaskToApiMask(masks[i], apiMasks[i]);
}

void ApiToMaskList(const std::vector<SObvCoreMask>& apiMasks, std::vector<SPrivacyMask>& masks) {
  masks.assign(apiMasks.size(), SPrivacyMask());
  for (size_t i = 0; i < apiMasks.size(); ++i) CObvCoreUtility::ApiMaskToMask(apiMasks[i], masks[i]);
}

void TourListToApi(const std::vector<STour>& tours, std::vector<SObvCoreTour>& apiTours) {
  apiTours.clear();
  for (const STour& tour : tours) {
    SObvCoreTour& apiTour = apiTours.emplace_back();
    apiTour.Name = tour.Name;
    for (const STourPosition& position : tour.Positions) {
      apiTour.Positions.push_back({position.PanAngle, position.TiltAngle, position.ViewingAngle,
                                   position.MoveDuration, position.MoveSpeed, position.StayDuration, position.Name});
    }
  }
}

// Each position starts from the camera's defaults.
void ApiToTourList(const std::vector<SObvCoreTour>& apiTours, std::vector<STour>& tours) {
  tours.clear();
  for (const SObvCoreTour& apiTour : apiTours) {
    STour& tour = tours.emplace_back();
    tour.Name = apiTour.Name;
    for (const SObvCoreTourPosition& apiPosition : apiTour.Positions) {
      STourPosition& position = tour.Positions.emplace_back();
      position.Name = apiPosition.Name;
      position.PanAngle = apiPosition.PanAngle;
      position.TiltAngle = apiPosition.TiltAngle;
      position.ViewingAngle = apiPosition.ViewingAngle;
      position.MoveDuration = apiPosition.MoveDuration;
      position.MoveSpeed = apiPosition.MoveSpeed;
      position.StayDuration = apiPosition.StayDuration;
    }
  }
}

void ScheduleToApi(const STourSchedule& schedule, SObvCoreTourSchedule& apiSchedule) {
  apiSchedule.Enable = schedule.Enable;
  CObvCoreUtility::TimeToApiTime(schedule.StartTime, apiSchedule.StartTime);
  CObvCoreUtility::TimeToApiTime(schedule.EndTime, apiSchedule.EndTime);
}

// The weekday is not carried: the slot's place says it.
void ApiToSchedule(const SObvCoreTourSchedule& apiSchedule, STourSchedule& schedule) {
  schedule.Enable = apiSchedule.Enable;
  CObvCoreUtility::ApiTimeToTime(apiSchedule.StartTime, schedule.StartTime);
  CObvCoreUtility::ApiTimeToTime(apiSchedule.EndTime, schedule.EndTime);
}

// The part a camera tour and each of its positions share; the period travels as 0 or 1.
template <class From, class To, class Convert>
void CopyTourSteps(const From& from, To& to, Convert&& convertSchedule) {
  to.Sequence = from.Sequence;
  to.StayTime = from.StayTime;
  to.Period = from.Period != 0 ? 1 : 0;
  for (size_t day = 0; day < from.Schedules.size(); ++day) convertSchedule(from.Schedules[day], to.Schedules[day]);
  to.Speed = from.Speed;
}

// Into a new record, so the destination's own defaults stand where nothing is carried.
template <class From, class To, class Convert>
void CopyCameraTour(const From& from, To& destination, Convert&& convertSchedule) {
  To to;
  to.Select = from.Select;
  to.Enable = from.Enable;
  to.Resume = from.Resume;
  to.RsmTime = from.RsmTime;
  for (const auto& fromPosition : from.Positions) {
    auto& position = to.Positions.emplace_back();
    position.Enable = fromPosition.Enable;
    CopyTourSteps(fromPosition, position, convertSchedule);
  }
  CopyTourSteps(from, to, convertSchedule);
  destination = std::move(to);
}

void CameraTourInfoToApi(const SCameraTourInfo& info, SObvCoreCameraTourInfo& apiInfo) {
  CopyCameraTour(info, apiInfo, ScheduleToApi);
}

void ApiToCameraTourInfo(const SObvCoreCameraTourInfo& apiInfo, SCameraTourInfo& info) {
  CopyCameraTour(apiInfo, info, ApiToSchedule);
}

void ShadowTourInfoToApi(const SShadowTourInfo& info, SObvCoreShadowTourInfo& apiInfo) {
  apiInfo.ShadowTourEnable = info.SingleSettings.ShadowTourEnable;
  apiInfo.ResumeTime = info.SingleSettings.ResumeTime;
  apiInfo.MaxRecordTime = info.SingleSettings.MaxRecordTime;
  apiInfo.Tours.clear();
  int32_t number = 1;
  for (const auto& [cameraNumber, each] : info.EachSettings) {
    apiInfo.Tours[number++] = {each.Enable, each.PeriodType, each.RecordedTime};
  }
}

// The input merged into the camera's current record: the input's own tour numbers, maximum
// record time and recorded times do not count.
void ApiToShadowTourInfo(const SObvCoreShadowTourInfo& apiInfo, const SShadowTourInfo& current,
                         SShadowTourInfo& info) {
  info = current;
  info.SingleSettings.ShadowTourEnable = apiInfo.ShadowTourEnable;
  info.SingleSettings.ResumeTime = apiInfo.ResumeTime;
  int32_t number = 1;
  for (const auto& [apiNumber, entry] : apiInfo.Tours) {
    SShadowTourEachSettings& each = info.EachSettings[number++];
    each.Enable = entry.Enable;
    each.PeriodType = entry.PeriodType;
    each.RecordedTime = 0;
  }
}

// The fields both forms of a motion-detection setting name alike.
template <class From, class To>
void CopyMotionDetectionSetting(const From& from, To& to) {
  to.ID = from.ID;
  to.Name = from.Name;
  to.PresetName = from.PresetName;
  to.MinimumObjectsForAlarm = from.MinimumObjectsForAlarm;
  to.AreaMode = from.AreaMode;
  to.DisplayColor = from.DisplayColor;
  to.SparseFrame = from.SparseFrame;
}

SObvCoreMotionDetectionInfo MotionDetectionInfoToApi(const SMotionDetectionInfo& info) {
  SObvCoreMotionDetectionInfo apiInfo;
  CopyMotionDetectionSetting(info, apiInfo);
  const SMotionDetectionParameters& parameters = info.Parameters;
  SObvCoreDetectionParameters& apiParameters = apiInfo.Parameters;
  apiParameters.Threshold = parameters.Threshold;
  apiParameters.PreviousFrames = parameters.PreviousFrames;
  apiParameters.CandidateFrames = parameters.CandidateFrames;
  apiParameters.BlockSize = SObvCoreSize(parameters.BlockSizeWidth, parameters.BlockSizeHeight);
  apiParameters.MinimumObjectSize =
      SObvCoreSize(parameters.MinimumObjectSizeWidth, parameters.MinimumObjectSizeHeight);
  apiParameters.MaximumObjectSize =
      SObvCoreSize(parameters.MaximumObjectSizeWidth, parameters.MaximumObjectSizeHeight);
  for (const CPolygon& area : info.AreaList) {
    SObvCorePolygon& polygon = apiInfo.Areas.emplace_back();
    for (const SPolygonPoint& point : area) polygon.Points.emplace_back(point.x, point.y);
  }
  return apiInfo;
}

SMotionDetectionInfo ApiToMotionDetectionInfo(const SObvCoreMotionDetectionInfo& apiInfo) {
  SMotionDetectionInfo info;
  CopyMotionDetectionSetting(apiInfo, info);
  const SObvCoreDetectionParameters& apiParameters = apiInfo.Parameters;
  SMotionDetectionParameters& parameters = info.Parameters;
  parameters.Threshold = apiParameters.Threshold;
  parameters.PreviousFrames = apiParameters.PreviousFrames;
  parameters.CandidateFrames = apiParameters.CandidateFrames;
  parameters.BlockSizeWidth = apiParameters.BlockSize.Width;
  parameters.BlockSizeHeight = apiParameters.BlockSize.Height;
  parameters.MinimumObjectSizeWidth = apiParameters.MinimumObjectSize.Width;
  parameters.MinimumObjectSizeHeight = apiParameters.MinimumObjectSize.Height;
  parameters.MaximumObjectSizeWidth = apiParameters.MaximumObjectSize.Width;
  parameters.MaximumObjectSizeHeight = apiParameters.MaximumObjectSize.Height;
  for (const SObvCorePolygon& polygon : apiInfo.Areas) {
    CPolygon& area = info.AreaList.emplace_back();
    for (const SObvCorePoint& point : polygon.Points) area.push_back({point.x, point.y});
  }
  return info;
}

std::vector<SObvCoreMotionDetectionInfo> MotionDetectionInfoListToApi(const std::vector<SMotionDetectionInfo>& list) {
  std::vector<SObvCoreMotionDetectionInfo> apiList;
  apiList.reserve(list.size());
  for (const SMotionDetectionInfo& info : list) apiList.push_back(MotionDetectionInfoToApi(info));
  return apiList;
}

std::vector<SMotionDetectionInfo> ApiToMotionDetectionInfoList(const std::vector<SObvCoreMotionDetectionInfo>& list) {
  std::vector<SMotionDetectionInfo> cameraList;
  cameraList.reserve(list.size());
  for (const SObvCoreMotionDetectionInfo& info : list) cameraList.push_back(ApiToMotionDetectionInfo(info));
  return cameraList;
}

// The smallest positive id that none of the ids taken has.
int32_t FindFreeMotionDetectionInfoId(const std::set<int32_t>& taken) {
  int32_t id = 1;
  while (taken.count(id) != 0) ++id;
  return id;
}

// A recording server tells settings apart by their ids: each keeps a positive id that no
// setting before it has, and otherwise takes the smallest free one. A later setting with
// an id already taken is the one renumbered.
void AssignMotionDetectionInfoIds(std::vector<SObvCoreMotionDetectionInfo>& list) {
  std::set<int32_t> taken;
  for (SObvCoreMotionDetectionInfo& info : list) {
    if (info.ID <= 0 || taken.count(info.ID) != 0) info.ID = FindFreeMotionDetectionInfoId(taken);
    taken.insert(info.ID);
  }
}

}  // namespace

// The entries.

int32_t CObvCoreApiCamera::GetMaskListFromCamera(const SObvCoreExtendedId& id, std::vector<SObvCoreMask>& masks) {
  CObvCoreApiTrace::BeginWithId(id, "CObvCoreApiCamera::GetMaskListFromCamera()");
  const int32_t code = GetMaskListImpl(id, masks);
  CObvCoreApiTrace::End(code, "CObvCoreApiCamera::GetMaskListFromCamera()");
  return code;
}

int32_t CObvCoreApiCamera::SetMaskListToCamera(const SObvCoreExtendedId& id, const std::vector<SObvCoreMask>& masks) {
  CObvCoreApiTrace::BeginWithId(id, "CObvCoreApiCamera::SetMaskListToCamera()");
  const int32_t code = SetMaskListImpl(id, masks);
  CObvCoreApiTrace::End(code, "CObvCoreApiCamera::SetMaskListToCamera()");
  return code;
}

int32_t CObvCoreApiCamera::GetMotionDetectionInfoListFromCamera(const SObvCoreExtendedId& id,
                                                                std::vector<SObvCoreMotionDetectionInfo>& list) {
  CObvCoreApiTrace::BeginWithId(id, "CObvCoreApiCamera::GetMotionDetectionInfoListFromCamera()");
  const int32_t code = GetMotionDetectionInfoListImpl(id, list);
  CObvCoreApiTrace::End(code, "CObvCoreApiCamera::GetMotionDetectionInfoListFromCamera()");
  return code;
}

int32_t CObvCoreApiCamera::SetMotionDetectionInfoListToCamera(const SObvCoreExtendedId& id,
                                                              std::vector<SObvCoreMotionDetectionInfo>& list) {
  CObvCoreApiTrace::BeginWithId(id, "CObvCoreApiCamera::SetMotionDetectionInfoListToCamera()");
  const int32_t code = SetMotionDetectionInfoListImpl(id, list);
  CObvCoreApiTrace::End(code, "CObvCoreApiCamera::SetMotionDetectionInfoListToCamera()");
  return code;
}

int32_t CObvCoreApiCamera::GetShadowTourInfo(const SObvCoreExtendedId& id, SObvCoreShadowTourInfo& info) {
  CObvCoreApiTrace::Begin("CObvCoreApiCamera::GetShadowTourInfo()");
  const int32_t code = GetShadowTourInfoImpl(id, info);
  CObvCoreApiTrace::End(code, "CObvCoreApiCamera::GetShadowTourInfo()");
  return code;
}

int32_t CObvCoreApiCamera::SetShadowTourInfo(const SObvCoreExtendedId& id, const SObvCoreShadowTourInfo& info) {
  CObvCoreApiTrace::Begin("CObvCoreApiCamera::SetShadowTourInfo()");
  const int32_t code = SetShadowTourInfoImpl(id, info);
  CObvCoreApiTrace::End(code, "CObvCoreApiCamera::SetShadowTourInfo()");
  return code;
}

int32_t CObvCoreApiCamera::GetTourList(const SObvCoreExtendedId& id, std::vector<SObvCoreTour>& tours) {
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
  masks.clear();
  CObvCoreUseLock useLock(id);
  int32_t code;
  CCamera* camera = ResolveReportedCamera(id, "Mask Configuration : Get Mask List error(device doesn't exist. %s)",
                                          "Mask Configuration : Get Mask List error(device category is not camera. %s)",
                                          code);
  if (!camera) return code;
  std::vector<SPrivacyMask> cameraMasks;
  camera->GetMaskList(cameraMasks);
  MaskListToApi(cameraMasks, masks);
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
  ApiToMaskList(masks, cameraMasks);
  camera->SetMaskList(cameraMasks);
  return OBV_OK;
}

int32_t CObvCoreApiCamera::GetMotionDetectionInfoListImpl(const SObvCoreExtendedId& id,
                                                          std::vector<SObvCoreMotionDetectionInfo>& list) {
  CObvCoreUseLock useLock(id);
  int32_t code;
  CCamera* camera =
      ResolveReportedCamera(id, "Motion Detection : Get Motion Detection error(device doesn't exist.%s)",
                            "Motion Detection : Get Motion Detection error(device category is not camera.%s)", code);
  if (!camera) return code;
  list = MotionDetectionInfoListToApi(camera->GetMotionDetectionInfo());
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
  if (IsRemoteServerCamera(id)) AssignMotionDetectionInfoIds(list);
  camera->ApplyMotionDetectionInfo(ApiToMotionDetectionInfoList(list));
  return OBV_OK;
}

int32_t CObvCoreApiCamera::GetShadowTourInfoImpl(const SObvCoreExtendedId& id, SObvCoreShadowTourInfo& info) {
  return OnCamera(id, [&](CCamera& camera) {
    SShadowTourInfo cameraInfo;
    camera.GetShadowTourInfo(cameraInfo);
    ShadowTourInfoToApi(cameraInfo, info);
  });
}

int32_t CObvCoreApiCamera::SetShadowTourInfoImpl(const SObvCoreExtendedId& id, const SObvCoreShadowTourInfo& info) {
  return OnCamera(id, [&](CCamera& camera) {
    SShadowTourInfo current;
    camera.GetShadowTourInfo(current);
    SShadowTourInfo merged;
    ApiToShadowTourInfo(info, current, merged);
    camera.SetShadowTourInfo(merged);
  });
}

int32_t CObvCoreApiCamera::GetTourListImpl(const SObvCoreExtendedId& id, std::vector<SObvCoreTour>& tours) {
  tours.clear();
  return OnCamera(id, [&](CCamera& camera) { TourListToApi(camera.GetTourList(), tours); });
}

int32_t CObvCoreApiCamera::SetTourListImpl(const SObvCoreExtendedId& id, const std::vector<SObvCoreTour>& tours) {
  return OnCamera(id, [&](CCamera& camera) {
    std::vector<STour> cameraTours;
    ApiToTourList(tours, cameraTours);
    camera.SetTourList(cameraTours);
  });
}

int32_t CObvCoreApiCamera::GetCameraTourInfoImpl(const SObvCoreExtendedId& id, SObvCoreCameraTourInfo& info) {
  return OnCamera(id, [&](CCamera& camera) {
    SCameraTourInfo cameraInfo;
    camera.CopyCameraTourInfo(cameraInfo);
    CameraTourInfoToApi(cameraInfo, info);
  });
}

int32_t CObvCoreApiCamera::SetCameraTourInfoImpl(const SObvCoreExtendedId& id, const SObvCoreCameraTourInfo& info) {
  return OnCamera(id, [&](CCamera& camera) {
    SCameraTourInfo cameraInfo;
    ApiToCameraTourInfo(info, cameraInfo);
    camera.StoreCameraTourInfo(cameraInfo);
  });
}
