#pragma once
// A camera's capability record: the capability mask and the six values that the drivers
// set beside it and the base carries unchanged.

#include <cstdint>

#include "core/device/ValueRange.h"

class CStructuredElement;

struct SShadowTourStatus {
  int32_t Status = 0;  // the capability mask (ECameraCapability bits)
  int32_t OdStatus = 0;
  int32_t PresetNum = 0;
  int32_t ShadowTourNum = 0;
  SValueRange PanTiltSpeed;

  // The attributes "Status", "OdStatus", "PresetNum" and "ShadowTourNum" of the given
  // element itself (each 0 when absent), and its "PanTiltSpeed" child.
  void ReadXml(CStructuredElement& element, bool write);
};

// Write appends a "PanTiltSpeed" child with the range. Read takes every child named exactly
// "PanTiltSpeed" in order, so the last wins; without one the range is unchanged.
void ReadPanTiltSpeedXml(SValueRange& range, CStructuredElement& element, bool write);
