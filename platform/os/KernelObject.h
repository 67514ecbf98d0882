#pragma once
// Inside of the os waits; for the .cpp files of platform/os and its tests only.
//
// Every in-process object that a wait can include (event, thread, message queue) keeps its
// state under one process-wide lock, the kernel lock. A signal offers the object to the
// waiters registered on it while that lock is held and satisfies them there and then
// (acquiring the object on the waiter's behalf), which is what makes pulses, auto-reset
// hand-over and All waits exact. A satisfied waiter is woken through its thread's eventfd.
// Descriptor objects are not under the lock: the waiting thread polls them itself beside
// its eventfd.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/Waitable.h"

namespace os::detail {

class CKernelObject;

struct SWaiter {
  std::vector<CKernelObject*> Objects;  // in the wait's index order
  bool WaitAll = false;
  bool Granted = false;  // satisfied by a signal; Result holds the index
  uint32_t Result = 0;
  int WakeFd = -1;
};

std::mutex& KernelLock();

class CKernelObject {
 public:
  CKernelObject() = default;
  CKernelObject(const CKernelObject&) = delete;
  CKernelObject& operator=(const CKernelObject&) = delete;
  virtual ~CKernelObject() = default;

  // The following run under the kernel lock.
  virtual bool IsSignalled() const = 0;
  // Takes the object for one satisfied wait (an auto-reset event resets).
  virtual void Acquire() {}
  // A descriptor object returns its descriptor and poll events; others -1.
  virtual int GetDescriptor(short* events) const {
    (void)events;
    return -1;
  }

  // After the object became signalled: satisfies the registered waiters that it can.
  void OfferToWaiters();

  std::vector<SWaiter*> m_Waiters;
};

// Tries to satisfy a waiter from the objects' current states; on success acquires, sets
// Granted and Result. Does not register, unregister or wake.
bool TrySatisfy(SWaiter& waiter);
void Unregister(SWaiter& waiter);

struct SWaitAccess {
  static CKernelObject* Get(const CWaitable& waitable) { return waitable.m_Object.get(); }
  static std::shared_ptr<CKernelObject> Share(const CWaitable& waitable) { return waitable.m_Object; }
};

// For tests: how many waits are registered on the object right now.
size_t CountWaitersForTesting(const CWaitable& waitable);

}  // namespace os::detail

namespace os::detail {

// The calling thread's message queue, created on first use (never null).
std::shared_ptr<CKernelObject> CurrentThreadQueue();
// A queue for a thread about to start, registered under its id at once.
std::shared_ptr<CKernelObject> CreateThreadQueue(uint32_t threadId);
// Unregisters a queue whose thread did not start.
void DropThreadQueue(const std::shared_ptr<CKernelObject>& queue);
// Makes the queue the calling thread's; the thread must not have one yet.
void AdoptThreadQueue(std::shared_ptr<CKernelObject> queue);
// Unregisters the calling thread's queue and drops its messages; under the kernel lock.
void RetireThreadQueueLocked();

uint32_t NewThreadId();

// Sets an event given by its object (CEvent::Set for holders of the object only).
void SetEventObject(CKernelObject* event);

}  // namespace os::detail
