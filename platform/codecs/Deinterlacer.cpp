/*
 * Rebuilds the odd rows of a 24-bit picture from the even ones around them; since it writes odd
 * rows and reads even ones, it can work in place without a second buffer.
 */
#include "platform/codecs/Deinterlacer.h"

#include <cstddef>
#include <cstring>

namespace codecs {

int Deinterlace(uint8_t* bits, int width, int height, int stride, bool bottomUp) {
  // The row length is computed in 64 bits: a width of 0x55555556 times 3 would wrap to 2 in 32
  // bits and pass a stride of 4.
  if (!bits || width <= 0 || height <= 0 || stride < int64_t{width} * 3) return -2;
  // Walk the rows top-down whichever way they are stored.
  uint8_t* top = bottomUp ? bits + static_cast<ptrdiff_t>(height - 1) * stride : bits;
  const ptrdiff_t step = bottomUp ? -static_cast<ptrdiff_t>(stride) : stride;
  const int rowBytes = width * 3;
  for (int y = 1; y < height; y += 2) {
    uint8_t* row = top + y * step;
    const uint8_t* above = row - step;
    if (y + 1 >= height) {
      std::memcpy(row, above, static_cast<size_t>(rowBytes));
      continue;
    }
    const uint8_t* below = row + step;
    for (int i = 0; i < rowBytes; ++i) {
      row[i] = static_cast<uint8_t>((above[i] + below[i] + 1) >> 1);
    }
  }
  return 0;
}

}  // namespace codecs
