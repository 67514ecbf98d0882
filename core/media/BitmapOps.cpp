// Rotation and resizing of decoded bitmaps, and the headers of wavelet pictures.

#include <cstdlib>
#include <cstring>

#include "core/media/ImageCodec.h"
#include "core/media/MediaLog.h"
#include "platform/imaging/Imaging.h"

namespace {

// One entry per resolution code, which is the low three bits of the wavelet data's third byte. The
// width is the same for both heights.
struct SWaveletResolution {
  int Width;
  int Height;
  int TallHeight;  // when bit 3 of the resolution byte is set
};

constexpr SWaveletResolution kWaveletResolutions[] = {
    {92, 60, 72}, {180, 121, 144}, {360, 243, 288}, {720, 243, 288}, {720, 486, 576}};

// Only depths of whole bytes pass, so bits / 8 is the exact pixel size (1, 3 or 4) in the routines
// below.
bool IsSupportedBitCount(int bits) { return bits == 8 || bits == 24 || bits == 32; }

// Turns the picture by 180 degrees: mirroring both axes keeps width, height and stride, so the
// header needs no change.
bool MirrorImage(SDecodedFrame& record) {
  const BITMAPINFOHEADER& header = record.header;
  const int bits = header.biBitCount;
  if (!IsSupportedBitCount(bits)) {
    LogImageError("MirrorImage: Unsupported color mode");
    return false;
  }
  // Starting from an error status sends a picture whose size check fails through the same log and
  // return as a failed library call.
  int status = imaging::kStatusBadSize;
  int rows = 0;
  int stride = 0;
  if (HeldPictureSize(record, bits, rows, stride)) {
    status = imaging::MirrorBothAxes(PrivateBytes(record.bitmap), stride, header.biWidth, rows, bits / 8);
  }
  if (status != imaging::kStatusOk) {
    LogImageErrorF("MirrorImage: Mirroring image using Intel IPP library failed (%d)", status);
    return false;
  }
  return true;
}

// Builds the quarter-turned picture in a new array and changes the record only at the end, so a
// refused picture stays as it was.
bool RotateQuarter(int degrees, SDecodedFrame& record) {
  BITMAPINFOHEADER& header = record.header;
  if (record.bitmap.IsEmpty()) {
    LogImageError("RotateImage: Empty image");
    return false;
  }
  if (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS) {
    LogImageError("RotateImage: Unsupported compresssion mode");
    return false;
  }
  const int bits = header.biBitCount;
  if (!IsSupportedBitCount(bits)) {
    LogImageError("RotateImage: Unsupported color mode");
    return false;
  }
  int rows = 0;
  int stride = 0;
  if (!HeldPictureSize(record, bits, rows, stride)) {
    LogImageError("RotateImage: Empty image");
    return false;
  }
  const int width = header.biWidth;
  const int pixel = bits / 8;
  // The turned picture: width' = rows, height' = width.
  const int newStride = BitmapStride(rows, bits);
  // Padding must be worked out anew because the row length changes. At 24 bits, 3 x 2 pixels have
  // rows of 9 bytes padded to 12; turned to 2 x 3, rows of 6 are padded to 8, which makes 24 bytes
  // in all.
  const int newSize = newStride * width;
  CDataArray turned(newSize, 0, newSize);
  const uint8_t* from = ArrayBytes(record.bitmap);
  uint8_t* to = ArrayBytes(turned);
  // Top-down picture coordinates; both bitmaps store the bottom row first.
  for (int y = 0; y < width; ++y) {
    uint8_t* line = to + static_cast<size_t>(width - 1 - y) * newStride;
    for (int x = 0; x < rows; ++x) {
      // For each target pixel this finds the source pixel. With a 3 x 2 picture, the new top left
      // (0, 0) comes from the old bottom left (0, 1) at 90 degrees, which is clockwise, and from
      // the old top right (2, 0) at 270.
      const int oldX = degrees == 90 ? y : width - 1 - y;
      const int oldY = degrees == 90 ? rows - 1 - x : x;
      // The row is flipped for bottom-up storage: old row 1 of 2 lies at offset 0, old row 0 one
      // stride further.
      const uint8_t* source = from + static_cast<size_t>(rows - 1 - oldY) * stride + oldX * pixel;
      std::memcpy(line + x * pixel, source, static_cast<size_t>(pixel));
    }
  }
  header.biWidth = rows;
  header.biHeight = width;
  header.biSizeImage = static_cast<uint32_t>(newSize);
  record.bitmap = turned;
  return true;
}

}  // namespace

// Angles are not normalised: 360 or -90 is refused. An angle of 0 succeeds without looking at the
// record, even an empty one.
bool RotateImage(int degrees, SDecodedFrame& record) {
  switch (degrees) {
    case 0:
      return true;
    case 180:
      return MirrorImage(record);
    case 90:
    case 270:
      return RotateQuarter(degrees, record);
    default:
      LogImageError("RotateImage: Only rotation by 0, 90, 180 or 270 degrees supported");
      return false;
  }
}

// Scales the picture into a new array. The header and bitmap are replaced together, and only after
// the scaling has succeeded, so on failure the record keeps its old picture.
bool ResizeImage(int width, int height, SDecodedFrame& record) {
  BITMAPINFOHEADER& header = record.header;
  if (record.bitmap.IsEmpty()) {
    LogImageError("ResizeImage: Empty image");
    return false;
  }
  if (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS) {
    LogImageError("ResizeImage: Unsupported compresssion mode");
    return false;
  }
  const int bits = header.biBitCount;
  if (!IsSupportedBitCount(bits)) {
    LogImageError("ResizeImage: Unsupported color mode");
    return false;
  }
  const int oldWidth = header.biWidth;
  int oldRows = 0;
  int oldStride = 0;
  int status = imaging::kStatusBadSize;
  CDataArray resized;
  // Both sizes are checked before the stride and byte count are computed from them; if either
  // check fails, status still holds the bad-size error.
  if (IsSanePictureSize(width, height) && HeldPictureSize(record, bits, oldRows, oldStride)) {
    const int newStride = BitmapStride(width, bits);
    const int newSize = newStride * height;
    resized = CDataArray(newSize, 0, newSize);
    status = imaging::ResizeSuper(ArrayBytes(record.bitmap), oldStride, oldWidth, oldRows,
                                  ArrayBytes(resized), newStride, width, height, bits / 8);
  }
  if (status != imaging::kStatusOk) {
    LogImageErrorF("ResizeImage: Resizing image using Intel IPP library failed (%d)", status);
    return false;
  }
  header.biWidth = width;
  header.biHeight = height;
  header.biSizeImage = static_cast<uint32_t>(resized.GetLength());
  record.bitmap = resized;
  return true;
}

// Fills the headers for wavelet data, whose first 8 bytes are a header of its own. Either header
// pointer may be null, but without infoHeader the call returns early: the resolution is not
// checked and waveletHeader not filled. After an invalid resolution the headers are already partly
// written, so only the return value tells whether they can be used.
bool CreateWaveletBitmap(const CDataArray& wavelet, BITMAPFILEHEADER* fileHeader,
                         BITMAPINFOHEADER* infoHeader, uint32_t* waveletHeader) {
  const int length = wavelet.GetLength();
  const uint8_t* data = ArrayBytes(wavelet);
  if (!data || length < 8) {
    LogImageError("CreateWaveletBitmap: Not enough wavelet data");
    return false;
  }
  if (fileHeader) {
    fileHeader->bfType = 0x4D42;  // "BM"
    // The file holds 14 + 40 bytes of headers and then the wavelet data with its own 8 bytes. For
    // 1008 bytes of data bfSize is 1062, the picture starts at 62 and biSizeImage below is 1000.
    fileHeader->bfSize = static_cast<uint32_t>(length) + 54;
    fileHeader->bfReserved1 = 0;
    fileHeader->bfReserved2 = 0;
    fileHeader->bfOffBits = 62;
  }
  if (!infoHeader) return true;
  *infoHeader = BITMAPINFOHEADER{};
  infoHeader->biSize = sizeof(BITMAPINFOHEADER);
  infoHeader->biPlanes = 1;
  infoHeader->biBitCount = 24;
  infoHeader->biCompression = 'A' | ('D' << 8) | ('V' << 16) | ('1' << 24);
  infoHeader->biSizeImage = static_cast<uint32_t>(length - 8);
  // The table has five entries, so codes 5 to 7 must be refused before it is indexed. A byte of
  // 0x0B gives code 3 with bit 3 set: 720 x 288 instead of 720 x 243.
  const int code = data[2] & 7;
  if (code > 4) {
    LogImageError("CreateWaveletBitmap: Invalid Wavelet image resolution");
    return false;
  }
  const SWaveletResolution& resolution = kWaveletResolutions[code];
  infoHeader->biWidth = resolution.Width;
  infoHeader->biHeight = (data[2] & 8) ? resolution.TallHeight : resolution.Height;
  if (waveletHeader) std::memcpy(waveletHeader, data, 8);
  return true;
}
