/*
 * Finds objects that set off two or three filters in a given order, each step within its allowed
 * gap. Set stores the sequence; Evaluate then takes the objects alarming now in the last filter,
 * and CheckSequence looks back through their marks for the earlier steps. Matches are kept in a
 * list ordered by object id, which carries times and alert state from frame to frame.
 */
#include "core/metadata/analytics/JvxComboFilter.h"

bool CJvxComboFilter::Set(int32_t filterCount, const uint8_t sequence[kMaxLength],
                          const uint32_t gaps[kMaxLength - 1], int32_t length, uint32_t sparseAlertInterval) {
  m_SparseAlertInterval = sparseAlertInterval;
  m_Result = false;
  m_Length = length;
  if (length <= 1 || sequence[0] >= filterCount || sequence[1] >= filterCount) return false;
  // A third entry that names no filter slot is dropped: with 4 filters, the sequence 0, 2, 255
  // runs as two steps and uses only the first gap.
  m_Count = (length > 2 && sequence[2] < filterCount) ? 3 : 2;
  for (int32_t i = 0; i < m_Count; ++i) m_FilterIndex[i] = sequence[i];
  for (int32_t i = 0; i < m_Count - 1; ++i) m_Gap[i] = gaps[i];
  m_CumulativeCount = 0;
  // Entries of an earlier sequence may name objects that are gone by now.
  m_ObjectList.clear();
  return true;
}

void CJvxComboFilter::Reset() {
  m_Count = 0;
  m_Length = 0;
  m_ObjectList.clear();
  m_Result = false;
  m_SparseAlertInterval = 1000;
}

bool CJvxComboFilter::CheckSequence(uint32_t now, CJvxObject& object) const {
  // Walks back from now. With gaps 5000 and 3000, marks at 1000 and 4000 and now 6000, the
  // differences are 2000 against 3000, then 3000 against 5000, so the sequence holds.
  uint32_t time = now;
  for (int32_t i = m_Count - 2; i >= 0; --i) {
    const CJvxMarkPackage::SMark* mark = object.GetMark(m_FilterIndex[i]);
    if (mark == nullptr || mark->m_Flag == 0) return false;
    // Unsigned: a mark later than the next one's is a huge difference, so order is enforced.
    if (time - mark->m_Time > m_Gap[i]) {
      // The mark that is too old goes, together with those of the steps after it; marks of earlier
      // steps stay.
      for (int32_t j = i; j <= m_Count - 2; ++j) object.ClearMark(m_FilterIndex[j]);
      return false;
    }
    time = mark->m_Time;
  }
  // A completed sequence uses up its marks, so the next match needs new ones.
  object.ClearMarks();
  return true;
}

void CJvxComboFilter::Evaluate(uint32_t now, bool lastResult, const std::vector<SJvxTrackedObject*>& lastAlarms) {
  m_Result = false;
  if (!lastResult) {
    m_ObjectList.clear();
    return;
  }
  // Merges the alarms into the list, so lastAlarms must come in ascending id order. With 3, 7, 9
  // listed and 7, 8 matching, 3 is erased, 7 updated, 8 inserted before 9, and 9 erased at the
  // end.
  auto cursor = m_ObjectList.begin();
  for (SJvxTrackedObject* alarm : lastAlarms) {
    CJvxObject& object = *alarm->m_Object;
    if (!CheckSequence(now, object)) continue;
    m_Result = true;
    while (cursor != m_ObjectList.end() && cursor->m_ObjectId < object.m_ObjectId) cursor = m_ObjectList.erase(cursor);
    if (cursor != m_ObjectList.end() && cursor->m_ObjectId == object.m_ObjectId) {
      cursor->m_Object = &object;
      cursor->m_LastTime = now;
      UpdateAlertFlag(*cursor, m_SparseAlertInterval);
      ++cursor;
    } else {
      SJvxTrackedObject entry;
      entry.m_Object = &object;
      entry.m_ObjectId = object.m_ObjectId;
      entry.m_EnterTime = entry.m_LastTime = entry.m_LastAlertTime = now;
      // The cursor is used again afterwards, so the container must keep its iterators valid on
      // insertion.
      m_ObjectList.insert(cursor, entry);
      ++m_CumulativeCount;
    }
  }
  m_ObjectList.erase(cursor, m_ObjectList.end());
}
