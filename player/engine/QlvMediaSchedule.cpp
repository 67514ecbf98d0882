/*
 * Runs a thread that sleeps until a timer event, a posted command or a quit request arrives, and
 * hands each to the derived class in turn, so handlers never overlap. A numbered command is noted
 * as taken before its handler and as done after it; the poster waits for that number in
 * WaitConfirmed. The events must exist before the thread starts, because Run collects them once,
 * and they may be destroyed only after it has ended.
 */
#include "player/engine/QlvMediaSchedule.h"

#include "platform/os/EventTimer.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace {
constexpr uint32_t kDestroyWaitMs = 1000;
}

CQlvMediaThread::~CQlvMediaThread() = default;

bool CQlvMediaThread::Start() {
  // An existing thread is not started a second time; the result only tells whether it is still
  // active.
  if (m_Thread.IsValid()) return m_Thread.IsActive();
  m_Quitting.store(false, std::memory_order_release);
  // This event is manual and would stay set from an earlier quit, ending the new loop at its first
  // wait.
  m_QuitEvent.Reset();
  return m_Thread.Start([this] { return Run(); });
}

bool CQlvMediaThread::IsRunning() const { return m_Thread.IsValid() && m_Thread.IsActive(); }

bool CQlvMediaThread::WaitFor(uint32_t milliseconds) {
  return !m_Thread.IsValid() || m_Thread.Join(milliseconds);
}

bool CQlvMediaThread::PostThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return m_Thread.IsValid() && os::PostThreadMessage(m_Thread.GetId(), message, wParam, lParam);
}

uint32_t CQlvMediaThread::GetThreadId() const { return m_Thread.IsValid() ? m_Thread.GetId() : 0; }

bool CQlvMediaThread::EndThread(uint32_t milliseconds) {
  if (!IsRunning()) return true;
  // Set before the message is posted, so that a handler in a long step can see it while the
  // message still waits in the queue.
  m_Quitting.store(true, std::memory_order_release);
  // A full queue cannot take the quit message; the quit event ends the loop then.
  if (!PostThreadMessage(os::kWmQuit)) m_QuitEvent.Set();
  return m_Thread.Join(milliseconds);
}

void CQlvMediaThread::EndThreadBeforeDestruction() {
  if (EndThread(kDestroyWaitMs)) return;
  // The thread still uses this object and threads are never killed, so wait it out.
  m_Thread.Join(os::kInfinite);
}

CQlvMediaSchedule::~CQlvMediaSchedule() {
  // The derived part and its handlers are gone by now, so a derived class has to end the thread in
  // its own destructor. This call still precedes CloseAll because Run waits on the events.
  EndThreadBeforeDestruction();
  CloseAll();
}

bool CQlvMediaSchedule::CreateEvents(int count) {
  for (int i = 0; i < count; ++i) {
    auto event = std::make_unique<os::CEvent>(os::EResetPolicy::Automatic);
    // Events made before a failure stay in the list, each with its timer id, so both vectors keep
    // the same length.
    if (!event->IsValid()) return false;
    m_Events.push_back(std::move(event));
    m_TimerIds.push_back(0);
  }
  return true;
}

void CQlvMediaSchedule::StartTimer(int index, uint32_t delayMs) {
  if (index < 0 || index >= static_cast<int>(m_Events.size())) return;
  // Leaves at most one timer per event and keeps an old expiry from passing for the new one.
  StopTimer(index);
  m_TimerIds[index] = os::SetTimerEvent(delayMs, *m_Events[index]);
}

void CQlvMediaSchedule::StopTimer(int index) {
  // With no timer id the event is left alone, so a step requested by StepNow survives. An id stays
  // after its timer expires, so an expiry not yet handled is still dropped below.
  if (index < 0 || index >= static_cast<int>(m_Events.size()) || m_TimerIds[index] == 0) return;
  // Killed before the reset; the other way round, the timer could set the event again in between.
  os::KillTimerEvent(m_TimerIds[index]);
  m_TimerIds[index] = 0;
  m_Events[index]->Reset();
}

void CQlvMediaSchedule::StepNow() {
  // The event is automatic, so several calls before the thread wakes make one step.
  if (!m_Events.empty()) m_Events[0]->Set();
}

bool CQlvMediaSchedule::Quit(uint32_t milliseconds) { return EndThread(milliseconds); }

void CQlvMediaSchedule::CloseAll() {
  for (size_t i = 0; i < m_TimerIds.size(); ++i) {
    // Timers go first, as each refers to an event destroyed below.
    if (m_TimerIds[i] != 0) os::KillTimerEvent(m_TimerIds[i]);
  }
  m_TimerIds.clear();
  m_Events.clear();
}

uint32_t CQlvMediaSchedule::Run() {
  std::vector<os::CWaitable*> objects;
  for (const auto& event : m_Events) objects.push_back(event.get());
  objects.push_back(&QuitEvent());
  // With two events, results 0 and 1 are timers, 2 is the quit event, and anything higher means
  // messages are waiting.
  const uint32_t quitIndex = static_cast<uint32_t>(m_Events.size());
  for (;;) {
    const uint32_t woken = os::MsgWaitForMultipleObjects(objects, os::kInfinite);
    if (woken == os::kWaitFailed || woken == quitIndex) return 0;
    if (woken < quitIndex) {
      OnEvent(static_cast<int>(woken));
      continue;
    }
    os::SMessage message;
    // The queue is emptied before the next wait, so expiries wait behind queued commands. Commands
    // queued after a quit message are neither handled nor confirmed.
    while (os::PeekMessage(&message, os::EPeekMessage::Remove)) {
      if (message.Message == os::kWmQuit) return 0;
      if (m_StateEvents != nullptr) m_StateEvents->Take(message);
      OnMessage(message);
      // Confirmed here, so that no path through a handler leaves the engine waiting.
      if (m_StateEvents != nullptr) m_StateEvents->Confirm(message);
    }
  }
}

CMediaStateEvents::CMediaStateEvents()
    : m_Play(os::EResetPolicy::Automatic),
      m_Stop(os::EResetPolicy::Automatic),
      m_Pause(os::EResetPolicy::Automatic),
      m_Begin(os::EResetPolicy::Manual),
      m_End(os::EResetPolicy::Manual) {}

os::CEvent* CMediaStateEvents::ConfirmationOf(uint32_t command) {
  switch (command) {
    case QLV_SCHEDULE_PLAY: return &m_Play;
    case QLV_SCHEDULE_STOP: return &m_Stop;
    case QLV_SCHEDULE_PAUSE:
    case QLV_SCHEDULE_FRAME: return &m_Pause;
    default: return nullptr;
  }
}

void CMediaStateEvents::Confirm(const os::SMessage& command) {
  os::CEvent* event = ConfirmationOf(command.Message);
  if (event == nullptr) return;
  // A command posted without a number (0) leaves it where it is.
  const uint64_t number = static_cast<uint64_t>(command.LParam);
  // The number only rises, so a late or repeated confirmation cannot take back a newer one.
  if (number > m_Done.load(std::memory_order_relaxed)) {
    m_Done.store(number, std::memory_order_release);
  }
  // Were the event set first, the waiter could use it up, still read the old number and sleep
  // until its timeout.
  event->Set();
}

void CMediaStateEvents::Take(const os::SMessage& command) {
  const uint64_t number = static_cast<uint64_t>(command.LParam);
  if (ConfirmationOf(command.Message) != nullptr && number > m_Taken.load(std::memory_order_relaxed)) {
    m_Taken.store(number, std::memory_order_release);
  }
}

bool CMediaStateEvents::WaitConfirmed(uint32_t command, uint64_t number, uint32_t timeoutMs) {
  const auto done = [&] { return m_Done.load(std::memory_order_acquire) >= number; };
  os::CEvent* event = ConfirmationOf(command);
  if (event == nullptr) return done();
  const uint32_t start = os::GetTickCount();
  while (!done()) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const uint32_t spent = os::GetTickCount() - start;
    if (spent >= timeoutMs) return false;
    // Set after the number: an earlier command's confirmation wakes the wait, and it waits on.
    os::WaitForSingleObject(*event, timeoutMs == os::kInfinite ? os::kInfinite : timeoutMs - spent);
  }
  return true;
}
