/*
 * Holds the last decoded frame as a top-down image and paints it fitted, or a placeholder bitmap
 * or a grey face, by the draw mode. SetFrame relies on its caller holding the lock through Lock,
 * while Frame and paintEvent take that non-recursive lock themselves, so neither may be called
 * with it held.
 */
#include "player/app/PicturePlaceholder.h"

#include <cstring>

#include <QPainter>

CPicturePlaceholder::CPicturePlaceholder(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background first, so each branch of paintEvent has to cover the whole
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPicturePlaceholder::SetFrame(int width, int height, const uint8_t* bits) {
  if (width <= 0 || height <= 0 || bits == nullptr) return;
  // Source rows are padded to 4 bytes: a width of 5 gives 15 bytes of pixels and a stride of 16.
  const int stride = (width * 3 + 3) & ~3;
  QImage frame(width, height, QImage::Format_BGR888);
  if (frame.isNull()) return;
  // The first source row is the bottom of the picture, so row 0 lands on scan line height - 1.
  for (int y = 0; y < height; ++y) std::memcpy(frame.scanLine(height - 1 - y), bits + static_cast<size_t>(y) * stride, width * 3);
  m_Frame = std::move(frame);
}

QImage CPicturePlaceholder::Frame() {
  std::lock_guard<std::mutex> guard(m_ImageLock);
  return m_Frame.copy();
}

void CPicturePlaceholder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  std::lock_guard<std::mutex> guard(m_ImageLock);
  const int mode = m_DrawMode.load();
  if (mode == 2 && !m_Frame.isNull()) {
    painter.fillRect(rect(), Qt::black);
    const QSize fitted = m_Frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_Frame);
  } else if (mode == 1 && m_DrawBitmap != nullptr && !m_DrawBitmap->isNull()) {
    painter.drawImage(rect(), *m_DrawBitmap);
  } else {
    painter.fillRect(rect(), QColor(200, 200, 200));
  }
}
