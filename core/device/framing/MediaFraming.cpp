#include "core/device/framing/MediaFraming.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MediaFraming {

namespace {

// A start code is `zeros` zero bytes and a 01. Every 01 byte is a candidate: compressed
// data holds few of them, so a block without one is passed over with one comparison, and a
// code that straddles two blocks is found by looking back from its 01.
template <size_t zeros>
const unsigned char* FindStartCode(const unsigned char* data, size_t length) {
  if (data == nullptr || length < zeros + 1) return nullptr;
  const auto isCode = [data](size_t one) {
    for (size_t i = 1; i <= zeros; ++i) {
      if (data[one - i] != 0) return false;
    }
    return true;
  };
  size_t at = zeros;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(1);
  for (; at + 16 <= length; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, ones)));
    while (mask != 0) {
      const size_t one = at + static_cast<size_t>(__builtin_ctz(mask));
      if (isCode(one)) return data + one - zeros;
      mask &= mask - 1;
    }
  }
#endif
  for (; at < length; ++at) {
    if (data[at] == 1 && isCode(at)) return data + at - zeros;
  }
  return nullptr;
}

}  // namespace

const unsigned char* FindMpeg4StartCode(const unsigned char* data, size_t length) {
  return FindStartCode<2>(data, length);
}

const unsigned char* FindH264StartCode(const unsigned char* data, size_t length) {
  return FindStartCode<3>(data, length);
}

bool EndsWithJpegEnd(const unsigned char* data, size_t length) {
  return data != nullptr && length >= 2 && data[length - 2] == 0xFF && data[length - 1] == 0xD9;
}

int32_t FindJpegEnd(int32_t length, const unsigned char* data) {
  if (data == nullptr || length < 256 || data[0] != 0xFF || data[1] != 0xD8) return -1;
  const auto size = static_cast<size_t>(length);
  if (EndsWithJpegEnd(data, size)) return length;
  if (EndsWithJpegEnd(data, size - 2) && data[size - 2] == '\r' && data[size - 1] == '\n') return length - 2;
  return -1;
}

}  // namespace MediaFraming
