/*
 * Computes MD5 digests, either in one call over an array or a text, or piecewise through a
 * context. Md5Init comes first, then the Md5Update calls in the order of the bytes, then Md5Final,
 * which pads through Md5Update itself; the context needs another Md5Init before it is used again.
 * Input passes through the context's Buffer only to complete a started block or to keep a
 * remainder; other whole blocks are transformed straight from the input.
 */
#include "core/runtime/Md5.h"

#include <cstring>

#include "core/runtime/TextRoutines.h"

namespace {

// n must stay between 1 and 31, as a shift by 32 is undefined; kShift holds 4 to 23.
constexpr uint32_t Rotate(uint32_t x, int n) { return x << n | x >> (32 - n); }

constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Per-step shifts and the sine-derived constants of RFC 1321, in step order.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Low byte first whatever the host's byte order: 0x67452301 becomes 01 23 45 67.
void Encode(uint8_t* output, const uint32_t* input, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    output[4 * i] = static_cast<uint8_t>(input[i]);
    output[4 * i + 1] = static_cast<uint8_t>(input[i] >> 8);
    output[4 * i + 2] = static_cast<uint8_t>(input[i] >> 16);
    output[4 * i + 3] = static_cast<uint8_t>(input[i] >> 24);
  }
}

std::string Hex(const uint8_t digest[16]) {
  std::string text;
  text.reserve(32);
  for (int i = 0; i < 16; ++i) AppendHexByte(text, digest[i], true);
  return text;
}

void Digest(const uint8_t* bytes, size_t length, uint8_t digest[16]) {
  SMd5Context context;
  Md5Init(&context);
  Md5Update(&context, bytes, length);
  Md5Final(digest, &context);
}

}  // namespace

void Md5Init(SMd5Context* context) {
  context->Count[0] = context->Count[1] = 0;
  context->State[0] = 0x67452301;
  context->State[1] = 0xefcdab89;
  context->State[2] = 0x98badcfe;
  context->State[3] = 0x10325476;
  std::memset(context->Buffer, 0, sizeof context->Buffer);
}

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 |
           uint32_t{block[4 * i + 2]} << 16 | uint32_t{block[4 * i + 3]} << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    uint32_t f = 0;
    int k = 0;
    // Each round reads all sixteen words once, in its own order: step 17 takes word (5 * 17 + 1) %
    // 16 = 6.
    switch (round) {
      case 0: f = F(b, c, d), k = step; break;
      case 1: f = G(b, c, d), k = (5 * step + 1) % 16; break;
      case 2: f = H(b, c, d), k = (3 * step + 5) % 16; break;
      default: f = I(b, c, d), k = 7 * step % 16; break;
    }
    // Needs the old a to d, so it is computed before they move along one place.
    const uint32_t rotated = b + Rotate(a + f + x[k] + kSine[step], kShift[round][step % 4]);
    a = d;
    d = c;
    c = b;
    b = rotated;
  }
  // Adding to the previous state chains the blocks, so their order matters.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void Md5Update(SMd5Context* context, const uint8_t* input, size_t length) {
  // Count is in bits: after 70 bytes it is 560, and 560 >> 3 & 0x3F gives 6 bytes waiting in
  // Buffer.
  size_t index = context->Count[0] >> 3 & 0x3F;
  // The sum is done in 64 bits so that a carry from the low word reaches the high one.
  const uint64_t bits =
      (uint64_t{context->Count[1]} << 32 | context->Count[0]) + (uint64_t{length} << 3);
  context->Count[0] = static_cast<uint32_t>(bits);
  context->Count[1] = static_cast<uint32_t>(bits >> 32);
  const size_t room = 64 - index;
  size_t i = 0;
  // With 60 bytes waiting and 100 new ones, 4 complete the buffer, 64 are transformed in place and
  // 32 are kept from Buffer[0] on.
  if (length >= room) {
    std::memcpy(&context->Buffer[index], input, room);
    Md5Transform(context->State, context->Buffer);
    for (i = room; i + 63 < length; i += 64) Md5Transform(context->State, &input[i]);
    index = 0;
  }
  if (length > i) std::memcpy(&context->Buffer[index], &input[i], length - i);
}

void Md5Final(uint8_t digest[16], SMd5Context* context) {
  static const uint8_t kPadding[64] = {0x80};
  uint8_t bits[8];
  // The length is saved before padding, because Md5Update counts the padding bytes too.
  Encode(bits, context->Count, 2);
  const size_t index = context->Count[0] >> 3 & 0x3F;
  // Padding ends at byte 56 of a block, leaving 8 for the length, and is at least one byte: index
  // 55 gives 1, index 56 gives 64.
  const size_t padding = index < 56 ? 56 - index : 120 - index;
  Md5Update(context, kPadding, padding);
  // These 8 bytes complete the last block, so State is final only after this call.
  Md5Update(context, bits, 8);
  Encode(digest, context->State, 4);
  std::memset(context, 0, sizeof *context);
}

CDataArray Md5Digest(const CDataArray& data) {
  uint8_t digest[16];
  Digest(data.GetData(), static_cast<size_t>(data.GetLength()), digest);
  return CDataArray(digest, 16);
}

std::string Md5HexString(const CDataArray& data) {
  uint8_t digest[16];
  Digest(data.GetData(), static_cast<size_t>(data.GetLength()), digest);
  return Hex(digest);
}

std::string Md5HexString(const char* text) {
  uint8_t digest[16];
  const auto* bytes = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
  Digest(bytes, std::strlen(reinterpret_cast<const char*>(bytes)), digest);
  return Hex(digest);
}
