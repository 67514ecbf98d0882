#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "core/runtime/ObvSimpleLock.h"
#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/SimpleLock.h"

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

// Writers make progress: once a writer waits, a thread holding no lock waits behind it, while
// a thread that already reads (or writes) still gets its nested read at once.
TEST(ReadWriteLock, WaitingWriterHoldsBackNewReadersButNotNestedOnes) {
  CReadWriteLock lock;
  std::latch readerIn(1), nestedRead(1), releaseReader(1);
  std::thread reader([&] {
    CReadLockGuard guard(lock);
    readerIn.count_down();
    nestedRead.wait();
    { CReadLockGuard nested(lock); }
    releaseReader.wait();
  });
  readerIn.wait();
  std::atomic<int> order{0};
  std::atomic<int> wroteAt{0}, lateReadAt{0};
  std::thread writer([&] {
    CWriteLockGuard guard(lock);
    wroteAt = ++order;
    CReadLockGuard ownRead(lock);  // the writer's own read never waits
  });
  AwaitWaiters(lock, 1);
  std::thread lateReader([&] {
    CReadLockGuard guard(lock);
    lateReadAt = ++order;
  });
  // The late reader waits behind the writer.
  while (lock.GetWaiterCount() != 2 && lateReadAt == 0) std::this_thread::yield();
  EXPECT_EQ(lateReadAt, 0);
  nestedRead.count_down();
  releaseReader.count_down();
  reader.join();
  writer.join();
  lateReader.join();
  EXPECT_EQ(wroteAt, 1);
  EXPECT_EQ(lateReadAt, 2);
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
