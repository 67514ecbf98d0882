#include "core/drivers/jqm/JqmPictureClock.h"

#include <algorithm>

#include "core/runtime/TimeInterval.h"

namespace {

// A gap of the stream this long before a picture that comes alone is a pause of the camera,
// not a stall whose pictures are still to come: the camera's ring keeps no older pictures.
constexpr int64_t kLongestStall = 3 * kTicksPerSecond;
// The pictures a measure of the pace spans before it is used: the lateness of its ends then
// moves it by a quarter of a gap at most, less the longer it runs.
constexpr int64_t kShortestRun = 4;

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
  m_PieceSlot = -1;
  m_RunBegin = CDateTime();
  m_RunPictures = 0;
  // A new request may have asked for another pace.
  m_Spacing = 0;
}

void CJqmPictureClock::LearnPace(const CDateTime& now, int64_t gap, int32_t pictures) {
  if (m_RunBegin.IsZero() || (pictures == 1 && gap >= kLongestStall)) {
    // A pause is no part of the pace: the measure starts again after it; the pace so far stays.
    m_RunBegin = now;
    m_RunPictures = 0;
    return;
  }
  m_RunPictures += std::max(pictures, 1);
  const int64_t measured = (now - m_RunBegin).GetValue() / m_RunPictures;
  const int64_t pace = m_Spacing != 0 ? m_Spacing : measured;
  // The last picture of a piece came just before it was read, unless the piece came in a rush
  // or holds the first pictures after a stall: those came late and end no measure.
  if (gap < pace * pictures * 3 / 4 || gap > pace * pictures * 2) return;
  if (m_RunPictures >= kShortestRun) m_Spacing = measured;
}

CDateTime CJqmPictureClock::Stamp(const CDateTime& requestTime, const CDateTime& now, int32_t slot, int32_t slots) {
  // A busy receiver may take two pieces within one tick of the clock: the next piece starts
  // its slots again.
  const bool samePiece = now == m_PieceNow && slot > m_PieceSlot;
  m_PieceSlot = slot;
  const int64_t gap = samePiece || m_PieceNow.IsZero() || now < m_PieceNow ? 0 : (now - m_PieceNow).GetValue();
  if (!samePiece) {
    m_PieceNow = now;
    m_PieceBegin = m_Last;
  }
  const bool alone = !samePiece && slots == 1;
  if (!samePiece && !m_PieceBegin.IsZero()) LearnPace(now, gap, slots);
  CDateTime time;
  if (m_PieceBegin.IsZero() || now < m_PieceBegin) {
    time = Interpolate(requestTime, now, slot, slots);
  } else if (m_Spacing == 0) {
    time = slots <= 1 ? now : Interpolate(m_PieceBegin, now, slot + 1, slots);
  } else {
    // Only a picture alone in its piece can have been taken now: at the pace, or after a
    // pause longer than any stall. A piece of several pictures is a backlog however long the
    // stall before it was, and a busy machine's receiver may come to it seconds late.
    const bool rush = samePiece || gap < m_Spacing / 2;
    const bool fresh = alone && !rush && (gap <= m_Spacing * 3 / 2 || gap >= kLongestStall);
    time = fresh ? now : std::min(now, m_Last + CTimeInterval(m_Spacing));
  }
  m_Last = time;
  return time;
}
