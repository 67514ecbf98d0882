// The schedule model: defaults, copies, comparison, ordering and the time test. The XML
// form is in CameraScheduleXml.cpp.

#include "core/camera/CameraSchedule.h"

#include <algorithm>

#include "core/camera/CameraIoManager.h"
#include "platform/os/LocalTime.h"

namespace {

// The same kind, as the class that compares.
template <class TItem>
const TItem* SameKind(const CCameraSchedule::CSpecialScheduleItem& self,
                      const CCameraSchedule::CSpecialScheduleItem& other) {
  // The kind is compared before the cast, so a class derived from TItem with a kind of its own
  // does not pass as equal.
  if (self.GetKind() != other.GetKind()) return nullptr;
  return dynamic_cast<const TItem*>(&other);
}

// Box and pin number together identify an input.
bool SameInput(const CCameraSchedule::SInput& a, const CCameraSchedule::SInput& b) {
  return a.PinNumber == b.PinNumber && a.IoBoxId.Equals(b.IoBoxId);
}

// Recurrent before one-off before anything else: a strict order for every type, so that a
// sort never sees items that are neither less nor greater than two unequal others.
int32_t TypeRank(int32_t type) {
  if (type == CCameraSchedule::CScheduleItem::eTypeRecurrent) return 0;
  if (type == CCameraSchedule::CScheduleItem::eTypeDateTime) return 1;
  return 2;
}

}  // namespace

bool CCameraSchedule::CRetailScheduleItem::Equals(const CSpecialScheduleItem& other) const {
  const auto* retail = SameKind<CRetailScheduleItem>(*this, other);
  return retail != nullptr && IpAddress == retail->IpAddress && IpPort == retail->IpPort &&
         PresetName == retail->PresetName && Processing == retail->Processing;
}

// A value outside 0 to 2 is shown as "Unknown" rather than refused.
CStdStr CCameraSchedule::CRetailScheduleItem::GetProcessingText() const {
  switch (Processing) {
    case 0: return "Live";
    case 1: return "Record";
    case 2: return "Record Processing";
    default: return "Unknown";
  }
}

// Copies the whole derived object; the copy constructor of CScheduleItem needs this because it
// sees Special only through its base class.
std::unique_ptr<CCameraSchedule::CSpecialScheduleItem> CCameraSchedule::CRetailScheduleItem::Clone() const {
  return std::make_unique<CRetailScheduleItem>(*this);
}

bool CCameraSchedule::CCleanupJobScheduleItem::Equals(const CSpecialScheduleItem& other) const {
  const auto* job = SameKind<CCleanupJobScheduleItem>(*this, other);
  return job != nullptr && Target == job->Target && ManualOlderThanDays == job->ManualOlderThanDays &&
         ScheduleOlderThanDays == job->ScheduleOlderThanDays && AlarmOlderThanDays == job->AlarmOlderThanDays &&
         EventOlderThanDays == job->EventOlderThanDays && CleanupType == job->CleanupType;
}

std::unique_ptr<CCameraSchedule::CSpecialScheduleItem> CCameraSchedule::CCleanupJobScheduleItem::Clone() const {
  return std::make_unique<CCleanupJobScheduleItem>(*this);
}

bool CCameraSchedule::CMotionDetectionScheduleItem::Equals(const CSpecialScheduleItem& other) const {
  const auto* detection = SameKind<CMotionDetectionScheduleItem>(*this, other);
  return detection != nullptr && InfoName == detection->InfoName;
}

std::unique_ptr<CCameraSchedule::CSpecialScheduleItem> CCameraSchedule::CMotionDetectionScheduleItem::Clone()
    const {
  return std::make_unique<CMotionDetectionScheduleItem>(*this);
}

// A new item starts on today's local date with the time fields at zero. If the conversion fails,
// StartDateTime keeps its default.
CCameraSchedule::CScheduleItem::CScheduleItem() {
  os::SSystemTime today;
  if (CDateTime::Now().ToLocalSystemTime(&today))
    StartDateTime.SetFromFields(today.Year, today.Month, today.Day, 0, 0, 0, 0, 0, false);
}

// Written out because Special is owned by a unique pointer and has to be cloned. A field added to
// the class must be added here too, or copies will silently carry its default value.
CCameraSchedule::CScheduleItem::CScheduleItem(const CScheduleItem& other)
    : Enable(other.Enable),
      CarriedNumber(other.CarriedNumber),
      GroupId(other.GroupId),
      Name(other.Name),
      Type(other.Type),
      StartDateTime(other.StartDateTime),
      StartTime(other.StartTime),
      Duration(other.Duration),
      Weekdays(other.Weekdays),
      EventType(other.EventType),
      ScheduleRecording(other.ScheduleRecording),
      AlarmRecording(other.AlarmRecording),
      EventRecording(other.EventRecording),
      Resolution(other.Resolution),
      Framerate(other.Framerate),
      Quality(other.Quality),
      PreRecordingEnable(other.PreRecordingEnable),
      PreRecordingDuration(other.PreRecordingDuration),
      PostRecordingType(other.PostRecordingType),
      PostRecordingDuration(other.PostRecordingDuration),
      CarriedFlag(other.CarriedFlag),
      Inputs(other.Inputs),
      Special(other.Special != nullptr ? other.Special->Clone() : nullptr) {}

CCameraSchedule::CScheduleItem& CCameraSchedule::CScheduleItem::operator=(const CScheduleItem& other) {
  // Builds a full copy first and then moves it in, so a failing copy leaves this item unchanged.
  // It relies on the class having a move assignment: without one this line would call itself
  // endlessly.
  if (this != &other) *this = CScheduleItem(other);
  return *this;
}

// The start belongs to the span and the end does not: an item starting at 10:00 for one hour is
// active at 10:59:59 but not at 11:00. One-off items compare the full date and time, recurrent
// ones the local weekday and time of day.
bool CCameraSchedule::CScheduleItem::IsActiveAt(CDateTime time) const {
  if (Type == eTypeDateTime) return StartDateTime <= time && time < StartDateTime + Duration;
  // An item of another type is never active.
  if (Type != eTypeRecurrent) return false;
  os::SSystemTime local;
  if (!time.ToLocalSystemTime(&local)) return false;
  // Turns days counted from Sunday as 0 into bits counted from Monday: Monday gives (1 + 6) % 7 =
  // 0 and Sunday (0 + 6) % 7 = 6.
  const int32_t weekday = (local.DayOfWeek + 6) % 7;
  if ((Weekdays & (1 << weekday)) == 0) return false;
  const CTimeInterval timeOfDay(0, 0, local.Hour, local.Minute, local.Second, local.Milliseconds);
  return StartTime <= timeOfDay && timeOfDay < StartTime + Duration;
}

// Orders by type rank, then by start, then by name. A recurrent item at 20:00 thus comes before
// any one-off item, and two recurrent items at 08:00 are ordered by name.
bool CCameraSchedule::CScheduleItem::operator<(const CScheduleItem& other) const {
  const int32_t rank = TypeRank(Type);
  const int32_t otherRank = TypeRank(other.Type);
  if (rank != otherRank) return rank < otherRank;
  if (Type == eTypeDateTime && StartDateTime != other.StartDateTime) return StartDateTime < other.StartDateTime;
  if (Type == eTypeRecurrent && StartTime != other.StartTime) return StartTime < other.StartTime;
  // Items of the remaining types rank as equivalent to each other, whatever their names.
  if (rank == 2) return false;
  return Name.compare(other.Name) < 0;
}

// Compares only the start fields that the type uses, so a one-off item ignores Weekdays and
// StartTime. CarriedNumber, GroupId and CarriedFlag take no part, so items that differ only there
// are equal.
bool CCameraSchedule::CScheduleItem::operator==(const CScheduleItem& other) const {
  if (Type != other.Type) return false;
  if (Type == eTypeDateTime && StartDateTime != other.StartDateTime) return false;
  if (Type == eTypeRecurrent && (Weekdays != other.Weekdays || StartTime != other.StartTime)) return false;
  if (EventType != other.EventType || Name != other.Name || Enable != other.Enable || Duration != other.Duration ||
      ScheduleRecording != other.ScheduleRecording || AlarmRecording != other.AlarmRecording ||
      EventRecording != other.EventRecording || Resolution != other.Resolution || Framerate != other.Framerate ||
      Quality != other.Quality || PreRecordingEnable != other.PreRecordingEnable ||
      PreRecordingDuration != other.PreRecordingDuration || PostRecordingType != other.PostRecordingType ||
      PostRecordingDuration != other.PostRecordingDuration)
    return false;
  // Past this test both are null or both are set, which makes the dereference in the next line
  // valid.
  if ((Special == nullptr) != (other.Special == nullptr)) return false;
  if (Special != nullptr && !Special->Equals(*other.Special)) return false;
  if (Inputs.size() != other.Inputs.size()) return false;
  // The order of the inputs does not matter: A, B equals B, A.
  return std::all_of(Inputs.begin(), Inputs.end(), [&](const SInput& input) {
    return std::any_of(other.Inputs.begin(), other.Inputs.end(),
                       [&](const SInput& candidate) { return SameInput(input, candidate); });
  });
}

// Returns the index of the new item. A recurrent item goes to the front and moves every existing
// item up by one, so indexes that a caller kept from before no longer fit.
int32_t CCameraSchedule::AddItem(const CScheduleItem& item) {
  if (item.Type == CScheduleItem::eTypeRecurrent) {
    Items.insert(Items.begin(), item);
    return 0;
  }
  Items.push_back(item);
  return static_cast<int32_t>(Items.size()) - 1;
}

// The two steps can also be used apart: finding only reads the schedule, and removing needs no
// manager.
int32_t CCameraSchedule::RemoveInvalidInputs() { return RemoveInputs(FindInvalidInputs()); }

std::vector<CCameraSchedule::SInput> CCameraSchedule::FindInvalidInputs() const {
  std::vector<SInput> invalid;
  ICameraIoManager* manager = GetCameraIoManager();
  // Without a manager no input can be checked, so none is reported and RemoveInvalidInputs removes
  // nothing.
  if (manager == nullptr) return invalid;
  for (const CScheduleItem& item : Items) {
    for (const SInput& input : item.Inputs) {
      // An input whose box has the local ID 0 is not checked and therefore stays.
      if (input.IoBoxId.LocalId == 0) continue;
      // The pin must exist as an input pin on a known device. An input used by several items is
      // listed once for each, which does not disturb RemoveInputs.
      if (!manager->IsKnownDevice(input.IoBoxId) || !manager->HasPin(input.IoBoxId, input.PinNumber, kInputPinType))
        invalid.push_back(input);
    }
  }
  return invalid;
}

// Removes the listed inputs from every item and returns how many entries went: one listed input
// used by three items counts as 3.
int32_t CCameraSchedule::RemoveInputs(const std::vector<SInput>& inputs) {
  int32_t removed = 0;
  for (CScheduleItem& item : Items) {
    removed += static_cast<int32_t>(std::erase_if(item.Inputs, [&](const SInput& input) {
      return std::any_of(inputs.begin(), inputs.end(), [&](const SInput& other) {
        return other.IoBoxId.Equals(input.IoBoxId) && other.PinNumber == input.PinNumber;
      });
    }));
  }
  return removed;
}
