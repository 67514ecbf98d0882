#pragma once
// The fixed time the device tests run their schedules at.

#include "core/runtime/DateTime.h"

// A Monday, 2024-01-15 12:00:00 UTC.
inline constexpr CDateTime kNoon(133497936000000000ULL);
