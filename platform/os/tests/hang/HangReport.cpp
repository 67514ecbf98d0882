// A test program that stays in one test (or between two, or in its start or end) for longer than
// REELVANT_TEST_TIME_LIMIT seconds names where it is and prints every thread's stack, then ends:
// "HUNG". A program still running REELVANT_PROGRAM_TIME_LIMIT seconds after its start, each of its
// stretches short, reports the same way but as "TOO SLOW": its shard holds too much for the
// runner's time-out, which would otherwise kill it a little later and say only that it took long.

#include "platform/os/tests/hang/HangDeadline.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using hang::Clock;

// gdb prints the stacks through a shell that continues the program afterwards: a debugger killed
// while attached may leave it stopped. gdb has 25 s (a test binary's symbols load slowly on a busy
// machine), and is killed 5 s after it is told to end; the report stays within the 40 s between
// the program's limit and the runner's time-out.
constexpr const char* kPrintStacks =
    "timeout -k 5 25 gdb -nx -batch -p \"$1\" -ex 'thread apply all bt' 2>&1; kill -CONT \"$1\"";

long long SecondsSince(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
}

// Never freed: gtest deletes its listeners as the program ends, and the watch outlasts that.
class CHangWatch {
 public:
  CHangWatch(const hang::SHangLimits& limits, Clock::time_point started)
      : m_Limits(limits), m_Started(started), m_StretchStarted(started) {
    // Made now, with the environment as the program started: the report must not need the
    // allocator, which a hung thread may hold, nor read the environment, which tests change.
    m_Pid = std::to_string(getpid());
    m_Arguments = {"/bin/sh", "-c", kPrintStacks, "reelvant-hang-report", m_Pid.c_str(), nullptr};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) m_EnvironmentText.emplace_back(*entry);
    for (const std::string& entry : m_EnvironmentText) m_Environment.push_back(entry.c_str());
    m_Environment.push_back(nullptr);
  }

  void Start() {
    // Never joined: a program that hangs in its exit is reported as well.
    std::thread([this] { Watch(); }).detach();
  }
  void TestStarted(const ::testing::TestInfo& test) {
    char name[sizeof(m_Where)];
    std::snprintf(name, sizeof(name), "%s.%s", test.test_suite_name(), test.name());
    NewStretch(name);
  }
  void TestEnded() { NewStretch("the program, between its tests,"); }
  void TestsEnded() { NewStretch("the program, past its last test,"); }

 private:
  void NewStretch(const char* where) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::snprintf(m_Where, sizeof(m_Where), "%s", where);
    m_StretchStarted = Clock::now();
    m_Changed.notify_all();
  }

  void Watch() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    hang::SOverrun next = hang::NextOverrun(m_Limits, m_Started, m_StretchStarted);
    while (next.Kind == hang::EOverrun::None || Clock::now() < next.When) {
      if (next.Kind == hang::EOverrun::None) {
        m_Changed.wait(lock);
      } else {
        m_Changed.wait_until(lock, next.When);
      }
      next = hang::NextOverrun(m_Limits, m_Started, m_StretchStarted);
    }
    const Clock::time_point now = Clock::now();
    char line[sizeof(m_Where) + 200];
    if (next.Kind == hang::EOverrun::Stretch) {
      std::snprintf(line, sizeof(line), "HUNG: %s has not ended after %lld s (the limit of a test is %lld s)", m_Where,
                    SecondsSince(m_StretchStarted, now), static_cast<long long>(m_Limits.Stretch.count()));
    } else {
      std::snprintf(line, sizeof(line),
                    "TOO SLOW: the program has run %lld s, its limit, with no test hung; it is in %s for %lld s",
                    SecondsSince(m_Started, now), m_Where, SecondsSince(m_StretchStarted, now));
    }
    lock.unlock();
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s; its threads:\n", line);
    std::fflush(stderr);
    PrintStacks();
    // Last, so that the end of the output names the test.
    std::fprintf(stderr, "\n%s\n", line);
    std::fflush(stderr);
    _exit(1);
  }

  void PrintStacks() {
    // A debugger that is this program's child may attach to it where ptrace is restricted.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    if (posix_spawn(&child, m_Arguments[0], &actions, nullptr, const_cast<char* const*>(m_Arguments.data()),
                    const_cast<char* const*>(m_Environment.data())) == 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    } else {
      std::fprintf(stderr, "(gdb could not be started to print them)\n");
    }
    posix_spawn_file_actions_destroy(&actions);
  }

  const hang::SHangLimits m_Limits;
  const Clock::time_point m_Started;
  std::string m_Pid;
  std::vector<const char*> m_Arguments;
  std::vector<std::string> m_EnvironmentText;
  std::vector<const char*> m_Environment;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  char m_Where[512] = "the program, before its first test,";
  Clock::time_point m_StretchStarted;
};

class CHangReport : public ::testing::EmptyTestEventListener {
 public:
  explicit CHangReport(CHangWatch* watch) : m_Watch(watch) {}
  void OnTestProgramStart(const ::testing::UnitTest&) override { m_Watch->Start(); }
  void OnTestStart(const ::testing::TestInfo& test) override { m_Watch->TestStarted(test); }
  void OnTestEnd(const ::testing::TestInfo&) override { m_Watch->TestEnded(); }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { m_Watch->TestsEnded(); }

 private:
  CHangWatch* const m_Watch;
};

CHangWatch* s_Watch = nullptr;

int SecondsFrom(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : 0;
}

const bool s_Installed = [] {
  const hang::SHangLimits limits{std::chrono::seconds(SecondsFrom("REELVANT_TEST_TIME_LIMIT")),
                                 std::chrono::seconds(SecondsFrom("REELVANT_PROGRAM_TIME_LIMIT"))};
  if (limits.Stretch.count() <= 0 && limits.Program.count() <= 0) return false;
  s_Watch = new CHangWatch(limits, Clock::now());
  ::testing::UnitTest::GetInstance()->listeners().Append(new CHangReport(s_Watch));
  return true;
}();

}  // namespace
