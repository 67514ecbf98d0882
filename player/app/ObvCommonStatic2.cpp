/*
 * Puts a label in the place of a dialog control and keeps a separate frame widget around it. The
 * frame is a sibling in the same dialog, not a child, so moves, resizes and visibility are passed
 * on to it by hand. Text is kept under a lock and read again at each paint, so only the latest one
 * is shown.
 */
#include "player/app/ObvCommonStatic2.h"

#include <QMetaObject>
#include <QPainter>

#include "platform/ui/Dialog.h"

CObvCommonStatic2::CObvCommonStatic2(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

// The dialog may have deleted the frame already; the guarded pointer is then null and the delete
// does nothing.
CObvCommonStatic2::~CObvCommonStatic2() { delete m_Frame.data(); }

bool CObvCommonStatic2::Replace(QWidget* parent, int id, int mode) {
  STemplateControl control;
  if (!TakeTemplateControl(parent, id, &control)) return false;
  m_Mode = mode;
  Create(control.Geometry, parent, id);
  // Until this is set, paintEvent draws nothing and PlaceFrame leaves the frame where Create put
  // it.
  m_Replaced = 1;
  // Create has shown the label, so the old control's visibility is restored last.
  setVisible(control.Visible);
  return true;
}

void CObvCommonStatic2::Create(const QRect& rectangle, QWidget* parent, int id) {
  m_Frame = new CObvCommonGroup(parent);
  m_Frame->SetColors(m_TextColour, m_Background2, m_FrameColour);
  m_Frame->Create(QString(), rectangle, parent, 0);  // looked up by id is the control, not its frame
  m_Frame->SetFill(1);
  setParent(parent);
  ui::SetControlId(this, id);
  // One pixel smaller on each side than the frame: 100 by 20 becomes 98 by 18. PlaceFrame does the
  // reverse.
  setGeometry(rectangle.adjusted(1, 1, -1, -1));
  show();
  // The frame is filled and would otherwise be able to cover the text.
  raise();
}

void CObvCommonStatic2::SetText(const char* text) {
  std::lock_guard<std::mutex> guard(m_TextLock);
  m_Text = text != nullptr ? text : "";
}

void CObvCommonStatic2::SetTextAndRedraw(const char* text) {
  SetText(text);
  QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

std::string CObvCommonStatic2::GetText() const {
  std::lock_guard<std::mutex> guard(m_TextLock);
  return m_Text;
}

void CObvCommonStatic2::paintEvent(QPaintEvent*) {
  if (m_Replaced == 0) return;
  QPainter painter(this);
  painter.fillRect(rect(), m_Mode == 0 ? m_Background1 : m_Background2);
  painter.setPen(m_TextColour);
  // Works on a copy, so the lock is not held while drawing.
  const QString text = QString::fromStdString(GetText());
  const QString shown = fontMetrics().elidedText(text, Qt::ElideRight, width());
  const Qt::Alignment alignment = Qt::AlignBottom | (m_Mode == 2 ? Qt::AlignRight : Qt::AlignLeft);
  painter.drawText(rect(), static_cast<int>(alignment) | Qt::TextSingleLine, shown);
}

void CObvCommonStatic2::PlaceFrame() {
  if (m_Replaced != 0 && m_Frame != nullptr) m_Frame->setGeometry(geometry().adjusted(-1, -1, 1, 1));
}

void CObvCommonStatic2::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  PlaceFrame();
}

void CObvCommonStatic2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceFrame();
  update();
}

void CObvCommonStatic2::setVisible(bool visible) {
  QWidget::setVisible(visible);
  if (m_Frame != nullptr) m_Frame->setVisible(visible);
}
