#pragma once
// The lock of the core's shared objects: a re-entrant critical section (spin count 4000),
// created on first use unless the owner creates it at once.

#include <atomic>
#include <cstdint>

#include "core/runtime/LockSite.h"
#include "platform/os/CriticalSection.h"

class CSimpleLock {
 public:
  // An enabled lock creates and deletes its section itself. A lock that is not enabled only
  // enters and leaves it: its owner calls Initialize and Delete.
  explicit CSimpleLock(bool enabled = true) : m_Enabled(enabled) {}
  // `lockClass` names the locks that share their order in the lock-order checker: the
  // declaring member ("CDevice::m_StateLock"), a string literal.
  explicit CSimpleLock(const char* lockClass, bool enabled = true) : m_Enabled(enabled), m_Class(lockClass) {}
  CSimpleLock(const CSimpleLock&) = delete;
  CSimpleLock& operator=(const CSimpleLock&) = delete;
  virtual ~CSimpleLock();

  // Creates the section unless it exists. Safe when several threads race to it.
  void Initialize();
  // Deletes the section; only for the owner of a lock that is not enabled, while nobody holds it.
  void Delete();

  // `site` names the caller in the lock-order checker's reports.
  void Lock(const SLockSite& site = SLockSite::Here());
  // Takes the lock only when no other thread holds it; then Unlock must follow.
  bool TryLock(const SLockSite& site = SLockSite::Here());
  void Unlock();

  bool IsInitialized() const { return m_Section.load(std::memory_order_acquire) != nullptr; }

 private:
  bool m_Enabled;
  std::atomic<os::CCriticalSection*> m_Section{nullptr};
  uint32_t m_SpinCount = 4000;
  const char* m_Class = nullptr;
  std::atomic<uint64_t> m_OrderSlot{0};  // the lock-order checker's name for it
};

class CSimpleLockGuard {
 public:
  explicit CSimpleLockGuard(CSimpleLock& lock, const SLockSite& site = SLockSite::Here())
      : m_Lock(&lock) {
    m_Lock->Lock(site);
  }
  explicit CSimpleLockGuard(CSimpleLock* lock, const SLockSite& site = SLockSite::Here())
      : m_Lock(lock) {
    m_Lock->Lock(site);
  }
  ~CSimpleLockGuard() { m_Lock->Unlock(); }
  CSimpleLockGuard(const CSimpleLockGuard&) = delete;
  CSimpleLockGuard& operator=(const CSimpleLockGuard&) = delete;

 private:
  CSimpleLock* m_Lock;
};
