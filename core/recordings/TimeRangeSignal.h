#pragma once
// What a caller waits on for a recording's time range: the playback bumps it whenever the
// range may have moved (a file header read or not, a frame read, the reading ended). Shared,
// so that a waiter holds no lock of the file tables and outlives an unload meanwhile.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CTimeRangeSignal {
 public:
  uint64_t GetSerial() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Serial;
  }
  void Bump() {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      ++m_Serial;
    }
    m_Changed.notify_all();
  }
  // Until a bump after `serial` was taken; false when `deadline` came first.
  bool WaitPast(uint64_t serial, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(m_Mutex);
    return m_Changed.wait_until(guard, deadline, [&] { return m_Serial != serial; });
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  uint64_t m_Serial = 0;
};
