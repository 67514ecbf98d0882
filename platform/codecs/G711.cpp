/*
 * Expands µ-law codes to 16-bit samples through a 256-entry table that is computed once, on the
 * first call.
 */
#include "platform/codecs/G711.h"

namespace codecs {

namespace {

int16_t ExpandOne(uint8_t code) {
  const int u = ~code & 0xFF;
  // Code 0x00 inverts to 0xFF: (0x78 + 0x84) << 7 is 32256, less 0x84 gives 32124, negated for the
  // sign bit.
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
  return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

struct STable {
  int16_t Values[256];
  STable() {
    for (int code = 0; code < 256; ++code) Values[code] = ExpandOne(static_cast<uint8_t>(code));
  }
};

}  // namespace

void ExpandMuLaw(const uint8_t* codes, int16_t* samples, int count) {
  static const STable table;
  for (int i = 0; i < count; ++i) samples[i] = table.Values[codes[i]];
}

}  // namespace codecs
