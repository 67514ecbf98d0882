/*
 * Converts privacy masks, tours, camera tour settings and shadow tour settings between the
 * camera's forms and the interface's records. The list functions and the camera tour functions
 * build their result in a local and move it into the target at the end, so the target changes only
 * once everything is converted. The single-tour functions write straight into theirs. The camera
 * tour's two directions share one template and differ in the schedule converter they pass to it.
 */
#include "core/api/ObvCoreMask.h"
#include "core/api/ObvCoreTour.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/CameraTourInfo.h"
#include "core/camera/PrivacyMask.h"
#include "core/camera/ShadowTourInfo.h"
#include "core/camera/Tour.h"

namespace {

// Brings any nonzero value to 1, so 5 and -1 both become 1.
int32_t AsFlag(int32_t value) { return value != 0 ? 1 : 0; }

void ScheduleToApi(const STourSchedule& schedule, SObvCoreTourSchedule& apiSchedule) {
  apiSchedule.Enable = schedule.Enable;
  CObvCoreUtility::TimeToApiTime(schedule.StartTime, apiSchedule.StartTime);
  CObvCoreUtility::TimeToApiTime(schedule.EndTime, apiSchedule.EndTime);
}

// The weekday is the interface's position in the array, so the entry keeps its default.
void ApiToSchedule(const SObvCoreTourSchedule& apiSchedule, STourSchedule& schedule) {
  schedule.Enable = apiSchedule.Enable;
  CObvCoreUtility::ApiTimeToTime(apiSchedule.StartTime, schedule.StartTime);
  CObvCoreUtility::ApiTimeToTime(apiSchedule.EndTime, schedule.EndTime);
}

// The fields a camera tour and each of its positions share, in either direction.
template <class TFrom, class TTo, class TConvert>
void CopyTourPart(const TFrom& from, TTo& to, TConvert convertSchedule) {
  to.Sequence = from.Sequence;
  to.StayTime = from.StayTime;
  to.Period = AsFlag(from.Period);
  // The target's schedules are indexed and not resized here, so it must already have at least as
  // many entries as the source.
  for (size_t i = 0; i < from.Schedules.size(); ++i) convertSchedule(from.Schedules[i], to.Schedules[i]);
  to.Speed = from.Speed;
}

}  // namespace

// Keeps the order of the masks: each one fills the slot of its own index in a list sized
// beforehand.
void CObvCoreUtility::MaskListToApi(const std::vector<SPrivacyMask>& masks, std::vector<SObvCoreMask>& apiMasks) {
  std::vector<SObvCoreMask> converted(masks.size());
  for (size_t i = 0; i < masks.size(); ++i) MaskToApiMask(masks[i], converted[i]);
  apiMasks = std::move(converted);
}

void CObvCoreUtility::ApiToMaskList(const std::vector<SObvCoreMask>& apiMasks, std::vector<SPrivacyMask>& masks) {
  std::vector<SPrivacyMask> converted(apiMasks.size());
  for (size_t i = 0; i < apiMasks.size(); ++i) ApiMaskToMask(apiMasks[i], converted[i]);
  masks = std::move(converted);
}

void CObvCoreUtility::TourToApiTour(const STour& tour, SObvCoreTour& apiTour) {
  // Passes through a plain C string, so a text with an embedded null character ends there.
  apiTour.Name = tour.Name.c_str();
  // Cleared first because positions are appended; a reused record would otherwise keep its old
  // stops ahead of the new ones.
  apiTour.Positions.clear();
  apiTour.Positions.reserve(tour.Positions.size());
  for (const STourPosition& position : tour.Positions) {
    SObvCoreTourPosition& apiPosition = apiTour.Positions.emplace_back();
    apiPosition.PanAngle = position.PanAngle;
    apiPosition.TiltAngle = position.TiltAngle;
    apiPosition.ViewingAngle = position.ViewingAngle;
    apiPosition.MoveDuration = position.MoveDuration;
    apiPosition.MoveSpeed = position.MoveSpeed;
    apiPosition.StayDuration = position.StayDuration;
    apiPosition.Name = position.Name.c_str();
  }
}

// Copies the same fields as TourToApiTour the other way, with angles, speeds and durations
// unscaled.
void CObvCoreUtility::ApiTourToTour(const SObvCoreTour& apiTour, STour& tour) {
  tour.Name = apiTour.Name.c_str();
  tour.Positions.clear();
  tour.Positions.reserve(apiTour.Positions.size());
  for (const SObvCoreTourPosition& apiPosition : apiTour.Positions) {
    STourPosition& position = tour.Positions.emplace_back();
    position.PanAngle = apiPosition.PanAngle;
    position.TiltAngle = apiPosition.TiltAngle;
    position.ViewingAngle = apiPosition.ViewingAngle;
    position.MoveDuration = apiPosition.MoveDuration;
    position.MoveSpeed = apiPosition.MoveSpeed;
    position.StayDuration = apiPosition.StayDuration;
    position.Name = apiPosition.Name.c_str();
  }
}

void CObvCoreUtility::TourListToApi(const std::vector<STour>& tours, std::vector<SObvCoreTour>& apiTours) {
  // Each tour is converted into a new record, so nothing of the target's earlier tours can remain
  // in it.
  std::vector<SObvCoreTour> converted(tours.size());
  for (size_t i = 0; i < tours.size(); ++i) TourToApiTour(tours[i], converted[i]);
  apiTours = std::move(converted);
}

void CObvCoreUtility::ApiToTourList(const std::vector<SObvCoreTour>& apiTours, std::vector<STour>& tours) {
  std::vector<STour> converted(apiTours.size());
  for (size_t i = 0; i < apiTours.size(); ++i) ApiTourToTour(apiTours[i], converted[i]);
  tours = std::move(converted);
}

void CObvCoreUtility::CameraTourInfoToApi(const SCameraTourInfo& info, SObvCoreCameraTourInfo& apiInfo) {
  // Starting from a new record also returns any field not assigned below to its default, whatever
  // apiInfo held before.
  SObvCoreCameraTourInfo converted;
  converted.Select = info.Select;
  converted.Enable = info.Enable;
  converted.Resume = info.Resume;
  converted.RsmTime = info.RsmTime;
  converted.Positions.reserve(info.Positions.size());
  for (const SCameraTourPosition& position : info.Positions) {
    SObvCoreCameraTourPosition& apiPosition = converted.Positions.emplace_back();
    apiPosition.Enable = position.Enable;
    CopyTourPart(position, apiPosition, ScheduleToApi);
  }
  // The tour itself has the same sequence, stay time, period, speed and schedules as its
  // positions, so the same template fills them.
  CopyTourPart(info, converted, ScheduleToApi);
  apiInfo = std::move(converted);
}

// As the result starts from a new SCameraTourInfo, its schedules keep their default weekdays and
// take just the enable flag and the two times from the record.
void CObvCoreUtility::ApiToCameraTourInfo(const SObvCoreCameraTourInfo& apiInfo, SCameraTourInfo& info) {
  SCameraTourInfo converted;
  converted.Select = apiInfo.Select;
  converted.Enable = apiInfo.Enable;
  converted.Resume = apiInfo.Resume;
  converted.RsmTime = apiInfo.RsmTime;
  converted.Positions.reserve(apiInfo.Positions.size());
  for (const SObvCoreCameraTourPosition& apiPosition : apiInfo.Positions) {
    SCameraTourPosition& position = converted.Positions.emplace_back();
    position.Enable = apiPosition.Enable;
    CopyTourPart(apiPosition, position, ApiToSchedule);
  }
  CopyTourPart(apiInfo, converted, ApiToSchedule);
  info = std::move(converted);
}

// The tours are numbered anew from 1 in the order EachSettings is walked, and its keys are not
// passed on: entries under 3 and 7 go out as 1 and 2.
void CObvCoreUtility::ShadowTourInfoToApi(const SShadowTourInfo& info, SObvCoreShadowTourInfo& apiInfo) {
  apiInfo.ShadowTourEnable = info.SingleSettings.ShadowTourEnable;
  apiInfo.ResumeTime = info.SingleSettings.ResumeTime;
  apiInfo.MaxRecordTime = info.SingleSettings.MaxRecordTime;
  apiInfo.Tours.clear();
  int32_t number = 1;
  for (const auto& [key, each] : info.EachSettings) {
    apiInfo.Tours[number++] = SObvCoreShadowTourEntry{each.Enable, each.PeriodType, each.RecordedTime};
  }
}

void CObvCoreUtility::ApiToShadowTourInfo(const SObvCoreShadowTourInfo& apiInfo, const SShadowTourInfo& current,
                                          SShadowTourInfo& info) {
  // Starting from the current settings preserves what the record does not carry, including tours
  // numbered beyond those it lists. With one tour in the record and three in current, the second
  // and third stay as they are.
  SShadowTourInfo merged = current;
  merged.SingleSettings.ShadowTourEnable = apiInfo.ShadowTourEnable;
  merged.SingleSettings.ResumeTime = apiInfo.ResumeTime;
  int32_t number = 1;
  for (const auto& [key, entry] : apiInfo.Tours) {
    // The place in the record's list decides the number, not its key. Indexing creates the
    // settings if that number has none yet.
    SShadowTourEachSettings& each = merged.EachSettings[number++];
    each.Enable = entry.Enable;
    each.PeriodType = entry.PeriodType;
    // The recorded time is not taken from the record; each tour written here starts again at 0.
    each.RecordedTime = 0;
  }
  // Moved in last, so info may be the same object as current.
  info = std::move(merged);
}
