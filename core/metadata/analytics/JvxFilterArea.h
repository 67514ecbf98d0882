#pragma once
// The filters that watch a polygonal area: enter, exit, wander, park and capacity.

#include <cstdint>

#include "core/metadata/analytics/JvxFilterBase.h"

class CJvxFilterArea : public CJvxFilterBase {
 protected:
  enum class ETrackingAlarm { eNone, eOnEnter, eOnExit };

  using CJvxFilterBase::CJvxFilterBase;

  // Not lost, of the right size (and motion), in the area and not masked.
  bool Qualifies(const CJvxObject& object) const;
  // Afterwards the non-stale tracked entries are exactly the objects that qualify in this
  // frame; an entry's enter time is the start of the object's current run of qualifying
  // frames.
  void TrackingStep(CJvxObjectList& objects, ETrackingAlarm alarm);
};

// Alarms in the frame an object starts to qualify.
class CJvxFilterEnter : public CJvxFilterArea {
 public:
  explicit CJvxFilterEnter(int32_t index) : CJvxFilterArea(index, eJvxEventEnter, eLimitsMotion) {}

 protected:
  bool EvaluateRule(CJvxObjectList& objects) override;
};

// Alarms in the frame an object stops qualifying (lost objects included).
class CJvxFilterExit : public CJvxFilterArea {
 public:
  explicit CJvxFilterExit(int32_t index) : CJvxFilterArea(index, eJvxEventExit, eLimitsMotion) {}

 protected:
  bool EvaluateRule(CJvxObjectList& objects) override;
};

// Moving objects that stay in the area: alarms while an object's dwell lies within the
// duration limits.
class CJvxFilterWander : public CJvxFilterArea {
 public:
  explicit CJvxFilterWander(int32_t index) : CJvxFilterWander(index, eJvxEventWander) {}

 protected:
  CJvxFilterWander(int32_t index, int32_t event) : CJvxFilterArea(index, event, eLimitsDuration) {}
  bool EvaluateRule(CJvxObjectList& objects) override;
};

// The same rule for static objects (the database hands a park filter those).
class CJvxFilterPark : public CJvxFilterWander {
 public:
  explicit CJvxFilterPark(int32_t index) : CJvxFilterWander(index, eJvxEventPark) {}
};

// Alarms while the number of qualifying objects lies within the capacity limits.
class CJvxFilterCapacity : public CJvxFilterArea {
 public:
  explicit CJvxFilterCapacity(int32_t index) : CJvxFilterArea(index, eJvxEventCapacity, eLimitsCapacity) {}

 protected:
  bool EvaluateRule(CJvxObjectList& objects) override;

 private:
  bool m_InRange = false;
  uint32_t m_LastAlertTime = 0;
};
