#pragma once
// The time model behind the dialog's slider: begin, end and the current position, each
// under its own lock so that any thread may read or set them. Operations that read two
// values take the second value's lock and then the begin lock, always in that order.

#include <cstdint>

#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/ObvSimpleLock.h"

class CObvTimeRangeSliderSupport {
 public:
  CObvTimeRangeSliderSupport();
  virtual ~CObvTimeRangeSliderSupport() = default;

  void SetBegin(const SObvCoreTime& time);
  SObvCoreTime GetBegin();
  void SetEnd(const SObvCoreTime& time);
  SObvCoreTime GetEnd();
  // End minus begin, in milliseconds.
  int32_t GetLength();
  // Current minus begin, in milliseconds.
  int32_t GetPosition();
  // Clamped into [begin, end] by milliseconds.
  void SetCurrent(const SObvCoreTime& time);
  SObvCoreTime GetCurrent();

 private:
  CObvSimpleLock m_BeginLock;
  CObvSimpleLock m_EndLock;
  CObvSimpleLock m_CurrentLock;
  SObvCoreTime m_Begin;
  SObvCoreTime m_End;
  SObvCoreTime m_Current;
};
