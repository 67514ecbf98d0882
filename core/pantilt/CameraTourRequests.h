#pragma once
// The requests that hand a camera tour to the camera, in the five dialects of the maker's
// heads (the head's pan/tilt type): 1, 3 and 4 the ASCII head, 2 the Zuvo head, 5 the
// station head. A sequence longer than its dialect takes (16 presets in types 1 to 3, 8 in
// type 4, 64 positions in type 5) is cut.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/camera/CameraTourInfo.h"
#include "core/runtime/StdStr.h"

// The positions a station tour holds.
inline constexpr size_t kStationPositions = 64;

struct SCameraTourRequest {
  CStdStr Path;
  CStdStr Name;
};

// The requests in sending order; none for another type. cut tells whether a sequence was cut.
std::vector<SCameraTourRequest> BuildCameraTourRequests(const SCameraTourInfo& info, int32_t type, bool& cut);
