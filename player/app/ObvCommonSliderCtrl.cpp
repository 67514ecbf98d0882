/*
 * Draws the slider and handles the left button in place of Qt, so that the thumb's picture and the
 * mouse use the same geometry. That geometry has a margin of 6 pixels at each side and a thumb 11
 * wide, and the mouse handlers invert the sum in ThumbRect. The pressed flag is atomic, so other
 * threads can read it.
 */
#include "player/app/ObvCommonSliderCtrl.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionSlider>

#include "player/app/QlvGlobalGdiObjects.h"

namespace {
const QColor kChannel(220, 220, 220);
const QColor kSliderBackground(200, 200, 200);
const QColor kSliderFrame(128, 128, 128);
constexpr int kThumbHeight = 21;
constexpr int kThumbWidth = 11;
}  // namespace

CObvCommonSliderCtrl::CObvCommonSliderCtrl(QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_Thumb(LoadSkinBitmap(170)) {
  setFocusPolicy(Qt::NoFocus);
  setTickPosition(QSlider::NoTicks);
}

void CObvCommonSliderCtrl::SetPosition(int position) {
  // setValue does nothing for an unchanged value, so the repaint is asked for separately.
  update();
  setValue(position);
}

void CObvCommonSliderCtrl::PostPosition(int position) {
  // The call is queued to the slider's own thread and is dropped if the slider is destroyed first.
  QMetaObject::invokeMethod(this, [this, position] { SetPosition(position); }, Qt::QueuedConnection);
}

QRect CObvCommonSliderCtrl::ThumbRect() const {
  const int span = std::max(1, width() - 12 - kThumbWidth);
  const int range = maximum() - minimum();
  // With a width of 223 the span is 200, so value 250 of 0 to 1000 gives offset 50 and a left edge
  // of 56. The product is 64 bits wide because long ranges would overflow an int; an empty range
  // keeps the thumb at the left.
  const int offset = range > 0 ? static_cast<int>(int64_t{value() - minimum()} * span / range) : 0;
  return QRect(6 + offset, 2, kThumbWidth, kThumbHeight);
}

void CObvCommonSliderCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kSliderBackground);
  const QRect channel(6, 0, std::max(0, width() - 12), std::min(25, height()));
  painter.fillRect(channel, isEnabled() ? kChannel : kSliderBackground);
  painter.setPen(kSliderFrame);
  painter.drawRect(channel.adjusted(0, 0, -1, -1));
  QImage thumb = m_Thumb;
  if (thumb.isNull()) return;
  // Disabled wins over pressed.
  const int brightness = !isEnabled() ? -50 : m_Pressed.load() != 0 ? 50 : 0;
  if (brightness != 0) {
    // Gives four bytes per pixel, which the QRgb access below relies on. The member image stays as
    // loaded.
    thumb = thumb.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < thumb.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(thumb.scanLine(y));
      for (int x = 0; x < thumb.width(); ++x) {
        const auto adjust = [brightness](int c) {
          // At 50 a component of 100 becomes 177, half way to white; at -50 it becomes 50.
          return std::clamp(brightness > 0 ? c + (255 - c) * brightness / 100 : c * (100 + brightness) / 100, 0, 255);
        };
        row[x] = qRgb(adjust(qRed(row[x])), adjust(qGreen(row[x])), adjust(qBlue(row[x])));
      }
    }
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(ThumbRect(), thumb);
}

void CObvCommonSliderCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_Pressed = 1;
  update();
  // A press on the channel moves the thumb there, as the position the user points at.
  if (event->button() == Qt::LeftButton) {
    const int span = std::max(1, width() - 12 - kThumbWidth);
    // Half a thumb is taken off so that its middle lands under the pointer: with span 200, x 111
    // gives 100, the middle of the range.
    const int x = std::clamp(static_cast<int>(event->position().x()) - 6 - kThumbWidth / 2, 0, span);
    setSliderDown(true);
    setSliderPosition(minimum() + static_cast<int>(int64_t{x} * (maximum() - minimum()) / span));
    return;
  }
  QSlider::mousePressEvent(event);
}

void CObvCommonSliderCtrl::mouseMoveEvent(QMouseEvent* event) {
  update();
  if (m_Pressed.load() != 0 && (event->buttons() & Qt::LeftButton)) {
    const int span = std::max(1, width() - 12 - kThumbWidth);
    const int x = std::clamp(static_cast<int>(event->position().x()) - 6 - kThumbWidth / 2, 0, span);
    setSliderPosition(minimum() + static_cast<int>(int64_t{x} * (maximum() - minimum()) / span));
    return;
  }
  QSlider::mouseMoveEvent(event);
}

void CObvCommonSliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Cleared before setSliderDown, so that a slot run by its release signal already reads the
    // slider as not pressed.
    m_Pressed = 0;
    setSliderDown(false);
  }
  update();
  QSlider::mouseReleaseEvent(event);
}
