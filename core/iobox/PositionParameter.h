#pragma once
// The object-detection parameters an I/O box inside a camera keeps per camera position (the
// current view and each preset): two parameter sets, set 0 and set 1.

#include <array>
#include <cstdint>
#include <vector>

#include "core/runtime/StdStr.h"
#include "plugins/base/LibraryDeviceRecords.h"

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

// The form of an I/O box served by a device plug-in library, per camera position: the
// record last read from or sent to the library (set 0) and the record as the box's
// properties last edited it (set 1).
struct SLibraryPositionParameter {
  SLibDDetectionParam Sent;
  SLibDDetectionParam Edited;
};
