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
  CSimpleLock(const CSimpleLock&) = delete;
  CSimpleLock& operator=(const CSimpleLock&) = delete;
  virtual ~CSimpleLock();

  // Creates the section unless it exists. Safe when several threads race to it.
  void Initialize();
  // Deletes the section; only for the owner of a lock that is not enabled, while nobody holds it.
  void Delete();

  // `site` names the caller in the lock-order checker's reports.
  void Lock(const SLockSite& site = SLockSite::Here());
  void Unlock();

  bool IsInitialized() const { return m_Section.load(std::memory_order_acquire) != nullptr; }

 private:
  bool m_Enabled;
  std::atomic<os::CCriticalSection*> m_Section{nullptr};
  uint32_t m_SpinCount = 4000;
  std::atomic<uint32_t> m_OrderId{0};  // the lock-order checker's name for it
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
