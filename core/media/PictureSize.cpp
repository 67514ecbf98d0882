/*
 * Bounds a picture's sides and area, then compares the bytes its rows need with the bitmap's
 * length.
 */
#include "core/media/PictureSize.h"

#include <cstdlib>

#include "core/media/DecodedFrame.h"

bool IsSanePictureSize(int64_t width, int64_t height) {
  // The side limits are tested first, so the product cannot overflow.
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

bool HeldPictureSize(const SDecodedFrame& record, int bitCount, int& rows, int& stride) {
  // Widened before abs, since the lowest 32-bit height has no positive counterpart.
  const int64_t height = std::abs(int64_t{record.header.biHeight});
  if (!IsSanePictureSize(record.header.biWidth, height)) return false;
  const int rowStride = BitmapStride(record.header.biWidth, bitCount);
  if (int64_t{rowStride} * height > record.bitmap.GetLength()) return false;
  rows = static_cast<int>(height);
  stride = rowStride;
  return true;
}
