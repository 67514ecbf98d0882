#include "core/runtime/ObvSimpleLock.h"

// Also when not enabled: nothing but Initialize could have made the section then, and no
// one else would delete it.
CObvSimpleLock::~CObvSimpleLock() { delete m_Section.exchange(nullptr, std::memory_order_acq_rel); }

void CObvSimpleLock::Initialize(uint32_t spinCount) {
  m_SpinCount = spinCount;
  delete m_Section.exchange(new os::CCriticalSection(spinCount), std::memory_order_acq_rel);
}

os::CCriticalSection* CObvSimpleLock::EnsureSection() {
  os::CCriticalSection* section = m_Section.load(std::memory_order_acquire);
  if (section != nullptr || !m_Enabled) return section;
  auto* created = new os::CCriticalSection(m_SpinCount);
  // Two first users at once: one section wins, the other is dropped.
  if (m_Section.compare_exchange_strong(section, created, std::memory_order_acq_rel)) return created;
  delete created;
  return section;
}

void CObvSimpleLock::Lock() {
  if (os::CCriticalSection* section = EnsureSection()) section->Enter();
}

void CObvSimpleLock::Unlock() {
  if (os::CCriticalSection* section = m_Section.load(std::memory_order_acquire)) section->Leave();
}
