#pragma once
// The line filter: alarms when a moving object crosses the line from node 0 to node 1,
// optionally in one direction only. Mask areas and the area intersection type do not apply.

#include <cstdint>

#include "core/metadata/analytics/JvxFilterBase.h"

class CJvxFilterLine : public CJvxFilterBase {
 protected:
  using CJvxFilterBase::CJvxFilterBase;
};

// An object touching the line is remembered with the rectangle it had before; once it no
// longer touches (or no longer qualifies, or is lost) its side now is compared with the side
// then. An object whose reference point jumps over the line between two frames passes in the
// frame of the jump.
class CJvxFilterPass : public CJvxFilterLine {
 public:
  // Moving directions: either way, or the crossing ends on the positive or negative side.
  enum EDirection : int32_t { eEither = 0, eTowardsPositive = 1, eTowardsNegative = 2 };

  explicit CJvxFilterPass(int32_t index)
      : CJvxFilterLine(index, eJvxEventPass, eLimitsMotion | eLimitsDirection) {}

 protected:
  bool EvaluateRule(CJvxObjectList& objects) override;

 private:
  void CheckCrossing(SJvxTrackedObject& entry);
};
