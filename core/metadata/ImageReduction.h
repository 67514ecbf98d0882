#pragma once
// Shrinking of decoded 24-bit frames into the detection engine's working format.

#include <cstdint>

// Reduces the first `height` rows of `width` pixels (3 bytes each, rows `sourceStride` bytes
// apart) by `factor` in both directions into (width / factor) × (height / factor) words, row
// order kept, each word channel 0 | channel 1 << 8 | channel 2 << 16. A destination pixel is
// the per-channel mean, rounded down, of the even rows of its factor × factor block; the odd
// rows are never read, so the routine costs half a pass over the frame. Factor 1 copies.
// Factors that are not a power of two from 1 to 128 write nothing.
void ReduceImage(const uint8_t* source, int32_t sourceStride, uint32_t* destination,
                 int32_t width, int32_t height, int32_t factor);
