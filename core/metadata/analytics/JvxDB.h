#pragma once
// The state of one analytics engine: the objects of the metadata frames kept across frames
// (moving and static, each in ascending identifier order), the filter slots, the mask areas
// and the combination filter.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/metadata/analytics/JvxArea.h"
#include "core/metadata/analytics/JvxComboFilter.h"
#include "core/metadata/analytics/JvxFilterBase.h"
#include "core/metadata/analytics/JvxObject.h"

// One filter slot: the filter (none until created, or after a refused Event) and the result
// of its last evaluation.
struct CJvxFilter {
  // False, leaving the slot empty, for an Event that is none of the six kinds.
  bool Create(int32_t index, int32_t event);
  // Stores and answers the result; an empty slot never alarms.
  bool Evaluate(uint32_t now, CJvxObjectList& objects);

  std::unique_ptr<CJvxFilterBase> m_Filter;
  bool m_Result = false;
};

class CJvxDB {
 public:
  static constexpr int32_t kMaxFilters = 8;
  static constexpr int32_t kMaxMasks = 6;

  // Filters and masks freed, every object destroyed, the combination filter reset.
  void Reset();
  // Each frees the old array first; false (count 0) when memory is short.
  bool AllocateFilters(int32_t count);
  bool AllocateMasks(int32_t count);

  // The merge of one frame's objects (ascending identifiers): objects lost in the previous
  // frame are destroyed, reported ones updated or added, the others flagged lost.
  void UpdateMovingObjects(const std::vector<CJvxObjectBasic>& frame);
  void UpdateStaticObjects(const std::vector<CJvxObjectBasic>& frame);
  void UpdateMovingAttributes();
  void UpdateStaticAttributes();
  // Every slot in index order; park filters see the static objects, the others the moving.
  void EvaluateFilters(uint32_t time);
  // With the result and alarm list of the sequence's last filter in this frame.
  void EvaluateComboFilter();

  std::vector<CJvxFilter>& GetFilters() { return m_Filters; }
  std::vector<SJvxArea>& GetMasks() { return m_Masks; }
  CJvxComboFilter& GetComboFilter() { return m_ComboFilter; }
  const CJvxObjectList& GetMovingObjects() const { return m_MovingObjects; }
  const CJvxObjectList& GetStaticObjects() const { return m_StaticObjects; }

 private:
  static void Merge(CJvxObjectList& list, const std::vector<CJvxObjectBasic>& frame);

  CJvxObjectList m_MovingObjects;
  CJvxObjectList m_StaticObjects;
  std::vector<CJvxFilter> m_Filters;
  std::vector<SJvxArea> m_Masks;
  CJvxComboFilter m_ComboFilter;
  uint32_t m_CurrentTime = 0;
};
