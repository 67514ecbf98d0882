#pragma once
// One privacy mask as the decoder draws it into a picture: a polygon in picture coordinates
// (origin at the top-left corner, y downwards, one unit a pixel), the kind of effect and the
// effect's parameter. The core interface hands the same three fields to applications.

#include <cstdint>
#include <vector>

#include "core/media/PolygonMask.h"

struct SMaskPolygon {
  CPolygon Points;
  uint8_t Kind = 0;  // 1 blur, 2 and 3 mosaic, 4 fill, 5 noise, 6 outline, 7 luminance
  uint32_t Value = 0;
};
