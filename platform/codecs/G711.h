#pragma once
// ITU-T G.711 µ-law expansion to 16-bit linear PCM (the 14-bit values scaled by 4).

#include <cstdint>

namespace codecs {

// Expands `count` codes; in and out may not overlap.
void ExpandMuLaw(const uint8_t* codes, int16_t* samples, int count);

}  // namespace codecs
