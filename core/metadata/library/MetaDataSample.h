#pragma once
// One metadata sample of a camera as the metadata cameras keep it in their rings: the two
// times, the slice it came in, the raw bytes, the frame's objects and the alert records
// (newest first), with the parsers of the text form in which a recording server sends it.

#include <cstdint>
#include <vector>

#include "core/metadata/analytics/HkqJvx.h"
#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/runtime/DateTime.h"

struct SMetaSliceInfo;

struct SMetaObjectGroup {
  uint16_t Kind = 0;
  int32_t ObjectCount = 0;
  uint16_t BlockType = 0;
  std::vector<SHkqMetaBinaryObjectData> Objects;
};

// The frame's object information.
struct SMetaObjectInfo {
  int32_t Seconds = 0;
  int32_t Milliseconds = 0;
  int32_t GroupCount = 0;
  std::vector<SMetaObjectGroup> Groups;
};

struct SMetaAlarmList {
  int32_t CumulativeCount = 0;
  int32_t AlarmCount = 0;
  std::vector<SJvxAlertObject> Objects;  // at most SJvxAlertDetail::kMaxObjects
};

// The alarms of one frame: filters 0 to 5, then the combination.
struct SMetaAlertRecord {
  static constexpr int32_t kFilters = 6;
  static constexpr int32_t kLists = 7;
  uint8_t FilterActive[kFilters] = {};
  SMetaAlarmList Lists[kLists];
  CDateTime Time;
};

struct SMetaDataAllData {
  SMetaDataAllData() = default;
  // From a received slice and its object record (null: none); with alarm lists (seven, as
  // the engine hands them out) and the six filter switches one alert record is appended and
  // the sample counts as evaluated.
  SMetaDataAllData(const SMetaSliceInfo& slice, const SHkqMetaFrame* frame, SJvxAlertDetail* const* lists,
                   const uint8_t* filterActive, const CDateTime& time);

  // Times, flag and slice values to 0; raw bytes, objects and alerts emptied.
  void Clear();
  // The ring's measure of the sample: 96, the raw bytes, 28 + 20 per object of each group
  // the group count names (only groups that exist), 24 per alarm object.
  int64_t GetTotalSize() const;

  CDateTime FirstTime;  // the PC's
  CDateTime SecondTime;  // the camera's
  bool Evaluated = false;
  int32_t CamTime = 0;
  uint32_t TimeStamp = 0;
  int32_t PcTime = 0;
  int32_t Length = 0;
  std::vector<uint8_t> RawData;
  SMetaObjectInfo Objects;
  std::vector<SMetaAlertRecord> Alerts;
};

// The parsers of the recording server's metadata header values. Each answers true; a value
// that does not parse leaves its field, and lists stay within 1000 entries and the text.
// "MetaDataInfo": two date-times, then "%ld,%ld,%ld,%d" (PC time, camera time, time stamp,
// evaluated).
bool ParseMetaLongTriple(SMetaDataAllData& sample, const char* text);
// "MetaData-ObjectInfo": "%u,%u,%d" (seconds, milliseconds, group count).
bool ParseMetaUIntTriple(SMetaObjectInfo& info, const char* text);
// "MetaData-Object": a group "%hd,%u,%hd", then its objects, each in brackets.
bool ParseMetaObjectList(SMetaObjectInfo& info, const char* text);
// "MetaData-AlertInfo%d": the six filter switches.
bool ParseMetaIntSextuple(SMetaAlertRecord& alert, const char* text);
// "MetaData-Alert%d": seven bracketed alarm lists.
bool ParseMetaAlert(SMetaAlertRecord& alert, const char* text);
