/*
 * Checks how events and other waitable objects behave under waits: which threads a signal
 * releases, which index a wait on several objects returns, and which calls are refused. Where a
 * signal must reach a thread that is already waiting, the test starts the thread, spins in
 * AwaitWaiters until the wait is registered, and then signals. Several threads hand the result of
 * their wait back as their exit code. The last tests count the eventfd descriptors of the process,
 * and the final one runs a wait inside an exit handler of a child process, which reports through
 * its exit code.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/DescriptorWaitable.h"
#include "platform/os/Error.h"
#include "platform/os/Event.h"
#include "platform/os/KernelObject.h"
#include "platform/os/Thread.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace {

using os::CEvent;
using os::EResetPolicy;
using os::EWaitMode;

// Spins until `count` waits are registered on the object, so that a signal sent next
// reaches threads that are really waiting.
void AwaitWaiters(const os::CWaitable& object, size_t count) {
  while (os::detail::CountWaitersForTesting(object) < count) os::Sleep(0);
}

TEST(EventTest, AutomaticResetMergesSignalsAndWakesOnce) {
  CEvent event(EResetPolicy::Automatic);
  event.Set();
  event.Set();
  EXPECT_EQ(0u, os::WaitForSingleObject(event, 0));
  // The two sets left one signal, not a count of two, and the first wait took it.
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 0));
}

TEST(EventTest, ManualResetStaysSetUntilReset) {
  CEvent event(EResetPolicy::Manual);
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 0));
  event.Set();
  EXPECT_EQ(0u, os::WaitForSingleObject(event, 0));
  EXPECT_EQ(0u, os::WaitForSingleObject(event, 0));
  event.Reset();
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 0));
}

TEST(EventTest, InitialStateSignalled) {
  CEvent event(EResetPolicy::Automatic, os::EInitialState::Signalled);
  EXPECT_EQ(0u, os::WaitForSingleObject(event, 0));
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 0));
}

TEST(EventTest, ManualPulseReleasesEveryWaiterAndLeavesEventReset) {
  CEvent event(EResetPolicy::Manual);
  std::atomic<int> released{0};
  std::vector<os::CThread> threads(3);
  for (os::CThread& thread : threads) {
    // The lambda captures the locals by reference, so the threads have to be joined before the
    // test leaves this scope.
    ASSERT_TRUE(thread.Start([&] {
      if (os::WaitForSingleObject(event, os::kInfinite) == 0) ++released;
      return 0u;
    }));
  }
  // A pulse reaches just the waits registered at that moment. Without this line a thread could
  // start its infinite wait after the pulse, and the join below would never return.
  AwaitWaiters(event, 3);
  event.Pulse();
  for (os::CThread& thread : threads) ASSERT_TRUE(thread.Join(os::kInfinite));
  EXPECT_EQ(3, released.load());
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 0));
}

TEST(EventTest, AutomaticPulseReleasesOneWaiter) {
  CEvent event(EResetPolicy::Automatic);
  CEvent done(EResetPolicy::Automatic);
  std::atomic<int> released{0};
  std::vector<os::CThread> threads(2);
  for (os::CThread& thread : threads) {
    ASSERT_TRUE(thread.Start([&] {
      os::WaitForSingleObject(event, os::kInfinite);
      ++released;
      // The counter goes up before this signal, so the main thread finds at least 1 in it once its
      // wait on the second event ends. A value of 2 there would mean that the pulse let both
      // threads through.
      done.Set();
      return 0u;
    }));
  }
  AwaitWaiters(event, 2);
  event.Pulse();
  ASSERT_EQ(0u, os::WaitForSingleObject(done, os::kInfinite));
  EXPECT_EQ(1, released.load());
  EXPECT_EQ(1u, os::detail::CountWaitersForTesting(event));  // the other one still waits
  // The second thread is still in its infinite wait and needs a signal of its own before it can be
  // joined.
  event.Set();
  for (os::CThread& thread : threads) ASSERT_TRUE(thread.Join(os::kInfinite));
  EXPECT_EQ(2, released.load());
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 0));  // the set went to the waiter
}

TEST(EventTest, PulseWithoutWaitersIsLost) {
  CEvent event(EResetPolicy::Manual);
  event.Set();
  event.Pulse();
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 0));
}

TEST(EventTest, SetThenResetStillReleasesWaitingThread) {
  // The signal is handed over at Set, not when the waiter runs again.
  CEvent event(EResetPolicy::Automatic);
  os::CThread thread;
  ASSERT_TRUE(thread.Start([&] { return os::WaitForSingleObject(event, os::kInfinite); }));
  AwaitWaiters(event, 1);
  event.Set();
  event.Reset();
  ASSERT_TRUE(thread.Join(os::kInfinite));
  // Starts at a value other than the expected 0, so that 0 can come only from the thread's exit
  // code.
  uint32_t code = 1;
  ASSERT_TRUE(thread.GetExitCode(&code));
  EXPECT_EQ(0u, code);
}

TEST(WaitTest, AnyReturnsLowestSignalledIndexAndTakesOnlyThat) {
  CEvent e0(EResetPolicy::Automatic), e1(EResetPolicy::Automatic), e2(EResetPolicy::Manual),
      e3(EResetPolicy::Automatic);
  os::CWaitable* all[] = {&e0, &e1, &e2, &e3};
  // The events are set in the order 3, 1, 2, so the results below follow the index and not the
  // time of the signal. The first wait takes e1 and resets it; the next two report e2, which is
  // manual and hides e3 until it is reset; then e3 is taken and nothing is left.
  e3.Set();
  e1.Set();
  e2.Set();
  EXPECT_EQ(1u, os::WaitForMultipleObjects(all, EWaitMode::Any, 0));
  EXPECT_EQ(2u, os::WaitForMultipleObjects(all, EWaitMode::Any, 0));
  EXPECT_EQ(2u, os::WaitForMultipleObjects(all, EWaitMode::Any, 0));  // manual: still set
  e2.Reset();
  EXPECT_EQ(3u, os::WaitForMultipleObjects(all, EWaitMode::Any, 0));
  EXPECT_EQ(os::kWaitTimeout, os::WaitForMultipleObjects(all, EWaitMode::Any, 0));
}

TEST(WaitTest, AnyEndsOnSignalFromAnotherThread) {
  CEvent stop(EResetPolicy::Manual), command(EResetPolicy::Manual);
  os::CThread thread;
  ASSERT_TRUE(thread.Start([&] { return os::WaitForMultipleObjects({&stop, &command}, EWaitMode::Any, os::kInfinite); }));
  // Registration is checked on the second object of the list, the one that gets the signal. Its
  // index, 1, is the expected exit code.
  AwaitWaiters(command, 1);
  command.Set();
  ASSERT_TRUE(thread.Join(os::kInfinite));
  uint32_t code = 99;
  thread.GetExitCode(&code);
  EXPECT_EQ(1u, code);
  EXPECT_EQ(0u, os::detail::CountWaitersForTesting(stop));  // unregistered everywhere
}

TEST(WaitTest, AllTakesEveryObjectTogetherOrNone) {
  CEvent a(EResetPolicy::Automatic), b(EResetPolicy::Automatic), c(EResetPolicy::Manual);
  a.Set();
  c.Set();
  EXPECT_EQ(os::kWaitTimeout, os::WaitForMultipleObjects({&a, &b, &c}, EWaitMode::All, 0));
  EXPECT_EQ(0u, os::WaitForSingleObject(a, 0));  // not taken by the unsatisfied wait
  // The single wait above took the signal of this automatic event, so it has to be set again
  // before the thread waits for all three.
  a.Set();

  os::CThread thread;
  ASSERT_TRUE(thread.Start([&] { return os::WaitForMultipleObjects({&a, &b, &c}, EWaitMode::All, os::kInfinite); }));
  AwaitWaiters(b, 1);
  // With a and c already signalled, this is the last object missing. The wait then takes a and b
  // in one step, which resets them, while c is manual and stays set.
  b.Set();
  ASSERT_TRUE(thread.Join(os::kInfinite));
  uint32_t code = 99;
  thread.GetExitCode(&code);
  EXPECT_EQ(0u, code);
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(a, 0));
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(b, 0));
  EXPECT_EQ(0u, os::WaitForSingleObject(c, 0));
}

TEST(WaitTest, TimesOutNoEarlierThanAsked) {
  CEvent event(EResetPolicy::Manual);
  const uint32_t start = os::GetTickCount();
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 30));
  // Only the lower bound is checked, because a busy machine may wake the thread at any later time.
  EXPECT_GE(os::GetTickCount() - start, 30u);
}

TEST(WaitTest, RefusesBadArguments) {
  CEvent a(EResetPolicy::Manual);
  CEvent moved(EResetPolicy::Manual);
  // Leaves `moved` as an object that still has an address but no event behind it. A wait must
  // refuse it just as it refuses a null pointer, with the invalid handle error.
  CEvent target = std::move(moved);
  struct SCase {
    std::vector<os::CWaitable*> objects;
    EWaitMode mode;
    uint32_t error;
  };
  const SCase cases[] = {
      {{}, EWaitMode::Any, os::kErrorInvalidParameter},
      {{&a, nullptr}, EWaitMode::Any, os::kErrorInvalidHandle},
      {{&a, &moved}, EWaitMode::Any, os::kErrorInvalidHandle},
      {{&a, &a}, EWaitMode::All, os::kErrorInvalidParameter},
  };
  for (const SCase& test : cases) {
    // Clears the error of the case before, so that each row proves the error its own call sets.
    // The timeout of 0 keeps a wrongly accepted row from blocking.
    os::SetLastError(0);
    EXPECT_EQ(os::kWaitFailed, os::WaitForMultipleObjects(test.objects, test.mode, 0));
    EXPECT_EQ(test.error, os::GetLastError());
  }
}

TEST(WaitTest, DescriptorJoinsTheWaitByIndex) {
  int pipeFds[2];
  ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC));
  os::CDescriptorWaitable readable(pipeFds[0], os::EDescriptorReadiness::Readable);
  CEvent stop(EResetPolicy::Manual);
  // The pipe is still empty and its write end is open, so there is neither data nor a hang-up to
  // report.
  EXPECT_EQ(os::kWaitTimeout, os::WaitForMultipleObjects({&stop, &readable}, EWaitMode::Any, 0));

  os::CThread writer;
  ASSERT_TRUE(writer.Start([&] { return static_cast<uint32_t>(write(pipeFds[1], "x", 1)); }));
  EXPECT_EQ(1u, os::WaitForMultipleObjects({&stop, &readable}, EWaitMode::Any, os::kInfinite));
  EXPECT_EQ(1u, os::WaitForMultipleObjects({&stop, &readable}, EWaitMode::Any, 0));  // not consumed
  stop.Set();
  EXPECT_EQ(0u, os::WaitForMultipleObjects({&stop, &readable}, EWaitMode::Any, 0));   // lower index wins
  // The same two ready objects in reverse order: the descriptor now has index 0 and wins over the
  // event.
  EXPECT_EQ(0u, os::WaitForMultipleObjects({&readable, &stop}, EWaitMode::Any, 0));
  // A descriptor cannot take part in a wait for all objects. The call fails even though both
  // objects are ready at this point.
  EXPECT_EQ(os::kWaitFailed, os::WaitForMultipleObjects({&stop, &readable}, EWaitMode::All, 0));
  writer.Join(os::kInfinite);
  close(pipeFds[1]);
  char byte;
  // The waits left the byte in the pipe. It has to be read out first, so that with the write end
  // closed the readiness checked next can come only from the hang-up.
  ASSERT_EQ(1, read(pipeFds[0], &byte, 1));
  EXPECT_EQ(0u, os::WaitForSingleObject(readable, 0));  // hang-up counts
  close(pipeFds[0]);
}

TEST(WaitTest, EventDestroyedDuringWaitIsHarmless) {
  auto* event = new CEvent(EResetPolicy::Manual);
  CEvent other(EResetPolicy::Manual);
  os::CThread thread;
  ASSERT_TRUE(thread.Start([&] { return os::WaitForMultipleObjects({event, &other}, EWaitMode::Any, os::kInfinite); }));
  AwaitWaiters(other, 1);
  // The thread's wait still lists this event at index 0. The wait has to survive the loss and stay
  // able to end on the other event.
  delete event;
  other.Set();
  ASSERT_TRUE(thread.Join(os::kInfinite));
}

// The wake-up descriptors of this process (eventfds), by number.
std::vector<int> EventDescriptors() {
  std::vector<int> found;
  DIR* folder = opendir("/proc/self/fd");
  // An unreadable folder gives an empty list, which the exit test treats as a failed setup.
  if (folder == nullptr) return found;
  while (const dirent* entry = readdir(folder)) {
    // readlink writes no terminating null. The zeroed buffer and the size passed as one less keep
    // the text terminated for strstr.
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // The entries "." and ".." are folders and not links, so readlink fails on them and they drop
    // out here.
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strstr(target, "eventfd") != nullptr) {
      found.push_back(std::atoi(entry->d_name));
    }
  }
  closedir(folder);
  return found;
}

// Filled in the child process just before it exits and read by WaitDuringExit. It is a global
// because a handler registered with atexit takes no arguments.
std::vector<int> g_WakeDescriptorsBeforeExit;

// Runs after exit destroyed the main thread's own objects, as the process-wide objects'
// destructors do when they close devices and join their threads. A file now sits on the
// number of each wake-up descriptor that went, as the next open would; the wait must neither
// write into it nor take it for its wake-up.
void WaitDuringExit() {
  char path[] = "/tmp/reelvant-wait-XXXXXX";
  const int file = mkstemp(path);
  if (file < 0) _exit(3);
  // The open descriptor keeps the file alive without a name, so nothing stays on disk however the
  // process ends.
  unlink(path);
  for (int number : g_WakeDescriptorsBeforeExit) {
    // F_GETFD fails only on a closed number, so descriptors still in use are left alone. The
    // copies made by dup2 share one file, so a write through any of these numbers shows up in its
    // size.
    if (fcntl(number, F_GETFD) < 0) dup2(file, number);
  }
  CEvent event(EResetPolicy::Automatic);
  os::CThread setter;
  if (!setter.Start([&] {
        AwaitWaiters(event, 1);
        event.Set();
        return 0u;
      })) {
    _exit(4);
  }
  // The limit turns a lost wake-up into exit code 6 instead of a child that hangs.
  const uint32_t result = os::WaitForSingleObject(event, 20000);
  setter.Join(os::kInfinite);
  struct stat info;
  if (fstat(file, &info) != 0) _exit(5);
  // The code names the step that failed: 3 no temporary file, 4 no thread, 5 no file size, 6 the
  // wait did not return 0, 7 something wrote into the file. It ends with _exit because calling
  // exit again from an exit handler is undefined.
  _exit(result != 0 ? 6 : info.st_size != 0 ? 7 : 0);
}

TEST(WaitTest, ThreadsThatWaitedLeaveNoDescriptorBehind) {
  const size_t before = EventDescriptors().size();
  // std::thread's join returns only after the thread's own objects are gone.
  for (int round = 0; round < 20; ++round) {
    std::thread thread([] {
      CEvent event(EResetPolicy::Manual);
      os::WaitForSingleObject(event, 0);
    });
    thread.join();
  }
  // A descriptor left behind by each thread would raise the count by 20.
  EXPECT_LE(EventDescriptors().size(), before);  // threads of earlier tests may still be ending
}

TEST(WaitTest, WaitDuringExitKeepsToItsOwnDescriptor) {
  // In this style the child runs the test program afresh up to this test, instead of going on from
  // a fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The call to exit(0) only starts the handlers. WaitDuringExit ends the process itself, so the
  // code compared here is the one it chose, or 2 if no descriptor was found beforehand.
  EXPECT_EXIT(
      {
        CEvent ready(EResetPolicy::Manual, os::EInitialState::Signalled);
        os::WaitForSingleObject(ready, 0);  // the thread has its wake-up descriptor now
        g_WakeDescriptorsBeforeExit = EventDescriptors();
        if (g_WakeDescriptorsBeforeExit.empty()) _exit(2);
        atexit(WaitDuringExit);
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
