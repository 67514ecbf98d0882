#pragma once
// Many readers or one writer. The writing thread may take further read and write locks; a
// thread whose read locks are the only ones held may take the write lock (upgrade). Every
// lock is released by the thread that took it, once per lock taken.
//
// A reader waits only while another thread holds the write lock: a waiting writer does not
// hold back new readers. The lock orders of the core rely on this (a list read inside another
// lock, and that lock inside a list read, cannot close a cycle). The price is that a writer
// can wait as long as readers overlap; a lock that many threads read without pause is the
// wrong tool for data that must change meanwhile.
//
// Two threads that both hold read locks and both ask for the write lock would wait for each
// other for ever. The second of them lays its read locks aside while it waits, so the first
// can upgrade; it gets them back together with the write lock. Only that thread's view is
// affected: its reads were not held during that wait. Reaching this hides a lock-order
// fault in the callers, which they should mend (it is not logged: the log router itself
// uses this lock).

#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/runtime/LockSite.h"

class CReadWriteLock {
 public:
  CReadWriteLock();
  // `lockClass` names the locks that share their order in the lock-order checker (see
  // CSimpleLock).
  explicit CReadWriteLock(const char* lockClass);
  CReadWriteLock(const CReadWriteLock&) = delete;
  CReadWriteLock& operator=(const CReadWriteLock&) = delete;
  virtual ~CReadWriteLock();

  // `site` names the caller in the lock-order checker's reports.
  void LockRead(const SLockSite& site = SLockSite::Here());
  void LockWrite(const SLockSite& site = SLockSite::Here());
  void UnlockRead();
  void UnlockWrite();

  // Threads blocked in LockRead or LockWrite right now (diagnostics and tests).
  int32_t GetWaiterCount();

 private:
  // Read locks are counted in a few counters of their own cache lines, each thread always in
  // the same one, so that readers on several cores do not pass one line between them. Each
  // thread keeps its own count per lock besides (for re-entry and upgrades).
  static constexpr int32_t kReadSlots = 8;
  struct alignas(64) SReadSlot {
    std::atomic<int32_t> Count{0};
  };

  void Wait(std::unique_lock<std::mutex>& guard);
  int32_t SumOfReads() const;
  std::atomic<int32_t>& MySlot();

  // On the heap: an object that holds the lock needs no alignment beyond the usual.
  const std::unique_ptr<SReadSlot[]> m_Reads;
  // Set (under m_Section) while a thread holds the write lock, and for the moment a writer
  // looks whether the readers let it in; a reader that meets it waits under m_Section.
  std::atomic<int32_t> m_WriterCount{0};
  std::atomic<int32_t> m_WritersWaiting{0};
  std::mutex m_Section;
  std::condition_variable m_Changed;
  std::thread::id m_Writer;  // the thread that holds the write lock
  int32_t m_WaiterCount = 0;
  // The thread that holds read locks and waits to upgrade, if any.
  std::thread::id m_Upgrader;
  const uint64_t m_Serial;  // tells the locks apart in each thread's own counts
  const char* m_Class = nullptr;
  std::atomic<uint64_t> m_OrderSlot{0};  // the lock-order checker's name for it
};

class CReadLockGuard {
 public:
  explicit CReadLockGuard(CReadWriteLock& lock, const SLockSite& site = SLockSite::Here())
      : m_Lock(&lock) {
    m_Lock->LockRead(site);
  }
  explicit CReadLockGuard(CReadWriteLock* lock, const SLockSite& site = SLockSite::Here())
      : m_Lock(lock) {
    m_Lock->LockRead(site);
  }
  ~CReadLockGuard() { m_Lock->UnlockRead(); }
  CReadLockGuard(const CReadLockGuard&) = delete;
  CReadLockGuard& operator=(const CReadLockGuard&) = delete;

 private:
  CReadWriteLock* m_Lock;
};

class CWriteLockGuard {
 public:
  explicit CWriteLockGuard(CReadWriteLock& lock, const SLockSite& site = SLockSite::Here())
      : m_Lock(&lock) {
    m_Lock->LockWrite(site);
  }
  explicit CWriteLockGuard(CReadWriteLock* lock, const SLockSite& site = SLockSite::Here())
      : m_Lock(lock) {
    m_Lock->LockWrite(site);
  }
  ~CWriteLockGuard() { m_Lock->UnlockWrite(); }
  CWriteLockGuard(const CWriteLockGuard&) = delete;
  CWriteLockGuard& operator=(const CWriteLockGuard&) = delete;

 private:
  CReadWriteLock* m_Lock;
};
