#pragma once
// Detection settings as the core interface hands them out and takes them in: one setting of
// the recorder's own motion detection of a camera, and the object-detection parameters an
// I/O box keeps per camera position (read only). Plain values; copies are member-wise.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/api/ObvCoreGeometry.h"

struct SObvCoreDetectionParameters {
  int32_t Threshold = 30;
  int32_t PreviousFrames = 10;
  int32_t CandidateFrames = 10;
  SObvCoreSize BlockSize{4, 4};
  SObvCoreSize MinimumObjectSize{0, 0};
  SObvCoreSize MaximumObjectSize{10000, 10000};
};

struct SObvCoreMotionDetectionInfo {
  // Unlike the camera's own setting, which starts with area mode 2.
  int32_t AreaMode = 1;
  int32_t ID = 0;  // 0: none given yet
  int32_t MinimumObjectsForAlarm = 1;
  // Only the points count; in 1/10000 of the picture's width and height.
  std::vector<SObvCorePolygon> Areas;
  int32_t DisplayColor = 0xFF00;
  bool SparseFrame = false;
  SObvCoreDetectionParameters Parameters;
  std::string Name;
  std::string PresetName;
};

// The object-detection parameters of one camera position, two parameter sets side by side:
// every field holds one value per set.
struct SObvCorePositionParameter {
  struct SWindow {
    std::array<int32_t, 2> Enable{};  // 1 "on", 0 "off"
    std::array<int32_t, 2> Mode{};    // 1 "det", 0 "mask"
    std::array<std::string, 2> Area;  // points as "x,y,x,y..."
  };

  std::array<int32_t, 2> DetectionType{};  // 0 moving objects, 1 unattended objects
  SWindow Win1;
  SWindow Win2;
  SWindow Win3;
  SWindow Win4;
  std::array<int32_t, 2> Threshold{};
  std::array<int32_t, 2> MinObjectWidth{};
  std::array<int32_t, 2> MinObjectHeight{};
  std::array<int32_t, 2> MaxObjectWidth{};
  std::array<int32_t, 2> MaxObjectHeight{};
};
