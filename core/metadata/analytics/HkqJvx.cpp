/*
 * Feeds metadata frames to the filters held in a CJvxDB and reports which of them raise an alarm.
 * Masks, filters and an optional combination filter are set first. SetObjectMetadata then sorts
 * the objects of a frame into a moving and a static list, hands both to the database, evaluates
 * the filters and writes one flag for each. GetAlertDetail afterwards reads counts and alarm
 * objects from the same filters. While the combination is on, each per-filter array has one more
 * entry behind those of the filters.
 */
#include "core/metadata/analytics/HkqJvx.h"

#include <algorithm>
#include <new>

#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/metadata/analytics/JvxDB.h"

namespace {

constexpr SJvxAlgorithmVersion kMovingObjectVersions[] = {{1, 2}, {1, 3}};
constexpr SJvxAlgorithmVersion kUnattendedObjectVersions[] = {{1, 0}};

// Answers 3 for a null version, 2 for an exact match, 1 when only the major number is supported
// and 0 otherwise. Against the rows {1, 2} and {1, 3}, version 1.3 sets 1 on the first row and
// returns 2 on the second; 1.5 ends with 1 and 2.0 with 0.
template <size_t N>
int32_t MatchVersion(const SJvxAlgorithmVersion* version, const SJvxAlgorithmVersion (&supported)[N]) {
  if (version == nullptr) return 3;
  int32_t answer = 0;
  for (const SJvxAlgorithmVersion& row : supported) {
    if (row.Major != version->Major) continue;
    if (row.Minor == version->Minor) return 2;
    answer = 1;
  }
  return answer;
}

enum class EGroupObjects { eMoving, eStatic, eUnknown };

// The block type decides; Kind counts only when the block type is 0, where 1 to 3 mean moving and
// 4 static.
EGroupObjects ClassifyGroup(const SHkqMetaGroup& group) {
  switch (group.BlockType) {
    case CHkqMetaBinary::kTypeMovingObjects:
    case CHkqMetaBinary::kTypeMovingObjects2:
      return EGroupObjects::eMoving;
    case CHkqMetaBinary::kTypeStaticObjects:
      return EGroupObjects::eStatic;
    case 0:
      if (group.Kind >= 1 && group.Kind <= 3) return EGroupObjects::eMoving;
      if (group.Kind == 4) return EGroupObjects::eStatic;
      return EGroupObjects::eUnknown;
    default:
      return EGroupObjects::eUnknown;
  }
}

// Follows m_Object without a test, so the entry must still point to its object.
SJvxAlertObject AlertObject(const SJvxTrackedObject& entry) {
  SJvxAlertObject alert;
  alert.ObjectId = entry.m_ObjectId;
  alert.Dx = entry.m_Object->m_Dx;
  alert.Dy = entry.m_Object->m_Dy;
  alert.Dv = entry.m_Object->m_Dv;
  alert.Duration = entry.m_LastTime - entry.m_EnterTime;
  alert.AlertFlag = entry.m_AlertFlag;
  return alert;
}

// The record holds 1000 objects; a longer list is cut there.
template <class Entries, class Entry>
void FillDetail(SJvxAlertDetail& detail, int32_t cumulativeCount, const Entries& entries, Entry entryOf) {
  // EntryCount is reset before filling, so a record can be reused; slots past the new count keep
  // their old contents.
  detail.CumulativeCount = cumulativeCount;
  detail.EntryCount = 0;
  for (const auto& item : entries) {
    if (detail.EntryCount == SJvxAlertDetail::kMaxObjects) break;
    detail.Objects[detail.EntryCount++] = AlertObject(entryOf(item));
  }
}

}  // namespace

// If memory runs out, m_pDB stays null and the setters and queries that need it answer
// eJvxMemoryError.
CHkqJvx::CHkqJvx() {
  try {
    m_pDB = std::make_unique<CJvxDB>();
  } catch (const std::bad_alloc&) {
  }
}

CHkqJvx::~CHkqJvx() = default;

// Dereferences m_pDB, so callers test it first.
int32_t CHkqJvx::FilterCount() const {
  return static_cast<int32_t>(m_pDB->GetFilters().size());
}

int32_t CHkqJvx::Reset() {
  if (!m_pDB) return eJvxMemoryError;
  m_Combo = false;
  m_pDB->Reset();
  return eJvxOk;
}

int32_t CHkqJvx::SetNonDetectionAreas(int32_t count, const SJvxMaskSetting* masks) {
  if (!m_pDB) return eJvxMemoryError;
  if (count < 0 || count > kMaxMasks) return eJvxOverInput;
  // Zero clears the masks and is settled before the null test, so the list may be null then.
  if (count == 0) {
    m_pDB->AllocateMasks(0);
    return eJvxOk;
  }
  if (masks == nullptr) return eJvxNullInput;
  if (!m_pDB->AllocateMasks(count)) return eJvxMemoryError;
  std::vector<SJvxArea>& areas = m_pDB->GetMasks();
  for (int32_t i = 0; i < count; ++i) {
    if (!areas[i].Set(masks[i].NodeCount, masks[i].m_nodeList)) {
      // One refused area drops the whole set, so that no partly filled list stays in use.
      m_pDB->AllocateMasks(0);
      return eJvxOverNode;
    }
  }
  return eJvxOk;
}

// Fills the slots in order and stops at the first refusal. If setting 2 is refused, filters 0 and
// 1 stay configured, slot 2 is empty and failingIndex receives 2. Errors found before the loop
// leave failingIndex untouched.
int32_t CHkqJvx::SetFilters(int32_t count, const SJvxFilterSetting* settings, int32_t* failingIndex) {
  if (!m_pDB) return eJvxMemoryError;
  if (settings == nullptr || count == 0) return eJvxNullInput;
  if (count < 0 || count > kMaxFilters) return eJvxOverInput;
  if (!m_pDB->AllocateFilters(count)) return eJvxMemoryError;
  const std::vector<SJvxArea>& masks = m_pDB->GetMasks();
  for (int32_t i = 0; i < count; ++i) {
    const SJvxFilterSetting& setting = settings[i];
    CJvxFilter& slot = m_pDB->GetFilters()[i];
    auto refuse = [&](int32_t code) {
      // A half-set filter is never evaluated.
      slot.m_Filter.reset();
      if (failingIndex != nullptr) *failingIndex = i;
      return code;
    };
    // Create has to succeed before m_Filter is dereferenced below.
    if (!slot.Create(i, setting.Event)) return refuse(eJvxUnknownEvent);
    CJvxFilterBase& filter = *slot.m_Filter;
    if (!filter.SetArea(setting.NodeCount, setting.m_nodeList)) return refuse(eJvxOverNode);
    // The filter receives the mask count and array as they stand now, so SetNonDetectionAreas
    // belongs before SetFilters.
    filter.SetMasks(static_cast<int32_t>(masks.size()), masks.data());
    // Limits a kind does not read answer "not supported", which is expected here.
    filter.SetWidthLimits(setting.WidthLowerLimit, setting.WidthUpperLimit);
    filter.SetHeightLimits(setting.HeightLowerLimit, setting.HeightUpperLimit);
    filter.SetDxLimits(setting.DxActive != 0, setting.DxLowerLimit, setting.DxUpperLimit);
    filter.SetDyLimits(setting.DyActive != 0, setting.DyLowerLimit, setting.DyUpperLimit);
    filter.SetDvLimits(setting.DvActive != 0, setting.DvLowerLimit, setting.DvUpperLimit);
    filter.SetDurationTimeLimits(setting.DurationTimeLowerLimit, setting.DurationTimeUpperLimit);
    filter.SetCapacityLimits(setting.CapacityLowerLimit, setting.CapacityUpperLimit);
    filter.SetMovingDirection(setting.MovingDirection);
    filter.SetSparseAlertInterval(setting.SparseAlertInterval);
    if (!filter.SetCollision(setting.Collision) || !filter.SetAreaIntersection(setting.AreaIntersection)) {
      return refuse(eJvxMemoryError);
    }
  }
  return eJvxOk;
}

int32_t CHkqJvx::SetComboFilter(const SJvxComboFilterSetting* setting) {
  if (!m_pDB) return eJvxMemoryError;
  // Switched off before the new setting is checked, so a refused one leaves no combination active.
  m_Combo = false;
  if (setting == nullptr) return eJvxNullInput;
  // The current filter count goes into the check, so the filters have to be set before their
  // combination.
  if (!m_pDB->GetComboFilter().Set(FilterCount(), setting->Filter, setting->Gap, CJvxComboFilter::kMaxLength,
                                   setting->SparseAlertInterval)) {
    return eJvxWrongData;
  }
  m_Combo = true;
  return eJvxOk;
}

// Expects the caller to have tested frame.Groups. An error can leave the lists partly filled; the
// next call clears them first.
int32_t CHkqJvx::BuildObjectLists(const SHkqMetaFrame& frame) {
  m_MovingList.clear();
  m_StaticList.clear();
  if (frame.GroupCount < 0) return eJvxWrongData;
  for (int32_t g = 0; g < frame.GroupCount; ++g) {
    const SHkqMetaGroup& group = frame.Groups[g];
    const EGroupObjects kind = ClassifyGroup(group);
    // One unknown group refuses the whole frame, including groups already read.
    if (kind == EGroupObjects::eUnknown) return eJvxUnknownAlgorithm;
    if (group.ObjectCount < 0) return eJvxWrongData;
    // An empty group may come without an object array.
    if (group.ObjectCount > 0 && group.Objects == nullptr) return eJvxNullInput;
    std::vector<CJvxObjectBasic>& list = kind == EGroupObjects::eMoving ? m_MovingList : m_StaticList;
    for (int32_t i = 0; i < group.ObjectCount; ++i) {
      const SHkqMetaBinaryObjectData& data = group.Objects[i];
      CJvxObjectBasic object;
      object.m_ObjectId = data.m_ObjectId;
      object.m_Detail.m_Seconds = frame.Seconds;
      object.m_Detail.m_Time = static_cast<uint32_t>(frame.Milliseconds);
      object.m_Detail.m_Value = data.m_Value;
      object.m_Detail.m_Rect = {data.m_Left, data.m_Top, data.m_Right, data.m_Bottom};
      list.push_back(object);
    }
  }
  auto byId = [](const CJvxObjectBasic& a, const CJvxObjectBasic& b) { return a.m_ObjectId < b.m_ObjectId; };
  // Moving objects keep the first of equal identifiers; static ones keep them all.
  std::stable_sort(m_MovingList.begin(), m_MovingList.end(), byId);
  // unique removes only neighbours, hence the sort before it, and the stable sort keeps arrival
  // order among equals. Identifiers 7, 3, 7 become 3, 7, 7 and then 3, 7, where the 7 left is the
  // one received first, even if the two came from different groups.
  m_MovingList.erase(std::unique(m_MovingList.begin(), m_MovingList.end(),
                                 [](const CJvxObjectBasic& a, const CJvxObjectBasic& b) {
                                   return a.m_ObjectId == b.m_ObjectId;
                                 }),
                     m_MovingList.end());
  std::stable_sort(m_StaticList.begin(), m_StaticList.end(), byId);
  return eJvxOk;
}

// count must equal the number of filters. With the combination on, flags needs count + 1 entries:
// for 3 filters its result goes to flags[3].
int32_t CHkqJvx::SetObjectMetadata(const SHkqMetaFrame* frame, int32_t count, int16_t* flags) {
  if (!m_pDB) return eJvxMemoryError;
  if (frame == nullptr || frame->Groups == nullptr || count == 0 || flags == nullptr) return eJvxNullInput;
  if (count < 0 || count > kMaxEvaluatedFilters) return eJvxOverInput;
  if (FilterCount() == 0) return eJvxNoFilter;
  if (count != FilterCount()) return eJvxOverInput;
  // The lists are complete before the database is touched, so a refused frame does not disturb the
  // tracked objects.
  if (const int32_t result = BuildObjectLists(*frame); result != eJvxOk) return result;

  m_pDB->UpdateMovingObjects(m_MovingList);
  m_pDB->UpdateMovingAttributes();
  m_pDB->UpdateStaticObjects(m_StaticList);
  m_pDB->UpdateStaticAttributes();
  // Runs after the four updates so that the filters judge this frame's objects; the time passed is
  // the value stored in each object's m_Time.
  m_pDB->EvaluateFilters(static_cast<uint32_t>(frame->Milliseconds));
  const std::vector<CJvxFilter>& filters = m_pDB->GetFilters();
  for (int32_t i = 0; i < count; ++i) flags[i] = filters[i].m_Result ? 1 : 0;
  if (m_Combo) {
    m_pDB->EvaluateComboFilter();
    flags[count] = m_pDB->GetComboFilter().GetResult() ? 1 : 0;
  }
  return eJvxOk;
}

// Needs count + 1 records while the combination is on, the last one for the combination.
int32_t CHkqJvx::GetAlertDetail(int32_t count, SJvxAlertDetail* details) {
  if (!m_pDB) return eJvxMemoryError;
  if (details == nullptr) return eJvxNullInput;
  if (FilterCount() == 0) return eJvxNoFilter;
  if (count != FilterCount()) return eJvxOverInput;
  const std::vector<CJvxFilter>& filters = m_pDB->GetFilters();
  static const std::vector<SJvxTrackedObject*> kNoAlarms;
  for (int32_t i = 0; i < count; ++i) {
    // A refused setting leaves its slot without a filter; such a slot reports a count of 0 and no
    // objects.
    const CJvxFilterBase* filter = filters[i].m_Filter.get();
    FillDetail(details[i], filter ? filter->GetCumulativeCount() : 0, filter ? filter->GetAlarmList() : kNoAlarms,
               [](const SJvxTrackedObject* entry) -> const SJvxTrackedObject& { return *entry; });
  }
  if (m_Combo) {
    const CJvxComboFilter& combo = m_pDB->GetComboFilter();
    FillDetail(details[count], combo.GetCumulativeCount(), combo.GetObjectList(),
               [](const SJvxTrackedObject& entry) -> const SJvxTrackedObject& { return entry; });
  }
  return eJvxOk;
}

// counts follows the order of the filters, with the combination's value at counts[count] when it
// is on. Slots without a filter are skipped, but their entries still hold their place.
int32_t CHkqJvx::SetCumulativeCounts(int32_t count, const int32_t* counts) {
  if (!m_pDB) return eJvxMemoryError;
  if (counts == nullptr || count == 0) return eJvxNullInput;
  if (count < 0 || count > kMaxEvaluatedFilters) return eJvxOverInput;
  if (count != FilterCount()) return eJvxWrongData;
  std::vector<CJvxFilter>& filters = m_pDB->GetFilters();
  for (int32_t i = 0; i < count; ++i) {
    if (filters[i].m_Filter) filters[i].m_Filter->SetCumulativeCount(counts[i]);
  }
  if (m_Combo) m_pDB->GetComboFilter().SetCumulativeCount(counts[count]);
  return eJvxOk;
}

int32_t CHkqJvx::CheckDmoVersion(const SJvxAlgorithmVersion* version) const {
  return MatchVersion(version, kMovingObjectVersions);
}

int32_t CHkqJvx::CheckDsoVersion(const SJvxAlgorithmVersion* version) const {
  return MatchVersion(version, kUnattendedObjectVersions);
}

bool CHkqJvx::CheckConvexPolygon(int32_t count, const SJvxPoint* nodes) const {
  // The leading :: picks the free function; without it the member would call itself endlessly.
  return ::CheckConvexPolygon(count, nodes);
}
