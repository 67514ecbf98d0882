#pragma once
// A check box drawn with the skin's marks: states 0 unchecked, 1 checked, 2 third state.
// A click moves 0 to 1 and 1 or 2 to 0; state 2 is set only by the program.

#include <QAbstractButton>
#include <QImage>

class CObvCommonCheck : public QAbstractButton {
 public:
  explicit CObvCommonCheck(QWidget* parent = nullptr);

  virtual void SetCheckState(int state);
  virtual int GetCheckState() const { return m_State; }
  // Text before the mark (the mark at the right edge).
  void SetLeftText(bool leftText) { m_LeftText = leftText; update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Marks: checked, unchecked, checked disabled, unchecked disabled, third state.
  const QImage m_Checked, m_Unchecked, m_CheckedDisabled, m_UncheckedDisabled, m_Third;
  int m_State = 0;
  int m_Pressed = 0;
  bool m_LeftText = false;
};
