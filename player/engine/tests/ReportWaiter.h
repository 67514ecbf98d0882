#pragma once
// The reports a test listener keeps, under one lock, and the waits on them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/tests/support/PollUntil.h"

namespace enginetest {

class CReportWaiter {
 public:
  // Waits until `done` holds (under the lock); false after a long guard time (a hang,
  // never a speed check).
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(30), done);
  }
  // For a condition on the engine itself, which reports nothing when it changes: looks
  // again every few milliseconds, without the lock; false after the same guard time.
  static bool WaitUntil(const std::function<bool()>& done) { return PollUntil(done); }
  bool WaitForState(int state, size_t fromIndex = 0) {
    return WaitFor([&] {
      for (size_t i = fromIndex; i < m_States.size(); ++i) {
        if (m_States[i] == state) return true;
      }
      return false;
    });
  }
  template <typename F>
  auto Read(F read) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return read();
  }
  size_t StateCount() {
    return Read([&] { return m_States.size(); });
  }

  // Read under Read()/WaitFor() only.
  std::vector<int> m_States;

 protected:
  void Record(const std::function<void()>& change) {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      change();
    }
    m_Changed.notify_all();
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
};

}  // namespace enginetest
