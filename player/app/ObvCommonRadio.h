#pragma once
// A radio button drawn with the skin's marks; a click repaints the whole group.

#include <QImage>
#include <QRadioButton>

class CObvCommonRadio : public QRadioButton {
 public:
  explicit CObvCommonRadio(QWidget* parent = nullptr);
  void SetLeftText(bool leftText) { m_LeftText = leftText; update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const QImage m_Checked, m_Unchecked;
  bool m_LeftText = false;
};
