// The alarm data stream's message reader over any text: only pins 1 to 32 are named, a pin
// is on only when named, and a sensor number no bit stands for switches nothing. Input: a
// settings byte (bit 0 the WQZ alarm flag, bit 1 the LOD flag), then the message.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/common/AlarmMessage.h"
#include "tools/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);
  const corvell::SAlarmPins pins = corvell::ReadAlarmMessage(message, (data[0] & 1) != 0, (data[0] & 2) != 0);
  Check((pins.State & ~pins.Present) == 0);
  for (const int32_t number : pins.IgnoredSensors) Check(number < 1 || number > 32);
  if (message.find('=') == std::string_view::npos) Check(pins.Present == 0 && pins.IgnoredSensors.empty());
  return 0;
}
