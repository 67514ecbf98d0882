#pragma once
// Mouse steering of a panoramic picture, shared by the picture control and the panes of index
// mode: a left-button drag pans and tilts the view clicked (with the four-view preset the
// quarter clicked chooses it), the wheel zooms it by a step a notch. It acts only while the
// view dewarps; any other input takes its default way.

#include <QMouseEvent>
#include <QWheelEvent>

#include "player/app/PictureFrame.h"

template <typename Base>
class TDewarpSteering : public Base {
 public:
  using Base::Base;

 protected:
  // While false, input is not steering.
  virtual bool IsSteering() const = 0;
  // Each under the lock that guards the view's dewarper.
  virtual void SelectSteeredView(int view) = 0;
  virtual void MoveSteeredView(int dx, int dy, int dzoom) = 0;
  // Renders and repaints at once.
  virtual void RedrawSteered() = 0;

  void mousePressEvent(QMouseEvent* event) override {
    if (!IsSteering() || event->button() != Qt::LeftButton || m_Dragging) {
      Base::mousePressEvent(event);
      return;
    }
    m_Dragging = true;
    m_Last = event->position().toPoint();
    SelectSteeredView(ChooseView(m_Last.x(), m_Last.y(), this->width(), this->height(), m_Quadrant != 0));
    this->setCursor(Qt::PointingHandCursor);
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!IsSteering() || !m_Dragging) {
      Base::mouseMoveEvent(event);
      return;
    }
    this->setCursor(Qt::PointingHandCursor);
    const QPoint point = event->position().toPoint();
    MoveSteeredView(point.x() - m_Last.x(), point.y() - m_Last.y(), 0);
    RedrawSteered();
    m_Last = point;
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (IsSteering() && m_Dragging && event->button() == Qt::LeftButton) EndDrag();
    Base::mouseReleaseEvent(event);
  }

  void leaveEvent(QEvent* event) override {
    if (IsSteering() && m_Dragging) EndDrag();
    Base::leaveEvent(event);
  }

  void wheelEvent(QWheelEvent* event) override {
    if (IsSteering()) {
      MoveSteeredView(0, 0, event->angleDelta().y() > 0 ? 1 : -1);
      RedrawSteered();
    }
    Base::wheelEvent(event);
  }

  // 1 while the last preset chosen shows four views; a preset command sets it.
  int m_Quadrant = 0;

 private:
  void EndDrag() {
    m_Dragging = false;
    this->setCursor(Qt::ArrowCursor);
  }

  bool m_Dragging = false;
  QPoint m_Last;
};
