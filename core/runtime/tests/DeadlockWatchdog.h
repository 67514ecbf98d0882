#pragma once
// Bounds a test whose threads could deadlock: when it is still alive after the limit, the
// program ends with a message naming the test's threads, instead of hanging until the test
// runner's own time-out. The limit is no timing assertion: a test that passes ends long
// before it.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class CDeadlockWatchdog {
 public:
  explicit CDeadlockWatchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(60))
      : m_What(std::move(what)), m_Thread([this, limit] {
          std::unique_lock<std::mutex> guard(m_Mutex);
          if (m_Changed.wait_for(guard, limit, [this] { return m_Done; })) return;
          std::fprintf(stderr, "deadlock: %s did not finish\n", m_What.c_str());
          std::fflush(stderr);
          std::abort();
        }) {}
  ~CDeadlockWatchdog() {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Done = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
  }
  CDeadlockWatchdog(const CDeadlockWatchdog&) = delete;
  CDeadlockWatchdog& operator=(const CDeadlockWatchdog&) = delete;

 private:
  std::string m_What;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_Done = false;
  std::thread m_Thread;
};
