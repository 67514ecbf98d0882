#pragma once
// The camera name (top left) and the frame's local recording time (bottom left) stamped into
// exported pictures: black text on a white box behind it, 11-pixel normal text in pictures
// up to 160 × 120, 16-pixel bold text in larger ones. Text that does not fit the width is
// shortened with "...". Needs the process's QGuiApplication for its fonts; without one the
// pictures stay as they are. One export (one thread) at a time per object.

#include <cstdint>
#include <string>

#include "core/media/DecodedFrame.h"

class COverlayText {
 public:
  // The name for the pictures of this export (at most 259 bytes kept, whole characters).
  void SetCameraNameText(const std::string& text);
  // As drawn last: a name that did not fit is kept shortened ("Front gate cam..."), so
  // later pictures of the same size draw it without measuring again.
  const std::string& GetCameraNameText() const { return m_CameraName; }

  // Draws the texts asked for into the picture (8, 24 or 32 bits a pixel, bottom-up rows).
  // False when nothing could be drawn (no fonts, an unusable picture); the picture is then
  // unchanged. With both flags off the picture is not touched.
  bool DrawOverlayText(SDecodedFrame& picture, uint64_t frameTime, bool cameraName, bool time);

 private:
  std::string m_CameraName;
};

// " 2012/08/31 14:23:05.12 " (long) or " 12/08/31 14:23:05 " (short) for a frame time in
// 100-ns units since 1601-01-01 UTC, in local time. Empty when the time has no local date.
std::string FormatOverlayTime(uint64_t frameTime, bool longForm);
