/*
 * Converts a camera tour with its positions and schedules to XML and back. The tour's ReadXml
 * drives the work and passes the same write flag down to positions and schedules, so one method
 * per record holds both directions. Small helpers turn number lists and clock times into text and
 * supply the defaults for missing attributes. A field added to a record has to be handled in both
 * branches of its method.
 */
#include "core/camera/CameraTourInfo.h"

#include <string_view>

#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"

namespace {

// Must equal the size of the Schedules arrays, because the readers use it as their bound when they
// index them.
constexpr int32_t kScheduleCount = 7;

int32_t AttributeOr(const CStructuredElement& element, const char* name, int32_t absent) {
  int32_t value = absent;
  // On failure the default is returned explicitly, so the result does not depend on what the
  // getter left in the variable.
  return element.GetAttributeInt(name, value) ? value : absent;
}

bool BoolOr(const CStructuredElement& element, const char* name, bool absent) {
  bool value = absent;
  return element.GetAttributeBool(name, value) ? value : absent;
}

// The inverse of ParseIntList: 1, 0, 3 becomes "1,0,3", and an empty list becomes an empty text,
// which reads back as no numbers.
CStdStr SequenceText(const std::vector<int32_t>& sequence) {
  CStdStr text;
  for (size_t i = 0; i < sequence.size(); ++i) {
    if (i > 0) text += ",";
    text.AppendFormat("%d", sequence[i]);
  }
  return text;
}

// Hours and minutes out of their range carry over into the next fields, as mktime does.
CDateTime TourClock(int32_t hour, int32_t minute) {
  CDateTime time;
  time.SetFromFields(2007, 1, 1, 0, 0, 0, 0, 0, false);
  // The cast makes the whole product 64-bit, so a large hour cannot overflow. 1 hour and 90
  // minutes give 02:30, while 25 hours land on the next day at 01:00 and are written back as
  // "01:00".
  return time + CTimeInterval((static_cast<int64_t>(hour) * 60 + minute) * 60 * kTicksPerSecond);
}

// sscanf's "%d:%d": the fields that scan are set, the others keep their value.
void ScanClock(const CStdStr& text, int32_t& hour, int32_t& minute) {
  std::string_view rest(text);
  int64_t value = 0;
  const size_t used = ScanDecimalNumber(rest, value);
  // The early returns implement the partial scan: "8" sets the hour and leaves the minute, and an
  // empty text leaves both.
  if (used == 0) return;
  hour = static_cast<int32_t>(value);
  rest.remove_prefix(used);
  if (rest.empty() || rest.front() != ':') return;
  rest.remove_prefix(1);
  if (ScanDecimalNumber(rest, value) != 0) minute = static_cast<int32_t>(value);
}

CStdStr ClockText(const CDateTime& time) {
  const os::SSystemTime fields = time.ToSystemTime();
  CStdStr text;
  text.Format("%02d:%02d", fields.Hour, fields.Minute);
  return text;
}

void WriteSchedules(std::array<STourSchedule, 7>& schedules, CStructuredElement& element) {
  // Despite its name, ReadXml writes when its flag is true. It is not const, which is why the
  // schedules are passed by a non-const reference.
  for (STourSchedule& schedule : schedules) schedule.ReadXml(element, true);
}

}  // namespace

void ParseIntList(const char* text, char separator, std::vector<int32_t>& list) {
  if (text == nullptr || *text == '\0') return;
  std::string_view rest(text);
  while (true) {
    // In the last piece the search gives npos, and substr then takes the rest. The loop ends only
    // after a piece without a separator, so "1," gives 1 and 0.
    const size_t cut = rest.find(separator);
    int64_t value = 0;
    ScanDecimalNumber(rest.substr(0, cut), value);
    list.push_back(static_cast<int32_t>(value));
    if (cut == std::string_view::npos) return;
    rest.remove_prefix(cut + 1);
  }
}

// EndTime copies StartTime, which works because StartTime is declared first and members are
// initialised in that order.
STourSchedule::STourSchedule() : StartTime(TourClock(0, 0)), EndTime(StartTime) {}

void STourSchedule::ReadXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement schedule("Schedule");
    schedule.AddAttribute("Enable", Enable);
    schedule.AddAttribute("StartTime", ClockText(StartTime).c_str());
    schedule.AddAttribute("EndTime", ClockText(EndTime).c_str());
    schedule.AddAttribute("Weekday", Weekday);
    element.AddChild(schedule);
    return;
  }
  Enable = BoolOr(element, "Enable", false);
  int32_t hour = 0;
  int32_t minute = 0;
  ScanClock(element.GetAttribute("StartTime"), hour, minute);
  StartTime = TourClock(hour, minute);
  // Hour and minute still hold the start's values here, so the start must be scanned first.
  // "08:30" with an end of "17" gives an end of 17:30.
  ScanClock(element.GetAttribute("EndTime"), hour, minute);
  EndTime = TourClock(hour, minute);
  Weekday = AttributeOr(element, "Weekday", 1);
}

void SCameraTourPosition::ReadXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement position("Position");
    position.AddAttribute("Enable", Enable);
    position.AddAttribute("Sequence", SequenceText(Sequence).c_str());
    position.AddAttribute("StayTime", StayTime);
    position.AddAttribute("Period", Period);
    position.AddAttribute("Speed", Speed);
    WriteSchedules(Schedules, position);
    element.AddChild(position);
    return;
  }
  Enable = BoolOr(element, "Enable", false);
  ParseIntList(element.GetAttribute("Sequence").c_str(), ',', Sequence);
  // The default for a missing stay time is 5 here and 1 in the tour's reader, while a newly made
  // record of either kind holds 10.
  StayTime = AttributeOr(element, "StayTime", 5);
  Period = AttributeOr(element, "Period", 0);
  Speed = AttributeOr(element, "Speed", 1);
  // The index counts children of every name, so a child that is not a "Schedule" uses up its slot,
  // which keeps its default.
  for (int32_t i = 0; i < kScheduleCount && i < element.GetChildCount(); ++i) {
    CStructuredElement* child = element.GetChild(i);
    if (child->GetName() != "Schedule") continue;
    STourSchedule schedule;
    schedule.ReadXml(*child, false);
    Schedules[i] = schedule;
  }
}

void SCameraTourInfo::ReadXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement tour("CameraTour");
    tour.AddAttribute("Select", Select);
    tour.AddAttribute("Enable", Enable);
    tour.AddAttribute("Resume", Resume);
    tour.AddAttribute("RsmTime", RsmTime);
    tour.AddAttribute("Sequence", SequenceText(Sequence).c_str());
    tour.AddAttribute("StayTime", StayTime);
    tour.AddAttribute("Period", Period);
    tour.AddAttribute("Speed", Speed);
    for (SCameraTourPosition& position : Positions) position.ReadXml(tour, true);
    WriteSchedules(Schedules, tour);
    element.AddChild(tour);
    return;
  }
  Select = AttributeOr(element, "Select", 0);
  Enable = BoolOr(element, "Enable", false);
  Resume = BoolOr(element, "Resume", false);
  RsmTime = AttributeOr(element, "RsmTime", 5);
  ParseIntList(element.GetAttribute("Sequence").c_str(), ',', Sequence);
  StayTime = AttributeOr(element, "StayTime", 1);
  Period = AttributeOr(element, "Period", 0);
  Speed = AttributeOr(element, "Speed", 1);
  // Unlike in a position, the slot counts only "Schedule" children, because the positions stand
  // before them. After three positions, child 3 still fills slot 0, and schedules past the seventh
  // are ignored.
  int32_t slot = 0;
  for (int32_t i = 0; i < element.GetChildCount(); ++i) {
    CStructuredElement* child = element.GetChild(i);
    if (child->GetName() == "Position") {
      SCameraTourPosition position;
      position.ReadXml(*child, false);
      Positions.push_back(position);
    } else if (child->GetName() == "Schedule" && slot < kScheduleCount) {
      STourSchedule schedule;
      schedule.ReadXml(*child, false);
      Schedules[slot++] = schedule;
    }
  }
}
