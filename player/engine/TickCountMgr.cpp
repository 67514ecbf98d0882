/*
 * Measures one frame's work by the tick count to pace the next.
 */
#include "player/engine/TickCountMgr.h"

#include "platform/os/TickCount.h"

void CTickCountMgr::Start() {
  m_Running = true;
  m_StartTick = os::GetTickCount();
}

uint32_t CTickCountMgr::Stop() {
  m_Running = false;
  return os::GetTickCount() - m_StartTick;
}

uint32_t CTickCountMgr::GetNextDelay() {
  const uint32_t elapsed = Stop();
  // 20 elapsed gives 5, as does 21, so the subtraction cannot wrap.
  return elapsed > 20 ? 5 : 25 - elapsed;
}
