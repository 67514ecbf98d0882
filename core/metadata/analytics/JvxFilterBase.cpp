/*
 * Holds the settings and the bookkeeping on which the filter rules are built. A setter first
 * checks whether the kind reads its limit; Evaluate then stores the frame time and calls the
 * derived rule, which uses the helpers here to test objects, create entries and raise alarms.
 * Alarm list pointers refer to nodes of the tracked list, which stay in place until they are
 * erased.
 */
#include "core/metadata/analytics/JvxFilterBase.h"

#include <algorithm>

#include "core/metadata/analytics/JvxAreaIntersection.h"
#include "core/metadata/analytics/JvxCollisionRect.h"

void UpdateAlertFlag(SJvxTrackedObject& entry, uint32_t interval) {
  // Equal times mean the alarm started now; without this test the elapsed 0 would count as inside
  // the interval and hide the first alert. Across a wrap, a last alert at 4294967000 and a time of
  // 704 differ by 1000, so an interval of 1000 has passed.
  if (interval == 0 || entry.m_LastTime == entry.m_LastAlertTime) {
    entry.m_AlertFlag = 1;
  } else if (entry.m_LastTime - entry.m_LastAlertTime < interval) {
    entry.m_AlertFlag = 0;
  } else {
    entry.m_AlertFlag = 1;
    entry.m_LastAlertTime = entry.m_LastTime;
  }
}

CJvxFilterBase::CJvxFilterBase(int32_t index, int32_t event, uint32_t limits)
    : m_Index(index), m_Event(event), m_Limits(limits), m_Collision(CreateCollisionRect(0)) {
  // Type 0 matches the initial type members, so the setters can skip a request for the current
  // type.
  CreateAreaIntersections(0, m_AreaIntersection, m_MaskIntersection);
}

// Defined here because destroying the unique_ptr members needs the complete collision and
// intersection types, which the header only forward declares.
CJvxFilterBase::~CJvxFilterBase() = default;

int32_t CJvxFilterBase::SetWidthLimits(int32_t lower, int32_t upper) {
  m_WidthLower = lower;
  m_WidthUpper = upper;
  return kSetOk;
}

int32_t CJvxFilterBase::SetHeightLimits(int32_t lower, int32_t upper) {
  m_HeightLower = lower;
  m_HeightUpper = upper;
  return kSetOk;
}

int32_t CJvxFilterBase::SetVelocityLimits(SVelocityLimits& limits, bool active, float lower, float upper) {
  if ((m_Limits & eLimitsMotion) == 0) return kSetNotSupported;
  limits = {active, lower, upper};
  return kSetOk;
}

int32_t CJvxFilterBase::SetDxLimits(bool active, float lower, float upper) {
  return SetVelocityLimits(m_Dx, active, lower, upper);
}

int32_t CJvxFilterBase::SetDyLimits(bool active, float lower, float upper) {
  return SetVelocityLimits(m_Dy, active, lower, upper);
}

int32_t CJvxFilterBase::SetDvLimits(bool active, float lower, float upper) {
  return SetVelocityLimits(m_Dv, active, lower, upper);
}

int32_t CJvxFilterBase::SetDurationTimeLimits(uint32_t lower, uint32_t upper) {
  if ((m_Limits & eLimitsDuration) == 0) return kSetNotSupported;
  m_DurationLower = lower;
  m_DurationUpper = upper;
  return kSetOk;
}

int32_t CJvxFilterBase::SetCapacityLimits(uint32_t lower, uint32_t upper) {
  if ((m_Limits & eLimitsCapacity) == 0) return kSetNotSupported;
  m_CapacityLower = lower;
  m_CapacityUpper = upper;
  return kSetOk;
}

int32_t CJvxFilterBase::SetMovingDirection(int32_t direction) {
  if ((m_Limits & eLimitsDirection) == 0) return kSetNotSupported;
  m_MovingDirection = direction;
  return kSetOk;
}

bool CJvxFilterBase::SetCollision(uint32_t type) {
  if (type == m_CollisionType) return true;
  // Built in a local first, so a refused type leaves the current collision object in use.
  std::unique_ptr<CJvxCollisionRectBase> collision = CreateCollisionRect(type);
  if (!collision) return false;
  m_Collision = std::move(collision);
  m_CollisionType = type;
  return true;
}

bool CJvxFilterBase::SetAreaIntersection(uint32_t type) {
  if (type == m_AreaIntersectionType) return true;
  // The area test and the mask test are requested together, so one type number describes both.
  if (!CreateAreaIntersections(type, m_AreaIntersection, m_MaskIntersection)) return false;
  m_AreaIntersectionType = type;
  return true;
}

void CJvxFilterBase::SetMasks(int32_t count, const SJvxArea* masks) {
  if (count <= 0 || masks == nullptr) {
    m_Masks.clear();
    return;
  }
  m_Masks.assign(masks, masks + count);
}

bool CJvxFilterBase::Evaluate(uint32_t now, CJvxObjectList& objects) {
  // Must be set before the rule runs: new entries and marks take their time from it.
  m_CurrentTime = now;
  return EvaluateRule(objects);
}

bool CJvxFilterBase::MatchesAttributes(const CJvxObject& object) const {
  // Reads the stored size and velocity, so these must be computed for the frame before the filters
  // run. Limits are inclusive, and velocity counts only for kinds with the motion group.
  if (object.m_Width < m_WidthLower || object.m_Width > m_WidthUpper) return false;
  if (object.m_Height < m_HeightLower || object.m_Height > m_HeightUpper) return false;
  if ((m_Limits & eLimitsMotion) == 0) return true;
  return m_Dx.Accepts(object.m_Dx) && m_Dy.Accepts(object.m_Dy) && m_Dv.Accepts(object.m_Dv);
}

void CJvxFilterBase::RaiseAlarm(SJvxTrackedObject& entry) {
  entry.m_Object->Mark(m_Index, m_CurrentTime);
  // The entry must be a node of the tracked list, not a local copy, or the pointer would dangle.
  m_AlarmList.push_back(&entry);
  ++m_CumulativeCount;
}

bool CJvxFilterBase::IsMasked(const SJvxRect& rect) const {
  return std::any_of(m_Masks.begin(), m_Masks.end(),
                     [&](const SJvxArea& mask) { return m_MaskIntersection->TestRect(mask, rect); });
}

SJvxTrackedObject CJvxFilterBase::MakeEntry(CJvxObject& object) const {
  SJvxTrackedObject entry;
  entry.m_Object = &object;
  entry.m_ObjectId = object.m_ObjectId;
  // Equal times make the dwell start at 0.
  entry.m_EnterTime = entry.m_LastTime = m_CurrentTime;
  return entry;
}

void CJvxFilterBase::RemoveStaleEntries() {
  // This predicate reads the entries through their pointers, so it has to run before the next line
  // frees them.
  std::erase_if(m_AlarmList, [](const SJvxTrackedObject* entry) { return entry->m_Stale; });
  m_TrackedList.remove_if([](const SJvxTrackedObject& entry) { return entry.m_Stale; });
}
