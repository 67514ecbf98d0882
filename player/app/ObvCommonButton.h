#pragma once
// A push button of the skin: faces drawn in colours (mode 0), or stretched bitmaps, two
// (normal, disabled; mode 1) or three (normal, pressed, disabled; mode 2). It tracks hover
// and press, can toggle on completed clicks, can look disabled while still reacting
// (SetActive (0)), and tells its parent of its mouse presses and releases with posted
// WM_LBUTTONDOWN/UP and WM_RBUTTONDOWN/UP messages.

#include <QPushButton>

class QImage;

class CObvCommonButton : public QPushButton {
 public:
  explicit CObvCommonButton(QWidget* parent = nullptr);

  // The bitmaps belong to the caller and must outlive the button.
  void SetBitmaps(const QImage* normal, const QImage* pressed, const QImage* disabled);
  void SetBitmapPair(const QImage* normal, const QImage* disabled);
  void SetToggled(int toggled);
  bool IsToggled() const { return m_Toggled == 1; }
  void SetToggleMode(const int& toggleMode) { m_ToggleMode = toggleMode; }
  void SetActive(int active);

  int IsHover() const { return m_Hover; }
  int IsPressedLook() const { return m_Pressed; }
  int BitmapMode() const { return m_BitmapMode; }
  // The face colour drawn in mode 0 for the current state.
  QColor FaceColour() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void ClearMouseState();

  const QImage* m_Normal = nullptr;
  const QImage* m_PressedBitmap = nullptr;
  const QImage* m_Disabled = nullptr;
  int m_BitmapMode = 0;
  int m_Hover = 0;
  int m_Pressed = 0;
  int m_TogglePress = 0;
  int m_Toggled = 0;
  int m_ToggleMode = 0;
  int m_Active = 1;
};
