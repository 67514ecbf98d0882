/*
 * Stores a 24-bit frame bottom-up and paints it, centred and in proportion, on a surface.
 * SetHeader comes before SetBits, which takes the size and row order from it. RenderFrame gets the
 * display shape from ImageRectOf, fits it into the window with FitPicture, blackens the border and
 * draws inside the dewarper's lock. ChooseView stands apart and maps a point to one of four views.
 */
#include "player/app/PictureFrame.h"

#include <cstdlib>
#include <cstring>

#include "platform/draw/DrawSurface.h"
#include "platform/os/CriticalSection.h"

CFrameStore::CFrameStore() {
  m_Header.biSize = sizeof(BITMAPINFOHEADER);
  m_Header.biPlanes = 1;
  m_Header.biBitCount = 24;
}

void CFrameStore::SetHeader(const BITMAPINFOHEADER& header) {
  m_Header = header;
  // Top-down frames are turned bottom-up on the way in, so every user sees one row order.
  m_TopDown = header.biHeight < 0;
  // The stored height is always made positive here; the row order survives only in m_TopDown,
  // which SetBits reads.
  if (m_TopDown) m_Header.biHeight = -header.biHeight;
}

void CFrameStore::SetBits(const uint8_t* bits) {
  const int width = m_Header.biWidth;
  const int height = m_Header.biHeight;
  // A refused frame empties the store, so the picture before it does not linger under the new
  // header.
  if (bits == nullptr || m_Header.biBitCount != 24 || width <= 0 || height <= 0 || width > kMaxFrameSide ||
      height > kMaxFrameSide) {
    m_Pixels.clear();
    return;
  }
  // Rows of a DIB are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 16 bytes, not 15.
  // The caller's bits must have the same padding, as whole rows are copied.
  const size_t rowBytes = static_cast<size_t>(draw::DibRowBytes(width, 24));
  // Every byte is written below: a frame of the size before reuses the buffer as it is.
  m_Pixels.resize(rowBytes * static_cast<size_t>(height));
  if (!m_TopDown) {
    std::memcpy(m_Pixels.data(), bits, m_Pixels.size());
    return;
  }
  for (int row = 0; row < height; ++row) {
    // Source row 0 goes to the last stored row: with a height of 480, row 0 lands in 479 and row
    // 479 in 0.
    std::memcpy(m_Pixels.data() + static_cast<size_t>(height - 1 - row) * rowBytes, bits + static_cast<size_t>(row) * rowBytes,
                rowBytes);
  }
}

RECT FitPicture(const RECT& window, const RECT& image) {
  const int windowWidth = window.right - window.left;
  const int windowHeight = window.bottom - window.top;
  const int imageWidth = image.right - image.left;
  const int imageHeight = image.bottom - image.top;
  // An empty window or image has no usable ratio, so the window comes back unchanged and nothing
  // is divided by zero.
  if (windowWidth <= 0 || windowHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return window;
  const float ra = static_cast<float>(static_cast<double>(windowWidth) / windowHeight);
  const float rb = static_cast<float>(static_cast<double>(imageWidth) / imageHeight);
  RECT picture = window;
  if (rb < ra) {
    // The image is narrower in shape than the window, so it gets the full height. A square image
    // in an 800 by 400 window has ratios 1 and 2, hence a width of 800 * 1 / 2 = 400, from 200 to
    // 600.
    const int width = static_cast<int>(static_cast<float>(windowWidth) * rb / ra);
    picture.left = window.left + (windowWidth - width) / 2;
    picture.right = picture.left + width;
  } else {
    // Otherwise it gets the full width. A 1280 by 640 image in a 640 by 640 window is 640 * 1 / 2
    // = 320 high, from 160 to 480; equal ratios fill the window.
    const int height = static_cast<int>(static_cast<float>(windowHeight) * ra / rb);
    picture.top = window.top + (windowHeight - height) / 2;
    picture.bottom = picture.top + height;
  }
  return picture;
}

RECT ImageRectOf(int width, int height) {
  // Only the display shape is doubled in height. The stored frame keeps its 240 or 288 rows, and
  // the stretch makes up the rest.
  if (width == 704 && height == 240) height = 480;
  if (width == 704 && height == 288) height = 576;
  return RECT{0, 0, width, height};
}

RECT RenderFrame(draw::CDrawSurface& surface, int width, int height, const CFrameStore& frame, Dewarper* dewarper,
                 os::CCriticalSection* dewarperLock) {
  const RECT client{0, 0, width, height};
  const RECT picture = FitPicture(client, ImageRectOf(frame.Width(), frame.Height()));
  const draw::SRect clientArea{0, 0, width, height};
  const draw::SRect pictureArea{picture.left, picture.top, picture.right, picture.bottom};
  surface.FillRectExcept(clientArea, pictureArea, draw::Rgb(0, 0, 0));

  // Compares the stored size, not the display shape, and both sides must be large enough. A 704 by
  // 240 frame shown at 704 by 480 grows in height and so uses halftone.
  const bool shrinks = frame.Width() >= picture.right - picture.left && frame.Height() >= picture.bottom - picture.top;
  const draw::EStretchMode mode = shrinks ? draw::EStretchMode::kColorOnColor : draw::EStretchMode::kHalftone;
  if (surface.GetStretchMode() != mode) surface.SetStretchMode(mode);

  const uint8_t* source = nullptr;
  int sourceWidth = frame.Width();
  int sourceHeight = frame.Height();
  // The lock is held up to the Leave after drawing, so any return added in between would have to
  // release it.
  if (dewarperLock) dewarperLock->Enter();
  if (dewarper) {
    dewarper->SetInputSize(RECT{0, 0, frame.Width(), frame.Height()});
    // A copy is passed, so whatever the dewarper writes there changes neither the area drawn nor
    // the rectangle returned.
    RECT place = picture;
    dewarper->Dewarp(frame.Bits(), &source, &sourceWidth, &sourceHeight, &place);
  }
  // Drawn inside the lock: the dewarper's picture is valid only until its next call.
  const bool drawn = surface.StretchPicture(pictureArea, source, sourceWidth, sourceHeight, 24);
  if (dewarperLock) dewarperLock->Leave();
  if (!drawn) surface.FillRect(pictureArea, draw::Rgb(0, 0, 0));
  // The fitted rectangle is returned even when drawing failed and the area was filled with black.
  return picture;
}

// Views are numbered 0 and 1 above, 2 and 3 below, left before right. In 800 by 600, the point
// (600, 100) gives 1. The comparisons are strict, so a point on a centre line, such as (400, 500),
// gives 0.
int ChooseView(int x, int y, int width, int height, bool quadrant) {
  if (!quadrant) return 0;
  const int halfWidth = width / 2;
  const int halfHeight = height / 2;
  if (x > halfWidth && y < halfHeight) return 1;
  if (x < halfWidth && y > halfHeight) return 2;
  if (x > halfWidth && y > halfHeight) return 3;
  return 0;
}
