/*
 * Moves pictures between recorded frames, bitmaps and JPEG through the media layer, the imaging
 * platform and Qt, all working on one picture record. A decode fills `bitmap`, flips, rotation and
 * resizing then change it in place, and encoding writes `compressed`. The flips do not mark the
 * row order in the header, so the caller has to remember which order its pixels are in and pass
 * the matching orientation when encoding.
 */
#include "player/app/export/ExportCodec.h"

#include <QImage>

#include <cstdlib>
#include <cstring>

#include "core/media/ImageCodec.h"
#include "core/media/MediaDataArray.h"
#include "platform/imaging/Imaging.h"

namespace {

// Accepts uncompressed pixels of whole bytes only. 16-bit pictures are refused although
// BI_BITFIELDS covers them, because the code behind this check counts in bits / 8 and swaps single
// bytes.
bool IsFlippable(const SCodecPicture& picture) {
  const BITMAPINFOHEADER& header = picture.header;
  const int bits = header.biBitCount;
  return !picture.bitmap.IsEmpty() && (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS) &&
         (bits == 8 || bits == 24 || bits == 32);
}

// Swaps the first and third byte of every pixel (blue-green-red to red-green-blue).
void SwapRedBlue(SCodecPicture& picture, int rows, int stride) {
  uint8_t* bits = PrivateBytes(picture.bitmap);
  const int width = picture.header.biWidth;
  const int pixel = picture.header.biBitCount / 8;
  for (int y = 0; y < rows; ++y) {
    // The offset is computed as size_t so that a large picture does not overflow int. Stepping by
    // stride leaves the padding at the end of each row untouched.
    uint8_t* p = bits + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += pixel) std::swap(p[0], p[2]);
  }
}

// Between the usual bottom-up blue-green-red rows and top-down red-green-blue ones (the same
// steps both ways).
bool Reorient(SCodecPicture& picture) {
  int rows = 0;
  int stride = 0;
  if (!IsFlippable(picture) || !HeldPictureSize(picture, picture.header.biBitCount, rows, stride)) return false;
  if (FlipDibVertical(picture) != 1) return false;
  // The rows and stride measured before the flip still hold, since it moves rows without changing
  // their size. 8-bit pixels have a single byte and so no colour order to swap.
  if (picture.header.biBitCount >= 24) SwapRedBlue(picture, rows, stride);
  return true;
}

// The default stands for 32 bits: ResizeDib lets only 8, 24 and 32 through, by way of IsFlippable.
QImage::Format QtFormat(int bits) {
  switch (bits) {
    case 8: return QImage::Format_Grayscale8;
    case 24: return QImage::Format_BGR888;
    default: return QImage::Format_RGB32;
  }
}

// Smooth scaling for pictures that grow: supersampling only averages areas.
bool EnlargePicture(int width, int height, SCodecPicture& picture) {
  int rows = 0;
  int stride = 0;
  const int bits = picture.header.biBitCount;
  // Checked before the QImage is built, because that image uses the bitmap's memory directly and
  // relies on the rows and stride it is given.
  if (!IsSanePictureSize(width, height) || !HeldPictureSize(picture, bits, rows, stride)) return false;
  // Rows stay bottom-up: scaling treats both orders alike.
  const QImage source(ArrayBytes(picture.bitmap), picture.header.biWidth, rows, stride, QtFormat(bits));
  const QImage scaled = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Up to here the picture is untouched, and nothing after this can fail, so a failure leaves the
  // old pixels and header in place.
  if (scaled.isNull()) return false;
  const int newStride = BitmapStride(width, bits);
  CDataArray resized(newStride * height, 0, newStride * height);
  uint8_t* to = ArrayBytes(resized);
  // Bitmap rows are padded to four bytes: 101 pixels of 24 bits are 303 bytes in a row of 304.
  // Only the pixel bytes are copied, row by row, as Qt's row length need not match.
  const size_t rowBytes = static_cast<size_t>(width) * (bits / 8);
  for (int y = 0; y < height; ++y) std::memcpy(to + static_cast<size_t>(y) * newStride, scaled.constScanLine(y), rowBytes);
  picture.bitmap = resized;
  picture.header.biWidth = width;
  picture.header.biHeight = height;
  picture.header.biSizeImage = static_cast<uint32_t>(resized.GetLength());
  return true;
}

}  // namespace

int InitCodecLibrary() {
  InitIntelLibraries();
  return 0;
}

int DecodeJpegFrame(SCodecPicture& picture, int orientation) {
  if (!IntelJpgToDIB(picture)) return 0;
  if (orientation == kTopDownRgb && !Reorient(picture)) {
    // The pixels are freed so that a failure does not hand back a picture in the wrong order.
    picture.bitmap.Empty(true);
    return 0;
  }
  return 1;
}

int DecodeMpeg4FrameToDib(SCodecPicture& picture, bool keepTopDown) {
  if (!IntelMpeg4ToDIB(picture, false)) return 0;
  // A decode may succeed without yielding a picture; the flip would refuse the empty bitmap, so it
  // is passed over and the result stays 1.
  if (keepTopDown && !picture.bitmap.IsEmpty() && FlipDibVertical(picture) != 1) return 0;
  return 1;
}

int DecodeH264FrameToDib(SCodecPicture& picture, bool keepTopDown) {
  if (!IntelH264ToDIB(picture, false)) return 0;
  if (keepTopDown && FlipDibVertical(picture) != 1) return 0;
  return 1;
}

int RotateDib(int angle, SCodecPicture& picture) { return RotateImage(angle, picture) ? 1 : 0; }

int FlipDibVertical(SCodecPicture& picture) {
  int rows = 0;
  int stride = 0;
  const int bits = picture.header.biBitCount;
  if (!IsFlippable(picture) || !HeldPictureSize(picture, bits, rows, stride)) return 0;
  return imaging::MirrorHorizontalAxis(PrivateBytes(picture.bitmap), stride, picture.header.biWidth, rows,
                                       bits / 8) == imaging::kStatusOk
             ? 1
             : 0;
}

// With rows AB and CD, the half turn gives DC and BA, and flipping the rows gives BA and DC.
int FlipDibHorizontal(SCodecPicture& picture) {
  int rows = 0;
  int stride = 0;
  const int bits = picture.header.biBitCount;
  if (!IsFlippable(picture) || !HeldPictureSize(picture, bits, rows, stride)) return 0;
  // A half turn and a flip of the rows leave each row mirrored in place.
  uint8_t* pixels = PrivateBytes(picture.bitmap);
  const int width = picture.header.biWidth;
  if (imaging::MirrorBothAxes(pixels, stride, width, rows, bits / 8) != imaging::kStatusOk) return 0;
  return imaging::MirrorHorizontalAxis(pixels, stride, width, rows, bits / 8) == imaging::kStatusOk ? 1 : 0;
}

int ResizeDib(int width, int height, SCodecPicture& picture) {
  // A negative height only marks top-down rows, so its magnitude is compared. Growth in one
  // direction is enough for smooth scaling: 640 × 480 to 800 × 400 goes to EnlargePicture although
  // the height shrinks.
  const int oldHeight = std::abs(picture.header.biHeight);
  if (width > picture.header.biWidth || height > oldHeight) {
    return IsFlippable(picture) && EnlargePicture(width, height, picture) ? 1 : 0;
  }
  return ResizeImage(width, height, picture) ? 1 : 0;
}

int EncodeJpegPicture(SCodecPicture& picture, int quality, int orientation) {
  if (orientation == kTopDownRgb) {
    // The encoder takes the usual rows: turn a copy back, leaving the caller's pixels alone.
    SCodecPicture copy;
    copy.header = picture.header;
    copy.bitmap = picture.bitmap;
    if (!Reorient(copy) || !IntelDIBToJpg(copy, quality)) {
      // Any earlier JPEG in the record goes too, so it cannot be taken for the result of this
      // call.
      picture.compressed.Empty(true);
      return 0;
    }
    picture.compressed = copy.compressed;
    return 1;
  }
  return IntelDIBToJpg(picture, quality) ? 1 : 0;
}

int FreeEncodedPicture(SCodecPicture& picture) {
  const bool had = picture.compressed.GetCapacity() > 0;
  picture.compressed.Empty(true);
  return had ? 1 : 0;
}

// `compressed` is left alone; an encoded picture needs its own FreeEncodedPicture.
void ReleasePictureDecoder(SCodecPicture& picture) {
  picture.bitmap.Empty(true);
  DeleteVideoDecoder(picture);
}
