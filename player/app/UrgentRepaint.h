#pragma once
// A repaint asked for from any thread and painted ahead of the window's other queued work (a
// plain update waits behind the time labels and the slider each picture moves), once for all
// the asks that came meanwhile.

#include <atomic>

class QEvent;
class QWidget;

class CUrgentRepaint {
 public:
  // From any thread.
  void Request(QWidget* widget);
  // From the widget's event(): true when `event` was this repaint (then painted).
  bool Handle(QWidget* widget, QEvent* event);

 private:
  std::atomic<bool> m_Pending{false};
  std::atomic<QEvent*> m_Posted{nullptr};
};
