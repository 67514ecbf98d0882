#pragma once
// One setting of a camera's recorder-side motion detection as the core interface hands it
// out and takes it in. Areas are polygons of which only the points count (1/10000 of the
// picture's width and height).

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/ObvCoreGeometry.h"

struct SObvCoreMotionDetectionInfo {
  // 1 here where the camera's own record starts with 2.
  int32_t AreaMode = 1;
  // 0: none given yet.
  int32_t ID = 0;
  int32_t MinimumObjectsForAlarm = 1;
  std::vector<SObvCorePolygon> Areas;
  int32_t DisplayColor = 0xFF00;
  bool SparseFrame = false;
  int32_t Threshold = 30;
  int32_t PreviousFrames = 10;
  int32_t CandidateFrames = 10;
  SObvCoreSize BlockSize{4, 4};
  SObvCoreSize MinimumObjectSize{0, 0};
  SObvCoreSize MaximumObjectSize{10000, 10000};
  std::string Name;
  std::string PresetName;
};
