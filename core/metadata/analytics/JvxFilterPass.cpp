/*
 * Detects line crossings by comparing the side of an object's reference point before and after
 * contact. An object that touches the line gets a tracked entry, which is decided once contact
 * ends or the object drops out; a jump over the line is entered and decided in one frame.
 */
#include "core/metadata/analytics/JvxFilterPass.h"

#include "core/metadata/analytics/JvxCollisionRect.h"

void CJvxFilterPass::CheckCrossing(SJvxTrackedObject& entry) {
  const SJvxRect& now = entry.m_Object->GetRect();
  // Still on the line: nothing is decided yet.
  if (m_Collision->TouchesLine(m_Area, now)) return;
  const int32_t sideNow = m_Area.LineSide(m_Collision->ReferencePoint(now));
  const int32_t sideThen = m_Area.LineSide(m_Collision->ReferencePoint(entry.m_Rect));
  // Going back to the side it came from is no crossing. From side 1 to side -1, the directions
  // eEither and eTowardsNegative alarm and eTowardsPositive does not.
  if (sideNow == sideThen) return;
  if (m_MovingDirection == eEither || (m_MovingDirection == eTowardsPositive && sideNow == 1) ||
      (m_MovingDirection == eTowardsNegative && sideNow == -1)) {
    RaiseAlarm(entry);
  }
}

bool CJvxFilterPass::EvaluateRule(CJvxObjectList& objects) {
  RemoveStaleEntries();
  m_AlarmList.clear();
  auto decide = [&](SJvxTrackedObject& entry) {
    CheckCrossing(entry);
    // Stale even if CheckCrossing returned early, so an object lost while touching the line is
    // dropped without an alarm.
    entry.m_Stale = true;
  };
  auto cursor = m_TrackedList.begin();
  for (CJvxObject& object : objects) {
    if (object.m_Lost || !MatchesAttributes(object)) continue;
    const CJvxObjectHistory& history = object.GetHistory();
    // Never null: constructing an object pushes its first detail.
    const SJvxRect& newest = history.GetDetail(0)->m_Rect;
    const bool hasPrevious = history.GetCount() >= 2;
    const SJvxRect& previous = hasPrevious ? history.GetDetail(1)->m_Rect : newest;
    for (; cursor != m_TrackedList.end() && cursor->m_ObjectId < object.m_ObjectId; ++cursor) decide(*cursor);
    const bool same = cursor != m_TrackedList.end() && cursor->m_ObjectId == object.m_ObjectId;
    if (same) cursor->m_Object = &object;
    if (m_Collision->TouchesLine(m_Area, newest)) {
      if (same) {
        ++cursor;
      } else {
        SJvxTrackedObject entry = MakeEntry(object);
        // Stored only at first contact, so several frames on the line still compare with the
        // position before it.
        entry.m_Rect = previous;
        m_TrackedList.insert(cursor, entry);
      }
    } else if (same) {
      decide(*cursor);
      ++cursor;
    } else if (hasPrevious && m_Area.LineCrossesSegment(m_Collision->ReferencePoint(newest),
                                                        m_Collision->ReferencePoint(previous))) {
      SJvxTrackedObject entry = MakeEntry(object);
      entry.m_Rect = previous;
      // Already decided in this frame; the entry is kept only so that the alarm list can point at
      // it until the next evaluation.
      entry.m_Stale = true;
      CheckCrossing(*m_TrackedList.insert(cursor, entry));
    }
  }
  for (; cursor != m_TrackedList.end(); ++cursor) decide(*cursor);
  return !m_AlarmList.empty();
}
