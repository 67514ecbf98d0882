#pragma once
// What every analytics filter shares: the limits of its setting, its tracked objects, the
// alarm list of the latest evaluation and the cumulative alarm count.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/metadata/analytics/HkqJvx.h"
#include "core/metadata/analytics/JvxArea.h"
#include "core/metadata/analytics/JvxObject.h"

class CJvxAreaIntersectionBase;
class CJvxCollisionRectBase;

// An object as a filter (or the combination filter) follows it.
struct SJvxTrackedObject {
  CJvxObject* m_Object = nullptr;
  // Compared instead of the object's own: an entry may outlive its object by one frame.
  uint32_t m_ObjectId = 0;
  bool m_Stale = false;
  uint32_t m_EnterTime = 0;
  uint32_t m_LastTime = 0;
  SJvxRect m_Rect;  // pass filter: where the object was before it touched the line
  int32_t m_AlertFlag = 1;
  uint32_t m_LastAlertTime = 0;
};

using CJvxTrackedList = std::list<SJvxTrackedObject>;

// The sparse alert rule: flag 1 at the first alarm and then once per interval (always with
// interval 0), else 0. Times wrap; differences are unsigned.
void UpdateAlertFlag(SJvxTrackedObject& entry, uint32_t interval);

class CJvxFilterBase {
 public:
  static constexpr int32_t kSetOk = 0;
  static constexpr int32_t kSetNotSupported = 1;

  virtual ~CJvxFilterBase();
  CJvxFilterBase(const CJvxFilterBase&) = delete;
  CJvxFilterBase& operator=(const CJvxFilterBase&) = delete;

  // Each answers kSetOk, or kSetNotSupported and changes nothing when the kind does not read
  // that limit.
  int32_t SetWidthLimits(int32_t lower, int32_t upper);
  int32_t SetHeightLimits(int32_t lower, int32_t upper);
  int32_t SetDxLimits(bool active, float lower, float upper);
  int32_t SetDyLimits(bool active, float lower, float upper);
  int32_t SetDvLimits(bool active, float lower, float upper);
  int32_t SetDurationTimeLimits(uint32_t lower, uint32_t upper);
  int32_t SetCapacityLimits(uint32_t lower, uint32_t upper);
  int32_t SetMovingDirection(int32_t direction);

  // False for a type out of range (collision 0 to 4, area intersection 0 to 2).
  bool SetCollision(uint32_t type);
  bool SetAreaIntersection(uint32_t type);
  void SetSparseAlertInterval(uint32_t interval) { m_SparseAlertInterval = interval; }
  // The filter keeps its own copy: later mask changes reach it only when it is set again.
  void SetMasks(int32_t count, const SJvxArea* masks);
  // More than 8 nodes are refused.
  bool SetArea(int32_t count, const SJvxPoint* nodes) { return m_Area.Set(count, nodes); }

  // Runs the rule on the list with the frame's time as now; true when the filter alarms.
  bool Evaluate(uint32_t now, CJvxObjectList& objects);

  bool MatchesAttributes(const CJvxObject& object) const;

  int32_t GetIndex() const { return m_Index; }
  int32_t GetEvent() const { return m_Event; }
  uint32_t GetCurrentTime() const { return m_CurrentTime; }
  int32_t GetCumulativeCount() const { return m_CumulativeCount; }
  void SetCumulativeCount(int32_t count) { m_CumulativeCount = count; }
  // In ascending object identifier order; valid until the next evaluation.
  const std::vector<SJvxTrackedObject*>& GetAlarmList() const { return m_AlarmList; }

 protected:
  // Limit groups a kind reads besides width and height.
  enum ELimits : uint32_t {
    eLimitsMotion = 1,
    eLimitsDuration = 2,
    eLimitsCapacity = 4,
    eLimitsDirection = 8,
  };
  // A velocity range, applied only while active.
  struct SVelocityLimits {
    bool Accepts(float value) const { return !m_Active || (m_Lower <= value && value <= m_Upper); }
    bool m_Active;
    float m_Lower;
    float m_Upper;
  };

  CJvxFilterBase(int32_t index, int32_t event, uint32_t limits);

  virtual bool EvaluateRule(CJvxObjectList& objects) = 0;

  // Marks the object for the combination filter, lists the entry, counts the alarm.
  void RaiseAlarm(SJvxTrackedObject& entry);
  bool IsMasked(const SJvxRect& rect) const;
  SJvxTrackedObject MakeEntry(CJvxObject& object) const;
  int32_t SetVelocityLimits(SVelocityLimits& limits, bool active, float lower, float upper);
  // Forgets the entries that went stale in the last evaluation, out of the alarm list first.
  void RemoveStaleEntries();

  uint32_t m_CurrentTime = 0;
  const int32_t m_Index;
  const int32_t m_Event;
  const uint32_t m_Limits;
  int32_t m_WidthLower = 0;
  int32_t m_WidthUpper = 65535;
  int32_t m_HeightLower = 0;
  int32_t m_HeightUpper = 65535;
  SVelocityLimits m_Dx{false, -32768.0f, 32767.0f};
  SVelocityLimits m_Dy{false, -32768.0f, 32767.0f};
  SVelocityLimits m_Dv{false, 0.0f, 65535.0f};
  uint32_t m_DurationLower = 0;
  uint32_t m_DurationUpper = 4294967295u;
  uint32_t m_CapacityLower = 0;
  uint32_t m_CapacityUpper = 4294967295u;
  int32_t m_MovingDirection = 0;
  uint32_t m_CollisionType = 0;
  uint32_t m_AreaIntersectionType = 0;
  std::unique_ptr<CJvxCollisionRectBase> m_Collision;
  std::unique_ptr<CJvxAreaIntersectionBase> m_AreaIntersection;
  CJvxTrackedList m_TrackedList;
  std::vector<SJvxTrackedObject*> m_AlarmList;
  int32_t m_CumulativeCount = 0;
  SJvxArea m_Area;
  std::vector<SJvxArea> m_Masks;
  std::unique_ptr<CJvxAreaIntersectionBase> m_MaskIntersection;
  uint32_t m_SparseAlertInterval = 1000;
};
