#pragma once
// A standard mutex that the lock-order checker sees (see LockOrder.h), for the core's
// locks that a condition variable waits on or that must be usable during static
// construction. Constructed with its class name, like CSimpleLock; a namespace-scope one is
// constant-initialised. Taken through TCheckedLock, which names the caller's place in
// the checker's reports; std::condition_variable_any waits on the TCheckedLock.
//
// CCheckedMutex is not re-entrant; CCheckedRecursiveMutex is.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/runtime/LockSite.h"

template <class TMutex>
class TCheckedMutex {
 public:
  explicit constexpr TCheckedMutex(const char* lockClass) noexcept : m_Class(lockClass) {}
  TCheckedMutex(const TCheckedMutex&) = delete;
  TCheckedMutex& operator=(const TCheckedMutex&) = delete;
  ~TCheckedMutex();

  void lock(const SLockSite& site = SLockSite::Here());
  void unlock();

 private:
  TMutex m_Mutex;
  const char* m_Class;
  std::atomic<uint64_t> m_OrderSlot{0};  // the lock-order checker's name for it
};

using CCheckedMutex = TCheckedMutex<std::mutex>;
using CCheckedRecursiveMutex = TCheckedMutex<std::recursive_mutex>;

extern template class TCheckedMutex<std::mutex>;
extern template class TCheckedMutex<std::recursive_mutex>;

// Holds the mutex from construction to destruction, unless unlocked in between; a lock
// after an unlock (a condition variable's wait) counts as taken at the same place.
template <class TMutex>
class TCheckedLock {
 public:
  explicit TCheckedLock(TMutex& mutex, const SLockSite& site = SLockSite::Here()) : m_Mutex(&mutex), m_Site(site) {
    lock();
  }
  ~TCheckedLock() {
    if (m_Owns) m_Mutex->unlock();
  }
  TCheckedLock(const TCheckedLock&) = delete;
  TCheckedLock& operator=(const TCheckedLock&) = delete;

  void lock() {
    m_Mutex->lock(m_Site);
    m_Owns = true;
  }
  void unlock() {
    m_Owns = false;
    m_Mutex->unlock();
  }

 private:
  TMutex* m_Mutex;
  SLockSite m_Site;
  bool m_Owns = false;
};
