// A test program still running when REELVANT_TEST_TIME_LIMIT seconds have passed since it
// started names the test it is in and prints every thread's stack, then ends. The runner's own
// time-out would kill it a little later and say only that the program took too long.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds gdb may take to print the stacks: a test binary's symbols load slowly on a busy machine.
constexpr const char* kStackPrintSeconds = "30";

// Never freed: gtest deletes its listeners as the program ends, and the watch outlasts that.
class CHangWatch {
 public:
  CHangWatch(int limitSeconds, Clock::time_point started) : m_Limit(limitSeconds), m_Started(started) {
    // Made now: the report must not need the allocator, which a hung thread may hold.
    m_Pid = std::to_string(getpid());
    m_Arguments = {"timeout", kStackPrintSeconds, "gdb", "-nx", "-batch", "-p", m_Pid.c_str(),
                   "-ex", "thread apply all bt", nullptr};
  }

  void Start() {
    // Never joined: a program that hangs in its exit is reported as well.
    std::thread([this] { Watch(); }).detach();
  }
  void TestStarted(const ::testing::TestInfo& test) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::snprintf(m_Where, sizeof(m_Where), "%s.%s", test.test_suite_name(), test.name());
    m_InTest = true;
    m_TestStarted = Clock::now();
  }
  void TestEnded() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::snprintf(m_Where, sizeof(m_Where), "the program, between its tests,");
    m_InTest = false;
  }
  void TestsEnded() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::snprintf(m_Where, sizeof(m_Where), "the program, past its last test,");
  }

 private:
  void Watch() {
    std::this_thread::sleep_until(m_Started + std::chrono::seconds(m_Limit));
    std::unique_lock<std::mutex> lock(m_Mutex);
    char line[sizeof(m_Where) + 200];
    if (m_InTest) {
      const auto inTest = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_TestStarted).count();
      std::snprintf(line, sizeof(line), "%s has not ended after %lld s (the program's limit of %d s is reached)",
                    m_Where, static_cast<long long>(inTest), m_Limit);
    } else {
      std::snprintf(line, sizeof(line), "%s has not ended after its limit of %d s", m_Where, m_Limit);
    }
    lock.unlock();
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s; its threads:\n", line);
    std::fflush(stderr);
    PrintStacks();
    // Last, so that the end of the output names the test.
    std::fprintf(stderr, "\nHUNG: %s\n", line);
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
    if (posix_spawnp(&child, m_Arguments[0], &actions, nullptr, const_cast<char* const*>(m_Arguments.data()),
                     environ) == 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    } else {
      std::fprintf(stderr, "(gdb could not be started to print them)\n");
    }
    posix_spawn_file_actions_destroy(&actions);
  }

  const int m_Limit;
  const Clock::time_point m_Started;
  std::string m_Pid;
  std::vector<const char*> m_Arguments;
  std::mutex m_Mutex;
  char m_Where[512] = "the program, before its first test,";
  bool m_InTest = false;
  Clock::time_point m_TestStarted;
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

const bool s_Installed = [] {
  const char* limit = std::getenv("REELVANT_TEST_TIME_LIMIT");
  const int seconds = limit != nullptr ? std::atoi(limit) : 0;
  if (seconds > 0) {
    s_Watch = new CHangWatch(seconds, Clock::now());
    ::testing::UnitTest::GetInstance()->listeners().Append(new CHangReport(s_Watch));
  }
  return seconds > 0;
}();

}  // namespace
