/*
 * Paints the radio button entirely by itself, with one of two skin images as its mark, and leaves
 * the checking to Qt.
 */
#include "player/app/ObvCommonRadio.h"

#include <QPainter>

#include "player/app/QlvGlobalGdiObjects.h"

CObvCommonRadio::CObvCommonRadio(QWidget* parent)
    : QRadioButton(parent), m_Checked(LoadSkinBitmap(197)), m_Unchecked(LoadSkinBitmap(198)) {}

void CObvCommonRadio::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(200, 200, 200));
  const QImage& mark = isChecked() ? m_Checked : m_Unchecked;
  // Centres the mark: a height of 24 and a mark of 14 leave 5 pixels above it.
  const int top = (height() - mark.height()) / 2;
  painter.drawImage(QPoint(m_LeftText ? width() - mark.width() : 0, top), mark);
  painter.setPen(QColor(0, 0, 0));
  const QRect textBox = m_LeftText ? rect() : rect().adjusted(20, 0, 0, 0);
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

void CObvCommonRadio::mouseReleaseEvent(QMouseEvent* event) {
  // The base class settles which button is checked, so it runs before the repaint is asked for.
  QRadioButton::mouseReleaseEvent(event);
  if (parentWidget() != nullptr) parentWidget()->update();
}
