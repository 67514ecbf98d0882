#pragma once
// Many readers or one writer. The writing thread may take further read and write locks; a
// thread whose read locks are the only ones held may take the write lock (upgrade). Every
// lock is released by the thread that took it, once per lock taken.
//
// Writers make progress however many threads keep reading: while a writer waits, a thread
// that holds no lock here waits behind it, while a thread that already holds a read or write
// lock still gets further read locks at once (so nested reads never deadlock with a waiting
// writer). The price: a thread holding a read lock must not wait for another thread that is
// about to take its first lock here.
//
// Two threads that both hold read locks and both ask for the write lock would wait for each
// other for ever. The second of them lays its read locks aside while it waits, so the first
// can upgrade; it gets them back together with the write lock. Only that thread's view is
// affected: its reads were not held during that wait. Reaching this hides a lock-order
// fault in the callers, which they should mend (it is not logged: the log router itself
// uses this lock).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CReadWriteLock {
 public:
  CReadWriteLock() = default;
  CReadWriteLock(const CReadWriteLock&) = delete;
  CReadWriteLock& operator=(const CReadWriteLock&) = delete;
  virtual ~CReadWriteLock() = default;

  void LockRead();
  void LockWrite();
  void UnlockRead();
  void UnlockWrite();

  // Threads blocked in LockRead or LockWrite right now (diagnostics and tests).
  int32_t GetWaiterCount();

 private:
  void Wait(std::unique_lock<std::mutex>& guard);

  static void RemoveFirst(std::vector<std::thread::id>& list, std::thread::id id);

  std::mutex m_Section;
  std::condition_variable m_Changed;
  std::vector<std::thread::id> m_Readers;  // one entry per read lock held
  std::vector<std::thread::id> m_Writers;  // one entry per write lock held
  int32_t m_ReaderCount = 0;
  int32_t m_WriterCount = 0;
  int32_t m_WaiterCount = 0;
  // Threads inside LockWrite that do not have the lock yet.
  int32_t m_WritersWaiting = 0;
  // The thread that holds read locks and waits to upgrade, if any.
  std::thread::id m_Upgrader;
};

class CReadLockGuard {
 public:
  explicit CReadLockGuard(CReadWriteLock& lock) : m_Lock(&lock) { m_Lock->LockRead(); }
  explicit CReadLockGuard(CReadWriteLock* lock) : m_Lock(lock) { m_Lock->LockRead(); }
  ~CReadLockGuard() { m_Lock->UnlockRead(); }
  CReadLockGuard(const CReadLockGuard&) = delete;
  CReadLockGuard& operator=(const CReadLockGuard&) = delete;

 private:
  CReadWriteLock* m_Lock;
};

class CWriteLockGuard {
 public:
  explicit CWriteLockGuard(CReadWriteLock& lock) : m_Lock(&lock) { m_Lock->LockWrite(); }
  explicit CWriteLockGuard(CReadWriteLock* lock) : m_Lock(lock) { m_Lock->LockWrite(); }
  ~CWriteLockGuard() { m_Lock->UnlockWrite(); }
  CWriteLockGuard(const CWriteLockGuard&) = delete;
  CWriteLockGuard& operator=(const CWriteLockGuard&) = delete;

 private:
  CReadWriteLock* m_Lock;
};
