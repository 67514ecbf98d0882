#include "platform/ui/Messages.h"

#include <future>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace ui {

namespace {

// Qt's event queue is not built with ThreadSanitizer, so the lock that hands a posted event
// to its target's thread is invisible to it: the hand-over is told to it here, the sender's
// side before the post and the target's side before the event is read.
void HandOver(CMessageEvent* event) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(event);
#else
  (void)event;
#endif
}

void TakeOver(QEvent* event) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(event);
#else
  (void)event;
#endif
}

}  // namespace

struct CMessageEvent::SWaiter {
  std::promise<intptr_t> Done;
};

CMessageEvent::CMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
    : QEvent(EventType()), m_Message(message), m_WParam(wParam), m_LParam(lParam) {}

CMessageEvent::~CMessageEvent() {
  TakeOver(this);  // also deleted unhandled, with its target
  // Qt deletes a posted event once it was handled, or unhandled with its target: either way
  // the sender gets its answer.
  if (m_Waiter != nullptr) m_Waiter->Done.set_value(m_Result);
}

QEvent::Type CMessageEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

CMessageEvent* CMessageEvent::From(QEvent* event) {
  if (event == nullptr) return nullptr;
  TakeOver(event);
  if (event->type() != EventType()) return nullptr;
  return static_cast<CMessageEvent*>(event);
}

bool PostMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (target == nullptr) return false;
  auto* event = new CMessageEvent(message, wParam, lParam);
  HandOver(event);
  QCoreApplication::postEvent(target, event);
  return true;
}

intptr_t SendMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (target == nullptr) return 0;
  if (target->thread() == QThread::currentThread()) {
    CMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
    return event.Result();
  }
  CMessageEvent::SWaiter waiter;
  std::future<intptr_t> result = waiter.Done.get_future();
  auto* event = new CMessageEvent(message, wParam, lParam);
  event->m_Waiter = &waiter;
  HandOver(event);
  QCoreApplication::postEvent(target, event);
  return result.get();
}

}  // namespace ui
