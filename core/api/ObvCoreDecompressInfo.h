#pragma once
// A decoded frame as the core interface hands it out: the codec and rotation of the frame, a
// copy of its compressed bytes, the bitmap header and palette, and the pixel rows.
//
// The caller owns the record. The compressed bytes are the caller's, allocated by the core
// with array new (the core frees the previous buffer when it writes a new one). The pixel rows
// belong to the movie decoder that filled them and stay valid until its next call; records of
// the thumbnail list carry array-new copies instead.

#include <cstdint>
#include <cstring>

#include "core/media/BitmapHeader.h"

struct SObvCoreDecompressInfo {
  // No frame (codec 8), nothing held.
  SObvCoreDecompressInfo() {
    std::memset(&Header, 0, sizeof Header);
    std::memset(Palette, 0, sizeof Palette);
  }

  int32_t Codec = 8;
  int32_t Rotation = 0;  // clockwise degrees
  uint8_t* CompressedData = nullptr;
  int32_t CompressedLength = 0;
  BITMAPINFOHEADER Header;
  RGBQUAD Palette[256];
  // Rows bottom-up, padded to a multiple of 4 bytes; null when there is no picture.
  uint8_t* BitmapBits = nullptr;
  // Only thumbnail records use it; it means nothing to the caller.
  uint32_t Extra = 0;
};
