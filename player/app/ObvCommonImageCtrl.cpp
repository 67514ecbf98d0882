/*
 * Shows a video frame through an off-screen surface. Render draws the stored frame into that
 * surface at the cached client size, and paintEvent copies it out, or shows a bitmap or plain
 * grey, depending on the draw mode. Resizing refreshes the cached size and renders again. Frame
 * bits and sizes are read out under the image lock.
 */
#include "player/app/ObvCommonImageCtrl.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cstdlib>

#include "player/app/NullDewarper.h"

CObvCommonImageCtrl::CObvCommonImageCtrl(QWidget* parent) : QWidget(parent) {
  // The surface covers every pixel: nothing of the parent shows through.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CObvCommonImageCtrl::~CObvCommonImageCtrl() = default;

void CObvCommonImageCtrl::Render() {
  if (!m_Surface.Reserve(m_ClientWidth, m_ClientHeight)) return;
  NullDewarper asStored;
  RenderFrame(m_Surface, m_ClientWidth, m_ClientHeight, m_Frame, &asStored, nullptr);
}

bool CObvCommonImageCtrl::CopyFrameBits(const BITMAPINFOHEADER& header, std::vector<uint8_t>* bits) {
  m_ImageLock.Enter();
  const uint8_t* stored = m_Frame.Bits();
  const BITMAPINFOHEADER& own = m_Frame.Header();
  // The sign of the caller's height is ignored: -480 matches a stored 480. On any mismatch the
  // caller's vector stays untouched.
  const bool same = stored != nullptr && own.biWidth == header.biWidth && own.biHeight == std::abs(header.biHeight) &&
                    own.biBitCount == header.biBitCount;
  if (same) {
    const size_t size = static_cast<size_t>(draw::DibRowBytes(own.biWidth, 24)) * static_cast<size_t>(own.biHeight);
    bits->assign(stored, stored + size);
  }
  m_ImageLock.Leave();
  return same;
}

// Either pointer may be null. Both sizes are taken under one lock, so they describe the same
// frame.
void CObvCommonImageCtrl::GetPictureSize(QSize* picture, QSize* frame) {
  m_ImageLock.Enter();
  const RECT fitted = FitPicture(RECT{0, 0, m_ClientWidth, m_ClientHeight}, ImageRectOf(m_Frame.Width(), m_Frame.Height()));
  if (picture) *picture = QSize(fitted.right - fitted.left, fitted.bottom - fitted.top);
  if (frame) *frame = QSize(m_Frame.Width(), m_Frame.Height());
  m_ImageLock.Leave();
}

void CObvCommonImageCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect client(0, 0, m_ClientWidth, m_ClientHeight);
  if (!m_Surface.IsCreated()) m_Surface.Reserve(m_ClientWidth, m_ClientHeight);
  switch (m_DrawMode) {
    case kDrawPicture:
      painter.drawImage(QPoint(0, 0), m_Surface.Image(), client);
      break;
    case kDrawBitmap:
      if (m_DrawBitmap != nullptr && !m_DrawBitmap->isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(client, *m_DrawBitmap);
        break;
      }
      // Reached when the bitmap is missing or null. The widget is marked opaque, so each branch
      // has to paint the whole client area itself.
      painter.fillRect(client, QColor(200, 200, 200));
      break;
    default:
      painter.fillRect(client, QColor(200, 200, 200));
      break;
  }
}

void CObvCommonImageCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Both sizes must be stored before Render, which reserves the surface from them.
  m_ClientWidth = width();
  m_ClientHeight = height();
  Render();
}

void CObvCommonImageCtrl::RequestRepaint() { m_Repaint.Request(this); }

// An event that m_Repaint reports as handled stops here; the others go to QWidget.
bool CObvCommonImageCtrl::event(QEvent* event) { return m_Repaint.Handle(this, event) || QWidget::event(event); }
