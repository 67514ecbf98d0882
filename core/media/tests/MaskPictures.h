#pragma once
// Test support for the mask tests: pictures with a known pattern, reading pixels back in
// picture coordinates, and the Python reference for masking.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/media/ImageCodec.h"
#include "core/media/MaskPolygon.h"
#include "platform/codecs/tests/MediaToolRunner.h"

namespace masktest {

using Bytes = std::vector<uint8_t>;

// A width × height picture at 8 or 24 bits whose channels follow `value`(x, y, channel); 8-bit
// pictures carry the grey palette.
template <typename Value>
void MakePicture(SDecodedFrame& record, int width, int height, int bitCount, Value value) {
  const int stride = BitmapStride(width, bitCount);
  const int pixel = bitCount / 8;
  Bytes bits(static_cast<size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < pixel; ++c)
        bits[static_cast<size_t>(height - 1 - y) * stride + x * pixel + c] = static_cast<uint8_t>(value(x, y, c));
  record.header = BITMAPINFOHEADER{40, width, height, 1, static_cast<uint16_t>(bitCount), BI_RGB,
                                   static_cast<uint32_t>(stride * height), 0, 0, bitCount == 8 ? 256u : 0u, 0};
  std::memset(record.palette, 0, sizeof record.palette);
  if (bitCount == 8) {
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<uint8_t>(i);
      record.palette[i] = RGBQUAD{level, level, level, 0};
    }
  }
  record.bitmap = CDataArray(bits.data(), static_cast<int>(bits.size()), 0);
}

// A busy pattern: neighbours differ, so blurs and averages show.
inline int Pattern(int x, int y, int c) { return (x * 37 + y * 91 + c * 70 + (x * y) % 23 * 5) & 0xFF; }

inline Bytes BitmapBytes(const SDecodedFrame& record) {
  const uint8_t* bits = ArrayBytes(record.bitmap);
  return bits ? Bytes(bits, bits + record.bitmap.GetLength()) : Bytes();
}

// The channels of the pixel (x, y), y from the top.
inline Bytes PixelAt(const SDecodedFrame& record, int x, int y) {
  const int pixel = record.header.biBitCount / 8;
  const int stride = BitmapStride(record.header.biWidth, record.header.biBitCount);
  const uint8_t* at = ArrayBytes(record.bitmap) + static_cast<size_t>(record.header.biHeight - 1 - y) * stride +
                      static_cast<size_t>(x) * pixel;
  return Bytes(at, at + pixel);
}

inline SMaskPolygon Mask(uint8_t kind, uint32_t value, CPolygon points) {
  SMaskPolygon mask;
  mask.Kind = kind;
  mask.Value = value;
  mask.Points = std::move(points);
  return mask;
}

// The picture the Python reference makes of the record with the masks (no window).
inline Bytes ReferenceMasking(const SDecodedFrame& record, const std::vector<SMaskPolygon>& masks) {
  mediatest::CTempFolder folder;
  mediatest::WriteFile(folder / "in.raw", BitmapBytes(record));
  std::string lines;
  for (const SMaskPolygon& mask : masks) {
    lines += std::to_string(mask.Kind) + " " + std::to_string(mask.Value);
    for (const SPolygonPoint& point : mask.Points) lines += " " + std::to_string(point.x) + "," + std::to_string(point.y);
    lines += "\n";
  }
  mediatest::WriteFile(folder / "masks.txt", Bytes(lines.begin(), lines.end()));
  mediatest::WriteFile(folder / "palette.raw",
                       Bytes(reinterpret_cast<const uint8_t*>(record.palette),
                             reinterpret_cast<const uint8_t*>(record.palette) + sizeof record.palette));
  const std::string command = "/usr/bin/python3 " REELVANT_SOURCE_DIR "/core/media/tests/mask_oracle.py " +
                              std::to_string(record.header.biWidth) + " " + std::to_string(record.header.biHeight) +
                              " " + std::to_string(record.header.biBitCount) + " " + folder / "in.raw" + " " +
                              folder / "masks.txt" + " " + folder / "out.raw" + " " + folder / "palette.raw";
  if (!mediatest::Run(command)) return {};
  return mediatest::ReadFile(folder / "out.raw");
}

}  // namespace masktest
