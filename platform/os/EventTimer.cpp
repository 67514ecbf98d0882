/*
 * Runs one-shot timers on a single detached thread that sleeps until the earliest due time.
 * m_Timers finds a timer by id and m_Schedule orders the ids by due time; whenever m_Lock is free,
 * an id is in both or in neither. Add and Kill change the two together, and on expiry the thread
 * removes the timer from both before it sets the event.
 */
#include "platform/os/EventTimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os/Error.h"
#include "platform/os/KernelObject.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

class CTimerService {
 public:
  uint32_t Add(uint32_t delayMs, std::shared_ptr<detail::CKernelObject> event) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Started) {
      // The new thread blocks on m_Lock until Add is done, so it finds the first timer scheduled.
      // If it cannot be created, m_Started stays false and the next Add tries again.
      try {
        std::thread(&CTimerService::Run, this).detach();  // lives as long as the process
      } catch (const std::system_error&) {
        SetLastError(kErrorNotEnoughMemory);
        return 0;
      }
      m_Started = true;
    }
    uint32_t id;
    // Skips 0, which means failure, and, once the counter has wrapped, ids that are still pending.
    do {
      id = m_NextId++;
    } while (id == 0 || m_Timers.count(id) != 0);
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs);
    m_Timers[id] = STimer{due, std::move(event)};
    m_Schedule.emplace(due, id);
    // The thread may be sleeping towards a later timer and must work out the earliest due time
    // again.
    m_Changed.notify_one();
    return id;
  }

  bool Kill(uint32_t id) {
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_Timers.find(id);
    if (it == m_Timers.end()) return false;
    Unschedule(it->second.Due, id);
    m_Timers.erase(it);
    return true;
  }

 private:
  struct STimer {
    Clock::time_point Due;
    std::shared_ptr<detail::CKernelObject> Event;
  };

  void Unschedule(Clock::time_point due, uint32_t id) {
    // Several timers can share a due time, so the id picks the entry among equals.
    auto [first, last] = m_Schedule.equal_range(due);
    for (auto it = first; it != last; ++it) {
      if (it->second == id) {
        m_Schedule.erase(it);
        return;
      }
    }
  }

  void Run() {
    std::unique_lock<std::mutex> guard(m_Lock);
    for (;;) {
      if (m_Schedule.empty()) {
        m_Changed.wait(guard);
        continue;
      }
      // A copy, because the wait below releases the lock and a Kill may erase the entry meanwhile.
      const Clock::time_point due = m_Schedule.begin()->first;
      if (Clock::now() < due) {
        m_Changed.wait_until(guard, due);
        continue;
      }
      // Set while the lock is held: a Kill that returns after this finds nothing to stop,
      // and a Kill that returned before removed the timer.
      const uint32_t id = m_Schedule.begin()->second;
      m_Schedule.erase(m_Schedule.begin());
      auto it = m_Timers.find(id);
      std::shared_ptr<detail::CKernelObject> event = std::move(it->second.Event);
      m_Timers.erase(it);
      // Takes the KernelLock while m_Lock is held, so code that holds the KernelLock must not add
      // or kill a timer: the two threads could block each other.
      detail::SetEventObject(event.get());
    }
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::map<uint32_t, STimer> m_Timers;
  std::multimap<Clock::time_point, uint32_t> m_Schedule;
  uint32_t m_NextId = 1;
  bool m_Started = false;
};

CTimerService& Service() {
  static CTimerService* service = new CTimerService;  // its thread may outlive static destruction
  return *service;
}

}  // namespace

uint32_t SetTimerEvent(uint32_t delayMs, const CEvent& event) {
  if (!event.IsValid()) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  return Service().Add(delayMs, detail::SWaitAccess::Share(event));
}

bool KillTimerEvent(uint32_t timerId) { return Service().Kill(timerId); }

}  // namespace os
