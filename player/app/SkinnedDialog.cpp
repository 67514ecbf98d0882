/*
 * Paints and drives a frameless dialog by hand. The constructor takes the font and each paint the
 * brushes and title bar from PlayerSkin. Keys are looked up in the accelerator table by event()
 * first; those not found go on through the base class, where Enter and Esc end in keyPressEvent. A
 * left press on the title bar hands the move to the window system or, if that is refused, starts a
 * drag that mouseMoveEvent carries on until a button is released.
 */
#include "player/app/SkinnedDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "player/app/ObvFilePlayerApp.h"

// The fallback skin is built once and never deleted, so the returned reference stays valid until
// the process ends.
const CQlvGlobalGdiObjects& PlayerSkin() {
  if (CObvFilePlayerApp* app = CObvFilePlayerApp::Get()) return *app;
  static CQlvGlobalGdiObjects* fallback = [] {
    auto* skin = new CQlvGlobalGdiObjects;
    skin->LoadAll();
    return skin;
  }();
  return *fallback;
}

void CentreOnScreen(QWidget* window, int width, int height) {
  QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  // An area of 1920 x 1040 at 0,0 puts a 400 x 300 window at 760,370; with no screen at all it
  // lands at 0,0.
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, width, height);
  window->setGeometry(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
}

CSkinnedDialog::CSkinnedDialog(QWidget* parent)
    : ui::CDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setFont(PlayerSkin().Font());
}

void CSkinnedDialog::DrawTitleBar(QPainter& painter, bool active) {
  PlayerSkin().DrawTitleBar(painter, m_TitleBar, active);
}

void CSkinnedDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const CQlvGlobalGdiObjects& skin = PlayerSkin();
  painter.fillRect(rect(), skin.BackgroundBrush());
  painter.setPen(QPen(skin.FrameBrush(), 1));
  // A one-pixel pen draws one pixel beyond the rectangle's width and height, so without the -1 the
  // right and bottom edges would be cut off.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  DrawTitleBar(painter, isEnabled());
}

void CSkinnedDialog::changeEvent(QEvent* event) {
  // The title bar is drawn from isEnabled(), so a change of that state needs a new paint.
  if (event->type() == QEvent::EnabledChange) update();
  ui::CDialog::changeEvent(event);
}

bool CSkinnedDialog::event(QEvent* event) {
  // Accelerators come before the controls see the key.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Other modifiers, such as the keypad's, are masked out so that they cannot spoil a match.
    // Alt+F4 is looked up as Key_F4 | AltModifier.
    const int combination = key->key() | static_cast<int>(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier));
    const auto found = m_Accelerators.find(combination);
    if (found != m_Accelerators.end()) {
      // The override is only accepted, which makes Qt deliver the key as a normal press; the click
      // waits for that press and so happens once.
      if (event->type() == QEvent::KeyPress) {
        if (auto* button = qobject_cast<QAbstractButton*>(ui::FindControl(this, found->second))) button->click();
      }
      event->accept();
      return true;
    }
  }
  return ui::CDialog::event(event);
}

void CSkinnedDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    ui::ClickFocusedControl(this);
    return;
  }
  if (event->key() == Qt::Key_Escape) return;
  ui::CDialog::keyPressEvent(event);
}

void CSkinnedDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_TitleBar.contains(event->position().toPoint())) {
    // The window system moves the window when it can; elsewhere the dialog follows the mouse.
    if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
      m_Dragging = true;
      // Measured from the frame's corner because move() places the frame: pressed at 500,310 with
      // the frame at 400,300, the offset is 100,10, and a pointer at 520,330 moves the frame to
      // 420,320.
      m_DragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    return;
  }
  ui::CDialog::mousePressEvent(event);
}

void CSkinnedDialog::mouseMoveEvent(QMouseEvent* event) {
  if (m_Dragging && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - m_DragOffset);
    return;
  }
  ui::CDialog::mouseMoveEvent(event);
}

void CSkinnedDialog::mouseReleaseEvent(QMouseEvent* event) {
  m_Dragging = false;
  ui::CDialog::mouseReleaseEvent(event);
}
