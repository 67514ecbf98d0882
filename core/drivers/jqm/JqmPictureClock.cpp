#include "core/drivers/jqm/JqmPictureClock.h"

#include <algorithm>

#include "core/runtime/TimeInterval.h"

namespace {

// A gap longer than this between pieces of one picture is a pause of the camera or the
// connection, not its pace.
constexpr int64_t kLongestSpacing = 2 * kTicksPerSecond;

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
  if (now != m_PieceNow) {
    if (!m_PieceNow.IsZero() && slots == 1 && now > m_PieceNow) {
      int64_t sample = (now - m_PieceNow).GetValue();
      if (sample <= kLongestSpacing) {
        // One late piece moves the figure by a little only.
        if (m_Spacing > 0) sample = std::min(sample, 2 * m_Spacing);
        m_Spacing = m_Spacing == 0 ? sample : m_Spacing + (sample - m_Spacing) / 8;
      }
    }
    m_PieceNow = now;
    m_PieceBegin = m_Last;
  }
  CDateTime time;
  if (m_PieceBegin.IsZero() || now < m_PieceBegin) {
    time = Interpolate(requestTime, now, slot, slots);
  } else if (slots <= 1) {
    time = now;
  } else if (m_Spacing > 0) {
    time = std::min(now, m_PieceBegin + CTimeInterval(m_Spacing * (slot + 1)));
  } else {
    time = Interpolate(m_PieceBegin, now, slot + 1, slots);
  }
  m_Last = time;
  return time;
}
