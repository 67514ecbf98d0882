/*
 * Runs real threads to check their ids, exit codes and priorities, the message queue each thread
 * owns, and the tick counter. A worker is typically held on a manual-reset event while the test
 * looks at it, then released and joined before its results are read. Queue tests that post to
 * their own thread share the queue of the thread running the tests, so they have to leave it
 * empty. Tests that give up root or use up descriptors do so in a child process, whose exit code
 * names the failed step.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/Error.h"
#include "platform/os/Event.h"
#include "platform/os/KernelObject.h"
#include "platform/os/MessageQueue.h"
#include "platform/os/Thread.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace {

using os::CEvent;
using os::EResetPolicy;

TEST(ThreadTest, JoinWithTimeoutThenExitCode) {
  CEvent release(EResetPolicy::Manual);
  os::CThread thread;
  ASSERT_TRUE(thread.Start([&] {
    os::WaitForSingleObject(release, os::kInfinite);
    return 7u;
  }));
  EXPECT_NE(0u, thread.GetId());
  // The worker cannot pass release yet, so a 20 ms join has to run out. The exit code can be read
  // in that state too: the call succeeds and gives kStillActive.
  EXPECT_FALSE(thread.Join(20));
  EXPECT_TRUE(thread.IsActive());
  uint32_t code = 0;
  ASSERT_TRUE(thread.GetExitCode(&code));
  EXPECT_EQ(os::kStillActive, code);

  release.Set();
  ASSERT_TRUE(thread.Join(os::kInfinite));
  EXPECT_FALSE(thread.IsActive());
  ASSERT_TRUE(thread.GetExitCode(&code));
  EXPECT_EQ(7u, code);
}

TEST(ThreadTest, IdsAreDistinctAndSeenFromInside) {
  std::atomic<uint32_t> inside{0};
  os::CThread a, b;
  ASSERT_TRUE(a.Start([&] {
    inside = os::GetCurrentThreadId();
    return 0u;
  }));
  ASSERT_TRUE(b.Start([] { return 0u; }));
  // The join guarantees that the worker has stored its id before inside is read.
  ASSERT_TRUE(a.Join(os::kInfinite));
  EXPECT_EQ(a.GetId(), inside.load());
  // Thread b may have ended by now, yet its id must still be readable through the object.
  EXPECT_NE(a.GetId(), b.GetId());
  EXPECT_NE(os::GetCurrentThreadId(), a.GetId());
  EXPECT_EQ(os::GetCurrentThreadId(), os::GetCurrentThreadId());
  b.Join(os::kInfinite);
}

TEST(ThreadTest, HandleWithoutThread) {
  os::CThread thread;
  uint32_t code = 0;
  EXPECT_EQ(0u, thread.GetId());
  EXPECT_FALSE(thread.IsActive());
  // Clearing the last error first proves that the code read below was set by the failing call and
  // is not left from an earlier one.
  os::SetLastError(0);
  EXPECT_FALSE(thread.GetExitCode(&code));
  EXPECT_EQ(os::kErrorInvalidHandle, os::GetLastError());
  EXPECT_FALSE(thread.Join(0));
}

TEST(ThreadTest, ClosedHandleLeavesThreadRunning) {
  // Both events stand outside the block because the worker goes on using them after its CThread is
  // destroyed.
  CEvent release(EResetPolicy::Manual), finished(EResetPolicy::Manual);
  {
    os::CThread thread;
    ASSERT_TRUE(thread.Start([&] {
      os::WaitForSingleObject(release, os::kInfinite);
      finished.Set();
      return 0u;
    }));
  }
  release.Set();
  EXPECT_EQ(0u, os::WaitForSingleObject(finished, os::kInfinite));
}

// A thread that reports its own nice value as its exit code (plus 100) once released.
struct SNiceReporter {
  // Holds the thread back so that SetPriority is applied before the thread reads its nice value.
  CEvent release{EResetPolicy::Manual};
  os::CThread thread;
  bool Start() {
    return thread.Start([this] {
      os::WaitForSingleObject(release, os::kInfinite);
      // On Linux, getpriority with PRIO_PROCESS and 0 reads the calling thread's nice value, not
      // one for the whole process. Exit codes are unsigned, so the offset keeps the range -20 to
      // 19 positive, as 80 to 119.
      return static_cast<uint32_t>(getpriority(PRIO_PROCESS, 0) + 100);
    });
  }
  int Nice() {
    // Must come before the join, which would otherwise wait for ever. It also makes this the last
    // step: a priority set afterwards would not be seen.
    release.Set();
    uint32_t code = 0;
    // 999 lies outside the range of nice values, so a failed join cannot pass for a real result.
    if (!thread.Join(os::kInfinite) || !thread.GetExitCode(&code)) return 999;
    return static_cast<int>(code) - 100;
  }
};

TEST(ThreadTest, PriorityBelowNormalIsAlwaysAllowed) {
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  struct Case {
    int Priority, Nice;
  } cases[] = {{os::kThreadPriorityLowest, 10}, {os::kThreadPriorityBelowNormal, 5},
               {os::kThreadPriorityIdle, 19}, {os::kThreadPriorityNormal, 0}};
  // Each case gets a new thread, because without the privilege a thread that has raised its nice
  // value cannot lower it again for the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Priority);
    SNiceReporter reporter;
    ASSERT_TRUE(reporter.Start());
    EXPECT_TRUE(reporter.thread.SetPriority(c.Priority));
    // The offsets add to the nice value the program was started with, and 19 is the ceiling: from
    // base 0 Lowest gives 10, from base 12 it gives 19 rather than 22.
    EXPECT_EQ(reporter.Nice(), std::min(base + c.Nice, 19));
  }

  SNiceReporter reporter;
  ASSERT_TRUE(reporter.Start());
  os::SetLastError(0);
  // A value that is not one of the accepted priorities is refused, and the thread stays at its
  // base.
  EXPECT_FALSE(reporter.thread.SetPriority(3));
  EXPECT_EQ(os::GetLastError(), os::kErrorInvalidParameter);
  EXPECT_EQ(reporter.Nice(), base);
  // Once ended there is nothing left to change.
  EXPECT_TRUE(reporter.thread.SetPriority(os::kThreadPriorityLowest));
  // An object that never had a thread is an error, unlike one whose thread has ended.
  os::CThread none;
  EXPECT_FALSE(none.SetPriority(os::kThreadPriorityNormal));
  EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
}

// Raising needs the privilege: it works as root; a user without it is refused with error 5
// and the thread keeps its priority. The refusal runs in a child that gave up root.
TEST(ThreadTest, RaisingPriorityNeedsThePrivilege) {
  // In this style gtest runs the binary again for the child instead of only forking, which matters
  // in a program that has had threads. The child repeats this test from its start, including the
  // root branch below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (geteuid() == 0) {
    SNiceReporter reporter;
    ASSERT_TRUE(reporter.Start());
    EXPECT_TRUE(reporter.thread.SetPriority(os::kThreadPriorityHighest));
    // -20 is the floor: base 0 gives -10, base -15 gives -20 rather than -25.
    EXPECT_EQ(reporter.Nice(), std::max(base - 10, -20));
  }
  // The child exits with 0 when the refusal went as expected, and with 10 to 14 for the step that
  // did not.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
        rlimit limit{};
        if (getrlimit(RLIMIT_NICE, &limit) == 0 && 20 - static_cast<long>(limit.rlim_cur) <= base - 10) {
          // The lowest nice value allowed is 20 minus the limit: with base 0, a limit of 30 allows
          // -10, just what Highest asks for.
          _exit(0);  // this user may raise it: nothing to refuse
        }
        SNiceReporter reporter;
        if (!reporter.Start()) _exit(11);
        os::SetLastError(0);
        if (reporter.thread.SetPriority(os::kThreadPriorityHighest)) _exit(12);
        if (os::GetLastError() != os::kErrorAccessDenied) _exit(13);
        if (reporter.Nice() != base) _exit(14);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MessageQueueTest, MessagesArriveInPostingOrderAndQuitEndsGetMessage) {
  std::vector<uint32_t> seen;
  std::vector<uintptr_t> params;
  os::CThread thread;
  ASSERT_TRUE(thread.Start([&] {
    os::SMessage message;
    // The quit message ends the loop but is still copied into message, so its WParam of 3 can
    // become the exit code below.
    while (os::GetMessage(&message)) {
      seen.push_back(message.Message);
      params.push_back(message.WParam + static_cast<uintptr_t>(message.LParam));
    }
    return static_cast<uint32_t>(message.WParam);
  }));
  // These posts may arrive before the worker first calls GetMessage, and must be kept for it. The
  // two parameters are added up on receipt, so message i is recorded as i + 100.
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(os::PostThreadMessage(thread.GetId(), os::kWmUser + i, i, 100));
  }
  ASSERT_TRUE(os::PostThreadMessage(thread.GetId(), os::kWmQuit, 3, 0));
  // The vectors have no lock; joining first is what makes reading them here sound.
  ASSERT_TRUE(thread.Join(os::kInfinite));
  EXPECT_EQ((std::vector<uint32_t>{1024, 1025, 1026, 1027, 1028}), seen);
  EXPECT_EQ((std::vector<uintptr_t>{100, 101, 102, 103, 104}), params);
  uint32_t code = 0;
  thread.GetExitCode(&code);
  EXPECT_EQ(3u, code);
  os::SetLastError(0);
  EXPECT_FALSE(os::PostThreadMessage(thread.GetId(), os::kWmUser, 0, 0));  // ended: queue gone
  EXPECT_EQ(os::kErrorInvalidThreadId, os::GetLastError());
}

// A thread that cannot wait (no descriptor left for its wake-ups) gets false from
// GetMessage with the reason, rather than a loop that spins.
TEST(MessageQueueTest, GetMessageEndsWhenItCannotWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 10 means the limit could not be set, 12 that GetMessage returned true, 13 that it
  // left a message number behind, 14 that the error was a different one.
  EXPECT_EXIT(
      {
        alarm(60);  // a spinning GetMessage ends the child here, and the test fails
        // The same calls once while descriptors are left: the sanitizers' type checks need
        // some the first time they see a type.
        std::thread([] {
          os::SMessage message;
          os::PostThreadMessage(os::GetCurrentThreadId(), os::kWmUser, 0, 0);
          os::GetMessage(&message);
        }).join();
        std::vector<int> opened;
        opened.reserve(64);
        std::atomic<bool> running{false};
        std::atomic<bool> go{false};
        int result = 11;
        std::thread waiter([&] {  // a new thread: no wake-up descriptor yet
          // The waiter is created while descriptors remain, then spins on go so that its
          // GetMessage runs when none is left.
          running = true;
          while (!go) std::this_thread::yield();
          // Starting from 7 shows whether the failing GetMessage resets Message to 0.
          os::SMessage message{7, 8, 9};
          os::SetLastError(0);
          const bool got = os::GetMessage(&message);
          for (int fd : opened) close(fd);  // the sanitizers need some again
          result = got ? 12 : message.Message != 0 ? 13 : os::GetLastError() != os::kErrorTooManyOpenFiles ? 14 : 0;
        });
        while (!running) std::this_thread::yield();
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) opened.push_back(fd);
        go = true;
        waiter.join();
        _exit(result);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MessageQueueTest, PeekWithAndWithoutRemove) {
  os::SMessage message;
  // Holds only if earlier tests on this thread emptied the queue.
  EXPECT_FALSE(os::PeekMessage(&message, os::EPeekMessage::Remove));
  ASSERT_TRUE(os::PostThreadMessage(os::GetCurrentThreadId(), 2000, 1, -1));
  ASSERT_TRUE(os::PostThreadMessage(os::GetCurrentThreadId(), 2001, 2, -2));
  // NoRemove leaves 2000 at the front, so the next call returns it again.
  ASSERT_TRUE(os::PeekMessage(&message, os::EPeekMessage::NoRemove));
  EXPECT_EQ(2000u, message.Message);
  ASSERT_TRUE(os::PeekMessage(&message, os::EPeekMessage::Remove));
  EXPECT_EQ(2000u, message.Message);
  EXPECT_EQ(-1, message.LParam);
  ASSERT_TRUE(os::PeekMessage(&message, os::EPeekMessage::Remove));
  EXPECT_EQ(2001u, message.Message);
  EXPECT_FALSE(os::PeekMessage(&message, os::EPeekMessage::NoRemove));
}

TEST(MessageQueueTest, QuitInTheMiddleLeavesLaterMessagesQueued) {
  const uint32_t me = os::GetCurrentThreadId();
  ASSERT_TRUE(os::PostThreadMessage(me, 1030, 0, 0)) << os::GetLastError();
  ASSERT_TRUE(os::PostThreadMessage(me, os::kWmQuit, 0, 0));
  ASSERT_TRUE(os::PostThreadMessage(me, 1026, 0, 0));
  os::SMessage message;
  // Takes 1030. The next call takes the quit message and returns false, without discarding 1026
  // behind it.
  EXPECT_TRUE(os::GetMessage(&message));
  EXPECT_FALSE(os::GetMessage(&message));
  EXPECT_EQ(os::kWmQuit, message.Message);
  ASSERT_TRUE(os::PeekMessage(&message, os::EPeekMessage::Remove));
  EXPECT_EQ(1026u, message.Message);
}

TEST(MessageQueueTest, PostToUnknownThreadFails) {
  os::SetLastError(0);
  EXPECT_FALSE(os::PostThreadMessage(0xFFFFFFF0u, os::kWmUser, 0, 0));
  EXPECT_EQ(os::kErrorInvalidThreadId, os::GetLastError());
}

TEST(MessageQueueTest, FullQueueRefusesPosts) {
  const uint32_t me = os::GetCurrentThreadId();
  for (uint32_t i = 0; i < os::kMaxQueuedMessages; ++i) ASSERT_TRUE(os::PostThreadMessage(me, os::kWmUser, i, 0));
  os::SetLastError(0);
  EXPECT_FALSE(os::PostThreadMessage(me, os::kWmUser, 0, 0));
  EXPECT_EQ(os::kErrorNotEnoughQuota, os::GetLastError());
  os::SMessage message;
  // Empties the queue for the tests that follow on this thread.
  while (os::PeekMessage(&message, os::EPeekMessage::Remove)) {
  }
}

// The engine loop: four auto-reset events and the queue, in one wait.
TEST(MessageQueueTest, MsgWaitEndsOnPostedMessageOrEvent) {
  CEvent events[4] = {CEvent(EResetPolicy::Automatic), CEvent(EResetPolicy::Automatic),
                      CEvent(EResetPolicy::Automatic), CEvent(EResetPolicy::Automatic)};
  os::CWaitable* list[] = {&events[0], &events[1], &events[2], &events[3]};
  CEvent ready(EResetPolicy::Manual);
  std::vector<uint32_t> results;
  os::CThread thread;
  ASSERT_TRUE(thread.Start([&] {
    ready.Set();
    for (;;) {
      const uint32_t result = os::MsgWaitForMultipleObjects(list, os::kInfinite);
      results.push_back(result);
      // Results 0 to 3 are indexes into list; 4, the number of objects, stands for a message in
      // the queue.
      if (result == 4) {
        os::SMessage message;
        // The wait leaves messages queued, so without this loop the next wait would end at once
        // with 4 again.
        while (os::PeekMessage(&message, os::EPeekMessage::Remove)) {
          if (message.Message == os::kWmQuit) return 0u;
        }
      }
    }
  }));
  // ready only tells that the worker is about to wait; the waiter count on events[0] shows that it
  // has got there.
  ASSERT_EQ(0u, os::WaitForSingleObject(ready, os::kInfinite));
  while (os::detail::CountWaitersForTesting(events[0]) == 0) os::Sleep(0);
  ASSERT_TRUE(os::PostThreadMessage(thread.GetId(), os::kWmUser, 0, 0));
  while (os::detail::CountWaitersForTesting(events[0]) == 0) os::Sleep(0);
  events[2].Set();
  while (os::detail::CountWaitersForTesting(events[0]) == 0) os::Sleep(0);
  ASSERT_TRUE(os::PostThreadMessage(thread.GetId(), os::kWmQuit, 0, 0));
  ASSERT_TRUE(thread.Join(os::kInfinite));
  // The user message gives 4, events[2] gives 2 and the quit message gives 4.
  EXPECT_EQ((std::vector<uint32_t>{4, 2, 4}), results);
}

TEST(MessageQueueTest, MsgWaitPrefersSignalledObjectAndTimesOut) {
  CEvent event(EResetPolicy::Automatic);
  os::CWaitable* list[] = {&event};
  EXPECT_EQ(os::kWaitTimeout, os::MsgWaitForMultipleObjects(list, 0));
  ASSERT_TRUE(os::PostThreadMessage(os::GetCurrentThreadId(), os::kWmUser, 0, 0));
  event.Set();
  // With both ready the object wins and gives index 0. That wait resets the automatic event, so
  // the next one finds only the message and gives 1.
  EXPECT_EQ(0u, os::MsgWaitForMultipleObjects(list, 0));
  EXPECT_EQ(1u, os::MsgWaitForMultipleObjects(list, 0));
  EXPECT_EQ(1u, os::MsgWaitForMultipleObjects(list, 0));  // the wait does not take the message
  os::SMessage message;
  ASSERT_TRUE(os::PeekMessage(&message, os::EPeekMessage::Remove));
  EXPECT_EQ(os::kWaitTimeout, os::MsgWaitForMultipleObjects(list, 0));
}

TEST(TickCountTest, DifferencesSurviveTheWrap) {
  // Sixteen ticks before the 32-bit wrap. After 40 ms the counter reads about 24, and 24 -
  // 0xFFFFFFF0 in unsigned arithmetic is 40.
  os::SetTickCountForTesting(0xFFFFFFF0u);
  const uint32_t before = os::GetTickCount();
  os::Sleep(40);  // the passing of time is what is tested
  const uint32_t after = os::GetTickCount();
  os::SetTickCountForTesting(0);
  EXPECT_LT(after, before);  // wrapped
  EXPECT_GE(after - before, 40u);
  // The upper bound is loose because a busy machine may sleep far longer than asked.
  EXPECT_LT(after - before, 60000u);
}

}  // namespace
