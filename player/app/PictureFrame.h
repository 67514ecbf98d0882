#pragma once
// What the picture control and the panes of index mode share: the stored frame, the fitting
// rule, and rendering a frame through a dewarper into a memory surface.

#include <cstdint>
#include <vector>

#include "core/media/BitmapHeader.h"
#include "player/app/export/Dewarper.h"

namespace draw {
class CDrawSurface;
struct SRect;
}  // namespace draw
namespace os {
class CCriticalSection;
}

// The largest side a stored frame may have; larger headers are refused.
inline constexpr int kMaxFrameSide = 16384;

// The latest decoded frame: a 24-bit device-independent bitmap kept bottom-up with rows padded
// to 4 bytes, however it arrived. Not locked: its owner's image lock guards it.
class CFrameStore {
 public:
  CFrameStore();

  // The header first, then its pixels. A header that is not 24-bit or is larger than
  // kMaxFrameSide makes the next SetBits store nothing.
  void SetHeader(const BITMAPINFOHEADER& header);
  // Copies the rows the stored header describes, each padded to 4 bytes as the core's
  // decoded bitmaps are (null stores nothing).
  void SetBits(const uint8_t* bits);

  const BITMAPINFOHEADER& Header() const { return m_Header; }
  int Width() const { return m_Header.biWidth; }
  int Height() const { return m_Header.biHeight; }
  // Null until a frame was stored.
  const uint8_t* Bits() const { return m_Pixels.empty() ? nullptr : m_Pixels.data(); }

 private:
  BITMAPINFOHEADER m_Header{};
  bool m_TopDown = false;
  std::vector<uint8_t> m_Pixels;
};

// The picture fitted into the window with its aspect ratio kept and centred. An empty window
// or image gives the window.
RECT FitPicture(const RECT& window, const RECT& image);
// Where a frame is placed before fitting: half-height frames of 704 x 240 and 704 x 288 are
// shown at 704 x 480 and 704 x 576.
RECT ImageRectOf(int width, int height);

// Renders the frame fitted into (0, 0, width, height) of the surface through the dewarper
// and returns the picture's rectangle. Around the picture is black, and so is the picture's
// place when there is nothing to draw (no dewarper, no frame). The dewarper lock, when given,
// is held around the dewarper's calls and the drawing of its picture.
RECT RenderFrame(draw::CDrawSurface& surface, int width, int height, const CFrameStore& frame, Dewarper* dewarper,
                 os::CCriticalSection* dewarperLock);

// The view a click chooses: 0, or with four views the quarter of the client area clicked
// (1 top-right, 2 bottom-left, 3 bottom-right); a click on a middle line chooses 0.
int ChooseView(int x, int y, int width, int height, bool quadrant);
