/*
 * Paints a captioned frame and lets it, or another control, take over a place in a dialog.
 * TakeTemplateControl copies what the old widget held and deletes it; Replace then hands those
 * values to Create, which sets parent, geometry and id. The setters only store values and ask for
 * a repaint.
 */
#include "player/app/ObvCommonGroup.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "platform/ui/Dialog.h"

bool TakeTemplateControl(QWidget* dialog, int id, STemplateControl* control) {
  QWidget* found = ui::FindControl(dialog, id);
  if (found == nullptr) return false;
  control->Geometry = found->geometry();
  control->Visible = !found->isHidden();
  if (auto* label = qobject_cast<QLabel*>(found)) control->Text = label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(found)) control->Text = button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(found)) {
    control->Text = edit->text();
    control->ReadOnly = edit->isReadOnly();
  }
  // Everything needed has been copied by now. Deleting at once also removes the old widget from
  // the dialog before a successor receives the same id.
  delete found;
  return true;
}

CObvCommonGroup::CObvCommonGroup(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

bool CObvCommonGroup::Replace(QWidget* dialog, int id) {
  STemplateControl control;
  if (!TakeTemplateControl(dialog, id, &control)) return false;
  Create(control.Text, control.Geometry, dialog, id);
  // Must follow Create, which shows the widget whatever the old one's state was.
  setVisible(control.Visible);
  return true;
}

void CObvCommonGroup::Create(const QString& text, const QRect& rectangle, QWidget* parent, int id) {
  setParent(parent);
  m_Text = text;
  setGeometry(rectangle);
  ui::SetControlId(this, id);
  show();
}

void CObvCommonGroup::SetColors(const QColor& text, const QColor& fill, const QColor& frame) {
  m_TextColour = text;
  m_FillColour = fill;
  m_FrameColour = frame;
  update();
}

void CObvCommonGroup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int captionHeight = m_Text.isEmpty() ? 0 : fontMetrics().height();
  // A caption 16 pixels high moves the frame's top to 8, the caption's middle; without a caption
  // the frame fills the widget.
  const QRect frame = rect().adjusted(0, captionHeight / 2, 0, 0);
  if (m_Fill == 1) painter.fillRect(frame, m_FillColour);
  painter.setPen(m_FrameColour);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  if (!m_Text.isEmpty()) {
    painter.setPen(m_TextColour);
    painter.drawText(QRect(0, 0, width(), captionHeight), Qt::AlignCenter | Qt::TextSingleLine, m_Text);
  }
}
