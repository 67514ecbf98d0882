/*
 * Builds schedule items with their defaults and makes deep copies of them. The copy constructor
 * lists the plain fields one by one and hands the owned special record to CopySpecialScheduleItem,
 * which picks a class by Kind and lets CopyAs confirm it. Copy assignment goes through that
 * constructor, so a field added to the item must also join its list or copies silently keep the
 * default.
 */
#include "core/api/ObvCoreScheduleItem.h"

#include <new>
#include <utility>

#include "core/api/ObvCoreReturnCodes.h"
#include "core/runtime/DateTime.h"

namespace {

// A copy of the source as the class T, or null when the record is not a T.
template <class T>
std::unique_ptr<SObvCoreSpecialScheduleItem> CopyAs(const SObvCoreSpecialScheduleItem& source) {
  // Kind is a public field and may disagree with the object's real class; the checked cast then
  // yields null.
  const T* typed = dynamic_cast<const T*>(&source);
  return typed != nullptr ? std::make_unique<T>(*typed) : nullptr;
}

SObvCoreTime TodayAtLocalMidnight() {
  os::SSystemTime today;
  // When the local time cannot be had, the start is a default-constructed time.
  if (!CDateTime::Now().ToLocalSystemTime(&today)) return SObvCoreTime();
  CDateTime midnight;
  midnight.SetFromFields(today.Year, today.Month, today.Day, 0, 0, 0, 0, 0, false);
  return SObvCoreTime(midnight.ToUnixTime(), 0);
}

}  // namespace

int32_t CopySpecialScheduleItem(std::unique_ptr<SObvCoreSpecialScheduleItem>& slot,
                                const SObvCoreSpecialScheduleItem* source) {
  // The old record is destroyed before the source is read, so source must not point to the record
  // this slot owns.
  slot.reset();
  if (source == nullptr) return OBV_OK;
  try {
    switch (source->Kind) {
      case SObvCoreSpecialScheduleItem::eKindRetail:
        slot = CopyAs<SObvCoreRetailSpecialScheduleItem>(*source);
        break;
      case SObvCoreSpecialScheduleItem::eKindCleanupJob:
        slot = CopyAs<SObvCoreCleanupJobSpecialScheduleItem>(*source);
        break;
      case SObvCoreSpecialScheduleItem::eKindMotionDetection:
        slot = CopyAs<SObvCoreMotionDetectionSpecialScheduleItem>(*source);
        break;
      default:
        break;
    }
  } catch (const std::bad_alloc&) {
    slot.reset();
    return OBV_ERR_OUT_OF_MEMORY;
  }
  // Empty here means an unlisted kind or a failed cast: Kind 2 on a retail record makes CopyAs
  // return null, hence the parameter error.
  return slot != nullptr ? OBV_OK : OBV_ERR_APP_PARAM_ERROR;
}

SObvCoreScheduleItem::SObvCoreScheduleItem()
    : StartDateTime(TodayAtLocalMidnight()), StartTime(SObvCoreTime::FromSpan(0, 0, 0, 0, 0, 0)) {}

SObvCoreScheduleItem::SObvCoreScheduleItem(const SObvCoreScheduleItem& other)
    : Type(other.Type),
      SpecialKind(other.SpecialKind),
      Weekdays(other.Weekdays),
      StartDateTime(other.StartDateTime),
      StartTime(other.StartTime),
      Duration(other.Duration),
      Inputs(other.Inputs),
      CarriedNumber(other.CarriedNumber),
      GroupId(other.GroupId),
      Enable(other.Enable),
      EventType(other.EventType),
      Schedule(other.Schedule),
      Alarm(other.Alarm),
      Event(other.Event),
      PreRecordingEnable(other.PreRecordingEnable),
      PreRecordingDuration(other.PreRecordingDuration),
      PostRecordingType(other.PostRecordingType),
      PostRecordingDuration(other.PostRecordingDuration),
      Resolution(other.Resolution),
      Framerate(other.Framerate),
      Quality(other.Quality),
      Name(other.Name) {
  CopySpecialScheduleItem(Special, other.Special.get());
}

SObvCoreScheduleItem& SObvCoreScheduleItem::operator=(const SObvCoreScheduleItem& other) {
  if (this != &other) {
    // The copy is finished before this item changes, so an exception while copying inputs or texts
    // leaves it intact. The move then selects the move assignment, not this operator again.
    SObvCoreScheduleItem copy(other);
    *this = std::move(copy);
  }
  return *this;
}
