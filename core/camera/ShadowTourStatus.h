#pragma once
// A camera's capability record: the capability mask and the six values that the drivers
// set beside it and the base carries unchanged.

#include <cstdint>

#include "core/device/ValueRange.h"

struct SShadowTourStatus {
  int32_t Status = 0;  // the capability mask (ECameraCapability bits)
  int32_t OdStatus = 0;
  int32_t PresetNum = 0;
  int32_t ShadowTourNum = 0;
  SValueRange PanTiltSpeed;
};
