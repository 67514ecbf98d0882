// JPEG decoding and encoding of decode records, and JPEG sizes read from the markers.

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/media/ImageCodec.h"
#include "core/media/MediaLog.h"
#include "platform/jpeg/Jpeg.h"

namespace {

// The header is reset before it is filled, so colour count and resolution are zero afterwards, and
// a caller that needs them sets them after this call. The positive biHeight marks the rows as
// stored bottom-up.
void WriteHeader(BITMAPINFOHEADER& header, int width, int height, int bitCount, int imageSize) {
  header = BITMAPINFOHEADER{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(bitCount);
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<uint32_t>(imageSize);
}

// Reads the JPEG header first, because its size and component count decide how large the bitmap
// must be. The record's header and palette change only after the pixels have decoded, but the
// bitmap may already be overwritten when this returns false, so the caller empties it.
bool DecodeJpeg(SDecodedFrame& record, const uint8_t* data, int length) {
  jpeg::CDecoder decoder;
  if (!decoder.IsValid()) {
    LogImageError("IntelJpgToDIB: Error initialising JPG Library");
    return false;
  }
  jpeg::SImageHeader info;
  if (!decoder.ReadHeader(data, static_cast<size_t>(length), info) ||
      !IsSanePictureSize(info.Width, info.Height)) {
    LogImageError("IntelJpgToDIB: Error reading parameters from JPG header");
    return false;
  }
  // Rows are padded to a multiple of four bytes: a 24-bit picture 5 pixels wide has 15 bytes of
  // pixels and a stride of 16.
  const int stride = BitmapStride(info.Width, info.Components * 8);
  const int imageSize = stride * info.Height;
  uint8_t* bits = BytesToOverwrite(record.bitmap, imageSize);
  if (!decoder.Decode(data, static_cast<size_t>(length), info, bits, static_cast<size_t>(imageSize))) {
    LogImageError("IntelJpgToDIB: Error decoding JPG image");
    return false;
  }
  // The library writes the pixels only; the padding of reused rows may hold an older picture.
  const int rowBytes = info.Width * info.Components;
  if (rowBytes < stride) {
    for (int y = 0; y < info.Height; ++y) {
      std::memset(bits + static_cast<size_t>(y) * stride + rowBytes, 0, static_cast<size_t>(stride - rowBytes));
    }
  }
  std::memset(record.palette, 0, sizeof record.palette);
  // Grey pixels are stored as palette indexes, so entry i must be the grey of level i. Colour
  // pictures keep the palette cleared above.
  if (info.Components == 1) {
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<uint8_t>(i);
      record.palette[i] = RGBQUAD{level, level, level, 0};
    }
  }
  WriteHeader(record.header, info.Width, info.Height, info.Components * 8, imageSize);
  // Must follow WriteHeader, which clears this field and the resolution fields below.
  record.header.biClrUsed = info.Components == 1 ? 256 : 0;
  // Bitmaps count pixels per metre, so 28 dots per centimetre become 2800. For other density units
  // both fields stay zero.
  if (info.DensityUnit == 2) {  // dots per centimetre
    record.header.biXPelsPerMeter = info.XDensity * 100;
    record.header.biYPelsPerMeter = info.YDensity * 100;
  }
  return true;
}

// A 32-bit bitmap whose palette area held colour masks becomes 24-bit: each pixel keeps its
// first three bytes.
void PackBitfieldsTo24(SDecodedFrame& record) {
  BITMAPINFOHEADER& header = record.header;
  const int width = header.biWidth;
  // Only the row count is needed here. The sign of biHeight stays in the header, and the rows keep
  // their order.
  const int rows = std::abs(header.biHeight);
  const int stride = BitmapStride(width, 24);
  const int imageSize = rows * stride;
  CDataArray packed(imageSize, 0, imageSize);
  const uint8_t* from = ArrayBytes(record.bitmap);
  uint8_t* to = ArrayBytes(packed);
  for (int y = 0; y < rows; ++y) {
    // Four-byte pixels need no row padding, while the 24-bit target rows do: at width 5 the source
    // advances 20 bytes a row and the target 16.
    const uint8_t* source = from + static_cast<size_t>(y) * width * 4;
    uint8_t* target = to + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) std::memcpy(target + x * 3, source + x * 4, 3);
  }
  record.bitmap = packed;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<uint32_t>(imageSize);
  std::memset(record.palette, 0, sizeof record.palette);
}

bool EncodeJpeg(SDecodedFrame& record, int quality) {
  const BITMAPINFOHEADER& header = record.header;
  // Never read past the pixels the record holds, whatever the header claims.
  int rows = 0;
  int stride = 0;
  if (!HeldPictureSize(record, 24, rows, stride)) {
    LogImageError("IntelDIBToJpg: Error coding JPEG image from DIB");
    return false;
  }
  const int width = header.biWidth;
  jpeg::CEncoder encoder;
  if (!encoder.IsValid()) {
    LogImageError("IntelDIBToJpg: Error initialising Intel JPEG Library");
    return false;
  }
  // Room for the worst case with headers: even a tiny picture fits.
  const size_t room = jpeg::CEncoder::MaxEncodedSize(width, rows);
  record.compressed.Empty(false);
  // Reserves the worst-case size before encoding; once the encoder has reported the bytes it
  // wrote, the array is cut to that size.
  record.compressed.SetLength(0, static_cast<int>(room), -1);
  size_t size = 0;
  if (!encoder.Encode(ArrayBytes(record.bitmap), width, rows, stride, quality,
                      ArrayBytes(record.compressed), room, size)) {
    LogImageError("IntelDIBToJpg: Error coding JPEG image from DIB");
    return false;
  }
  record.compressed.SetLength(static_cast<int>(size), static_cast<int>(size), -1);
  return true;
}

}  // namespace

void InitIntelLibraries() {}

// Checks both JPEG signatures before decoding. A frame refused by these checks leaves the record's
// earlier bitmap in place, while a failure during decoding empties it.
bool IntelJpgToDIB(SDecodedFrame& record) {
  const bool debug = ImageDebugEnabled();
  if (debug) LogImageDebug("IntelJpgToDIB: Starting JPEG decoding");
  const int length = record.compressed.GetLength();
  const uint8_t* data = ArrayBytes(record.compressed);
  // At least four bytes are needed so that the start and end signatures read below do not overlap.
  if (length <= 3 || !data) {
    LogImageError("IntelJpgToDIB: Not enough image data");
    return false;
  }
  if (data[0] != 0xFF || data[1] != 0xD8) {
    LogImageError("IntelJpgToDIB: No valid JPG start signature (FF D8) found");
    return false;
  }
  // The end signature must be the very last two bytes; a frame with anything after it is refused.
  if (data[length - 2] != 0xFF || data[length - 1] != 0xD9) {
    LogImageError("IntelJpgToDIB: No valid JPG end signature (FF D9) found");
    return false;
  }
  bool decoded = false;
  try {
    decoded = DecodeJpeg(record, data, length);
  } catch (...) {
    LogImageError("IntelJpgToDIB: Exception raised in an Intel JPEG library decoder function");
  }
  // A failed decode may have left the bitmap partly overwritten, so it is dropped rather than
  // shown.
  if (!decoded) record.bitmap.Empty(true);
  if (debug) LogImageDebug("IntelJpgToDIB: Finished JPEG decoding");
  return decoded;
}

// Accepts 24-bit bitmaps, and 32-bit ones with colour masks after repacking them. The repacking
// changes the record itself, which stays 24-bit even if encoding then fails.
bool IntelDIBToJpg(SDecodedFrame& record, int quality) {
  const bool debug = ImageDebugEnabled();
  if (debug) LogImageDebug("IntelDIBToJpg: Starting JPEG encoding");
  const BITMAPINFOHEADER& header = record.header;
  // Widened before taking the absolute value, because the lowest 32-bit height has no positive
  // 32-bit counterpart. It also makes the length product below 64-bit.
  const int64_t rows = std::abs(int64_t{header.biHeight});
  if (header.biBitCount == 32 && header.biCompression == BI_BITFIELDS &&
      IsSanePictureSize(header.biWidth, rows) &&
      record.bitmap.GetLength() == header.biWidth * rows * 4) {
    PackBitfieldsTo24(record);
  }
  // `header` refers to the record's own header, so a bitmap just repacked passes here. A 32-bit
  // one that did not qualify is refused, with the compressed data untouched.
  if (header.biBitCount != 24) {
    LogImageError("IntelDIBToJpg: JPEG encoding of palette DIB images not supported");
    return false;
  }
  bool encoded = false;
  try {
    encoded = EncodeJpeg(record, quality);
  } catch (...) {
    LogImageError("IntelDIBToJpg: Exception raised in an Intel JPEG library encoder function");
  }
  if (!encoded) record.compressed.Empty(true);
  if (debug) LogImageDebug("IntelDIBToJpg: Finished JPEG encoding");
  return encoded;
}

// Walks from marker to marker without decoding, until a frame header gives the size. Width and
// height are written only on success.
bool GetJpegDimensions(const CDataArray& jpeg, int& width, int& height) {
  const int length = jpeg.GetLength();
  const uint8_t* data = ArrayBytes(jpeg);
  int position = 0;
  while (data && position < length) {
    const void* found = std::memchr(data + position, 0xFF, static_cast<size_t>(length - position));
    if (!found) break;
    const int p = static_cast<int>(static_cast<const uint8_t*>(found) - data);
    // The size fields end at p + 8: two marker bytes, two of length, one of precision, two of
    // height and two of width. Fewer than nine bytes left cannot hold a size.
    if (length - p < 9) break;
    const uint8_t marker = data[p + 1];
    // Baseline, extended sequential and progressive frame headers share this layout. Both values
    // are big-endian: 01 E0 is 480.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      const int frameHeight = (data[p + 5] << 8) | data[p + 6];
      const int frameWidth = (data[p + 7] << 8) | data[p + 8];
      // A picture of no width or height has nothing to show, and its size divides later.
      if (frameWidth == 0 || frameHeight == 0) break;
      height = frameHeight;
      width = frameWidth;
      return true;
    }
    if (marker == 0xD8 || marker == 0xD9) {
      // Start and end markers carry no length field, so the search resumes at the marker's second
      // byte, which is not FF.
      position = p + 1;
    } else {
      // The segment length counts its own two bytes but not the marker: a segment at 2 with length
      // 16 ends at 20. Jumping over the contents keeps FF bytes inside them, such as an embedded
      // thumbnail's, from being taken for markers.
      position = p + 2 + ((data[p + 2] << 8) | data[p + 3]);
    }
  }
  LogImageError("GetJpegDimensions: Width and height not found in JPEG data");
  return false;
}
