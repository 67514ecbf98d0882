/*
 * Answers the platform question with a constant and mixes four 32-bit values into one seed for
 * rand().
 */
#include "core/runtime/SystemRoutines.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "core/runtime/DateTime.h"
#include "platform/os/Thread.h"

namespace {

std::atomic<uint32_t> g_SeedCount{0};

}  // namespace

bool IsWindowsNt() { return true; }

void SeedRandomForThread(const CDateTime& time) {
  const uint64_t ticks = time.GetValue();
  // Relaxed order is enough: only the distinct counts matter, and no other data depends on them.
  const uint32_t count = g_SeedCount.fetch_add(1, std::memory_order_relaxed);
  std::srand(static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32) ^ os::GetCurrentThreadId() ^ count);
}
