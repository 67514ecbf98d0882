#include "core/runtime/SimpleLock.h"

CSimpleLock::~CSimpleLock() {
  if (m_Enabled) Delete();
}

void CSimpleLock::Initialize() {
  if (IsInitialized()) return;
  auto* created = new os::CCriticalSection(m_SpinCount);
  os::CCriticalSection* expected = nullptr;
  // Two threads taking a never-taken lock at once: one section wins, the other is dropped.
  if (!m_Section.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) delete created;
}

void CSimpleLock::Delete() {
  delete m_Section.exchange(nullptr, std::memory_order_acq_rel);
}

void CSimpleLock::Lock() {
  os::CCriticalSection* section = m_Section.load(std::memory_order_acquire);
  if (section == nullptr && m_Enabled) {
    Initialize();
    section = m_Section.load(std::memory_order_acquire);
  }
  if (section) section->Enter();
}

void CSimpleLock::Unlock() {
  if (os::CCriticalSection* section = m_Section.load(std::memory_order_acquire)) section->Leave();
}
