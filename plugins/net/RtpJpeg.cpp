/*
 * Builds the start of a baseline JPEG file from the first RTP JPEG payload of a picture.
 * RebuildJpegFrame steps through the payload's headers, checking that the bytes are there before
 * it reads them, and takes the quantization tables from the payload or has MakeQuantizationTables
 * compute them. CWriter gathers the file's markers, and the output is written only when header and
 * scan data both fit. Nothing is kept between calls.
 */
#include "plugins/net/RtpJpeg.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plugins {

namespace {

// ITU-T T.81 Annex K, Tables K.1 and K.2, in row order.
constexpr unsigned char kLuminanceBase[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55,  64,
    81, 104, 113, 92, 49, 64, 78, 87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr unsigned char kChrominanceBase[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// The row-order position of each zig-zag position.
constexpr unsigned char kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Annex K.3: code-length counts, then symbols.
constexpr unsigned char kLuminanceDc[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr unsigned char kChrominanceDc[] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
                                            0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr unsigned char kLuminanceAc[] = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d, 0x01, 0x02,
    0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
    0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
    0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85,
    0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4,
    0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr unsigned char kChrominanceAc[] = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,    0x77, 0x00, 0x01,
    0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81,
    0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16,
    0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3,
    0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// The table sizes are tied to the segment lengths passed to Huffman: 2 + 1 + 16 + 12 = 31 (0x1F)
// and 2 + 1 + 16 + 162 = 181 (0xB5).
static_assert(sizeof kLuminanceDc == 16 + 12 && sizeof kLuminanceAc == 16 + 162);
static_assert(sizeof kChrominanceDc == 16 + 12 && sizeof kChrominanceAc == 16 + 162);

// Collects the header in memory, so that its size is known before the caller's buffer is touched.
class CWriter {
 public:
  void Bytes(std::initializer_list<unsigned char> bytes) { m_Data.insert(m_Data.end(), bytes); }
  void Bytes(const unsigned char* data, size_t length) { m_Data.insert(m_Data.end(), data, data + length); }
  // High byte first, as JPEG wants it: 640 becomes 02 80. Bits above the lower 16 are lost.
  void Word(int32_t value) { Bytes({static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)}); }
  // The length 0x43 is 67: two bytes for itself, one for the id and 64 entries. The table must be
  // in zig-zag order already; an id below 16 marks its entries as single bytes.
  void Quantization(unsigned char id, const unsigned char table[64]) {
    Bytes({0xFF, 0xDB, 0x00, 0x43, id});
    Bytes(table, 64);
  }
  // lengthLow covers the two length bytes, the class and id byte and the table, but not the
  // marker. The high byte is fixed at 0, so a segment stays below 256.
  void Huffman(unsigned char lengthLow, unsigned char classAndId, const unsigned char* table, size_t length) {
    Bytes({0xFF, 0xC4, 0x00, lengthLow, classAndId});
    Bytes(table, length);
  }
  const std::vector<unsigned char>& Data() const { return m_Data; }

 private:
  std::vector<unsigned char> m_Data;
};

}  // namespace

// Scales the base tables by quality: 50 gives a scale of 100 and leaves them as they are, 25 gives
// 200 and doubles them, 75 gives 50, which turns 16 into (16 * 50 + 50) / 100 = 8. The clamp keeps
// a q of 0 from dividing by zero.
void MakeQuantizationTables(int32_t q, unsigned char luminance[64], unsigned char chrominance[64]) {
  const int32_t factor = std::clamp(q, 1, 99);
  const int32_t scale = q < 50 ? 5000 / factor : (100 - factor) * 2;
  for (int32_t i = 0; i < 64; ++i) {
    const int32_t at = kZigZag[i];
    // An entry must be 1 to 255 to divide by and to fit a byte: at quality 99, 16 comes to 0 and
    // is raised to 1; at quality 1 it comes to 800 and is cut to 255.
    luminance[i] = static_cast<unsigned char>(std::clamp((kLuminanceBase[at] * scale + 50) / 100, 1, 255));
    chrominance[i] = static_cast<unsigned char>(std::clamp((kChrominanceBase[at] * scale + 50) / 100, 1, 255));
  }
}

// The payload is an optional leading block, 8 header bytes, 4 more for a restart interval, the
// tables when q is 128 or more, then scan data. When 0 is returned, out is untouched, but
// leadingBlock may have been filled.
int32_t RebuildJpegFrame(unsigned char* out, int32_t capacity, const unsigned char* payload, int32_t length,
                         std::string* leadingBlock, int32_t knownWidth, int32_t knownHeight) {
  if (out == nullptr || payload == nullptr || length < 8) return 0;
  const unsigned char* at = payload;
  const unsigned char* const end = payload + length;
  // Bytes 1 to 3 of an RTP JPEG header are the fragment offset, which is 0 in a picture's first
  // packet, so a D8 there cannot belong to one.
  if (at[0] == 0xFF && at[1] == 0xD8) {
    if (length < kJpegLeadingBlockBytes + 8) return 0;
    if (leadingBlock != nullptr) leadingBlock->assign(reinterpret_cast<const char*>(at), kJpegLeadingBlockBytes);
    at += kJpegLeadingBlockBytes;
  }
  // Width and height come in units of 8 pixels: 80 stands for 640, and 255, the largest, for 2040.
  const int32_t type = at[4];
  const int32_t q = at[5];
  const int32_t width = at[6] != 0 ? at[6] * 8 : knownWidth;
  const int32_t height = at[7] != 0 ? at[7] * 8 : knownHeight;
  // A picture of no size decodes as nothing: it is no frame to hand out.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return 0;
  at += 8;
  int32_t restartInterval = 0;
  // Types 64 to 127 carry a restart header of four bytes; the first two are the interval.
  if (type >= 64 && type <= 127) {
    if (end - at < 4) return 0;
    restartInterval = (at[0] << 8) | at[1];
    at += 4;
  }
  unsigned char luminance[64];
  unsigned char chrominance[64];
  if (q >= 128) {
    // Just two tables of 64 one-byte entries are taken. Any other stated length, 0 included, gives
    // no picture.
    if (end - at < 4 + 128 || at[2] != 0 || at[3] != 128) return 0;
    std::memcpy(luminance, at + 4, 64);
    std::memcpy(chrominance, at + 68, 64);
    at += 132;
  } else {
    MakeQuantizationTables(q, luminance, chrominance);
  }

  // Without a restart interval the header comes to 605 bytes; the DRI segment adds 6.
  CWriter header;
  header.Bytes({0xFF, 0xD8});
  header.Quantization(0, luminance);
  header.Quantization(1, chrominance);
  if (restartInterval != 0) {
    header.Bytes({0xFF, 0xDD, 0x00, 0x04});
    header.Word(restartInterval);
  }
  // The length 0x11 is 17: 2 for itself, 1 for the precision of 8 bits, 4 for the size, 1 for the
  // component count and 3 for each of three components.
  header.Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08});
  header.Word(height);
  header.Word(width);
  // The high digit is the horizontal factor, the low one the vertical. Adding 64 leaves the lowest
  // bit alone, so types 1 and 65 both give 0x22.
  const unsigned char sampling = (type & 1) != 0 ? 0x22 : 0x21;
  header.Bytes({0x03, 0x00, sampling, 0x00, 0x01, 0x11, 0x01, 0x02, 0x11, 0x01});
  header.Huffman(0x1F, 0x00, kLuminanceDc, sizeof kLuminanceDc);
  header.Huffman(0xB5, 0x10, kLuminanceAc, sizeof kLuminanceAc);
  header.Huffman(0x1F, 0x01, kChrominanceDc, sizeof kChrominanceDc);
  header.Huffman(0xB5, 0x11, kChrominanceAc, sizeof kChrominanceAc);
  // The first component uses Huffman tables 0, the other two tables 1, matching the ids written
  // above; 00 3F 00 makes it one scan over all 64 coefficients.
  header.Bytes({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x01, 0x11, 0x02, 0x11, 0x00, 0x3F, 0x00});

  const size_t scan = static_cast<size_t>(end - at);
  const size_t total = header.Data().size() + scan;
  // Tested before the first write; a negative capacity counts as none.
  if (total > static_cast<size_t>(std::max(capacity, 0))) return 0;
  std::memcpy(out, header.Data().data(), header.Data().size());
  std::memcpy(out + header.Data().size(), at, scan);
  return static_cast<int32_t>(total);
}

}  // namespace plugins
