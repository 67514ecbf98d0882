#pragma once
// The object-detection limits a camera reports for its I/O box: which detection kinds it
// offers and the ranges its detection settings may take. A plain record of 23 integers, all
// zero when new.

#include <cstdint>

#include "core/device/ValueRange.h"

class CStructuredElement;

struct SGenericObjectDetectionLimit {
  // Writing adds "OdStatus", "OdPresetNum" and "OdFrameNum" and one child per range and the
  // size; reading takes the attributes (0 when missing) and the children of those names
  // (other children ignored, a range without its child keeps its value).
  void SerializeToXml(CStructuredElement& element, bool write);

  // Bits of the detection kinds (bit 0 moving, bit 1 unattended objects).
  int32_t OdStatus = 0;
  int32_t OdPresetNum = 0;
  int32_t OdFrameNum = 0;
  SValueRange OdWinAreaXPos;
  SValueRange OdWinAreaYPos;
  SValueRange OdThreshold;
  SValueRange ReleaseTimeRange;
  SValueRange OdObjectSizeWidth;
  SValueRange OdObjectSizeHeight;
  int32_t OdMinDetectionAreaWidth = 0;
  int32_t OdMinDetectionAreaHeight = 0;
};
