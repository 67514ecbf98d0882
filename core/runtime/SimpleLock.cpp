#include "core/runtime/SimpleLock.h"

#include "core/runtime/LazyCriticalSection.h"

CSimpleLock::~CSimpleLock() {
  if (m_Enabled) Delete();
}

void CSimpleLock::Initialize() { EnsureCriticalSection(m_Section, m_SpinCount); }

void CSimpleLock::Delete() {
  delete m_Section.exchange(nullptr, std::memory_order_acq_rel);
}

void CSimpleLock::Lock() {
  os::CCriticalSection* section = m_Enabled ? EnsureCriticalSection(m_Section, m_SpinCount)
                                            : m_Section.load(std::memory_order_acquire);
  if (section) section->Enter();
}

void CSimpleLock::Unlock() {
  if (os::CCriticalSection* section = m_Section.load(std::memory_order_acquire)) section->Leave();
}
