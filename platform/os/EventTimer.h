#pragma once
// One-shot timers whose expiry only sets an event; the waiting thread does the work. They
// run on one service thread of the process, started on first use.

#include <cstdint>

#include "platform/os/Event.h"

namespace os {

// Arms a timer that sets `event` once, delayMs milliseconds from now. The timer holds its
// own reference to the event. Returns the timer's id (never 0), or 0 when it cannot start
// (last error set).
uint32_t SetTimerEvent(uint32_t delayMs, const CEvent& event);

// Cancels a pending timer. Synchronous: once it returns, that timer never sets its event.
// False when no timer with the id is pending (it has fired, was killed, or never existed);
// an expiry that came first has set the event, which the caller resets if it must drop it.
bool KillTimerEvent(uint32_t timerId);

}  // namespace os
