/*
 * Fills the sample record of one metadata frame by two routes. The constructor copies a received
 * slice, its decoded frame and the alarm lists of the evaluation, while the text parsers set the
 * same fields from header values. The parsers do not depend on one another: each writes the
 * structure it is given, treats null text as nothing to do and answers true even for text it could
 * not read. Counts are stored as reported, but the vectors are filled only up to a common limit,
 * so a count can exceed the entries held.
 */
#include "core/metadata/library/MetaDataSample.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/metadata/library/MetaRingBuffer.h"

namespace {

// Bounds the objects of a frame group as well as those of an alarm list, so that a count taken
// from a stream or a text cannot make a copy or a loop run on without end.
constexpr int32_t kMaxEntries = SJvxAlertDetail::kMaxObjects;

}  // namespace

// The bytes and objects are copied, so the sample does not point into the slice or the frame
// afterwards. FirstTime and SecondTime are not set here; the time argument goes only to the alert
// record.
SMetaDataAllData::SMetaDataAllData(const SMetaSliceInfo& slice, const SHkqMetaFrame* frame,
                                   SJvxAlertDetail* const* lists, const uint8_t* filterActive, const CDateTime& time) {
  CamTime = slice.camTime;
  TimeStamp = slice.timeStamp;
  PcTime = slice.pcTime;
  Length = slice.length;
  if (slice.data != nullptr && slice.length > 0) RawData.assign(slice.data, slice.data + slice.length);
  if (frame != nullptr) {
    Objects.Seconds = frame->Seconds;
    Objects.Milliseconds = frame->Milliseconds;
    Objects.GroupCount = frame->GroupCount;
    for (int32_t g = 0; g < frame->GroupCount && frame->Groups != nullptr; ++g) {
      const SHkqMetaGroup& source = frame->Groups[g];
      SMetaObjectGroup group;
      group.Kind = source.Kind;
      group.ObjectCount = source.ObjectCount;
      group.BlockType = source.BlockType;
      if (source.Objects != nullptr && source.ObjectCount > 0) {
        // ObjectCount keeps the reported number while the copy is capped: a group of 1200 objects
        // has ObjectCount 1200 and 1000 entries.
        group.Objects.assign(source.Objects, source.Objects + std::min(source.ObjectCount, kMaxEntries));
      }
      Objects.Groups.push_back(std::move(group));
    }
  }
  // Without alarm lists the sample ends here with no alert record and Evaluated still false, which
  // tells it from one that was evaluated and raised no alarm.
  if (lists == nullptr) return;
  SMetaAlertRecord alert;
  for (int32_t k = 0; k < SMetaAlertRecord::kFilters && filterActive != nullptr; ++k) alert.FilterActive[k] = filterActive[k];
  for (int32_t k = 0; k < SMetaAlertRecord::kLists; ++k) {
    const SJvxAlertDetail* detail = lists[k];
    // A missing list leaves an empty one with zero counts at its place, so the position of the
    // later lists still tells their filter.
    if (detail == nullptr) continue;
    SMetaAlarmList& list = alert.Lists[k];
    list.CumulativeCount = detail->CumulativeCount;
    list.AlarmCount = detail->EntryCount;
    list.Objects.assign(detail->Objects, detail->Objects + std::clamp(detail->EntryCount, 0, kMaxEntries));
  }
  alert.Time = time;
  Alerts.push_back(std::move(alert));
  Evaluated = true;
}

// Assigning a default-built sample takes the values from the member initialisers, so a new field
// with an initialiser needs no line here.
void SMetaDataAllData::Clear() { *this = SMetaDataAllData(); }

int64_t SMetaDataAllData::GetTotalSize() const {
  int64_t size = 96 + static_cast<int64_t>(RawData.size());
  // A group count beyond the groups present counts only those present.
  const size_t groups = std::min<size_t>(static_cast<size_t>(std::max(Objects.GroupCount, 0)), Objects.Groups.size());
  // Objects held are counted, not the reported ObjectCount. A sample of 500 raw bytes, one group
  // of 10 objects and one alert with 2 alarm objects gives 96 + 500 + 28 + 200 + 48 = 872.
  for (size_t g = 0; g < groups; ++g) size += 28 + 20 * static_cast<int64_t>(Objects.Groups[g].Objects.size());
  for (const SMetaAlertRecord& alert : Alerts) {
    for (const SMetaAlarmList& list : alert.Lists) size += 24 * static_cast<int64_t>(list.Objects.size());
  }
  return size;
}

// The first two commas split off the date-times, and the numbers are scanned from the rest. Text
// that ends early is accepted: what was read up to there is kept and the later fields stay as they
// were.
bool ParseMetaLongTriple(SMetaDataAllData& sample, const char* text) {
  if (text == nullptr) return true;
  const std::string value(text);
  auto parseTime = [](const std::string& part, CDateTime& field) {
    CDateTime time;
    // Parsing goes into a local time first, so a date that fails cannot leave the field half
    // changed.
    if (time.Parse(part.c_str(), true)) field = time;
  };
  const size_t first = value.find(',');
  parseTime(value.substr(0, first), sample.FirstTime);
  if (first == std::string::npos) return true;
  const size_t second = value.find(',', first + 1);
  parseTime(value.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
            sample.SecondTime);
  if (second == std::string::npos) return true;
  long pcTime = 0;
  long camTime = 0;
  long timeStamp = 0;
  int evaluated = 0;
  const int read = std::sscanf(value.c_str() + second + 1, "%ld,%ld,%ld,%d", &pcTime, &camTime, &timeStamp, &evaluated);
  // The scan stops at the first value that does not match, so its result tells how many leading
  // fields are valid: "12,34,x" sets PcTime and CamTime only. Empty text gives a negative result
  // and sets none.
  if (read >= 1) sample.PcTime = static_cast<int32_t>(pcTime);
  if (read >= 2) sample.CamTime = static_cast<int32_t>(camTime);
  if (read >= 3) sample.TimeStamp = static_cast<uint32_t>(timeStamp);
  if (read >= 4) sample.Evaluated = evaluated != 0;
  return true;
}

bool ParseMetaUIntTriple(SMetaObjectInfo& info, const char* text) {
  if (text == nullptr) return true;
  unsigned seconds = 0;
  unsigned milliseconds = 0;
  int groups = 0;
  const int read = std::sscanf(text, "%u,%u,%d", &seconds, &milliseconds, &groups);
  if (read >= 1) info.Seconds = static_cast<int32_t>(seconds);
  if (read >= 2) info.Milliseconds = static_cast<int32_t>(milliseconds);
  if (read >= 3) info.GroupCount = groups;
  return true;
}

bool ParseMetaObjectList(SMetaObjectInfo& info, const char* text) {
  if (text == nullptr) return true;
  short kind = 0;
  unsigned count = 0;
  short subtype = 0;
  std::sscanf(text, "%hd,%u,%hd", &kind, &count, &subtype);
  SMetaObjectGroup group;
  group.Kind = static_cast<uint16_t>(kind);
  group.ObjectCount = static_cast<int32_t>(count);
  group.BlockType = static_cast<uint16_t>(subtype);
  info.Groups.push_back(group);
  SMetaObjectGroup& first = info.Groups.front();
  // A count of 5000 becomes 1000, and one too large for the signed field, which turns negative in
  // the cast, becomes 0 and ends the loop before it starts.
  const int32_t wanted = std::clamp(first.ObjectCount, 0, kMaxEntries);
  const char* cursor = text;
  while (static_cast<int32_t>(first.Objects.size()) < wanted) {
    // Stepping past each opening bracket makes the next search find the following object. When the
    // text has fewer brackets than the count promises, the list simply ends short.
    cursor = std::strchr(cursor, '[');
    if (cursor == nullptr) break;
    ++cursor;
    SHkqMetaBinaryObjectData object;
    unsigned id = 0;
    unsigned short left = 0, top = 0, right = 0, bottom = 0, value = 0;
    unsigned reserved = 0, extra0 = 0, extra1 = 0;
    std::sscanf(cursor, "%u,%hu,%hu,%hu,%hu,%u,%hu,%ul,%ul", &id, &left, &top, &right, &bottom, &reserved, &value,
                &extra0, &extra1);
    object.m_ObjectId = id;
    object.m_Left = left;
    object.m_Top = top;
    object.m_Right = right;
    object.m_Bottom = bottom;
    object.m_Reserved = reserved;
    object.m_Value = value;
    object.m_Extra[0] = static_cast<uint8_t>(extra0);
    object.m_Extra[1] = static_cast<uint8_t>(extra1);
    first.Objects.push_back(object);
  }
  return true;
}

bool ParseMetaIntSextuple(SMetaAlertRecord& alert, const char* text) {
  if (text == nullptr) return true;
  int values[SMetaAlertRecord::kFilters] = {};
  const int read =
      std::sscanf(text, "%d,%d,%d,%d,%d,%d", &values[0], &values[1], &values[2], &values[3], &values[4], &values[5]);
  // Only the switches that were read are changed, and any non-zero number becomes 1: "0,2,1" sets
  // the first three to 0, 1, 1 and leaves the other three.
  for (int k = 0; k < read && k < SMetaAlertRecord::kFilters; ++k) alert.FilterActive[k] = values[k] != 0 ? 1 : 0;
  return true;
}

// One cursor moves through the whole text, so the lists must come in the order of alert.Lists. For
// "[0,7,1[42,0.5,0.1,0.2,3,1]]" the first list gets CumulativeCount 7, AlarmCount 1 and object 42
// with duration 3 and flag 1; the next opening bracket starts the second list.
bool ParseMetaAlert(SMetaAlertRecord& alert, const char* text) {
  if (text == nullptr) return true;
  const char* cursor = text;
  for (SMetaAlarmList& list : alert.Lists) {
    cursor = std::strchr(cursor, '[');
    if (cursor == nullptr) return true;
    ++cursor;
    unsigned skipped = 0;
    unsigned cumulative = 0;
    unsigned count = 0;
    const int read = std::sscanf(cursor, "%u,%u,%u", &skipped, &cumulative, &count);
    if (read >= 2) list.CumulativeCount = static_cast<int32_t>(cumulative);
    if (read >= 3) list.AlarmCount = static_cast<int32_t>(count);
    // Without a readable count no objects are looked for; otherwise the bracket of the next list
    // would be taken for an object.
    const uint32_t objects = read >= 3 ? std::min<uint32_t>(count, kMaxEntries) : 0;
    for (uint32_t k = 0; k < objects; ++k) {
      cursor = std::strchr(cursor, '[');
      if (cursor == nullptr) return true;
      ++cursor;
      SJvxAlertObject object;
      unsigned flag = 0;
      std::sscanf(cursor, "%u,%f,%f,%f,%u,%u]", &object.ObjectId, &object.Dx, &object.Dy, &object.Dv, &object.Duration,
                  &flag);
      object.AlertFlag = static_cast<int32_t>(flag);
      // The loop is capped already; this check matters when the record passed in has entries in
      // its list before the call.
      if (list.Objects.size() < static_cast<size_t>(kMaxEntries)) list.Objects.push_back(object);
      cursor = std::strchr(cursor, ']');
      if (cursor == nullptr) return true;
      ++cursor;
    }
  }
  return true;
}
