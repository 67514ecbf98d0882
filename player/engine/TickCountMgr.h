#pragma once
// A stopwatch on the tick count that yields the delay to the next frame: a 25 ms period
// measured from the start of the work, never less than 5 ms.

#include <cstdint>

class CTickCountMgr {
 public:
  void Start();
  // Ticks since Start (unsigned, so the tick count's wrap is harmless).
  uint32_t Stop();
  // Stop, then 25 ms less the elapsed time, or 5 ms when more than 20 ms elapsed.
  uint32_t GetNextDelay();
  bool IsRunning() const { return m_Running; }

 private:
  bool m_Running = false;
  uint32_t m_StartTick = 0;
};
