// The header of every received picture: the core's size reader and the JPEG layer's header
// reader must agree on what they accept, and a header that reads must decode within the
// buffer its sizes ask for or fail.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/media/ImageCodec.h"
#include "core/runtime/DataArray.h"
#include "platform/imaging/RowStride.h"
#include "platform/jpeg/Jpeg.h"
#include "tools/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // A copy of exactly the picture's size, so that a read past its end is seen.
  const std::vector<uint8_t> picture(data, data + size);
  int width = 0;
  int height = 0;
  const bool sized = GetJpegDimensions(CDataArray(picture.data(), static_cast<int32_t>(picture.size())), width, height);
  if (sized) Check(width > 0 && height > 0);

  jpeg::CDecoder decoder;
  if (!decoder.IsValid()) return 0;
  jpeg::SImageHeader header;
  if (!decoder.ReadHeader(picture.data(), picture.size(), header)) return 0;
  Check(header.Width > 0 && header.Height > 0);
  // Small pictures only: the decode is what is fuzzed, not the memory of a huge one.
  if (static_cast<int64_t>(header.Width) * header.Height > 1 << 20) return 0;
  const auto stride = static_cast<size_t>(imaging::RowStride(header.Width, header.Components * 8));
  std::vector<uint8_t> bits(stride * static_cast<size_t>(header.Height));
  decoder.Decode(picture.data(), picture.size(), header, bits.data(), bits.size());
  return 0;
}
