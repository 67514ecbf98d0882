#pragma once
// The first-use creation of a lock's critical section, shared by the simple locks.

#include <atomic>
#include <cstdint>

#include "platform/os/CriticalSection.h"

// The section in `slot`; when there is none yet, one is created with the spin count. Safe
// when several threads take a never-taken lock at once: one section wins, the others are
// deleted again.
inline os::CCriticalSection* EnsureCriticalSection(std::atomic<os::CCriticalSection*>& slot,
                                                   uint32_t spinCount) {
  os::CCriticalSection* section = slot.load(std::memory_order_acquire);
  if (section != nullptr) return section;
  auto* created = new os::CCriticalSection(spinCount);
  if (slot.compare_exchange_strong(section, created, std::memory_order_acq_rel)) return created;
  delete created;
  return section;
}
