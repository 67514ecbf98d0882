#pragma once
// The time slider of the skin: a framed channel in the top 25 pixels and the skin's thumb.
// It never keeps the keyboard focus. PostPosition may be called from any thread.

#include <atomic>

#include <QImage>
#include <QSlider>

class CObvCommonSliderCtrl : public QSlider {
 public:
  explicit CObvCommonSliderCtrl(QWidget* parent = nullptr);

  void SetPosition(int position);
  void PostPosition(int position);
  // 1 while the left button is held down on the slider.
  int IsPressed() const { return m_Pressed.load(); }
  // Where the thumb is drawn, in the slider's coordinates.
  QRect ThumbRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  std::atomic<int> m_Pressed{0};
  const QImage m_Thumb;
};
