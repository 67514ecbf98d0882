/*
 * Turns one alarm message into the bit masks Present and State, working from front to back. The
 * steps share `position`, `sensor` and `value`: the sensor loop sets them, detection takes its pin
 * from `sensor`, and tampering and audio count `sensor` on. They must therefore keep their order.
 */
#include "plugins/common/AlarmMessage.h"

#include "plugins/common/ReplyScan.h"

namespace corvell {

namespace {

// The mask bit of a pin number; none for numbers outside 1 to 32.
uint32_t AlarmPinBit(int64_t number) { return number >= 1 && number <= 32 ? 1u << (number - 1) : 0u; }

}  // namespace

// For "Sensor1=1&OdWin1=0&Tampering=0&Audio=1" without flags, pins 1 to 4 are present and pins 1
// and 4 are on: Present is 15, State is 9.
SAlarmPins ReadAlarmMessage(std::string_view message, bool wqzAlarm, bool lodDetection) {
  SAlarmPins pins;
  // Any value other than 0 is on.
  const auto setPin = [&](int64_t number, int32_t pinValue) {
    pins.Present |= AlarmPinBit(number);
    if (pinValue != 0) pins.State |= AlarmPinBit(number);
  };
  int32_t value = 0;
  int32_t sensor = 0;
  size_t position = 0;
  // 10 is the length of the shortest entry with its separator, "Sensor1=1&".
  for (size_t at = message.find("Sensor"); at != std::string_view::npos; at = message.find("Sensor", at + 10)) {
    position = at;
    int32_t numbers[2];
    if (ScanEntry(message.substr(at), "Sensor%d=%d", numbers) != 2) continue;
    if (AlarmPinBit(numbers[0]) == 0) {
      // A number the mask has no bit for would switch another pin.
      pins.IgnoredSensors.push_back(numbers[0]);
      continue;
    }
    sensor = numbers[0];
    value = numbers[1];
    setPin(sensor, value);
  }

  // After sensor 32 this gives pin 33, which has no bit and changes nothing.
  const auto setDetection = [&] { setPin(lodDetection ? 1 : int64_t{sensor} + 1, value); };
  if (wqzAlarm) {
    if (const size_t at = message.find("WQZ", position); at != std::string_view::npos) {
      int32_t number = 0;
      if (ScanEntry(message.substr(at), "WQZ=%d", &number) == 1) {
        value = number;
        setDetection();
      }
      position = at + 6;
    }
  } else {
    const char* word = lodDetection ? "MdWin" : "OdWin";
    const char* format = lodDetection ? "MdWin%d=%d" : "OdWin%d=%d";
    bool windows = false;
    for (size_t at = message.find(word, position); at != std::string_view::npos; at = message.find(word, at + 9)) {
      position = at;
      int32_t numbers[2] = {0, 0};
      if (ScanEntry(message.substr(at), format, numbers) == 2) {
        windows = true;
        if (numbers[0] == 1) value = numbers[1];
      }
      // The detection state is the largest window value.
      if (numbers[1] > value) value = numbers[1];
    }
    if (windows) setDetection();
  }

  // An absent entry uses up no number: without Tampering, Audio takes the pin that Tampering would
  // have had.
  const auto readNextPin = [&](std::string_view word, std::string_view format, size_t skip) {
    const size_t at = message.find(word, position);
    if (at == std::string_view::npos) return;
    ++sensor;
    int32_t number = 0;
    if (ScanEntry(message.substr(at), format, &number) == 1) setPin(int64_t{sensor} + 1, number);
    position = at + skip;
  };
  readNextPin("Tampering", "Tampering=%d", 12);
  readNextPin("Audio", "Audio=%d", 0);
  return pins;
}

}  // namespace corvell
