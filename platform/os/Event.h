#pragma once
// An event: a flag that waits (Waitable.h) test and that any thread may set, reset or pulse.
//
// Automatic reset: a signal satisfies one wait and the event is reset by it; signals that
// come while the event is already set are merged (two sets before a wait wake it once).
// Manual reset: the event stays set, satisfying every wait, until Reset.
//
// Events have no names: one is shared by handing the object (or a pointer to it) around
// within the process, never by opening a name, and never across processes. Code that named
// its events (the main dialog's five) makes them unnamed.

#include "platform/os/Waitable.h"

namespace os {

enum class EResetPolicy { Manual, Automatic };
enum class EInitialState { NotSignalled, Signalled };

class CEvent : public CWaitable {
 public:
  explicit CEvent(EResetPolicy policy, EInitialState initial = EInitialState::NotSignalled);
  CEvent(CEvent&&) noexcept = default;
  CEvent& operator=(CEvent&&) noexcept = default;
  ~CEvent() override = default;

  // Set: a waiting thread is satisfied before Set returns (an automatic event hands its
  // signal to the longest waiting thread and stays reset).
  void Set();
  void Reset();
  // Satisfies the waits in progress at this moment (Manual: all of them; Automatic: at most
  // one) and leaves the event reset, whether or not anyone was waiting.
  void Pulse();
};

}  // namespace os
