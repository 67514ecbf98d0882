// The XML form of a camera schedule: a "Schedule" element of "ScheduleItem" elements, each
// with its pre- and post-recording settings, inputs and special job as children.
//
// Readers never fail as a whole: what is missing keeps its default, and an unreadable time
// ends the reading of that item, which is kept all the same.

#include <cctype>
#include <memory>
#include <string_view>
#include <utility>

#include "core/camera/CameraSchedule.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"

namespace {

using CScheduleItem = CCameraSchedule::CScheduleItem;

// Both directions use this format, WriteItem to print StartDateTime and ReadTimes to parse it. It
// has six fields, and ReadTimes takes the date only when ParseFormatted returns 6, so a field
// added or removed here must change that number too.
constexpr const char* kDateTimeFormat = "%D-%O-%Y %H:%M:%S";

// Reads "a:b:c" as sscanf's "%Nd:%2d:%2d" does, N the width of the first number; false
// unless all three numbers are there.
bool ScanClock(const CStdStr& text, int32_t firstWidth, int64_t fields[3]) {
  // The view is eaten from the front. What follows the third number is not looked at, so
  // "10:20:30x" still scans. A first number longer than its width fails at the colon: "100:00:00"
  // is refused with a width of 2 and accepted with 4.
  std::string_view rest(text);
  const int32_t widths[3] = {firstWidth, 2, 2};
  for (int32_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (rest.empty() || rest.front() != ':') return false;
      rest.remove_prefix(1);
    }
    // The result goes straight into the caller's array, so a false return can leave the first
    // fields set. Callers must not use them then.
    const size_t used = ScanDecimalNumber(rest, fields[i], INT32_MIN, INT32_MAX, widths[i]);
    if (used == 0) return false;
    rest.remove_prefix(used);
  }
  return true;
}

// "1:30:15" gives 3600 + 1800 + 15 = 5415 seconds. Minutes and seconds above 59 are not refused
// but simply add up.
CTimeInterval ClockSpan(const int64_t fields[3]) {
  return CTimeInterval((fields[0] * 3600 + fields[1] * 60 + fields[2]) * kTicksPerSecond);
}

// sscanf's "%2x": white space, then up to two hexadecimal digits.
bool ScanHexByte(const CStdStr& text, int32_t& value) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  int32_t result = 0;
  int32_t digits = 0;
  // The casts to unsigned char are needed because the character functions are undefined for
  // negative values. Scanning ends after two digits, so "7F3" reads as 7F.
  for (; digits < 2 && at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])) != 0; ++digits, ++at) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
    // After lower-casing, digits sort before letters, so one comparison tells them apart. "7F"
    // gives 7, then 7 * 16 + 15 = 127.
    result = result * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
  }
  // Without a digit the caller's value is left alone, and ReadTimes relies on this for its weekday
  // default.
  if (digits == 0) return false;
  value = result;
  return true;
}

// Children are matched by their exact name.
const CStructuredElement* Child(const CStructuredElement& element, const char* name) {
  return element.FindChild(name, false);
}

// An input as written: the id of a local box; a remote box by its id on the server the
// exchange goes to, or else by its server name, a colon and its id, so that it is not
// taken for a local box when it is read back.
CStdStr InputBoxText(const CCameraSchedule::SInput& input, const char* serverName) {
  const SObvCoreDeviceId& box = input.IoBoxId;
  CStdStr text;
  // A nonzero LocalId decides that the box is local, whatever the remote fields hold. With a
  // LocalId of 0, a RemoteId of 7 and the server name "srv", the text is "srv:7" when no server is
  // given and "7" when one is.
  if (box.LocalId != 0) {
    text.Format("%d", box.LocalId);
  } else if (serverName != nullptr || box.ServerName.empty()) {
    text.Format("%d", box.RemoteId);
  } else {
    text.Format("%s:%d", box.ServerName.c_str(), box.RemoteId);
  }
  return text;
}

// The counterpart of InputBoxText: "srv:7" is cut at the first colon into the server "srv" and the
// number 7. A bare number leaves the server name empty unless the caller gives one.
CCameraSchedule::SInput ReadInput(const CStdStr& boxText, const CStdStr& pinText, const char* serverName) {
  CStdStr server;
  CStdStr number = boxText;
  if (const size_t colon = boxText.find(':'); colon != CStdStr::npos) {
    server = boxText.substr(0, colon);
    number = boxText.substr(colon + 1);
  }
  // The caller's server wins over a name in the text, because a bare remote id is meant for the
  // server of the exchange.
  if (serverName != nullptr) server = serverName;
  const int32_t id = ScanInt32(number);
  CCameraSchedule::SInput input;
  // The id is passed as one of two numbers and the other is 0. InputBoxText depends on this split,
  // since it tells a remote box by its LocalId of 0.
  input.IoBoxId = IsLocalHostName(server.c_str()) ? SObvCoreDeviceId(id, 0, nullptr)
                                                   : SObvCoreDeviceId(0, id, server.c_str());
  input.PinNumber = ScanInt32(pinText);
  return input;
}

// Appends one "ScheduleItem" to the parent, or nothing. The element is filled completely before it
// is added at the end, so the early returns leave the parent as it was.
void WriteItem(const CScheduleItem& item, CStructuredElement& parent, const char* serverName) {
  const bool recurrent = item.Type == CScheduleItem::eTypeRecurrent;
  // Items of another type are skipped silently, so the written schedule can hold fewer elements
  // than the list has items.
  if (!recurrent && item.Type != CScheduleItem::eTypeDateTime) return;
  // The first flag set wins, in the order schedule, alarm, event. An item with both the schedule
  // and the alarm flag is written as "Schedule" and comes back with the schedule flag alone.
  const char* recordingType = item.ScheduleRecording ? "Schedule"
                              : item.AlarmRecording  ? "Alarm"
                              : item.EventRecording  ? "Event"
                                                     : "";
  // An item that records nothing is still worth writing for its special job. Its RecordingType is
  // then empty, which matches none of the words in ReadItem and sets no flag.
  if (*recordingType == '\0' && item.Special == nullptr) return;

  CStructuredElement element("ScheduleItem");
  element.AddAttribute("Enable", item.Enable);
  element.AddAttribute("Name", item.Name.c_str());
  element.AddAttribute("RecordingType", recordingType);
  if (recurrent) {
    CStdStr weekdays;
    // The mask keeps the text at two digits, which is as many as ScanHexByte reads: 5 becomes "05"
    // and 0x7F becomes "7F".
    weekdays.Format("%02X", static_cast<uint32_t>(item.Weekdays) & 0xFF);
    element.AddAttribute("Type", "Recurrent");
    element.AddAttribute("Weekdays", weekdays.c_str());
    element.AddAttribute("StartTime", item.StartTime.FormatTokens("%H:%M:%S").c_str());
  } else {
    element.AddAttribute("Type", "DateTime");
    element.AddAttribute("StartDateTime", item.StartDateTime.Format(kDateTimeFormat, true).c_str());
  }
  element.AddAttribute("Duration", item.Duration.FormatTokens("%T:%M:%S").c_str());
  element.AddAttribute("GroupId", item.GroupId);
  element.AddAttribute("EventType", item.EventType);
  element.AddAttribute("Resolution", item.Resolution.c_str());
  element.AddAttribute("Framerate", item.Framerate.c_str());
  element.AddAttribute("Quality", item.Quality.c_str());

  // Both recording children are written even when switched off, because ReadRecordingSpan leaves
  // the item's values alone when a child is missing.
  CStructuredElement preRecording("PreRecording");
  preRecording.AddAttribute("Enable", item.PreRecordingEnable);
  preRecording.AddAttribute("Duration", item.PreRecordingDuration);
  element.AddChild(preRecording);
  CStructuredElement postRecording("PostRecording");
  postRecording.AddAttribute("Type", item.PostRecordingType);
  postRecording.AddAttribute("Duration", item.PostRecordingDuration);
  element.AddChild(postRecording);
  // An empty list gets no "Inputs" element. ReadItem clears the list before it looks for one, so
  // the absence reads back as no inputs.
  if (!item.Inputs.empty()) {
    CStructuredElement inputs("Inputs");
    for (const CCameraSchedule::SInput& input : item.Inputs) {
      CStructuredElement entry("Input");
      entry.AddAttribute("IoBoxID", InputBoxText(input, serverName).c_str());
      entry.AddAttribute("PinNumber", input.PinNumber);
      inputs.AddChild(entry);
    }
    element.AddChild(inputs);
  }
  // The job adds its own "Special" child to the item's element, so this must come before the item
  // is added to its parent.
  if (item.Special != nullptr) item.Special->SerializeXml(element, true);
  parent.AddChild(element);
}

// The times and everything after them; false where the reading of the item ends.
bool ReadTimes(CScheduleItem& item, const CStructuredElement& element) {
  // Type is set before the times are scanned, so an item whose reading ends here still knows its
  // kind. With an unknown "Type" it keeps the one it had.
  const CStdStr type = element.GetAttribute("Type");
  if (type == "DateTime") {
    item.Type = CScheduleItem::eTypeDateTime;
    CDateTime start;
    // A date that does not parse in full keeps the old start, and reading goes on to the duration.
    // An unreadable recurrent start time ends the item instead.
    if (start.ParseFormatted(element.GetAttribute("StartDateTime").c_str(), kDateTimeFormat, true) == 6)
      item.StartDateTime = start;
  } else if (type == "Recurrent") {
    item.Type = CScheduleItem::eTypeRecurrent;
    // The seven lowest bits are set, and this value stays when "Weekdays" is missing or does not
    // start with a hexadecimal digit.
    int32_t weekdays = 0x7F;
    ScanHexByte(element.GetAttribute("Weekdays"), weekdays);
    item.Weekdays = weekdays;
    int64_t clock[3];
    if (!ScanClock(element.GetAttribute("StartTime"), 2, clock)) return false;
    item.StartTime = ClockSpan(clock);
  } else {
    return false;
  }
  int64_t duration[3];
  // The first number may have four digits here, against two in the start time, so a duration of
  // "100:00:00" is read whole.
  if (!ScanClock(element.GetAttribute("Duration"), 4, duration)) return false;
  item.Duration = ClockSpan(duration);
  return true;
}

// The words must equal those the kinds write as their "Type" and pass to SpecialOfType. A new kind
// needs its word in all three places, or its job is lost on reading.
std::unique_ptr<CCameraSchedule::CSpecialScheduleItem> NewSpecialItem(const CStdStr& type) {
  if (type == "Retail") return std::make_unique<CCameraSchedule::CRetailScheduleItem>();
  if (type == "CleanupJob") return std::make_unique<CCameraSchedule::CCleanupJobScheduleItem>();
  if (type == "MotionDetection") return std::make_unique<CCameraSchedule::CMotionDetectionScheduleItem>();
  return nullptr;
}

// The pre- or post-recording child: its switch and its "Duration" (off and 0 when missing);
// without the child both keep their values.
void ReadRecordingSpan(const CStructuredElement& item, const char* name, const char* switchName, bool& on,
                       int32_t& seconds) {
  const CStructuredElement* child = Child(item, name);
  if (child == nullptr) return;
  on = false;
  seconds = 0;
  child->GetAttributeBool(switchName, on);
  child->GetAttributeInt("Duration", seconds);
}

// Name, switch and recording type come first, so they survive when ReadTimes ends the reading. The
// recording flags are only ever set here, not cleared, so the item should be a new one, as
// CCameraSchedule::SerializeXml provides.
void ReadItem(CScheduleItem& item, CStructuredElement& element, const char* serverName) {
  bool enable = false;
  element.GetAttributeBool("Enable", enable);
  item.Enable = enable;
  item.Name = element.GetAttribute("Name");
  const CStdStr recordingType = element.GetAttribute("RecordingType");
  if (recordingType == "Schedule") item.ScheduleRecording = true;
  if (recordingType == "Alarm") item.AlarmRecording = true;
  if (recordingType == "Event") item.EventRecording = true;
  // From here on the times are known to be readable. When they are not, group, quality, recording
  // spans, inputs and special job stay as they were.
  if (!ReadTimes(item, element)) return;

  int32_t groupId = 0;
  element.GetAttributeLong("GroupId", groupId);
  item.GroupId = groupId;
  int32_t eventType = 0;
  element.GetAttributeInt("EventType", eventType);
  item.EventType = eventType;
  item.Resolution = element.GetAttribute("Resolution");
  item.Framerate = element.GetAttribute("Framerate");
  item.Quality = element.GetAttribute("Quality");

  ReadRecordingSpan(element, "PreRecording", "Enable", item.PreRecordingEnable, item.PreRecordingDuration);
  // The post-recording switch is stored under "Type", the name WriteItem gives it, and not under
  // "Enable".
  ReadRecordingSpan(element, "PostRecording", "Type", item.PostRecordingType, item.PostRecordingDuration);

  item.Inputs.clear();
  if (const CStructuredElement* inputs = Child(element, "Inputs")) {
    for (int32_t i = 0; i < inputs->GetChildCount(); ++i) {
      const CStructuredElement& input = *inputs->GetChild(i);
      if (input.GetName() != "Input") continue;
      const CStdStr box = input.GetAttribute("IoBoxID");
      const CStdStr pin = input.GetAttribute("PinNumber");
      // An input needs both texts. One that lacks either is dropped instead of being stored with a
      // number nobody gave.
      if (box.empty() || pin.empty()) continue;
      item.Inputs.push_back(ReadInput(box, pin, serverName));
    }
  }

  if (const CStructuredElement* special = Child(element, "Special")) {
    // An unknown word yields null, and the item then keeps the special job it had, which for a new
    // item is whatever its constructor set.
    std::unique_ptr<CCameraSchedule::CSpecialScheduleItem> kind = NewSpecialItem(special->GetAttribute("Type"));
    if (kind != nullptr) {
      // The kinds read themselves from the item's element, as they are written into it.
      kind->SerializeXml(element, false);
      item.Special = std::move(kind);
    }
  }
}

// The item's "Special" child when its "Type" is the word; null otherwise.
const CStructuredElement* SpecialOfType(const CStructuredElement& item, const char* word) {
  // The kinds get the whole item element and check the word themselves, so reading from an item of
  // another kind changes nothing in them.
  const CStructuredElement* special = Child(item, "Special");
  return special != nullptr && special->GetAttribute("Type") == word ? special : nullptr;
}

}  // namespace

void CCameraSchedule::CRetailScheduleItem::SerializeXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement special("Special");
    special.AddAttribute("Type", "Retail");
    special.AddAttribute("IpAddress", IpAddress.c_str());
    special.AddAttribute("IpPort", IpPort);
    special.AddAttribute("PresetName", PresetName.c_str());
    special.AddAttribute("Processing", Processing);
    element.AddChild(special);
    return;
  }
  const CStructuredElement* special = SpecialOfType(element, "Retail");
  if (special == nullptr) return;
  IpAddress = special->GetAttribute("IpAddress");
  // Reading ends at an unreadable port. The address has been replaced by then, while PresetName
  // and Processing keep their values.
  if (!special->GetAttributeInt("IpPort", IpPort)) return;
  PresetName = special->GetAttribute("PresetName");
  special->GetAttributeInt("Processing", Processing);
}

void CCameraSchedule::CCleanupJobScheduleItem::SerializeXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement special("Special");
    special.AddAttribute("Type", "CleanupJob");
    special.AddAttribute("Target", Target);
    special.AddAttribute("ManualOlderThanDays", ManualOlderThanDays);
    special.AddAttribute("ScheduleOlderThanDays", ScheduleOlderThanDays);
    special.AddAttribute("AlarmOlderThanDays", AlarmOlderThanDays);
    special.AddAttribute("EventOlderThanDays", EventOlderThanDays);
    special.AddAttribute("CleanupType", CleanupType);
    element.AddChild(special);
    return;
  }
  const CStructuredElement* special = SpecialOfType(element, "CleanupJob");
  if (special == nullptr) return;
  if (!special->GetAttributeBool("Target", Target)) return;
  // Pairs each attribute with the member it fills. The order matters, because the loop stops at
  // the first attribute that cannot be read: without "AlarmOlderThanDays" the manual and schedule
  // counts are taken, and the alarm count, event count and CleanupType keep their values.
  const std::pair<const char*, int32_t*> counts[] = {{"ManualOlderThanDays", &ManualOlderThanDays},
                                                     {"ScheduleOlderThanDays", &ScheduleOlderThanDays},
                                                     {"AlarmOlderThanDays", &AlarmOlderThanDays},
                                                     {"EventOlderThanDays", &EventOlderThanDays},
                                                     {"CleanupType", &CleanupType}};
  for (const auto& [name, field] : counts) {
    if (!special->GetAttributeInt(name, *field)) return;
  }
}

void CCameraSchedule::CMotionDetectionScheduleItem::SerializeXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement special("Special");
    special.AddAttribute("Type", "MotionDetection");
    special.AddAttribute("InfoName", InfoName.c_str());
    element.AddChild(special);
    return;
  }
  if (const CStructuredElement* special = SpecialOfType(element, "MotionDetection"))
    InfoName = special->GetAttribute("InfoName");
}

// The element has two roles: when writing it is the parent that receives a new "ScheduleItem",
// when reading it is the item's own element.
void CCameraSchedule::CScheduleItem::SerializeXml(CStructuredElement& element, bool write, const char* serverName) {
  if (write) {
    WriteItem(*this, element, serverName);
  } else {
    ReadItem(*this, element, serverName);
  }
}

void CCameraSchedule::SerializeXml(CStructuredElement& element, bool write, const char* serverName) {
  if (write) {
    CStructuredElement schedule("Schedule");
    for (CScheduleItem& item : Items) item.SerializeXml(schedule, true, serverName);
    element.AddChild(schedule);
    return;
  }
  // Without a "Schedule" element the present items stay, whereas an empty one clears the list.
  CStructuredElement* schedule = element.FindChild("Schedule", true);
  if (schedule == nullptr) return;
  Items.clear();
  for (int32_t i = 0; i < schedule->GetChildCount(); ++i) {
    // Each child gets a new item, since ReadItem does not clear recording flags. It is appended
    // even when its reading ended early, and the child's element name is not checked.
    CScheduleItem item;
    item.SerializeXml(*schedule->GetChild(i), false, serverName);
    Items.push_back(std::move(item));
  }
}
