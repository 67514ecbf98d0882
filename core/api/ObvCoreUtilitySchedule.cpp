/*
 * Converts a camera's recording schedule to the interface's item records and back. The two list
 * functions hand each item to ScheduleItemToApi or ApiToScheduleItem, which copy the plain fields,
 * convert the start according to the item's type, and pass the inputs' ids and the optional
 * special item to further converters. Internally a recurrent start is a span since midnight and a
 * duration is a span in ticks; the records hold a clock time and whole seconds. Fractions of a
 * second in these two are therefore lost on the way out.
 */
#include <algorithm>
#include <climits>

#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreScheduleItem.h"
#include "core/api/ObvCoreUtility.h"

namespace {

using CSchedule = CCameraSchedule;

// The longest duration a recurrent item is reported with; the way back applies no such bound.
constexpr int32_t kSecondsPerDay = 86400;

// The whole seconds of a span, within 32 bits.
int32_t WholeSeconds(const CTimeInterval& span) {
  // The division drops the fraction, so 1.9 seconds give 1. The clamp works on the 64-bit quotient
  // before the cast, so an overlong span stops at INT32_MAX instead of wrapping.
  return static_cast<int32_t>(std::clamp<int64_t>(span.GetValue() / kTicksPerSecond, INT32_MIN, INT32_MAX));
}

// The time of day of a span since midnight, on 2000-01-01 in local time, in whole seconds.
SObvCoreTime TimeOfDay(const CTimeInterval& span) {
  const int64_t ticks = span.GetValue();
  // The remainders drop whole days and carry nothing over: a span of 1 day 02:03:04 is 93784
  // seconds, which gives hour 26 % 24 = 2, minute 1563 % 60 = 3 and second 4.
  return SObvCoreTime::FromSpan(0, 0, static_cast<int32_t>(ticks / kTicksPerHour % 24),
                                static_cast<int32_t>(ticks / kTicksPerMinute % 60),
                                static_cast<int32_t>(ticks / kTicksPerSecond % 60), 0);
}

// The local hour, minute and second of a time as a span since midnight; 0 for a span.
CTimeInterval SpanOfDay(const SObvCoreTime& time) {
  // A negative Span marks a record that holds a span and not a point in time, so it has no clock
  // time to read.
  if (time.Span < 0) return CTimeInterval();
  return CTimeInterval(0, 0, time.GetHour(), time.GetMinute(), time.GetSecond(), 0);
}

template <class T>
const T* As(const CSchedule::CSpecialScheduleItem& item) {
  // Casting the pointer gives null for another class where casting the reference would throw, so
  // callers can try one class after another.
  return dynamic_cast<const T*>(&item);
}

template <class T>
const T* As(const SObvCoreSpecialScheduleItem& item) {
  return dynamic_cast<const T*>(&item);
}

}  // namespace

// The item's runtime class picks the record to build. A null item, or one of none of the three
// classes, leaves apiItem empty and still answers OBV_OK, so callers must look at the pointer and
// not at the code.
int32_t CObvCoreUtility::SpecialItemToApiSpecialItem(const CSchedule::CSpecialScheduleItem* item,
                                                     std::unique_ptr<SObvCoreSpecialScheduleItem>& apiItem) {
  // Releases an earlier record first, so that the paths which convert nothing leave the pointer
  // empty.
  apiItem.reset();
  if (item == nullptr) return OBV_OK;
  if (const auto* retail = As<CSchedule::CRetailScheduleItem>(*item)) {
    auto converted = std::make_unique<SObvCoreRetailSpecialScheduleItem>();
    converted->Processing = retail->Processing;
    converted->IpPort = retail->IpPort;
    converted->IpAddress = retail->IpAddress;
    converted->PresetName = retail->PresetName;
    apiItem = std::move(converted);
  } else if (const auto* cleanup = As<CSchedule::CCleanupJobScheduleItem>(*item)) {
    auto converted = std::make_unique<SObvCoreCleanupJobSpecialScheduleItem>();
    converted->CleanupType = cleanup->CleanupType;
    converted->Target = cleanup->Target;
    converted->ManualOlderThanDays = cleanup->ManualOlderThanDays;
    converted->ScheduleOlderThanDays = cleanup->ScheduleOlderThanDays;
    converted->AlarmOlderThanDays = cleanup->AlarmOlderThanDays;
    converted->EventOlderThanDays = cleanup->EventOlderThanDays;
    apiItem = std::move(converted);
  } else if (const auto* motion = As<CSchedule::CMotionDetectionScheduleItem>(*item)) {
    auto converted = std::make_unique<SObvCoreMotionDetectionSpecialScheduleItem>();
    converted->InfoName = motion->InfoName;
    apiItem = std::move(converted);
  }
  return OBV_OK;
}

// The way back starts from the record's Kind and then confirms the class by a cast before reading
// its fields. The caller owns the new item through the pointer; as the answer is OBV_OK in every
// case, an empty pointer is the one sign that nothing was converted.
int32_t CObvCoreUtility::ApiSpecialItemToSpecialItem(const SObvCoreSpecialScheduleItem* apiItem,
                                                     std::unique_ptr<CSchedule::CSpecialScheduleItem>& item) {
  item.reset();
  if (apiItem == nullptr) return OBV_OK;
  // The kind decides; a record that is not of the class its kind names converts to nothing.
  switch (apiItem->Kind) {
    case SObvCoreSpecialScheduleItem::eKindRetail:
      if (const auto* retail = As<SObvCoreRetailSpecialScheduleItem>(*apiItem)) {
        auto converted = std::make_unique<CSchedule::CRetailScheduleItem>();
        converted->IpAddress = retail->IpAddress;
        converted->IpPort = retail->IpPort;
        converted->PresetName = retail->PresetName;
        converted->Processing = retail->Processing;
        item = std::move(converted);
      }
      break;
    case SObvCoreSpecialScheduleItem::eKindCleanupJob:
      if (const auto* cleanup = As<SObvCoreCleanupJobSpecialScheduleItem>(*apiItem)) {
        auto converted = std::make_unique<CSchedule::CCleanupJobScheduleItem>();
        converted->Target = cleanup->Target;
        converted->ManualOlderThanDays = cleanup->ManualOlderThanDays;
        converted->ScheduleOlderThanDays = cleanup->ScheduleOlderThanDays;
        converted->AlarmOlderThanDays = cleanup->AlarmOlderThanDays;
        converted->EventOlderThanDays = cleanup->EventOlderThanDays;
        converted->CleanupType = cleanup->CleanupType;
        item = std::move(converted);
      }
      break;
    case SObvCoreSpecialScheduleItem::eKindMotionDetection:
      if (const auto* motion = As<SObvCoreMotionDetectionSpecialScheduleItem>(*apiItem)) {
        auto converted = std::make_unique<CSchedule::CMotionDetectionScheduleItem>();
        converted->InfoName = motion->InfoName;
        item = std::move(converted);
      }
      break;
    default:
      break;
  }
  return OBV_OK;
}

// Builds a new record, so whatever is not assigned here keeps the record's default.
SObvCoreScheduleItem CObvCoreUtility::ScheduleItemToApi(const CSchedule::CScheduleItem& item) {
  SObvCoreScheduleItem apiItem;
  apiItem.Enable = item.Enable;
  apiItem.CarriedNumber = item.CarriedNumber;
  apiItem.GroupId = item.GroupId;
  apiItem.Type = item.Type;
  apiItem.Name = item.Name;
  apiItem.EventType = item.EventType;
  apiItem.Schedule = item.ScheduleRecording;
  apiItem.Alarm = item.AlarmRecording;
  apiItem.Event = item.EventRecording;
  apiItem.PreRecordingEnable = item.PreRecordingEnable;
  // The type decides which start is filled: a date-time item has a full date and time, a recurrent
  // one just a time of day. For other types both starts keep their defaults.
  if (item.Type == CSchedule::CScheduleItem::eTypeDateTime) {
    TimeToApiTime(item.StartDateTime, apiItem.StartDateTime);
  } else if (item.Type == CSchedule::CScheduleItem::eTypeRecurrent) {
    apiItem.StartTime = TimeOfDay(item.StartTime);
  }
  apiItem.Duration = WholeSeconds(item.Duration);
  // A recurrent item goes out with at most one day: 90000 seconds become 86400, while a date-time
  // item of the same length keeps 90000.
  if (item.Type == CSchedule::CScheduleItem::eTypeRecurrent) apiItem.Duration = std::min(apiItem.Duration, kSecondsPerDay);
  apiItem.Resolution = item.Resolution;
  apiItem.Framerate = item.Framerate;
  apiItem.Quality = item.Quality;
  apiItem.PreRecordingDuration = item.PreRecordingDuration;
  apiItem.PostRecordingType = item.PostRecordingType;
  apiItem.PostRecordingDuration = item.PostRecordingDuration;
  apiItem.Weekdays = item.Weekdays;
  apiItem.Inputs.reserve(item.Inputs.size());
  for (const CSchedule::SInput& input : item.Inputs) {
    SObvCoreExtendedId box;
    ToExtendedId(input.IoBoxId, box);
    apiItem.Inputs.emplace_back(box, input.PinNumber);
  }
  SpecialItemToApiSpecialItem(item.Special.get(), apiItem.Special);
  // Read from the converted record, so this must follow the conversion. An item whose class has no
  // matching record is thus reported as eKindNone, in step with the empty Special.
  apiItem.SpecialKind = apiItem.Special != nullptr ? apiItem.Special->Kind : SObvCoreSpecialScheduleItem::eKindNone;
  return apiItem;
}

// Mirrors ScheduleItemToApi field by field. The record's SpecialKind is not read: the Kind inside
// Special decides, so changing SpecialKind alone has no effect.
CSchedule::CScheduleItem CObvCoreUtility::ApiToScheduleItem(const SObvCoreScheduleItem& apiItem) {
  CSchedule::CScheduleItem item;
  item.Enable = apiItem.Enable;
  item.CarriedNumber = apiItem.CarriedNumber;
  item.GroupId = apiItem.GroupId;
  item.Type = apiItem.Type;
  item.Name = apiItem.Name;
  item.EventType = apiItem.EventType;
  item.ScheduleRecording = apiItem.Schedule;
  item.AlarmRecording = apiItem.Alarm;
  item.EventRecording = apiItem.Event;
  item.PreRecordingEnable = apiItem.PreRecordingEnable;
  if (apiItem.Type == CSchedule::CScheduleItem::eTypeDateTime) {
    ApiTimeToTime(apiItem.StartDateTime, item.StartDateTime);
  } else if (apiItem.Type == CSchedule::CScheduleItem::eTypeRecurrent) {
    // Takes just the hour, minute and second; the date in the record's StartTime is ignored.
    item.StartTime = SpanOfDay(apiItem.StartTime);
  }
  // Widened before multiplying because ticks soon pass 32 bits: at ten ticks per microsecond, one
  // hour is 36,000,000,000 ticks.
  item.Duration = CTimeInterval(int64_t{apiItem.Duration} * kTicksPerSecond);
  item.Resolution = apiItem.Resolution;
  item.Framerate = apiItem.Framerate;
  item.Quality = apiItem.Quality;
  item.PreRecordingDuration = apiItem.PreRecordingDuration;
  item.PostRecordingType = apiItem.PostRecordingType;
  item.PostRecordingDuration = apiItem.PostRecordingDuration;
  item.Weekdays = apiItem.Weekdays;
  item.Inputs.reserve(apiItem.Inputs.size());
  for (const SObvCoreScheduleInput& input : apiItem.Inputs) {
    // Filled in place through the reference, which stays good because nothing more is appended
    // until the next round.
    CSchedule::SInput& converted = item.Inputs.emplace_back();
    ToDeviceId(input.IoBoxId, converted.IoBoxId);
    converted.PinNumber = input.PinNumber;
  }
  ApiSpecialItemToSpecialItem(apiItem.Special.get(), item.Special);
  return item;
}

std::vector<SObvCoreScheduleItem> CObvCoreUtility::ScheduleToApiItemList(const CSchedule& schedule) {
  std::vector<SObvCoreScheduleItem> apiItems;
  apiItems.reserve(schedule.Items.size());
  for (const CSchedule::CScheduleItem& item : schedule.Items) apiItems.push_back(ScheduleItemToApi(item));
  return apiItems;
}

// Replaces all items of the schedule and leaves its other members to the caller. A null schedule
// is refused before anything is changed.
int32_t CObvCoreUtility::ApiItemListToSchedule(const std::vector<SObvCoreScheduleItem>& apiItems,
                                               CSchedule* schedule) {
  if (schedule == nullptr) return OBV_ERR_APP_PARAM_ERROR;
  schedule->Items.clear();
  for (const SObvCoreScheduleItem& apiItem : apiItems) schedule->AddItem(ApiToScheduleItem(apiItem));
  // Puts the items in the order of their own comparison, so the order of the caller's list is not
  // kept; items that compare equal may end up either way round.
  std::sort(schedule->Items.begin(), schedule->Items.end());
  return OBV_OK;
}
