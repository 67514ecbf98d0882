/*
 * Wraps a standard mutex so that, when checking is compiled in, the lock-order checker hears of
 * each acquire, release and destruction.
 */
#include "core/runtime/CheckedMutex.h"

#include "core/runtime/LockOrder.h"

template <class TMutex>
TCheckedMutex<TMutex>::~TCheckedMutex() {
  if constexpr (lockorder::kChecked) lockorder::OnDestroy(m_OrderSlot);
}

template <class TMutex>
void TCheckedMutex<TMutex>::lock(const SLockSite& site) {
  // Reported before the wait, so a bad order is seen even if this lock would block forever.
  if constexpr (lockorder::kChecked) lockorder::OnAcquire(m_OrderSlot, m_Class, "mutex", lockorder::EMode::Write, site);
  m_Mutex.lock();
}

template <class TMutex>
void TCheckedMutex<TMutex>::unlock() {
  if constexpr (lockorder::kChecked) lockorder::OnRelease(m_OrderSlot, lockorder::EMode::Write);
  m_Mutex.unlock();
}

template class TCheckedMutex<std::mutex>;
template class TCheckedMutex<std::recursive_mutex>;
