#include "core/runtime/ObvSimpleLock.h"

#include "core/runtime/LazyCriticalSection.h"

// Also when not enabled: nothing but Initialize could have made the section then, and no
// one else would delete it.
CObvSimpleLock::~CObvSimpleLock() { delete m_Section.exchange(nullptr, std::memory_order_acq_rel); }

void CObvSimpleLock::Initialize(uint32_t spinCount) {
  m_SpinCount = spinCount;
  delete m_Section.exchange(new os::CCriticalSection(spinCount), std::memory_order_acq_rel);
}

void CObvSimpleLock::Lock() {
  os::CCriticalSection* section = m_Enabled ? EnsureCriticalSection(m_Section, m_SpinCount)
                                            : m_Section.load(std::memory_order_acquire);
  if (section) section->Enter();
}

void CObvSimpleLock::Unlock() {
  if (os::CCriticalSection* section = m_Section.load(std::memory_order_acquire)) section->Leave();
}
