/*
 * Packs 24-bit pixels into 32-bit words and shrinks the picture by block averaging on the way.
 * ReduceImage turns the source size into the destination size, then picks CopyPixels or the
 * ReduceBlocks instance made for the factor. ReduceBlocks takes each destination row in chunks and
 * gathers per-channel sums over a block's rows before a shift turns them into means. No state is
 * kept between calls; the caller provides the destination.
 */
#include "core/metadata/ImageReduction.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace {

// Destination columns summed at once; the sums stay on the stack.
constexpr int32_t kChunk = 256;

void CopyPixels(const uint8_t* source, int32_t stride, uint32_t* destination, int32_t width,
                int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* pixel = source + static_cast<ptrdiff_t>(y) * stride;
    uint32_t* out = destination + static_cast<ptrdiff_t>(y) * width;
    for (int32_t x = 0; x < width; ++x, pixel += 3) {
      out[x] = pixel[0] | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16;
    }
  }
}

// Unrolled by the compiler for each factor: the block's width is a constant.
template <int32_t Factor>
void ReduceBlocks(const uint8_t* source, int32_t stride, uint32_t* destination, int32_t width,
                  int32_t height) {
  // A block yields Factor × Factor / 2 samples, a power of two, so a right shift divides by their
  // number: factor 8 gives 32 samples and a shift of 5. At factor 128 a sum reaches at most 8192 ×
  // 255 = 2088960, which fits 32 bits.
  constexpr int kShift = 2 * std::countr_zero(static_cast<uint32_t>(Factor)) - 1;
  uint32_t sums[kChunk * 3];
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* out = destination + static_cast<ptrdiff_t>(y) * width;
    for (int32_t first = 0; first < width; first += kChunk) {
      const int32_t count = std::min(kChunk, width - first);
      std::fill_n(sums, count * 3, 0u);
      for (int32_t r = 0; r < Factor; r += 2) {
        const uint8_t* pixel = source + static_cast<ptrdiff_t>(y * Factor + r) * stride +
                               static_cast<ptrdiff_t>(first) * Factor * 3;
        for (int32_t x = 0; x < count; ++x) {
          uint32_t s0 = 0, s1 = 0, s2 = 0;
          for (int32_t i = 0; i < Factor; ++i, pixel += 3) {
            s0 += pixel[0];
            s1 += pixel[1];
            s2 += pixel[2];
          }
          sums[3 * x] += s0;
          sums[3 * x + 1] += s1;
          sums[3 * x + 2] += s2;
        }
      }
      for (int32_t x = 0; x < count; ++x) {
        out[first + x] = sums[3 * x] >> kShift | (sums[3 * x + 1] >> kShift) << 8 |
                         (sums[3 * x + 2] >> kShift) << 16;
      }
    }
  }
}

}  // namespace

void ReduceImage(const uint8_t* source, int32_t sourceStride, uint32_t* destination,
                 int32_t width, int32_t height, int32_t factor) {
  if (factor <= 0 || width <= 0 || height <= 0) return;
  // Integer division drops columns and rows that fill no whole block: width 1925 at factor 8 gives
  // 240, and the last 5 columns are not read.
  const int32_t w = width / factor, h = height / factor;
  switch (factor) {
    case 1: return CopyPixels(source, sourceStride, destination, w, h);
    case 2: return ReduceBlocks<2>(source, sourceStride, destination, w, h);
    case 4: return ReduceBlocks<4>(source, sourceStride, destination, w, h);
    case 8: return ReduceBlocks<8>(source, sourceStride, destination, w, h);
    case 16: return ReduceBlocks<16>(source, sourceStride, destination, w, h);
    case 32: return ReduceBlocks<32>(source, sourceStride, destination, w, h);
    case 64: return ReduceBlocks<64>(source, sourceStride, destination, w, h);
    case 128: return ReduceBlocks<128>(source, sourceStride, destination, w, h);
    default: return;
  }
}
