#pragma once
// Privacy masks in exported pictures: masks recorded as pan and tilt angles become polygons in
// the picture of each frame (for the camera view recorded with it), and the polygons' effects
// (blur, mosaic, fill, noise, outline, luminance) are drawn into the decoded picture.

#include <cstdint>
#include <string>
#include <vector>

#include "core/media/DecodedFrame.h"

// A mask of the masking configuration: corners as (pan, tilt) in 1/10000 degree.
struct SRecordingMask {
  struct SAngles {
    int32_t Pan = 0;
    int32_t Tilt = 0;
  };
  uint16_t Type = 0;
  uint32_t Value = 0;
  std::vector<SAngles> Points;
};

// Where the camera looked for one frame, in 1/10000 degree; a field of view below 1 means
// the frame carries no view.
struct SCameraView {
  int32_t Pan = 0;
  int32_t Tilt = 0;
  int32_t HorizontalView = 0;
  int32_t VerticalView = 0;
};

// Picture coordinates: origin top-left, y downwards.
struct SPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// One drawable mask of one frame.
struct SPolygon {
  uint8_t Type = 0;
  uint32_t Value = 0;
  std::vector<SPoint> Points;
};

// Mask types and what their value means.
enum : uint8_t {
  kMaskBlur = 1,           // low byte: radius 1..18
  kMaskMosaicSampled = 2,  // block width << 16 | block height (0: the picture's)
  kMaskMosaicAveraged = 3,
  kMaskFill = 4,           // colour 0x00BBGGRR
  kMaskNoise = 5,          // amplitude
  kMaskOutline = 6,        // pen width << 24 | colour 0xBBGGRR
  kMaskLuminance = 7,      // percent 10..1000
};

// A mask corner in the picture of width × height for the mask rotation (degrees, 0..359) and
// the frame's view; false when it lies behind the camera or far outside.
bool ConvertMaskPoint(const SRecordingMask::SAngles& angles, int width, int height, int rotation,
                      const SCameraView& view, SPoint& point);

// The frame's polygons, in mask order: a mask with a corner that cannot be converted, or whose
// bounds miss the picture, is left out for this frame.
std::vector<SPolygon> MakeFramePolygons(const std::vector<SRecordingMask>& masks, int width, int height,
                                        int rotation, const SCameraView& view);

// Draws the polygons into the decoded picture (8 or 24 bits a pixel, bottom-up rows), the
// last of the list first so that the first ends on top. True when every mask was drawn; a
// mask that cannot be drawn is described in `failures` (one line each) and the others are
// still drawn, so no more of the picture shows than must.
bool DrawMaskPolygons(SDecodedFrame& picture, const std::vector<SPolygon>& polygons,
                      std::vector<std::string>* failures = nullptr);
