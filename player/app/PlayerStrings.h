#pragma once
// The player's string resources, by the ids the dialogs use.

#include <cstdint>

#include "core/runtime/StdStr.h"

// The text of a player string; empty when the id has none.
CStdStr LoadPlayerString(uint16_t id);
