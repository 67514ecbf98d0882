// The metadata sample converters of the utility class. The raw bytes and the alert records'
// times stay behind: the interface record carries neither.
#include <cstring>

#include "core/api/ObvCoreMetaDataRecords.h"
#include "core/api/ObvCoreUtility.h"
#include "core/metadata/library/MetaDataSample.h"
#include "core/runtime/DateTime.h"

namespace {

// CopyBlocks copies these pairs as raw bytes, so a size mismatch must stop the build. Equal size
// says nothing about field order: a change to one structure has to be made at the same place in
// the other.
static_assert(sizeof(SObvCoreMetaObject) == sizeof(SHkqMetaBinaryObjectData));
static_assert(sizeof(SObvCoreMetaAlarmObject) == sizeof(SJvxAlertObject));

// The two forms of an object and of an alarm object share one layout: copied bit for bit.
template <class TTo, class TFrom>
void CopyBlocks(std::vector<TTo>& to, const std::vector<TFrom>& from) {
  static_assert(sizeof(TTo) == sizeof(TFrom));
  to.resize(from.size());
  // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
  if (!from.empty()) std::memcpy(static_cast<void*>(to.data()), from.data(), from.size() * sizeof(TFrom));
}

// Serves both directions, as the two sides use the same field names. GroupCount is copied as
// given, not taken from the number of groups.
template <class TTo, class TFrom>
void CopyGroups(TTo& to, const TFrom& from) {
  to.Seconds = from.Seconds;
  to.Milliseconds = from.Milliseconds;
  to.GroupCount = from.GroupCount;
  to.Groups.resize(from.Groups.size());
  for (size_t g = 0; g < from.Groups.size(); ++g) {
    to.Groups[g].Kind = from.Groups[g].Kind;
    // The cast goes to whatever type the target declares, so the line fits either direction.
    to.Groups[g].ObjectCount = static_cast<decltype(to.Groups[g].ObjectCount)>(from.Groups[g].ObjectCount);
    to.Groups[g].BlockType = from.Groups[g].BlockType;
    CopyBlocks(to.Groups[g].Objects, from.Groups[g].Objects);
  }
}

template <class TTo, class TFrom>
void CopyAlert(TTo& to, const TFrom& from) {
  // The assertion below is evaluated at compile time, so it guards this copy although it stands
  // after it.
  std::memcpy(to.FilterActive, from.FilterActive, sizeof(to.FilterActive));
  static_assert(sizeof(to.FilterActive) == sizeof(from.FilterActive));
  // The list count comes from the core record in both directions, so the interface's Lists must
  // have at least that many entries.
  for (int32_t k = 0; k < SMetaAlertRecord::kLists; ++k) {
    to.Lists[k].CumulativeCount = static_cast<decltype(to.Lists[k].CumulativeCount)>(from.Lists[k].CumulativeCount);
    to.Lists[k].AlarmCount = static_cast<decltype(to.Lists[k].AlarmCount)>(from.Lists[k].AlarmCount);
    CopyBlocks(to.Lists[k].Objects, from.Lists[k].Objects);
  }
}

}  // namespace

SObvCoreMetaDataAllData CObvCoreUtility::MetaDataAllDataToApi(const SMetaDataAllData& sample) {
  SObvCoreMetaDataAllData record;
  TimeToApiTime(sample.FirstTime, record.FirstTime);
  TimeToApiTime(sample.SecondTime, record.SecondTime);
  record.Evaluated = sample.Evaluated ? 1 : 0;
  record.CamTime = sample.CamTime;
  record.TimeStamp = sample.TimeStamp;
  record.PcTime = sample.PcTime;
  record.Length = sample.Length;
  CopyGroups(record.Objects, sample.Objects);
  for (const SMetaAlertRecord& alert : sample.Alerts) {
    // An empty alert is appended first and then filled in place, which saves copying its object
    // lists once more.
    record.Alerts.emplace_back();
    CopyAlert(record.Alerts.back(), alert);
  }
  return record;
}

SMetaDataAllData CObvCoreUtility::ApiToMetaDataAllData(const SObvCoreMetaDataAllData& record) {
  SMetaDataAllData sample;
  ApiTimeToTime(record.FirstTime, sample.FirstTime);
  ApiTimeToTime(record.SecondTime, sample.SecondTime);
  // Any nonzero value reads as true, while the way out writes only 1 or 0.
  sample.Evaluated = record.Evaluated != 0;
  sample.CamTime = record.CamTime;
  sample.TimeStamp = record.TimeStamp;
  sample.PcTime = record.PcTime;
  sample.Length = record.Length;
  CopyGroups(sample.Objects, record.Objects);
  for (const SObvCoreMetaAlertRecord& alert : record.Alerts) {
    sample.Alerts.emplace_back();
    CopyAlert(sample.Alerts.back(), alert);
  }
  return sample;
}
