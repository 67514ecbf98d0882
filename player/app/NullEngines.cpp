/*
 * Keeps begin, end and current time under one lock and gives the slider its length and position in
 * milliseconds from the begin. Set the range before SetCurrent, which clamps against it.
 */
#include "player/app/NullEngines.h"

void CNullSelectFileEngine::SetBegin(const SObvCoreTime& begin) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Begin = begin;
}

void CNullSelectFileEngine::SetEnd(const SObvCoreTime& end) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_End = end;
}

SObvCoreTime CNullSelectFileEngine::GetBegin() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Begin;
}

int32_t CNullSelectFileEngine::GetLength() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return static_cast<int32_t>(m_End.ToMilliseconds() - m_Begin.ToMilliseconds());
}

int32_t CNullSelectFileEngine::GetPosition() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return static_cast<int32_t>(m_Current.ToMilliseconds() - m_Begin.ToMilliseconds());
}

void CNullSelectFileEngine::SetCurrent(const SObvCoreTime& current) {
  std::lock_guard<std::mutex> guard(m_Lock);
  const int64_t ms = current.ToMilliseconds();
  // With a range of 1000 to 5000 ms, 500 becomes the begin (position 0) and 6000 the end (position
  // 4000).
  m_Current = ms < m_Begin.ToMilliseconds() ? m_Begin : ms > m_End.ToMilliseconds() ? m_End : current;
}
