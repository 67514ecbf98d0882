#include "core/drivers/jqm/JqmPictureClock.h"

#include <algorithm>

#include "core/runtime/TimeInterval.h"

namespace {

// A gap longer than this between pieces of one picture is a pause of the camera or the
// connection, not its pace.
constexpr int64_t kLongestSpacing = 2 * kTicksPerSecond;
// A gap of the stream this long is a pause, not a stall whose pictures are still to come: the
// camera's ring keeps no older pictures.
constexpr int64_t kLongestStall = 3 * kTicksPerSecond;

}  // namespace

CDateTime CJqmPictureClock::Interpolate(const CDateTime& begin, const CDateTime& now, int32_t index, int32_t count) {
  if (index <= 0 || count <= 0) return begin;
  const auto span = static_cast<int64_t>(now.GetValue() - begin.GetValue());
  return CDateTime(begin.GetValue() + static_cast<uint64_t>(span * index / count));
}

void CJqmPictureClock::Restart() {
  m_Last = CDateTime();
  m_PieceNow = CDateTime();
  m_PieceBegin = CDateTime();
}

CDateTime CJqmPictureClock::Stamp(const CDateTime& requestTime, const CDateTime& now, int32_t slot, int32_t slots) {
  const bool samePiece = now == m_PieceNow;
  const int64_t gap = samePiece || m_PieceNow.IsZero() || now < m_PieceNow ? 0 : (now - m_PieceNow).GetValue();
  if (!samePiece) {
    // The pace is read from pieces of one picture that come at about the pace, not from the
    // rush of a backlog nor from the gap before it; a camera that slows down is followed.
    if (slots == 1 && gap > 0 && gap <= kLongestSpacing) {
      if (m_Spacing == 0) {
        m_Spacing = gap;
      } else if (gap >= m_Spacing / 2 && gap <= 2 * m_Spacing) {
        m_Spacing += (std::min(gap, m_Spacing * 3 / 2) - m_Spacing) / 8;
      }
    }
    m_PieceNow = now;
    m_PieceBegin = m_Last;
  }
  CDateTime time;
  if (m_PieceBegin.IsZero() || now < m_PieceBegin) {
    time = Interpolate(requestTime, now, slot, slots);
  } else if (m_Spacing == 0) {
    time = slots <= 1 ? now : Interpolate(m_PieceBegin, now, slot + 1, slots);
  } else {
    // A picture that comes at the pace, or after a pause longer than any stall, was taken
    // now; one of a backlog (pieces in a rush, or the first after a stall) follows the last
    // picture at the pace, never past now.
    const bool rush = samePiece || gap < m_Spacing / 2;
    const bool paced = !rush && gap <= m_Spacing * 3 / 2;
    const bool pause = !rush && gap >= kLongestStall;
    time = rush || (!paced && !pause) ? std::min(now, m_Last + CTimeInterval(m_Spacing)) : now;
  }
  m_Last = time;
  return time;
}
