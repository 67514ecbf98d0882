#pragma once
// The times of the pictures of a camera stream that carries none of its own. A piece the
// receiver takes from the connection may hold several pictures: after the receiver was held
// up (a busy machine) they are the pictures of the whole stall, which the camera sent at its
// own pace. Used on the receiving thread only.

#include <cstdint>

#include "core/runtime/DateTime.h"

class CJqmPictureClock {
 public:
  // The time of picture `index` of `count` within a piece that began at begin and was handled
  // at now, spread evenly from begin on.
  static CDateTime Interpolate(const CDateTime& begin, const CDateTime& now, int32_t index, int32_t count);

  // A new stream: none of its pictures has a time yet.
  void Restart();
  // The time of picture `slot` of the `slots` of a piece received at `now`; the pictures of a
  // piece are asked for in order, with the same now. The first piece of a stream spreads its
  // pictures from the request time on. Once the camera's pace is known, a picture that comes
  // alone at about the pace, or alone after a pause longer than any stall, was taken now;
  // any other picture is one of a backlog (of a piece, of pieces that follow in a rush, or
  // the first after a stall) and follows the stream's last picture at the pace, never past
  // now. Before the pace is known the pictures of a piece share the span since the last
  // picture evenly.
  CDateTime Stamp(const CDateTime& requestTime, const CDateTime& now, int32_t slot, int32_t slots);
  // The camera's spacing in 100-ns ticks; 0 while unknown.
  int64_t GetSpacing() const { return m_Spacing; }

 private:
  // Once a piece: `pictures` it holds, read `gap` after the one before.
  void LearnPace(const CDateTime& now, int64_t gap, int32_t pictures);

  CDateTime m_Last;        // the stream's last picture, 0 none
  CDateTime m_PieceNow;    // when the current piece came, 0 none yet
  CDateTime m_PieceBegin;  // the stream's last picture before the current piece
  int32_t m_PieceSlot = -1;  // the slot stamped last
  int64_t m_Spacing = 0;
  // The pace is measured from the last picture of one piece to that of a later one, counting
  // every picture between, whatever pieces brought them: what the receiver's lateness adds to
  // one gap it takes from the next, so the measure only gets finer.
  CDateTime m_RunBegin;  // 0: none yet
  int64_t m_RunPictures = 0;
};
