#pragma once
// Test support for the decoder interface: compressed frames made by ffmpeg and their
// reference pictures from outside decoders, laid out as our bitmaps, and a record that owns
// the compressed copy it is given.

#include <cstring>
#include <string>
#include <vector>

#include "core/api/ObvCoreDecompressInfo.h"
#include "core/media/ImageCodec.h"
#include "platform/codecs/tests/MediaToolRunner.h"

namespace decodertest {

using mediatest::Bytes;
using mediatest::SFrame;

// A record as an application keeps it: compressed bytes allocated with array new.
struct SOwnedInfo : SObvCoreDecompressInfo {
  SOwnedInfo() = default;
  SOwnedInfo(const SFrame& frame, int32_t rotation = 0) { Load(frame.Data, frame.Codec, rotation); }
  ~SOwnedInfo() {
    if (CompressedData && CompressedLength != 0) delete[] CompressedData;
  }
  SOwnedInfo(const SOwnedInfo&) = delete;
  SOwnedInfo& operator=(const SOwnedInfo&) = delete;

  void Load(const Bytes& data, int32_t codec, int32_t rotation = 0) {
    if (CompressedData && CompressedLength != 0) delete[] CompressedData;
    CompressedData = new uint8_t[data.size()];
    std::memcpy(CompressedData, data.data(), data.size());
    CompressedLength = static_cast<int32_t>(data.size());
    Codec = codec;
    Rotation = rotation;
  }
  // The picture the record describes, rows as the header says.
  Bytes Bits() const {
    if (!BitmapBits) return {};
    const size_t size = static_cast<size_t>(BitmapStride(Header.biWidth, Header.biBitCount)) * Header.biHeight;
    return Bytes(BitmapBits, BitmapBits + size);
  }
};

// ffmpeg's top-down bgr24 pictures of a stream laid out bottom-up with padded rows.
inline std::vector<Bytes> ReferenceBitmaps(const std::string& input, const std::string& filter,
                                           const std::string& output, int width, int height) {
  mediatest::Ffmpeg("-i " + input + (filter.empty() ? "" : " -vf " + filter) + " -pix_fmt bgr24 -f rawvideo " +
                    output);
  const Bytes all = mediatest::ReadFile(output);
  const size_t row = static_cast<size_t>(width) * 3;
  const size_t size = row * height;
  const int stride = BitmapStride(width, 24);
  std::vector<Bytes> pictures;
  for (size_t pos = 0; pos + size <= all.size(); pos += size) {
    Bytes bitmap(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
      std::memcpy(&bitmap[static_cast<size_t>(height - 1 - y) * stride], &all[pos + y * row], row);
    }
    pictures.push_back(std::move(bitmap));
  }
  return pictures;
}

// The pixel rows of a ".bmp" file (as djpeg writes it).
inline Bytes BmpBits(const std::string& path) {
  const Bytes file = mediatest::ReadFile(path);
  if (file.size() < 54) return {};
  uint32_t offset = 0;
  std::memcpy(&offset, file.data() + 10, 4);
  return Bytes(file.begin() + offset, file.end());
}

}  // namespace decodertest
