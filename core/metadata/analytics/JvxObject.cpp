/*
 * Maintains one object's recent positions and what the filters read from them. Each Update stores
 * the frame's values and pushes them into a ring of five details, from which size and velocity are
 * then computed on request.
 */
#include "core/metadata/analytics/JvxObject.h"

#include <cmath>

void CJvxObjectHistory::Push(const CJvxObjectDetail& detail) {
  m_Details[m_Write] = detail;
  m_Write = (m_Write + 1) % kCapacity;
  if (m_Filled < kCapacity) ++m_Filled;
  // Once the ring is full, the next slot to write holds the oldest detail. After six pushes the
  // sixth is in slot 0 and m_Oldest is 1; GetDetail(0) computes 1 + 5 - 1 - 0 = 5, which wraps to
  // slot 0.
  m_Oldest = m_Filled == kCapacity ? m_Write : 0;
}

const CJvxObjectDetail* CJvxObjectHistory::GetDetail(int32_t n) const {
  if (n < 0 || n >= m_Filled) return nullptr;
  int32_t position = m_Oldest + m_Filled - 1 - n;
  if (position >= kCapacity) position -= kCapacity;
  return &m_Details[position];
}

CJvxObject::CJvxObject(const CJvxObjectBasic& first) {
  m_ObjectId = first.m_ObjectId;
  Update(first.m_Detail);
}

void CJvxObject::Update(const CJvxObjectDetail& detail) {
  m_Detail = detail;
  m_History.Push(detail);
}

void CJvxObject::UpdateSize() {
  const CJvxObjectDetail* newest = m_History.GetDetail(0);
  if (newest == nullptr) {
    m_Width = m_Height = 0;
    return;
  }
  const SJvxRect& rect = newest->m_Rect;
  // Both edges belong to the rectangle: left 10 and right 19 give 10. The subtraction is done in
  // 64 bits so that it cannot overflow.
  m_Width = static_cast<int32_t>(int64_t{rect.right} - rect.left + 1);
  m_Height = static_cast<int32_t>(int64_t{rect.bottom} - rect.top + 1);
}

void CJvxObject::UpdateVelocity() {
  // Zeroed first, so the early returns leave no old velocity behind.
  m_Dx = m_Dy = m_Dv = 0.0f;
  const int32_t count = m_History.GetCount();
  if (count < 2) return;
  const CJvxObjectDetail& newest = *m_History.GetDetail(0);
  const CJvxObjectDetail& oldest = *m_History.GetDetail(count - 1);
  // Unsigned, so a millisecond count that wrapped in between still gives the short span.
  const uint32_t dt = newest.m_Time - oldest.m_Time;
  if (dt == 0) return;
  const SJvxPoint to = RectCenter(newest.m_Rect);
  const SJvxPoint from = RectCenter(oldest.m_Rect);
  const float dx = static_cast<float>(int64_t{to.m_x} - from.m_x);
  const float dy = static_cast<float>(int64_t{to.m_y} - from.m_y);
  const float time = static_cast<float>(dt);
  // Coordinate units per millisecond, averaged over the history: a centre moving by 30 and 40 in
  // 100 ms gives 0.3, 0.4 and a speed of 0.5.
  m_Dx = dx / time;
  m_Dy = dy / time;
  m_Dv = std::sqrt(dx * dx + dy * dy) / time;
}

void CJvxObject::Mark(int32_t index, uint32_t time) {
  if (index < 0 || index >= CJvxMarkPackage::kCount) return;
  m_MarkPackage.m_Marks[index] = {1, time};
}

void CJvxObject::ClearMarks() {
  // Only the flag is cleared and the time stays, so a mark's time means something only while its
  // flag is set.
  for (CJvxMarkPackage::SMark& mark : m_MarkPackage.m_Marks) mark.m_Flag = 0;
}

void CJvxObject::ClearMark(int32_t index) {
  if (index >= 0 && index < CJvxMarkPackage::kCount) m_MarkPackage.m_Marks[index].m_Flag = 0;
}

const CJvxMarkPackage::SMark* CJvxObject::GetMark(int32_t index) const {
  if (index < 0 || index >= CJvxMarkPackage::kCount) return nullptr;
  return &m_MarkPackage.m_Marks[index];
}
