#pragma once
// The player's lock: a re-entrant critical section created on first use, whose section can
// be re-created with another spin count while nobody holds it. A lock that is not enabled
// creates its section only in Initialize; either way the destructor deletes it.

#include <atomic>
#include <cstdint>

#include "platform/os/CriticalSection.h"

class CObvSimpleLock {
 public:
  explicit CObvSimpleLock(bool enabled = true, uint32_t spinCount = 4000)
      : m_Enabled(enabled), m_SpinCount(spinCount) {}
  CObvSimpleLock(const CObvSimpleLock&) = delete;
  CObvSimpleLock& operator=(const CObvSimpleLock&) = delete;
  virtual ~CObvSimpleLock();

  // Replaces an existing section (the caller makes sure nobody holds it).
  void Initialize(uint32_t spinCount);
  void Lock();
  void Unlock();

  bool IsInitialized() const { return m_Section.load(std::memory_order_acquire) != nullptr; }

 private:
  bool m_Enabled;
  uint32_t m_SpinCount;
  std::atomic<os::CCriticalSection*> m_Section{nullptr};
};

class CObvSimpleLockGuard {
 public:
  explicit CObvSimpleLockGuard(CObvSimpleLock& lock) : m_Lock(&lock) { m_Lock->Lock(); }
  explicit CObvSimpleLockGuard(CObvSimpleLock* lock) : m_Lock(lock) { m_Lock->Lock(); }
  ~CObvSimpleLockGuard() { m_Lock->Unlock(); }
  CObvSimpleLockGuard(const CObvSimpleLockGuard&) = delete;
  CObvSimpleLockGuard& operator=(const CObvSimpleLockGuard&) = delete;

 private:
  CObvSimpleLock* m_Lock;
};
