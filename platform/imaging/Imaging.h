#pragma once
// Pixel-block primitives on 8-bit-per-channel pictures: in-place mirroring and shrinking by
// supersampling. Rows are `stride` bytes apart; a picture is only ever touched inside
// width × height pixels. Results are status values: 0 success, negative on refusal.

#include <cstdint>

namespace imaging {

enum : int {
  kStatusOk = 0,
  kStatusNullPointer = -8,
  kStatusBadSize = -6,
  kStatusBadChannels = -7,
  // Supersampling averages areas; it cannot enlarge.
  kStatusBadFactor = -10,
};

// Swaps row i with row height - 1 - i, in place. Any pixel size.
int MirrorHorizontalAxis(uint8_t* bits, int stride, int width, int height, int pixelBytes);

// Turns the picture by 180 degrees in place: pixel (x, y) swaps with (width-1-x, height-1-y).
// pixelBytes 1, 3 or 4; a pixel moves as a whole.
int MirrorBothAxes(uint8_t* bits, int stride, int width, int height, int pixelBytes);

// Shrinks (or copies at the same size) `source` into `target` by area averaging: each target
// pixel is the mean of the source area it covers, partly covered source pixels weighted by the
// covered fraction, rounded to the nearest value. channels 1, 3 or 4.
int ResizeSuper(const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight,
                uint8_t* target, int targetStride, int targetWidth, int targetHeight,
                int channels);

}  // namespace imaging
