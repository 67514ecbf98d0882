#pragma once
// The limits a camera describes: the pan/tilt speed range and, for the object detection of
// a self-describing camera's I/O box, its ranges and status. Plain values; an empty record
// is all zero.

#include <cstdint>

struct SObvCorePtzLimit {
  int32_t Min = 0;
  int32_t Max = 0;
  int32_t Step = 0;
};

struct SObvCoreObjectDetectionRange {
  int32_t Min = 0;
  int32_t Max = 0;
  int32_t Step = 0;
};

struct SObvCoreObjectDetectionAreaSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// 23 values in this order, as the recording server describes them.
struct SObvCoreObjectDetectionLimit {
  int32_t OdStatus = 0;
  int32_t OdPresetNum = 0;
  int32_t OdFrameNum = 0;
  SObvCoreObjectDetectionRange OdWinAreaXPos;
  SObvCoreObjectDetectionRange OdWinAreaYPos;
  SObvCoreObjectDetectionRange OdThreshold;
  SObvCoreObjectDetectionRange ReleaseTimeRange;
  SObvCoreObjectDetectionRange OdObjectSizeWidth;
  SObvCoreObjectDetectionRange OdObjectSizeHeight;
  SObvCoreObjectDetectionAreaSize OdMinDetectionAreaSize;
};

static_assert(sizeof(SObvCoreObjectDetectionLimit) == 23 * sizeof(int32_t), "a plain record of 23 values");

// The four performance values a device library states for a camera model.
struct SObvCorePerformanceCoefficient {
  int32_t Values[4] = {0, 0, 0, 0};
};
