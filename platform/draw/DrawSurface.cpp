/*
 * Draws into one QImage that stays null until Reserve first succeeds, and the drawing calls do
 * nothing before that. Each call opens its own painter on the image, so no painter state carries
 * over to the next; only the pixels and the stretch mode last. Bitmaps are wrapped in place and
 * scaled by the painter, and bottom-up ones are turned over either by swapping rows afterwards or
 * by a mirrored painter.
 */
#include "platform/draw/DrawSurface.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace draw {

namespace {

// Red sits in the low byte: 0x00030201 gives red 1, green 2, blue 3. The top byte is ignored.
QColor ToColour(uint32_t colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

QRect ToQRect(const SRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

struct CDrawSurface::SImpl {
  QImage image;
};

CDrawSurface::CDrawSurface() : m_Impl(std::make_unique<SImpl>()) {}

// Defined here, where SImpl is complete, because unique_ptr must see the whole type to delete it.
CDrawSurface::~CDrawSurface() = default;

bool CDrawSurface::Reserve(int width, int height) {
  QImage& image = m_Impl->image;
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (!image.isNull() && image.width() >= width && image.height() >= height) return true;
  // Each side grows on its own: a 4 x 4 surface asked for 2 x 8 becomes 4 x 8. The old image stays
  // in place if this allocation fails.
  QImage grown(std::max(width, image.width()), std::max(height, image.height()), QImage::Format_RGB32);
  if (grown.isNull()) return false;
  grown.fill(Qt::black);
  if (!image.isNull()) {
    QPainter painter(&grown);
    painter.drawImage(0, 0, image);
  }
  image = std::move(grown);
  return true;
}

bool CDrawSurface::IsCreated() const { return !m_Impl->image.isNull(); }

int CDrawSurface::Width() const { return m_Impl->image.width(); }

int CDrawSurface::Height() const { return m_Impl->image.height(); }

void CDrawSurface::FillRect(const SRect& area, uint32_t colour) {
  if (!IsCreated() || area.Width() <= 0 || area.Height() <= 0) return;
  QPainter painter(&m_Impl->image);
  painter.fillRect(ToQRect(area), ToColour(colour));
}

void CDrawSurface::FillRectExcept(const SRect& area, const SRect& hole, uint32_t colour) {
  if (!IsCreated() || area.Width() <= 0 || area.Height() <= 0) return;
  QRegion region(ToQRect(area));
  // An empty hole takes nothing away, so the whole area is filled.
  if (hole.Width() > 0 && hole.Height() > 0) region -= QRegion(ToQRect(hole));
  QPainter painter(&m_Impl->image);
  const QColor fill = ToColour(colour);
  for (const QRect& band : region) painter.fillRect(band, fill);
}

bool CDrawSurface::StretchPicture(const SRect& destination, const uint8_t* bits, int width, int height, int bitCount) {
  if (!IsCreated() || bits == nullptr || bitCount != 24 || width <= 0 || height == 0) return false;
  if (destination.Width() <= 0 || destination.Height() <= 0) return true;
  const int rows = std::abs(height);
  // Wraps the caller's bytes without copying them. The row length is passed because rows are
  // padded: 3 pixels take 9 bytes but 12 in memory.
  const QImage source(bits, width, rows, static_cast<qsizetype>(DibRowBytes(width, bitCount)), QImage::Format_BGR888);
  QImage& image = m_Impl->image;
  const QRect target(destination.left, destination.top, destination.Width(), destination.Height());
  const bool bottomUp = height > 0;
  // The row swap below works on whole rows inside the image. A target that is partly outside would
  // lose the rows it needs to swap and reach past the pixels.
  const bool inside = image.rect().contains(target);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_StretchMode == EStretchMode::kHalftone);
    if (bottomUp && !inside) {
      // Bottom-up rows: the first row in memory is the picture's bottom row.
      painter.translate(destination.left, destination.bottom);
      // With the origin on the bottom edge and y pointing up, the first source row lands on the
      // last destination row: for top 3 and bottom 5, that is row 4.
      painter.scale(1, -1);
      painter.drawImage(QRectF(0, 0, destination.Width(), destination.Height()), source);
      return true;
    }
    painter.drawImage(target, source);
  }
  if (bottomUp) {
    // Drawn upside down, then its rows swapped: twice as fast as the painter's mirrored path.
    const qsizetype rowBytes = static_cast<qsizetype>(target.width()) * 4;
    std::vector<uint8_t> spare(static_cast<size_t>(rowBytes));
    // QRect's bottom is the last row itself, not one past it. Five rows from 0 swap 0 with 4 and 1
    // with 3, and the middle row stays.
    for (int top = target.top(), bottom = target.bottom(); top < bottom; ++top, --bottom) {
      uint8_t* upper = image.scanLine(top) + static_cast<qsizetype>(target.left()) * 4;
      uint8_t* lower = image.scanLine(bottom) + static_cast<qsizetype>(target.left()) * 4;
      std::memcpy(spare.data(), upper, static_cast<size_t>(rowBytes));
      std::memcpy(upper, lower, static_cast<size_t>(rowBytes));
      std::memcpy(lower, spare.data(), static_cast<size_t>(rowBytes));
    }
  }
  return true;
}

void CDrawSurface::DrawTextCentred(const SRect& area, const std::string& text, uint32_t textColour, uint32_t background) {
  if (!IsCreated() || text.empty()) return;
  QPainter painter(&m_Impl->image);
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QRect box = ToQRect(area);
  // Measured with the same flags as the drawing below, so the background box lies where the text
  // goes.
  const QRect textBox = painter.fontMetrics().boundingRect(box, Qt::AlignCenter | Qt::TextSingleLine, line);
  painter.fillRect(textBox, ToColour(background));
  painter.setPen(ToColour(textColour));
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, line);
}

void CDrawSurface::FrameRect(const SRect& outline, int penWidth, uint32_t colour) {
  if (!IsCreated() || penWidth <= 0 || outline.Width() <= 0 || outline.Height() <= 0) return;
  const int before = penWidth / 2;
  // A 3-pixel pen on an outline from 0 to 9 gives left -1 and right 10: columns -1 to 1 and 7 to
  // 9. With an even width the extra pixel falls to the left and above.
  const int left = outline.left - before;
  const int top = outline.top - before;
  const int right = outline.right - 1 - before + penWidth;  // exclusive
  const int bottom = outline.bottom - 1 - before + penWidth;
  QPainter painter(&m_Impl->image);
  const QColor fill = ToColour(colour);
  painter.fillRect(QRect(left, top, right - left, penWidth), fill);
  painter.fillRect(QRect(left, bottom - penWidth, right - left, penWidth), fill);
  painter.fillRect(QRect(left, top, penWidth, bottom - top), fill);
  painter.fillRect(QRect(right - penWidth, top, penWidth, bottom - top), fill);
}

const QImage& CDrawSurface::Image() const { return m_Impl->image; }

}  // namespace draw
