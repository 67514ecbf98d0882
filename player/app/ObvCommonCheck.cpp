/*
 * Draws a check box from skin marks and keeps its own state, apart from the checked flag of
 * QAbstractButton. A left press arms the button and the matching release moves the state on and
 * repaints; both events then go to the base class. Painting picks the mark from the state and
 * whether the control is enabled.
 */
#include "player/app/ObvCommonCheck.h"

#include <QMouseEvent>
#include <QPainter>

#include "player/app/QlvGlobalGdiObjects.h"

CObvCommonCheck::CObvCommonCheck(QWidget* parent)
    : QAbstractButton(parent),
      m_Checked(LoadSkinBitmap(176)),
      m_Unchecked(LoadSkinBitmap(177)),
      m_CheckedDisabled(LoadSkinBitmap(174)),
      m_UncheckedDisabled(LoadSkinBitmap(175)),
      m_Third(LoadSkinBitmap(192)) {}

void CObvCommonCheck::SetCheckState(int state) {
  m_State = state;
  update();
}

void CObvCommonCheck::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_Pressed = 1;
  QAbstractButton::mousePressEvent(event);
}

void CObvCommonCheck::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_Pressed != 0) {
    m_Pressed = 0;
    // State 1 or 2 becomes 0 and any other value becomes 1, so a click never yields 2.
    m_State = (m_State == 1 || m_State == 2) ? 0 : 1;
    update();
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void CObvCommonCheck::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(200, 200, 200));
  const QImage& mark = isEnabled() ? (m_State == 1 ? m_Checked : m_State == 2 ? m_Third : m_Unchecked)
                                   : (m_State == 1 ? m_CheckedDisabled : m_UncheckedDisabled);
  // The checked mark's size places whichever mark is drawn: height 20 and mark 14 give top 3.
  const QSize markSize = m_Checked.size();
  const int top = (height() - markSize.height()) / 2;
  painter.drawImage(QPoint(m_LeftText ? width() - markSize.width() : 0, top), mark);
  painter.setPen(isEnabled() ? QColor(0, 0, 0) : QColor(128, 128, 128));
  const QRect textBox = m_LeftText ? rect() : rect().adjusted(15, 0, 0, 0);
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}
