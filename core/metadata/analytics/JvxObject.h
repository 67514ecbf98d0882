#pragma once
// An object of the analytics database: its values in the latest frame, a short history of
// its positions, its size and velocity, and the marks the filters leave on it.

#include <cstdint>
#include <list>

#include "core/metadata/analytics/JvxArea.h"

// An object's values in one frame.
struct CJvxObjectDetail {
  int32_t m_Seconds = 0;
  uint32_t m_Time = 0;  // the frame's wrapping millisecond count
  uint32_t m_Value = 0;  // carried from the metadata, never read
  uint32_t m_Zero = 0;
  SJvxRect m_Rect;
};

struct CJvxObjectBasic {
  uint32_t m_ObjectId = 0;
  CJvxObjectDetail m_Detail;
};

// The last five details, newest first on reading.
class CJvxObjectHistory {
 public:
  static constexpr int32_t kCapacity = 5;

  void Push(const CJvxObjectDetail& detail);
  // The n-th newest detail (0 the newest); null when there are not that many.
  const CJvxObjectDetail* GetDetail(int32_t n) const;
  int32_t GetCount() const { return m_Filled; }

 private:
  CJvxObjectDetail m_Details[kCapacity];
  int32_t m_Write = 0;
  int32_t m_Oldest = 0;
  int32_t m_Filled = 0;
};

// One mark per filter index: set by a filter when it alarms for the object, read by the
// combination filter.
struct CJvxMarkPackage {
  static constexpr int32_t kCount = 6;
  struct SMark {
    uint8_t m_Flag = 0;
    uint32_t m_Time = 0;
  };
  SMark m_Marks[kCount];
};

class CJvxObject : public CJvxObjectBasic {
 public:
  explicit CJvxObject(const CJvxObjectBasic& first);

  // Takes the frame's values and adds them to the history.
  void Update(const CJvxObjectDetail& detail);
  void UpdateSize();
  // From the newest and the oldest detail; 0 with one detail or no time between them.
  void UpdateVelocity();

  // An index outside the package is ignored (and reads as not marked).
  void Mark(int32_t index, uint32_t time);
  void ClearMarks();
  void ClearMark(int32_t index);
  const CJvxMarkPackage::SMark* GetMark(int32_t index) const;

  const CJvxObjectHistory& GetHistory() const { return m_History; }
  // The rectangle of the newest detail.
  const SJvxRect& GetRect() const { return m_Detail.m_Rect; }

  int32_t m_Width = 0;
  int32_t m_Height = 0;
  float m_Dx = 0.0f;
  float m_Dy = 0.0f;
  float m_Dv = 0.0f;
  // Missing from the last merged frame: removed at the next merge.
  bool m_Lost = false;

 private:
  CJvxObjectHistory m_History;
  CJvxMarkPackage m_MarkPackage;
};

// Ascending object identifier order; entries never move, so filters may point at them.
using CJvxObjectList = std::list<CJvxObject>;
