#pragma once
// A critical section: a re-entrant mutual-exclusion lock that spins briefly before it
// sleeps. Only the owning thread may leave it, once per entry.

#include <cstdint>
#include <mutex>

namespace os {

class CCriticalSection {
 public:
  explicit CCriticalSection(uint32_t spinCount = 0) : m_SpinCount(spinCount) {}
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  void Enter() {
    for (uint32_t i = 0; i < m_SpinCount; ++i) {
      if (m_Mutex.try_lock()) return;
    }
    m_Mutex.lock();
  }
  bool TryEnter() { return m_Mutex.try_lock(); }
  void Leave() { m_Mutex.unlock(); }

 private:
  std::recursive_mutex m_Mutex;
  uint32_t m_SpinCount;
};

}  // namespace os
