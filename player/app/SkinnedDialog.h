#pragma once
// The window behaviour of the player's caption-less dialogs: a light grey face in a black
// frame, the skin's title bar (active while the dialog is enabled), dragging by the title
// bar, the dialog's accelerator keys, and Enter clicking the focused control. Enter and Esc
// never end such a dialog by themselves.

#include <map>

#include <QRect>

#include "platform/ui/Dialog.h"

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class CQlvGlobalGdiObjects;

// The skin of the running application (loaded on first use when there is none).
const CQlvGlobalGdiObjects& PlayerSkin();

class CSkinnedDialog : public ui::CDialog {
 public:
  explicit CSkinnedDialog(QWidget* parent);

 protected:
  // The keys that click a command button (Esc, Alt+F4).
  void SetAccelerators(std::map<int, int> keyToControl) { m_Accelerators = std::move(keyToControl); }
  void SetTitleBarRect(const QRect& rectangle) { m_TitleBar = rectangle; }
  const QRect& TitleBarRect() const { return m_TitleBar; }
  virtual void DrawTitleBar(QPainter& painter, bool active);

  void OnOK() override {}
  void OnCancel() override {}

  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::map<int, int> m_Accelerators;  // Qt key combination -> control id
  QRect m_TitleBar;
  bool m_Dragging = false;
  QPoint m_DragOffset;
};

// Centres a window of that size on the available area of its screen.
void CentreOnScreen(QWidget* window, int width, int height);
