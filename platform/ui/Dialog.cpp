/*
 * Tags controls with integer ids kept in a dynamic Qt property, finds them again by id, clicks the
 * focused control with synthetic mouse events, and runs dialogs modally on QDialog. DoModal and
 * showEvent share m_Initialized, so whichever comes first runs OnInitDialog and the other skips
 * it.
 */
#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVariant>

namespace ui {
namespace {
constexpr char kControlIdProperty[] = "reelvantControlId";
}

void SetControlId(QWidget* control, int id) { control->setProperty(kControlIdProperty, id); }

int GetControlId(const QWidget* control) {
  const QVariant id = control->property(kControlIdProperty);
  return id.isValid() ? id.toInt() : 0;
}

QWidget* FindControl(const QWidget* parent, int id) {
  // findChildren searches the whole subtree, not only direct children. An untagged widget reads as
  // 0, so looking for 0 yields the first one without an id.
  for (QWidget* child : parent->findChildren<QWidget*>()) {
    if (GetControlId(child) == id) return child;
  }
  return nullptr;
}

void ClickFocusedControl(QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || focus->window() != window->window()) return;
  const QPointF centre(focus->width() / 2, focus->height() / 2);
  const QPointF global = focus->mapToGlobal(centre);
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(focus, &press);
  // The buttons argument is the state after the event, so a release of the only pressed button
  // passes NoButton.
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(focus, &release);
}

CDialog::CDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

int CDialog::DoModal() {
  // Controls made here appear with the dialog, before it is first painted.
  if (!m_Initialized) {
    // Set before the call, so a show triggered from within OnInitDialog does not run it a second
    // time.
    m_Initialized = true;
    OnInitDialog();
  }
  return exec();
}

void CDialog::EndDialog(int result) { done(result); }

void CDialog::showEvent(QShowEvent* event) {
  if (!m_Initialized) {
    m_Initialized = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

}  // namespace ui
