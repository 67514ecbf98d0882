/*
 * Checks which lock an operation on a device or recording takes and that it is released at the end
 * of its scope. CObvCoreUseLock chooses by four ids: a local device takes no lock here, a movie or
 * audio file is locked in its table, and otherwise the section of the remote id is entered. Fake
 * tables record their calls, and a probe thread tells whether a section is free.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/SimpleLock.h"
#include "core/runtime/UseLock.h"

namespace {

// Stands for a table of open recordings: records the lock calls it receives.
class CFakeFileTable : public IObvCoreFileTableLock {
 public:
  explicit CFakeFileTable(std::string name) : m_Name(std::move(name)) {}
  void LockForRead(int32_t fileId) override { Calls.push_back(m_Name + " lock " + std::to_string(fileId)); }
  void UnlockForRead(int32_t fileId) override { Calls.push_back(m_Name + " unlock " + std::to_string(fileId)); }
  std::vector<std::string> Calls;

 private:
  std::string m_Name;
};

// True when another thread can enter the section of the remote id right now.
bool SectionIsFree(int32_t remoteId) {
  bool free = false;
  // The section is re-entrant, so a try from the holding thread would succeed and prove nothing.
  // The join lets the plain bool be read afterwards.
  std::thread probe([&] {
    CSimpleLock* section = GetDeviceUseSection(remoteId);
    free = section->TryLock();
    if (free) section->Unlock();
  });
  probe.join();
  return free;
}

class UseLockTest : public testing::Test {
 protected:
  // The tables are registered statically, so the destructor has to take them out before the
  // members go.
  UseLockTest() {
    CObvCoreUseLock::SetMovieFileTable(&m_Movies);
    CObvCoreUseLock::SetAudioFileTable(&m_Audio);
  }
  ~UseLockTest() override {
    CObvCoreUseLock::SetMovieFileTable(nullptr);
    CObvCoreUseLock::SetAudioFileTable(nullptr);
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> all = m_Movies.Calls;
    all.insert(all.end(), m_Audio.Calls.begin(), m_Audio.Calls.end());
    return all;
  }
  CFakeFileTable m_Movies{"movies"};
  CFakeFileTable m_Audio{"audio"};
};

TEST_F(UseLockTest, SelectsWhatTheIdAddresses) {
  struct SCase {
    int32_t LocalId, RemoteId, MovieFileId, AudioFileId;
    std::vector<std::string> Calls;
    bool RemoteHeld;
  };
  const SCase cases[] = {
      {7, 21, 3, 4, {}, false},                                      // a local device guards itself
      {0, 21, 3, 0, {"movies lock 3", "movies unlock 3"}, false},
      {0, 21, 3, 4, {"movies lock 3", "movies unlock 3"}, false},  // a movie file comes first
      {0, 21, 0, 4, {"audio lock 4", "audio unlock 4"}, false},
      {0, 21, 0, 0, {}, true},
  };
  for (const SCase& c : cases) {
    m_Movies.Calls.clear();
    m_Audio.Calls.clear();
    {
      // The inner scope ends the lock, so the unlock call is recorded before the lists are
      // compared.
      CObvCoreUseLock lock(c.LocalId, c.RemoteId, c.MovieFileId, c.AudioFileId);
      EXPECT_EQ(SectionIsFree(21), !c.RemoteHeld) << "local id " << c.LocalId;
    }
    EXPECT_EQ(Calls(), c.Calls) << "local id " << c.LocalId << " movie " << c.MovieFileId;
    EXPECT_TRUE(SectionIsFree(21));
  }
}

TEST_F(UseLockTest, ASecondThreadOnTheSameRemoteIdWaits) {
  std::atomic<bool> released{false};
  std::atomic<bool> enteredBeforeRelease{false};
  std::latch trying(1);
  std::thread other;
  {
    CObvCoreUseLock lock(0, 12, 0, 0);
    CObvCoreUseLock again(0, 12, 0, 0);  // re-entrant for this thread
    other = std::thread([&] {
      // Counted down before locking: after it, the main thread would wait for a thread that waits
      // for the main thread's lock.
      trying.count_down();
      CObvCoreUseLock theirs(0, 12, 0, 0);
      if (!released) enteredBeforeRelease = true;
    });
    trying.wait();
    EXPECT_FALSE(SectionIsFree(12));
    EXPECT_TRUE(SectionIsFree(13));
    // Set while the section is still held, so a thread that waited sees true on entry.
    released = true;
  }
  // Joined outside the scope: inside, the other thread could not get the section and the join
  // would hang.
  other.join();
  EXPECT_FALSE(enteredBeforeRelease);
  EXPECT_TRUE(SectionIsFree(12));
}

TEST(DeviceUseSection, OneSectionPerIdWhateverTheOrderOfRequests) {
  const int32_t ids[] = {5050, -3030, 2020, 7070, -9090, 0, 2021};
  std::vector<CSimpleLock*> first;
  for (int32_t id : ids) first.push_back(GetDeviceUseSection(id));
  // Asking again once all ids exist shows that later additions do not move earlier sections.
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(GetDeviceUseSection(ids[i]), first[i]) << ids[i];
    for (size_t j = 0; j < i; ++j) EXPECT_NE(first[i], first[j]);
  }
}

TEST(DeviceUseSection, ThreadsRequestingNewIdsAtOnce) {
  constexpr int kThreads = 4;
  std::vector<std::vector<CSimpleLock*>> seen(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int32_t id = 100000; id < 100200; ++id) seen[t].push_back(GetDeviceUseSection(id));
    });
  }
  for (auto& thread : threads) thread.join();
  // Equal lists mean that no id got two sections in the race.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

TEST(UseLock, WithoutFileTablesFileIdsLockNothing) {
  // A file id decides even without a table: there is no fallback to the section of the remote id.
  CObvCoreUseLock movie(0, 0, 3, 0);
  CObvCoreUseLock audio(0, 0, 0, 4);
  EXPECT_TRUE(SectionIsFree(0));
}

}  // namespace
