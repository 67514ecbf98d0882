#include "player/app/UrgentRepaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

const QEvent::Type kRepaintEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

void CUrgentRepaint::Request(QWidget* widget) {
  if (m_Pending.exchange(true)) return;
  auto* event = new QEvent(kRepaintEvent);
  m_Posted.store(event, std::memory_order_release);
  QCoreApplication::postEvent(widget, event, Qt::HighEventPriority);
}

bool CUrgentRepaint::Handle(QWidget* widget, QEvent* event) {
  // Known by its address before it is read: the event was made on another thread, and the
  // lock of Qt's queue that orders the two is not one a race checker sees.
  if (event != m_Posted.load(std::memory_order_acquire)) return false;
  m_Posted.store(nullptr, std::memory_order_relaxed);
  m_Pending = false;
  if (widget->isVisible()) widget->repaint();
  return true;
}
