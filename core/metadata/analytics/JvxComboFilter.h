#pragma once
// The combination filter: alarms when one object triggers two or three filters in a given
// order, each within a gap after the previous one. It reads the marks the filters leave on
// the objects they alarm for, and runs after every filter of the frame.

#include <cstdint>
#include <vector>

#include "core/metadata/analytics/JvxFilterBase.h"

class CJvxComboFilter {
 public:
  static constexpr int32_t kMaxLength = 3;
  static constexpr uint8_t kEndOfSequence = 255;

  // Refused (false) when length is 1 or less or the first or second entry is not below the
  // filter count; a third entry not below it (255) ends the sequence after two. A success
  // clears the cumulative count and the object list.
  bool Set(int32_t filterCount, const uint8_t sequence[kMaxLength], const uint32_t gaps[kMaxLength - 1],
           int32_t length, uint32_t sparseAlertInterval);
  // Sequence, list and result forgotten, interval back to 1000 ms; the count stays.
  void Reset();

  // The object's marks hold the sequence in order within the gaps (the last filter alarming
  // now): its marks are cleared and the answer is true. A gap missed clears the marks of the
  // earlier positions.
  bool CheckSequence(uint32_t now, CJvxObject& object) const;
  // With the last filter's result and alarm list of this frame; afterwards the object list
  // holds exactly the objects that completed the sequence now.
  void Evaluate(uint32_t now, bool lastResult, const std::vector<SJvxTrackedObject*>& lastAlarms);

  // Filter index at the last position of the sequence; -1 without a sequence.
  int32_t GetLastFilterIndex() const { return m_Count > 0 ? m_FilterIndex[m_Count - 1] : -1; }
  bool GetResult() const { return m_Result; }
  int32_t GetCumulativeCount() const { return m_CumulativeCount; }
  void SetCumulativeCount(int32_t count) { m_CumulativeCount = count; }
  const CJvxTrackedList& GetObjectList() const { return m_ObjectList; }

 private:
  bool m_Result = false;
  int32_t m_Length = 0;
  int32_t m_Count = 0;
  int32_t m_FilterIndex[kMaxLength] = {};
  uint32_t m_Gap[kMaxLength - 1] = {};
  int32_t m_CumulativeCount = 0;
  CJvxTrackedList m_ObjectList;
  uint32_t m_SparseAlertInterval = 1000;
};
