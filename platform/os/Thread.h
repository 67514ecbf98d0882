#pragma once
// Threads: a handle to a running body, waitable (Waitable.h) until the body has returned.
// Threads are never killed; to end one, signal its stop event or post it a quit message,
// then Join with a time-out.
//
// Every thread started here has a message queue (MessageQueue.h) from before its body
// runs, so messages may be posted to its id as soon as Start returns.

#include <cstdint>
#include <functional>

#include "platform/os/Waitable.h"

namespace os {

// The exit code read while the thread still runs.
constexpr uint32_t kStillActive = 259;

// Thread priorities, relative to the process's own.
enum : int {
  kThreadPriorityIdle = -15,
  kThreadPriorityLowest = -2,
  kThreadPriorityBelowNormal = -1,
  kThreadPriorityNormal = 0,
  kThreadPriorityAboveNormal = 1,
  kThreadPriorityHighest = 2,
  kThreadPriorityTimeCritical = 15,
};

class CThread : public CWaitable {
 public:
  CThread() = default;
  CThread(CThread&&) noexcept = default;
  CThread& operator=(CThread&&) noexcept = default;
  // Forgets the handle; the thread itself runs on.
  ~CThread() override = default;

  // Runs body on a new thread; its result becomes the exit code. A handle held before is
  // forgotten first. False, with the last error set and no handle, when no thread starts.
  // The body's captured state is destroyed before the thread counts as ended. An exception
  // that leaves the body ends the program (std::terminate), as on any thread.
  bool Start(std::function<uint32_t()> body);
  void Close() { m_Object.reset(); }

  // 0 without a handle.
  uint32_t GetId() const;
  // kStillActive while the body runs. False (error 6) without a handle.
  bool GetExitCode(uint32_t* code) const;
  bool IsActive() const;
  // Waits until the body has returned: true when it did within timeoutMs.
  bool Join(uint32_t timeoutMs);

  // Sets the thread's scheduling priority, one of the kThreadPriority values. Here that is
  // the thread's nice value, the process's (its main thread's) plus 19, 10, 5, 0, -5, -10
  // or -20, within what the system allows. Raising it above the process's needs the
  // privilege to do so (root, or a nice limit that allows it): without, false with error 5
  // and nothing changed. Other values: false with error 87. May wait for a thread just
  // started to begin running. A thread that has ended takes it without effect.
  bool SetPriority(int priority);
};

// The calling thread's id: never 0, and never reused within a run of the program.
uint32_t GetCurrentThreadId();

}  // namespace os
