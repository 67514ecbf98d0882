#pragma once
// Window messages between the engines and the dialogs, carried as Qt events with the
// system's message numbers. A posted message is delivered on the thread of its target in
// posting order, after the events already queued there; a sent one runs its handler on the
// target's thread and the sender waits for the result.
//
// A target handles them in its event(): CMessageEvent::From(event) gives the message, and
// SetResult the answer a sender waits for.

#include <cstdint>

#include <QEvent>

class QObject;

namespace ui {

constexpr uint32_t WM_USER = 1024;
constexpr uint32_t WM_DROPFILES = 0x0233;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t TBM_SETPOS = WM_USER + 5;
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;

// The point of a mouse message: x in the low 16 bits, y in the high 16 bits.
constexpr intptr_t MakePointParam(int x, int y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(y) & 0xFFFF) << 16 | (static_cast<uint32_t>(x) & 0xFFFF));
}
constexpr int PointParamX(intptr_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
constexpr int PointParamY(intptr_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }

class CMessageEvent : public QEvent {
 public:
  CMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam);
  ~CMessageEvent() override;

  // The registered Qt event type shared by every message.
  static QEvent::Type EventType();
  // The message an event carries, or null for any other event.
  static CMessageEvent* From(QEvent* event);

  uint32_t Message() const { return m_Message; }
  uintptr_t WParam() const { return m_WParam; }
  intptr_t LParam() const { return m_LParam; }
  void SetResult(intptr_t result) { m_Result = result; }
  intptr_t Result() const { return m_Result; }

 private:
  friend intptr_t SendMessage(QObject*, uint32_t, uintptr_t, intptr_t);
  struct SWaiter;

  uint32_t m_Message;
  uintptr_t m_WParam;
  intptr_t m_LParam;
  intptr_t m_Result = 0;
  SWaiter* m_Waiter = nullptr;  // set for a message sent from another thread
};

// Queues the message for the target; false when there is no target. Callable from any thread;
// a target destroyed before delivery drops it.
bool PostMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Runs the target's handler and returns its result. From another thread the caller waits
// until the target's thread has handled the message; 0 when the target goes away first or is
// null. The target's thread must not be waiting for the caller.
intptr_t SendMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace ui
