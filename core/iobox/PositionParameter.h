#pragma once
// The object-detection parameters an I/O box inside a camera keeps per camera position (the
// current view and each preset): two parameter sets, set 0 and set 1.

#include <array>
#include <cstdint>
#include <vector>

#include "core/runtime/StdStr.h"

// The form of the maker's camera I/O boxes: every field holds one value per set.
struct SPositionParameter {
  struct SWindow {
    std::array<int32_t, 2> Enable{};  // 1 "on", 0 "off"
    std::array<int32_t, 2> Mode{};    // 1 "det", 0 "mask"
    std::array<CStdStr, 2> Area;
  };

  std::array<int32_t, 2> DetectionType{};  // 0 "mod", 1 "uod"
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

// The form of an I/O box served by a device plug-in library: one detection record per set,
// each with four windows that carry their own limits.
struct SLibraryDetectionWindow {
  struct SPoint {
    int32_t x = 0;
    int32_t y = 0;
  };

  std::vector<SPoint> Area;
  int32_t Enable = 0;
  int32_t Mode = 0;  // 0 detects, any other masks
  int32_t MinObjectWidth = 0;
  int32_t MinObjectHeight = 0;
  int32_t MaxObjectWidth = 0;
  int32_t MaxObjectHeight = 0;
  int32_t Threshold = 0;
};

struct SLibraryDetectionRecord {
  std::array<SLibraryDetectionWindow, 4> Windows;
};

struct SLibraryPositionParameter {
  std::array<SLibraryDetectionRecord, 2> Sets;
};
