#pragma once
// In-place de-interlacing of a 24-bit picture: the first field (the picture's top row and every
// second row after it) is kept; each row of the second field becomes the rounded mean of the
// rows above and below it (the last row, when it has none below, copies the row above).

#include <cstdint>

namespace codecs {

// `bottomUp`: the first row in memory is the picture's bottom row. 0 on success, negative for
// a null picture or a size that does not fit the stride.
int Deinterlace(uint8_t* bits, int width, int height, int stride, bool bottomUp);

}  // namespace codecs
