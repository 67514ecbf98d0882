#pragma once
// Bytes of one row of a device-independent bitmap: width × bits per pixel, rounded up to
// whole 32-bit words. Callers check the width first; the product must fit an int.

namespace imaging {

inline int RowStride(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

}  // namespace imaging
