/*
 * Holds a time range and a position within it, passing times in and out by value. SetCurrent
 * clamps against the range as it stands at that moment; a later SetBegin or SetEnd leaves the
 * stored position alone, so the range is set first.
 */
#include "player/engine/ObvTimeRangeSliderSupport.h"

CObvTimeRangeSliderSupport::CObvTimeRangeSliderSupport()
    : m_BeginLock(true, 4000), m_EndLock(true, 4000), m_CurrentLock(true, 4000) {}

void CObvTimeRangeSliderSupport::SetBegin(const SObvCoreTime& time) {
  CObvSimpleLockGuard guard(m_BeginLock);
  m_Begin = time;
}

SObvCoreTime CObvTimeRangeSliderSupport::GetBegin() {
  CObvSimpleLockGuard guard(m_BeginLock);
  return m_Begin;
}

void CObvTimeRangeSliderSupport::SetEnd(const SObvCoreTime& time) {
  CObvSimpleLockGuard guard(m_EndLock);
  m_End = time;
}

SObvCoreTime CObvTimeRangeSliderSupport::GetEnd() {
  CObvSimpleLockGuard guard(m_EndLock);
  return m_End;
}

int32_t CObvTimeRangeSliderSupport::GetLength() {
  CObvSimpleLockGuard endGuard(m_EndLock);
  CObvSimpleLockGuard beginGuard(m_BeginLock);
  // Negative when the end lies before the begin; the difference has to fit 32 bits, about 24 days
  // of milliseconds.
  return static_cast<int32_t>(m_End.ToMilliseconds() - m_Begin.ToMilliseconds());
}

int32_t CObvTimeRangeSliderSupport::GetPosition() {
  CObvSimpleLockGuard currentGuard(m_CurrentLock);
  CObvSimpleLockGuard beginGuard(m_BeginLock);
  return static_cast<int32_t>(m_Current.ToMilliseconds() - m_Begin.ToMilliseconds());
}

void CObvTimeRangeSliderSupport::SetCurrent(const SObvCoreTime& time) {
  // Begin and end are read first, each under its own lock, so that no two locks are held
  // here in another order than GetLength's and GetPosition's.
  const SObvCoreTime begin = GetBegin();
  const SObvCoreTime end = GetEnd();
  CObvSimpleLockGuard guard(m_CurrentLock);
  // With a range of 1000 to 5000 ms, 500 is stored as 1000 and 7000 as 5000.
  if (time.IsBefore(begin)) {
    m_Current = begin;
  } else if (time.IsAfter(end)) {
    m_Current = end;
  } else {
    m_Current = time;
  }
}

SObvCoreTime CObvTimeRangeSliderSupport::GetCurrent() {
  CObvSimpleLockGuard guard(m_CurrentLock);
  return m_Current;
}
