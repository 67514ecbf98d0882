#pragma once
// Inside of the serial layer: for its .cpp files and its tests only.

#include <termios.h>

#include <cstdint>

#include "platform/serial/SerialLine.h"

namespace serial::detail {

// Writes the settings into attributes read from the line, in raw mode. *customSpeed is set
// when the speed has no termios constant and must follow with SetCustomSpeed. False, with
// the os last error set, for settings the platform cannot do.
bool ApplySettings(const SLineSettings& settings, termios& attributes, bool* customSpeed);

// Sets a speed that has no termios constant (Linux's BOTHER).
bool SetCustomSpeed(int descriptor, uint32_t baudRate);

}  // namespace serial::detail
