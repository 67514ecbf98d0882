#pragma once
// The schedulers of index mode: a thread that handles its posted commands and the expiries
// of its one-shot pacing timers strictly one after the other. Threads are never killed: a
// scheduler ends on the quit message, and its owner waits a bounded time for that.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/os/Event.h"
#include "platform/os/MessageQueue.h"
#include "platform/os/Thread.h"

// Commands posted to a scheduler (wParam: the frame count of QLV_SCHEDULE_FRAME, else 0).
enum : uint32_t {
  QLV_SCHEDULE_PLAY = 1026,
  QLV_SCHEDULE_FRAME = 1029,
  QLV_SCHEDULE_STOP = 1030,
  QLV_SCHEDULE_PAUSE = 1031,
};

struct CMediaStateEvents;

class CQlvMediaThread {
 public:
  CQlvMediaThread() = default;
  // The owner ends the thread first (Quit); a thread still running here is asked to quit and
  // waited for, as the thread uses this object.
  virtual ~CQlvMediaThread();
  CQlvMediaThread(const CQlvMediaThread&) = delete;
  CQlvMediaThread& operator=(const CQlvMediaThread&) = delete;

  // Starts the thread once; true when it runs.
  bool Start();
  bool IsRunning() const;
  // True unless the wait timed out (also true when there is no thread).
  bool WaitFor(uint32_t milliseconds);
  bool PostThreadMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  // Posts a command with its number (lParam, never 0), which its confirmation carries back.
  bool PostCommand(uint32_t command, uint64_t number, uintptr_t wParam = 0) {
    static_assert(sizeof(intptr_t) >= sizeof(uint64_t), "a command's number travels in lParam");
    return PostThreadMessage(command, wParam, static_cast<intptr_t>(number));
  }
  uint32_t GetThreadId() const;
  // Set by a quit: long steps may end early on it.
  bool IsQuitting() const { return m_Quitting.load(std::memory_order_acquire); }

 protected:
  // The thread's body; its return value is the exit code.
  virtual uint32_t Run() = 0;
  // Asks the thread to quit and waits up to `milliseconds`; true when it has ended.
  bool EndThread(uint32_t milliseconds);
  // For the destructors of schedulers, whose thread calls into the object.
  void EndThreadBeforeDestruction();
  os::CEvent& QuitEvent() { return m_QuitEvent; }

 private:
  os::CThread m_Thread;
  std::atomic<bool> m_Quitting{false};
  os::CEvent m_QuitEvent{os::EResetPolicy::Manual};
};

class CQlvMediaSchedule : public CQlvMediaThread {
 public:
  CQlvMediaSchedule() = default;
  ~CQlvMediaSchedule() override;

  // Appends n auto-reset events with no timer armed.
  bool CreateEvents(int count);
  // Arms a one-shot timer that sets event `index`; a timer that cannot start leaves id 0.
  void StartTimer(int index, uint32_t delayMs);
  // Kills the timer of `index` and drops an expiry that came first.
  void StopTimer(int index);
  // Has the thread take event 0 at once, as if its timer had expired; any thread may call it.
  void StepNow();
  // Where every command this scheduler has handled is confirmed (before the thread starts).
  void SetStateEvents(CMediaStateEvents* events) { m_StateEvents = events; }
  // Posts the quit message and waits up to `milliseconds`; true when the thread has ended.
  bool Quit(uint32_t milliseconds);
  void CloseAll();

 protected:
  virtual void OnMessage(const os::SMessage& message) = 0;
  virtual void OnEvent(int index) = 0;
  uint32_t Run() override;

 private:
  std::vector<std::unique_ptr<os::CEvent>> m_Events;
  std::vector<uint32_t> m_TimerIds;
  CMediaStateEvents* m_StateEvents = nullptr;
};

// How a scheduler confirms a command to the engine that posted it, and tells it that play
// reached an end. The scheduler notes the number of the command it has done before it sets
// the command's event, and the engine waits for its own command's number: a confirmation
// that comes after the engine gave up on its command does not answer the next one.
struct CMediaStateEvents {
  CMediaStateEvents();
  os::CEvent m_Play;
  os::CEvent m_Stop;
  os::CEvent m_Pause;  // also for a frame step
  os::CEvent m_Begin;  // manual: stays set until the engine resets it
  os::CEvent m_End;    // manual

  // The event that confirms `command`; null for a message that is no command.
  os::CEvent* ConfirmationOf(uint32_t command);
  // On the scheduler's thread, once it has done the command: its number, then its event.
  void Confirm(const os::SMessage& command);
  // Whether the command numbered `number` has been done, waiting up to `timeoutMs` for it.
  // Commands are done in posting order: a later one's confirmation answers it too.
  bool WaitConfirmed(uint32_t command, uint64_t number, uint32_t timeoutMs);
  // The engine announces a command before it changes the clock for it, and withdraws it when
  // it cannot be posted. Until the scheduler takes it, a timer step would play the new clock
  // with what the old state left queued: it does nothing instead.
  void Announce(uint64_t number) { m_Announced.store(number, std::memory_order_seq_cst); }
  void Withdraw() { m_Announced.store(m_Taken.load(std::memory_order_acquire), std::memory_order_seq_cst); }
  // On the scheduler's thread, before it handles a command.
  void Take(const os::SMessage& command);
  bool HasCommandInHand() const {
    return m_Announced.load(std::memory_order_seq_cst) > m_Taken.load(std::memory_order_acquire);
  }

 private:
  std::atomic<uint64_t> m_Done{0};  // the number of the last command done
  std::atomic<uint64_t> m_Taken{0};      // of the last command the scheduler began
  std::atomic<uint64_t> m_Announced{0};  // of the last command the engine began
};
