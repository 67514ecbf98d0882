#pragma once
// The limits of a camera as the core interface hands them out: the pan/tilt speed range and
// the object-detection limits of a self-describing camera's I/O box. An empty record is all
// zero.

#include <cstdint>

struct SObvCorePtzLimit {
  int32_t Min = 0;
  int32_t Max = 0;
  int32_t Step = 0;
};

struct SObvCoreObjectDetectionLimit {
  struct SRange {
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t Step = 0;
  };
  struct SSize {
    int32_t Width = 0;
    int32_t Height = 0;
  };

  // Bits of the detection kinds the camera offers (bit 0 moving, bit 1 unattended objects).
  int32_t OdStatus = 0;
  int32_t OdPresetNum = 0;
  int32_t OdFrameNum = 0;
  SRange OdWinAreaXPos;
  SRange OdWinAreaYPos;
  SRange OdThreshold;
  SRange ReleaseTimeRange;
  SRange OdObjectSizeWidth;
  SRange OdObjectSizeHeight;
  SSize OdMinDetectionAreaSize;
};
