#pragma once
// The system tick count and sleeping.

#include <cstdint>

namespace os {

// Milliseconds of a steady clock in 32 bits; it wraps to 0 after 49.7 days, so callers
// take differences in unsigned 32-bit arithmetic.
uint32_t GetTickCount();

// Blocks the calling thread for at least ms milliseconds; 0 yields the processor. kInfinite
// is no special value here: it sleeps its count, about 49.7 days, where Win32 never returns.
// A thread that must wait for ever waits on an event instead.
void Sleep(uint32_t ms);

// For tests: shifts the tick count so that it reads `now` at this moment (e.g. just before
// the wrap). Affects every thread; sleeps, waits and timers are not affected.
void SetTickCountForTesting(uint32_t now);

}  // namespace os
