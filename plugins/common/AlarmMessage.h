#pragma once
// One message of a maker camera's alarm data stream ("Sensor1=1 ... OdWin1=0 ... Tampering=0
// Audio=1") read into pin bits: bit n-1 stands for pin n. The entries come in this order,
// each search going on where the one before stopped: sensors, detection, tampering, audio.
// The detection pin follows the last sensor (pin 1 with the LOD flag); tampering and audio
// take the next pin numbers after it.

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvell {

struct SAlarmPins {
  uint32_t Present = 0;  // the pins the message names
  uint32_t State = 0;    // those of them that are on
  // Sensor numbers that no bit stands for; they switch nothing.
  std::vector<int32_t> IgnoredSensors;
};

// `wqzAlarm`: detection comes as one "WQZ=" entry, else as the windows' entries ("MdWin"
// with the LOD flag, else "OdWin"), the largest value counting.
SAlarmPins ReadAlarmMessage(std::string_view message, bool wqzAlarm, bool lodDetection);

}  // namespace corvell
