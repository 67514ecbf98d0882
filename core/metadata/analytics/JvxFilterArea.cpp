/*
 * Decides which objects are in the area and turns that into alarms. TrackingStep walks the object
 * list and the tracked list side by side, both ascending by identifier, and each rule builds on
 * its outcome: enter and exit let it raise the alarms, wander and capacity derive their own from
 * the entries left non-stale. Entries that go stale stay allocated until the next evaluation,
 * since the alarm list may point at them.
 */
#include "core/metadata/analytics/JvxFilterArea.h"

#include "core/metadata/analytics/JvxAreaIntersection.h"

bool CJvxFilterArea::Qualifies(const CJvxObject& object) const {
  return !object.m_Lost && MatchesAttributes(object) && m_AreaIntersection->TestRect(m_Area, object.GetRect()) &&
         !IsMasked(object.GetRect());
}

void CJvxFilterArea::TrackingStep(CJvxObjectList& objects, ETrackingAlarm alarm) {
  RemoveStaleEntries();
  // With eNone the previous alarm list survives this step, because the wander rule compares
  // against it.
  if (alarm != ETrackingAlarm::eNone) m_AlarmList.clear();
  auto leave = [&](SJvxTrackedObject& entry) {
    // The entry's object can still be marked here even when lost, since it is destroyed only at
    // the next merge.
    if (alarm == ETrackingAlarm::eOnExit) RaiseAlarm(entry);
    entry.m_Stale = true;
  };
  auto cursor = m_TrackedList.begin();
  for (CJvxObject& object : objects) {
    if (!Qualifies(object)) continue;
    for (; cursor != m_TrackedList.end() && cursor->m_ObjectId < object.m_ObjectId; ++cursor) leave(*cursor);
    if (cursor != m_TrackedList.end() && cursor->m_ObjectId == object.m_ObjectId) {
      cursor->m_Object = &object;
      cursor->m_LastTime = m_CurrentTime;
      ++cursor;
    } else {
      auto entry = m_TrackedList.insert(cursor, MakeEntry(object));
      if (alarm == ETrackingAlarm::eOnEnter) RaiseAlarm(*entry);
    }
  }
  for (; cursor != m_TrackedList.end(); ++cursor) leave(*cursor);
}

bool CJvxFilterWander::EvaluateRule(CJvxObjectList& objects) {
  TrackingStep(objects, ETrackingAlarm::eNone);
  std::vector<SJvxTrackedObject*> previous;
  previous.swap(m_AlarmList);
  size_t cursor = 0;
  for (SJvxTrackedObject& entry : m_TrackedList) {
    if (entry.m_Stale) continue;
    const uint32_t dwell = entry.m_LastTime - entry.m_EnterTime;
    if (dwell < m_DurationLower || dwell > m_DurationUpper) continue;
    while (cursor < previous.size() && previous[cursor]->m_ObjectId < entry.m_ObjectId) ++cursor;
    entry.m_Object->Mark(m_Index, m_CurrentTime);
    // Being in the previous list means the alarm continues; otherwise it is new, is counted and
    // restarts the alert clock. With a lower limit of 5000, interval 1000 and frames every 400 ms,
    // the alarm starts at dwell 5200 with flag 1, then 5600 and 6000 give 0 and 6400 gives 1.
    if (cursor < previous.size() && previous[cursor] == &entry) {
      ++cursor;
    } else {
      entry.m_LastAlertTime = m_CurrentTime;
      ++m_CumulativeCount;
    }
    UpdateAlertFlag(entry, m_SparseAlertInterval);
    m_AlarmList.push_back(&entry);
  }
  return !m_AlarmList.empty();
}

bool CJvxFilterEnter::EvaluateRule(CJvxObjectList& objects) {
  TrackingStep(objects, ETrackingAlarm::eOnEnter);
  return !m_AlarmList.empty();
}

bool CJvxFilterExit::EvaluateRule(CJvxObjectList& objects) {
  TrackingStep(objects, ETrackingAlarm::eOnExit);
  return !m_AlarmList.empty();
}

bool CJvxFilterCapacity::EvaluateRule(CJvxObjectList& objects) {
  TrackingStep(objects, ETrackingAlarm::eNone);
  m_AlarmList.clear();
  for (SJvxTrackedObject& entry : m_TrackedList) {
    if (!entry.m_Stale) m_AlarmList.push_back(&entry);
  }
  const uint64_t count = m_AlarmList.size();
  // Both limits are inclusive, so with a lower limit of 0 an empty area alarms with an empty list.
  // Out of range the list still holds the counted entries, and only the result says there is no
  // alarm.
  if (count < m_CapacityLower || count > m_CapacityUpper) {
    m_InRange = false;
    return false;
  }
  if (!m_InRange) {
    ++m_CumulativeCount;
    m_LastAlertTime = m_CurrentTime;
  }
  m_InRange = true;
  const uint32_t elapsed = m_CurrentTime - m_LastAlertTime;
  // One clock serves the whole area, so an object that joins later gets the same flag as the
  // others.
  const bool alert = m_SparseAlertInterval == 0 || elapsed == 0 || elapsed >= m_SparseAlertInterval;
  for (SJvxTrackedObject* entry : m_AlarmList) {
    entry->m_Object->Mark(m_Index, m_CurrentTime);
    entry->m_AlertFlag = alert ? 1 : 0;
  }
  if (alert) m_LastAlertTime = m_CurrentTime;
  return true;
}
