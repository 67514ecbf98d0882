/*
 * Reads a monotonic clock as wrapping 32-bit milliseconds plus a test offset, and sleeps for a
 * full duration despite signals.
 */
#include "platform/os/TickCount.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace os {
namespace {

std::atomic<uint32_t> g_Offset{0};

uint32_t RawTicks() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace

uint32_t GetTickCount() { return RawTicks() + g_Offset.load(std::memory_order_relaxed); }

void Sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted call stores the unslept time in left, so the retry sleeps only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Unsigned wrap-around allows a shift backwards: (10 - 50) + 50 reads 10 again.
void SetTickCountForTesting(uint32_t now) { g_Offset.store(now - RawTicks(), std::memory_order_relaxed); }

}  // namespace os
