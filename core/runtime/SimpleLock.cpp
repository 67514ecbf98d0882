/*
 * Drives a critical section held through an atomic pointer. An enabled lock creates it on the
 * first Lock or TryLock and deletes it in the destructor; otherwise both are left to the owner.
 * Where checking is compiled in, taking and releasing are also reported to the lock-order checker.
 */
#include "core/runtime/SimpleLock.h"

#include "core/runtime/LazyCriticalSection.h"
#include "core/runtime/LockOrder.h"

CSimpleLock::~CSimpleLock() {
  if (m_Enabled) Delete();
  if constexpr (lockorder::kChecked) lockorder::OnDestroy(m_OrderSlot);
}

void CSimpleLock::Initialize() { EnsureCriticalSection(m_Section, m_SpinCount); }

void CSimpleLock::Delete() {
  // The exchange empties the pointer, so a repeated Delete finds null and does nothing.
  delete m_Section.exchange(nullptr, std::memory_order_acq_rel);
}

void CSimpleLock::Lock(const SLockSite& site) {
  os::CCriticalSection* section = m_Enabled ? EnsureCriticalSection(m_Section, m_SpinCount)
                                            : m_Section.load(std::memory_order_acquire);
  // Without a section nothing is locked, and Unlock then does nothing either.
  if (section == nullptr) return;
  // Reported before Enter, which may block; TryLock does not wait and reports only once it holds
  // the section.
  if constexpr (lockorder::kChecked) lockorder::OnAcquire(m_OrderSlot, m_Class, "simple lock", lockorder::EMode::Write, site);
  section->Enter();
}

bool CSimpleLock::TryLock(const SLockSite& site) {
  os::CCriticalSection* section = m_Enabled ? EnsureCriticalSection(m_Section, m_SpinCount)
                                            : m_Section.load(std::memory_order_acquire);
  if (section == nullptr || !section->TryEnter()) return false;
  if constexpr (lockorder::kChecked) lockorder::OnTaken(m_OrderSlot, m_Class, "simple lock", lockorder::EMode::Write, site);
  return true;
}

void CSimpleLock::Unlock() {
  if (os::CCriticalSection* section = m_Section.load(std::memory_order_acquire)) {
    if constexpr (lockorder::kChecked) lockorder::OnRelease(m_OrderSlot, lockorder::EMode::Write);
    section->Leave();
  }
}
