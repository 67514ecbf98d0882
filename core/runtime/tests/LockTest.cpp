#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/CheckedMutex.h"
#include "core/runtime/LockOrder.h"
#include "core/runtime/ObvSimpleLock.h"
#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/tests/DeadlockWatchdog.h"
#include "core/runtime/tests/LockOrderReports.h"

namespace {

// Blocks until `count` threads wait inside the lock, so a test knows a thread is held back.
void AwaitWaiters(CReadWriteLock& lock, int32_t count) {
  while (lock.GetWaiterCount() != count) std::this_thread::yield();
}

TEST(ReadWriteLock, WriterMayReadAndWriteAgain) {
  CReadWriteLock lock;
  lock.LockWrite();
  lock.LockRead();
  lock.LockWrite();
  std::atomic<bool> otherWrote{false};
  std::thread other([&] {
    CWriteLockGuard guard(lock);
    otherWrote = true;
  });
  AwaitWaiters(lock, 1);
  lock.UnlockWrite();
  lock.UnlockRead();
  EXPECT_FALSE(otherWrote);
  lock.UnlockWrite();
  other.join();
  EXPECT_TRUE(otherWrote);
}

// A waiting writer waits for every reader, and does not hold back a new one meanwhile: the
// managers take a list's read lock inside other locks and those locks inside the read lock.
TEST(ReadWriteLock, WaitingWriterDoesNotHoldBackNewReaders) {
  CReadWriteLock lock;
  std::latch readersIn(2), releaseReaders(1);
  auto reader = [&] {
    CReadLockGuard guard(lock);
    readersIn.count_down();
    releaseReaders.wait();
  };
  std::thread first(reader), second(reader);
  readersIn.wait();
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    CWriteLockGuard guard(lock);
    wrote = true;
  });
  AwaitWaiters(lock, 1);
  std::thread lateReader([&] { CReadLockGuard guard(lock); });
  lateReader.join();  // gets in while the writer still waits
  EXPECT_FALSE(wrote);
  releaseReaders.count_down();
  first.join();
  second.join();
  writer.join();
  EXPECT_TRUE(wrote);
}

TEST(ReadWriteLock, SoleReaderUpgradesOtherwiseWaits) {
  CReadWriteLock lock;
  lock.LockRead();
  lock.LockRead();
  lock.LockWrite();  // only this thread's read locks are held: at once
  lock.UnlockWrite();

  std::latch otherIn(1), releaseOther(1);
  std::thread other([&] {
    CReadLockGuard guard(lock);
    otherIn.count_down();
    releaseOther.wait();
  });
  otherIn.wait();
  std::atomic<bool> upgraded{false};
  std::thread release([&] {
    AwaitWaiters(lock, 1);
    EXPECT_FALSE(upgraded);
    releaseOther.count_down();
  });
  lock.LockWrite();
  upgraded = true;
  release.join();
  other.join();
  lock.UnlockWrite();
  lock.UnlockRead();
  lock.UnlockRead();
}

// A thread that reads more locks at once than its own table holds keeps the rest aside; once
// the table has room again it still knows those reads and upgrades one of them at once.
TEST(ReadWriteLock, SoleReaderOfManyLocksUpgradesAfterReleasingOne) {
  CDeadlockWatchdog watchdog("the upgrade of the last of 40 read locks");
  std::vector<std::unique_ptr<CReadWriteLock>> locks;
  for (int i = 0; i < 40; ++i) locks.push_back(std::make_unique<CReadWriteLock>());
  for (auto& lock : locks) lock->LockRead();
  locks.front()->UnlockRead();
  locks.back()->LockWrite();
  locks.back()->UnlockWrite();
  for (size_t i = 1; i < locks.size(); ++i) locks[i]->UnlockRead();
  // Each lock is free again.
  for (auto& lock : locks) CWriteLockGuard write(*lock);
}

TEST(ReadWriteLock, TwoReadersUpgradingAtOnceBothGetThrough) {
  CReadWriteLock lock;
  std::latch bothRead(2);
  std::atomic<int> writing{0}, maxWriting{0}, done{0};
  auto upgrader = [&] {
    CReadLockGuard read(lock);
    bothRead.arrive_and_wait();
    {
      CWriteLockGuard write(lock);
      const int now = ++writing;
      maxWriting = std::max(maxWriting.load(), now);
      --writing;
    }
    ++done;
  };
  std::thread a(upgrader), b(upgrader);
  a.join();
  b.join();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(maxWriting, 1);
  // The lock is free again afterwards.
  CWriteLockGuard write(lock);
}

TEST(ReadWriteLock, WritersExcludeEachOtherAndReaders) {
  CReadWriteLock lock;
  int shared = 0;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if ((i + t) % 3 == 0) {
          CWriteLockGuard guard(lock);
          shared += 1;
          shared += 1;
        } else {
          CReadLockGuard guard(lock);
          if (shared % 2 != 0) torn = true;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn);
}

// The checker learns the order from one thread and reports the reverse taken later, even
// though the two never met; the report names both places.
TEST(LockOrder, ReportsAnInversionWithBothPlaces) {
  if (!lockorder::IsEnabled()) GTEST_SKIP() << "lock-order checker is off in this build";
  struct SCase {
    const char* name;
    lockorder::EMode firstOuter, firstInner, secondOuter, secondInner;
    bool reported;
  };
  using lockorder::EMode;
  const SCase cases[] = {
      {"write/write", EMode::Write, EMode::Write, EMode::Write, EMode::Write, true},
      {"read inside, write outside", EMode::Write, EMode::Read, EMode::Write, EMode::Write, true},
      // A's readers never wait for each other: the cycle cannot close.
      {"read on both sides of one lock", EMode::Read, EMode::Write, EMode::Write, EMode::Read, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CLockOrderReports reports;
    CReadWriteLock a, b;
    auto take = [](CReadWriteLock& lock, EMode mode) { mode == EMode::Read ? lock.LockRead() : lock.LockWrite(); };
    auto drop = [](CReadWriteLock& lock, EMode mode) { mode == EMode::Read ? lock.UnlockRead() : lock.UnlockWrite(); };
    take(a, c.firstOuter);
    take(b, c.firstInner);
    drop(b, c.firstInner);
    drop(a, c.firstOuter);
    std::thread other([&] {
      take(b, c.secondOuter);
      take(a, c.secondInner);
      drop(a, c.secondInner);
      drop(b, c.secondOuter);
    });
    other.join();
    ASSERT_EQ(reports.Get().size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_NE(reports.Get()[0].find("LockTest.cpp"), std::string::npos) << reports.Get()[0];
      EXPECT_NE(reports.Get()[0].find("but earlier"), std::string::npos) << reports.Get()[0];
    }
  }
}

// Longer cycles through simple locks, re-entry adds nothing, and a lock that is gone is
// forgotten (its successor at the same address is a new lock).
TEST(LockOrder, ThreeLockCycleReentryAndDestroyedLocks) {
  if (!lockorder::IsEnabled()) GTEST_SKIP() << "lock-order checker is off in this build";
  CLockOrderReports reports;
  CSimpleLock a, b, c;
  {
    CSimpleLockGuard ga(a);
    CSimpleLockGuard gb(b);
    CSimpleLockGuard ga2(a);  // re-entry: no b -> a
  }
  {
    CSimpleLockGuard gb(b);
    CSimpleLockGuard gc(c);
  }
  EXPECT_TRUE(reports.Get().empty());
  {
    CSimpleLockGuard gc(c);
    CSimpleLockGuard ga(a);
  }
  ASSERT_EQ(reports.Get().size(), 1u);
  EXPECT_NE(reports.Get()[0].find("simple lock"), std::string::npos);

  CLockOrderReports fresh;
  for (int round = 0; round < 2; ++round) {
    auto x = std::make_unique<CSimpleLock>();
    auto y = std::make_unique<CSimpleLock>();
    CSimpleLock& outer = round == 0 ? *x : *y;
    CSimpleLock& inner = round == 0 ? *y : *x;
    CSimpleLockGuard go(outer);
    CSimpleLockGuard gi(inner);
  }
  EXPECT_TRUE(fresh.Get().empty());
}

// A read lock taken again for writing waits for the readers of other threads like any write
// lock: the order "other lock, then this one for writing" is learnt from the upgrade.
TEST(LockOrder, UpgradeCountsAsWrite) {
  if (!lockorder::IsEnabled()) GTEST_SKIP() << "lock-order checker is off in this build";
  struct SCase {
    const char* name;
    bool otherFirst;  // the other lock is taken before the read, else between read and upgrade
    bool reported;
  };
  const SCase cases[] = {
      // Here: holds M, waits for L's readers; there: reads L, waits for M.
      {"other lock held around the upgrade", true, true},
      // The upgrading thread itself reads L before M: two of it deadlock.
      {"other lock taken between read and upgrade", false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CLockOrderReports reports;
    CReadWriteLock l;
    CSimpleLock m;
    std::thread reader([&] {
      CReadLockGuard read(l);
      CSimpleLockGuard other(m);
    });
    reader.join();
    ASSERT_TRUE(reports.Get().empty());
    if (c.otherFirst) m.Lock();
    l.LockRead();
    if (!c.otherFirst) m.Lock();
    l.LockWrite();
    l.UnlockWrite();
    m.Unlock();
    l.UnlockRead();
    EXPECT_EQ(reports.Get().size(), c.reported ? 1u : 0u);
  }

  // A write lock re-taken for reading, and a read lock re-taken for reading, add nothing.
  CLockOrderReports reports;
  CReadWriteLock l;
  CSimpleLock m;
  {
    CReadLockGuard read(l);
    CSimpleLockGuard other(m);
  }
  {
    CSimpleLockGuard other(m);
    CReadLockGuard read(l);
    CReadLockGuard again(l);
  }
  EXPECT_TRUE(reports.Get().empty());
  // Released back to a read, the lock no longer counts as written: M inside it is a read-M edge.
  {
    CReadLockGuard read(l);
    { CWriteLockGuard write(l); }
    CSimpleLockGuard other(m);
  }
  EXPECT_TRUE(reports.Get().empty());
}

// Locks of one class share their order: an order learnt from one pair holds for every
// pair of the same two classes, also after the locks that taught it are gone. A lock
// without a class is only itself.
TEST(LockOrder, OrderIsSharedByClass) {
  if (!lockorder::IsEnabled()) GTEST_SKIP() << "lock-order checker is off in this build";
  CLockOrderReports reports;
  {
    auto camera = std::make_unique<CSimpleLock>("LockTest camera");
    auto ring = std::make_unique<CReadWriteLock>("LockTest ring");
    CSimpleLockGuard outer(*camera);
    CWriteLockGuard inner(*ring);
  }
  CSimpleLock otherCamera("LockTest camera");
  CReadWriteLock otherRing("LockTest ring");
  {
    CReadLockGuard outer(otherRing);
    CSimpleLockGuard inner(otherCamera);
  }
  ASSERT_EQ(reports.Get().size(), 1u);
  EXPECT_NE(reports.Get()[0].find("LockTest camera"), std::string::npos) << reports.Get()[0];
  EXPECT_NE(reports.Get()[0].find("LockTest ring"), std::string::npos) << reports.Get()[0];

  CLockOrderReports unnamed;
  for (int round = 0; round < 2; ++round) {
    CSimpleLock a, b;
    CSimpleLockGuard outer(round == 0 ? a : b);
    CSimpleLockGuard inner(round == 0 ? b : a);
  }
  EXPECT_TRUE(unnamed.Get().empty());
}

// Two locks of one class inside each other (a parent and its child) are ordered as objects:
// other pairs of that class may nest either way, the same pair may not.
TEST(LockOrder, LocksOfOneClassAreOrderedByObject) {
  if (!lockorder::IsEnabled()) GTEST_SKIP() << "lock-order checker is off in this build";
  CLockOrderReports reports;
  CSimpleLock parent("LockTest device"), child("LockTest device");
  CSimpleLock first("LockTest device"), second("LockTest device");
  CSimpleLock list("LockTest list");
  {
    CSimpleLockGuard a(parent);
    CSimpleLockGuard b(child);
    CSimpleLockGuard c(list);
  }
  {
    CSimpleLockGuard a(second);
    CSimpleLockGuard b(first);
    CSimpleLockGuard c(list);
  }
  EXPECT_TRUE(reports.Get().empty());
  {
    CSimpleLockGuard a(child);
    CSimpleLockGuard b(parent);
  }
  ASSERT_EQ(reports.Get().size(), 1u);
  EXPECT_NE(reports.Get()[0].find("LockTest device #"), std::string::npos) << reports.Get()[0];
}

// The checked mutex takes part like the other locks, names the guard's place, and a
// condition variable's wait releases and re-takes it through the guard.
TEST(CheckedMutex, TakesPartInTheOrderAndWaitsOnAConditionVariable) {
  CCheckedMutex mutex("LockTest mutex");
  CSimpleLock lock("LockTest lock beside the mutex");
  std::condition_variable_any changed;
  bool ready = false;
  std::thread producer([&] {
    TCheckedLock guard(mutex);
    ready = true;
    changed.notify_all();
  });
  {
    TCheckedLock guard(mutex);
    changed.wait(guard, [&] { return ready; });
    CSimpleLockGuard inner(lock);
  }
  producer.join();

  CCheckedRecursiveMutex recursive("LockTest recursive mutex");
  {
    TCheckedLock outer(recursive);
    TCheckedLock inner(recursive);
  }
  if (!lockorder::IsEnabled()) return;
  CLockOrderReports reports;
  {
    CSimpleLockGuard outer(lock);
    TCheckedLock inner(mutex);
  }
  ASSERT_EQ(reports.Get().size(), 1u);
  EXPECT_NE(reports.Get()[0].find("LockTest mutex"), std::string::npos) << reports.Get()[0];
  EXPECT_NE(reports.Get()[0].find("LockTest.cpp"), std::string::npos) << reports.Get()[0];
}

TEST(SimpleLock, FirstUseFromManyThreadsAtOnce) {
  for (int round = 0; round < 20; ++round) {
    CSimpleLock lock;
    CObvSimpleLock obvLock;
    long counter = 0, obvCounter = 0;
    std::latch start(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 100; ++i) {
          {
            CSimpleLockGuard guard(lock);
            ++counter;
          }
          CObvSimpleLockGuard guard(obvLock);
          ++obvCounter;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 800);
    EXPECT_EQ(obvCounter, 800);
  }
}

TEST(SimpleLock, ReentrantAndOwnerManagedWhenNotEnabled) {
  CSimpleLock lock;
  EXPECT_FALSE(lock.IsInitialized());
  {
    CSimpleLockGuard outer(lock);
    CSimpleLockGuard inner(lock);
    EXPECT_TRUE(lock.IsInitialized());
  }
  CSimpleLock managed(false);
  managed.Lock();  // not enabled: creates nothing
  managed.Unlock();
  EXPECT_FALSE(managed.IsInitialized());
  managed.Initialize();
  EXPECT_TRUE(managed.IsInitialized());
  managed.Delete();
  EXPECT_FALSE(managed.IsInitialized());

  CObvSimpleLock obv;
  obv.Initialize(100);  // replaces nothing yet
  obv.Initialize(4000);
  CObvSimpleLockGuard guard(obv);
  EXPECT_TRUE(obv.IsInitialized());

  // Not enabled: the first Lock creates nothing, but a section made by Initialize goes with
  // the lock (the leak checker of the sanitizer build reports one left behind).
  auto obvManaged = std::make_unique<CObvSimpleLock>(false);
  obvManaged->Lock();
  obvManaged->Unlock();
  EXPECT_FALSE(obvManaged->IsInitialized());
  obvManaged->Initialize(100);
  {
    CObvSimpleLockGuard managedGuard(*obvManaged);
    EXPECT_TRUE(obvManaged->IsInitialized());
  }
  obvManaged.reset();
}

}  // namespace
