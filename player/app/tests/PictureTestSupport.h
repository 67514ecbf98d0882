#pragma once
// Frames for the picture tests: 24-bit device-independent bitmaps (bottom-up, rows padded to
// 4 bytes) made from a function of the pixel position, shown top row first.

#include <QColor>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/media/BitmapHeader.h"
#include "player/app/LayoutPaneSink.h"
#include "player/app/ObvDewarpImageCtrl.h"

struct STestFrame {
  BITMAPINFOHEADER Header{};
  std::vector<uint8_t> Bits;
};

inline STestFrame MakeFrame(int width, int height, const std::function<QColor(int x, int y)>& colourAt) {
  STestFrame frame;
  frame.Header.biSize = sizeof(BITMAPINFOHEADER);
  frame.Header.biWidth = width;
  frame.Header.biHeight = height;
  frame.Header.biPlanes = 1;
  frame.Header.biBitCount = 24;
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  frame.Header.biSizeImage = static_cast<uint32_t>(rowBytes * height);
  frame.Bits.assign(static_cast<size_t>(rowBytes) * height, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame.Bits.data() + static_cast<size_t>(height - 1 - y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      const QColor c = colourAt(x, y);
      row[x * 3] = static_cast<uint8_t>(c.blue());
      row[x * 3 + 1] = static_cast<uint8_t>(c.green());
      row[x * 3 + 2] = static_cast<uint8_t>(c.red());
    }
  }
  return frame;
}

inline STestFrame SolidFrame(int width, int height, QColor colour) {
  return MakeFrame(width, height, [colour](int, int) { return colour; });
}

// Bottom-up 24-bit rows as a picture, top row first.
inline QImage DibImage(const uint8_t* bits, int width, int height) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bits + static_cast<size_t>(height - 1 - y) * rowBytes;
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]));
  }
  return image;
}

inline QImage FrameImage(const STestFrame& frame) {
  return DibImage(frame.Bits.data(), frame.Header.biWidth, frame.Header.biHeight);
}

// Saves the picture for a person to look at when REELVANT_PICTURE_DIR names a folder.
inline void KeepPicture(const QImage& picture, const char* name) {
  if (const char* folder = std::getenv("REELVANT_PICTURE_DIR")) picture.save(QString(folder) + "/" + name);
}

// The frame hand-over of the main dialog's listener to the picture control.
inline void HandOver(CObvDewarpImageCtrl& control, const STestFrame& frame) {
  control.Lock();
  control.SetFrameHeader(&frame.Header);
  control.SetFrameBits(frame.Bits.data());
  control.SetDrawMode(CObvCommonImageCtrl::kDrawPicture);
  control.Render();
  control.Unlock();
  control.RequestRepaint();
}

// A movie scheduler's frame for its pane.
inline void HandOver(ILayoutPaneSink& pane, const STestFrame& frame) {
  pane.Lock();
  pane.ClearText();
  pane.SetFrameHeader(frame.Header);
  pane.SetFrameBits(frame.Bits.data());
  pane.SetDisplayState(2);
  pane.DrawCameras();
  pane.Unlock();
  pane.Paint();
}
