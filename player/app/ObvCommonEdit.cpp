/*
 * Pairs a line edit with a separate group widget that paints the frame and margin around it. The
 * two are siblings under one parent, so position, visibility and colours are passed on by hand.
 * While Create's layout holds, the edit is fitted into the stored frame rectangle; once Replace
 * has set its flag, the frame follows the edit instead.
 */
#include "player/app/ObvCommonEdit.h"

#include <algorithm>

#include <QEvent>

#include "platform/ui/Dialog.h"
#include "player/app/ObvCommonGroup.h"

namespace {
const QColor kEditText(0, 0, 0);
const QColor kDisabledText(128, 128, 128);
const QColor kEditBackground(220, 220, 220);
const QColor kReadOnlyBackground(200, 200, 200);
const QColor kEditFrame(128, 128, 128);
}  // namespace

CObvCommonEdit::CObvCommonEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  ApplyColours();
}

// The frame belongs to the parent widget, which may delete it first; the QPointer is then null and
// the delete does nothing.
CObvCommonEdit::~CObvCommonEdit() { delete m_Frame.data(); }

bool CObvCommonEdit::Replace(QWidget* dialog, int id) {
  STemplateControl control;
  if (!TakeTemplateControl(dialog, id, &control)) return false;
  Create(control.ReadOnly, control.Geometry, dialog, id);
  setText(control.Text);
  // Set only after Create, because PlaceInFrame returns early once this flag is set.
  m_Replaced = 1;
  // Create shows the control, so a hidden original has to be hidden again here, frame included.
  setVisible(control.Visible);
  return true;
}

void CObvCommonEdit::Create(bool readOnly, const QRect& rectangle, QWidget* parent, int id) {
  m_Frame = new CObvCommonGroup(parent);
  m_Frame->SetColors(kEditText, readOnly ? kReadOnlyBackground : kEditBackground, kEditFrame);
  m_Frame->Create(QString(), rectangle, parent, 0);  // looked up by id is the control, not its frame
  m_Frame->SetFill(1);
  // Changing the parent hides a widget, hence the later show; raise puts the edit above its
  // sibling frame, whose fill would cover it.
  setParent(parent);
  ui::SetControlId(this, id);
  setReadOnly(readOnly);
  m_FrameRect = rectangle;
  PlaceInFrame();
  ApplyColours();
  show();
  raise();
}

void CObvCommonEdit::SetReadOnly(bool readOnly) {
  setReadOnly(readOnly);
  if (m_Frame != nullptr) m_Frame->SetColors(kEditText, readOnly ? kReadOnlyBackground : kEditBackground, kEditFrame);
  ApplyColours();
}

void CObvCommonEdit::ApplyColours() {
  QPalette colours = palette();
  const QColor face = isReadOnly() ? kReadOnlyBackground : kEditBackground;
  colours.setColor(QPalette::Base, face);
  colours.setColor(QPalette::Window, face);
  colours.setColor(QPalette::Text, isEnabled() ? kEditText : kDisabledText);
  // The calls above without a group set all groups, so the disabled colours must come after them.
  colours.setColor(QPalette::Disabled, QPalette::Text, kDisabledText);
  colours.setColor(QPalette::Disabled, QPalette::Base, face);
  setPalette(colours);
}

void CObvCommonEdit::PlaceInFrame() {
  if (m_Replaced != 0 || m_FrameRect.isNull()) return;
  // The line edit draws its text one pixel inside its own height.
  const int needed = fontMetrics().height() + 2;
  // With a needed height of 16, a frame of 24 gives margin 4, one of 30 gives 7 cut to 5, and one
  // of 17 gives 0 raised to 1.
  const int margin = std::clamp((m_FrameRect.height() - needed) / 2, 1, 5);
  setGeometry(m_FrameRect.adjusted(5, margin, -5, -margin));
}

void CObvCommonEdit::PlaceFrame() {
  if (m_Replaced != 0 && m_Frame != nullptr) m_Frame->setGeometry(geometry().adjusted(-5, -5, 5, 5));
}

void CObvCommonEdit::moveEvent(QMoveEvent* event) {
  QLineEdit::moveEvent(event);
  PlaceFrame();
}

void CObvCommonEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  PlaceFrame();
}

void CObvCommonEdit::setVisible(bool visible) {
  QLineEdit::setVisible(visible);
  if (m_Frame != nullptr) m_Frame->setVisible(visible);
}

void CObvCommonEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ReadOnlyChange) ApplyColours();
  if (event->type() == QEvent::FontChange) PlaceInFrame();
}
