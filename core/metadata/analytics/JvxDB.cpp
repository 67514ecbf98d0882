/*
 * Keeps the moving and static objects across frames and runs the filters on them. A frame is
 * merged into the lists first, then sizes and velocities are computed, then EvaluateFilters runs
 * the slots; EvaluateComboFilter follows because it reuses the time, results and alarm lists
 * stored there. Filters hold pointers into the object lists, so an object missing from a frame
 * stays, flagged lost, for that frame's evaluation and is destroyed at the next merge of its list.
 */
#include "core/metadata/analytics/JvxDB.h"

#include <new>

#include "core/metadata/analytics/JvxFilterArea.h"
#include "core/metadata/analytics/JvxFilterPass.h"

bool CJvxFilter::Create(int32_t index, int32_t event) {
  m_Filter.reset();
  switch (event) {
    case eJvxEventEnter: m_Filter = std::make_unique<CJvxFilterEnter>(index); break;
    case eJvxEventExit: m_Filter = std::make_unique<CJvxFilterExit>(index); break;
    case eJvxEventWander: m_Filter = std::make_unique<CJvxFilterWander>(index); break;
    case eJvxEventCapacity: m_Filter = std::make_unique<CJvxFilterCapacity>(index); break;
    case eJvxEventPass: m_Filter = std::make_unique<CJvxFilterPass>(index); break;
    case eJvxEventPark: m_Filter = std::make_unique<CJvxFilterPark>(index); break;
    default: return false;
  }
  return true;
}

bool CJvxFilter::Evaluate(uint32_t now, CJvxObjectList& objects) {
  m_Result = m_Filter && m_Filter->Evaluate(now, objects);
  return m_Result;
}

void CJvxDB::Reset() {
  m_Filters.clear();
  m_Masks.clear();
  m_MovingObjects.clear();
  m_StaticObjects.clear();
  m_ComboFilter.Reset();
}

namespace {

// The old entries go first; without memory the array stays empty.
template <class T>
bool Reallocate(std::vector<T>& array, int32_t count) {
  array.clear();
  try {
    array.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

bool CJvxDB::AllocateFilters(int32_t count) {
  return Reallocate(m_Filters, count);
}

bool CJvxDB::AllocateMasks(int32_t count) {
  return Reallocate(m_Masks, count);
}

// Both sequences ascend by identifier, so one pass pairs them. With 3, 5, 9 kept and 5, 7
// reported, 3 is flagged lost, 5 updated, 7 inserted before 9, and 9 flagged by the last loop. An
// empty frame flags the whole list.
void CJvxDB::Merge(CJvxObjectList& list, const std::vector<CJvxObjectBasic>& frame) {
  list.remove_if([](const CJvxObject& object) { return object.m_Lost; });
  auto cursor = list.begin();
  for (const CJvxObjectBasic& entry : frame) {
    for (; cursor != list.end() && cursor->m_ObjectId < entry.m_ObjectId; ++cursor) cursor->m_Lost = true;
    if (cursor != list.end() && cursor->m_ObjectId == entry.m_ObjectId) {
      cursor->Update(entry.m_Detail);
      ++cursor;
    } else {
      // The insertion goes before the cursor and leaves it in place, so the next entry is compared
      // with the same object.
      list.emplace(cursor, entry);
    }
  }
  for (; cursor != list.end(); ++cursor) cursor->m_Lost = true;
}

void CJvxDB::UpdateMovingObjects(const std::vector<CJvxObjectBasic>& frame) {
  Merge(m_MovingObjects, frame);
}

void CJvxDB::UpdateStaticObjects(const std::vector<CJvxObjectBasic>& frame) {
  Merge(m_StaticObjects, frame);
}

void CJvxDB::UpdateMovingAttributes() {
  for (CJvxObject& object : m_MovingObjects) {
    object.UpdateSize();
    object.UpdateVelocity();
  }
}

void CJvxDB::UpdateStaticAttributes() {
  // Velocity is left out: static objects go only to park filters, which read no motion limits.
  for (CJvxObject& object : m_StaticObjects) object.UpdateSize();
}

void CJvxDB::EvaluateFilters(uint32_t time) {
  m_CurrentTime = time;
  for (CJvxFilter& slot : m_Filters) {
    const bool park = slot.m_Filter && slot.m_Filter->GetEvent() == eJvxEventPark;
    slot.Evaluate(time, park ? m_StaticObjects : m_MovingObjects);
  }
}

void CJvxDB::EvaluateComboFilter() {
  // The combination names filters by index, so new filter slots never leave it pointing at
  // freed ones; a position without a filter never completes.
  const int32_t last = m_ComboFilter.GetLastFilterIndex();
  // The range tests must come before the slot is read: the index is -1 without a sequence and may
  // exceed a newly allocated, shorter array.
  const bool valid = last >= 0 && last < static_cast<int32_t>(m_Filters.size()) && m_Filters[last].m_Filter;
  static const std::vector<SJvxTrackedObject*> kNoAlarms;
  m_ComboFilter.Evaluate(m_CurrentTime, valid && m_Filters[last].m_Result,
                         valid ? m_Filters[last].m_Filter->GetAlarmList() : kNoAlarms);
}
