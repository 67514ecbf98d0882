// Applying a list of privacy masks to a decoded picture, in memory or as a window draws it.

#include "core/media/MaskedImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/media/ImageCodec.h"
#include "core/media/MaskEffects.h"
#include "core/media/MediaLog.h"

namespace {

enum EMaskKind : uint8_t {
  eMaskBlur = 1,
  eMaskMosaicSample = 2,
  eMaskMosaicAverage = 3,
  eMaskFill = 4,
  eMaskNoise = 5,
  eMaskOutline = 6,
  eMaskLuminance = 7,
};

bool IsAreaEffect(uint8_t kind) { return kind >= eMaskBlur && kind <= eMaskLuminance && kind != eMaskOutline; }

// The mosaic value carries the cell width in its high half; the effect wants it low.
uint32_t SwapHalves(uint32_t value) { return (value >> 16) | (value << 16); }

// The effect of an area mask, into the region image.
bool ApplyAreaEffect(SDecodedFrame& record, const SMaskPolygon& mask, const CMaskRectangle& area,
                     SRegionImage& region) {
  switch (mask.Kind) {
    case eMaskBlur:
      return ImageMaskBlur(record, area, mask.Value & 0xFF, &region);
    case eMaskMosaicSample:
      return ImageMaskMosaic(record, area, SwapHalves(mask.Value), true, &region);
    case eMaskMosaicAverage:
      return ImageMaskMosaic(record, area, SwapHalves(mask.Value), false, &region);
    case eMaskFill:
      return ImageMaskRectangle(record, area, mask.Value, &region);
    case eMaskNoise:
      return ImageMaskNoise(record, area, static_cast<int32_t>(mask.Value), &region);
    case eMaskLuminance:
      return ImageMaskLuminance(record, area, static_cast<int32_t>(mask.Value), &region);
    default:
      return true;
  }
}

bool HasSaneSize(const SDecodedFrame& record) {
  return IsSanePictureSize(record.header.biWidth, std::abs(int64_t{record.header.biHeight}));
}

// Each mask straight into the picture, so later ones (earlier in the list) see its result.
bool MaskInPlace(SDecodedFrame& record, const std::vector<SMaskPolygon>& masks) {
  for (auto mask = masks.rbegin(); mask != masks.rend(); ++mask) {
    const CMaskRectangle area = CMaskRectangle::BoundingBox(mask->Points);
    if (mask->Kind == eMaskOutline) {
      if (mask->Points.size() >= 2 && !ImageMaskBorder(record, mask->Points, mask->Value & 0xFFFFFF, mask->Value >> 24))
        return false;
      continue;
    }
    if (!IsAreaEffect(mask->Kind)) continue;
    SRegionImage region;
    if (!ApplyAreaEffect(record, *mask, area, region)) return false;
    if (region.IsEmpty() || !HasSaneSize(record)) continue;
    const int width = record.header.biWidth;
    const int rows = std::abs(record.header.biHeight);
    std::vector<uint8_t> inside(static_cast<size_t>(width) * rows);
    BuildMaskArea({mask->Points}, 1, inside.data(), width, rows);
    if (!ImageCopyRegion(record, region, inside.data())) return false;
  }
  return true;
}

// The pixels whose centre lies inside the closed polygon, by the even-odd rule; one byte a
// pixel, rows top-down. Only the rows of the picture are walked.
void BuildPolygonRegion(const CPolygon& points, int width, int rows, std::vector<uint8_t>& region) {
  region.assign(static_cast<size_t>(width) * rows, 0);
  const size_t count = points.size();
  if (count < 3) return;
  std::vector<double> crossings;
  for (int y = 0; y < rows; ++y) {
    const double centre = y + 0.5;
    crossings.clear();
    for (size_t i = 0; i < count; ++i) {
      const SPolygonPoint& a = points[i];
      const SPolygonPoint& b = points[(i + 1) % count];
      if ((centre > a.y) == (centre > b.y)) continue;
      crossings.push_back(a.x + (centre - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y));
    }
    std::sort(crossings.begin(), crossings.end());
    uint8_t* row = region.data() + static_cast<size_t>(y) * width;
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // Columns whose centre x + 0.5 lies in [left crossing, right crossing).
      const double first = std::clamp(std::ceil(crossings[i] - 0.5), 0.0, static_cast<double>(width));
      const double end = std::clamp(std::ceil(crossings[i + 1] - 0.5), 0.0, static_cast<double>(width));
      if (first < end) std::memset(row + static_cast<size_t>(first), 1, static_cast<size_t>(end - first));
    }
  }
}

// The 24-bit picture a window draws into.
class CDrawing {
 public:
  // False when the record holds no picture a window could take.
  bool Create(const SDecodedFrame& record) {
    const BITMAPINFOHEADER& header = record.header;
    if (header.biCompression != BI_RGB || (header.biBitCount != 8 && header.biBitCount != 24)) return false;
    int rows = 0;
    int stride = 0;
    if (!HeldPictureSize(record, header.biBitCount, rows, stride)) return false;
    m_Width = header.biWidth;
    m_Rows = rows;
    m_Frame.header = BITMAPINFOHEADER{};
    m_Frame.header.biSize = sizeof(BITMAPINFOHEADER);
    m_Frame.header.biWidth = m_Width;
    m_Frame.header.biHeight = rows;
    m_Frame.header.biPlanes = 1;
    m_Frame.header.biBitCount = 24;
    m_Frame.header.biCompression = BI_RGB;
    m_Stride = BitmapStride(m_Width, 24);
    m_Frame.header.biSizeImage = static_cast<uint32_t>(m_Stride * rows);
    m_Frame.bitmap = CDataArray(m_Stride * rows, 0, m_Stride * rows);
    const uint8_t* from = ArrayBytes(record.bitmap);
    uint8_t* to = ArrayBytes(m_Frame.bitmap);
    for (int r = 0; r < rows; ++r) {
      CopyPixels(from + static_cast<size_t>(r) * stride, header.biBitCount, record.palette,
                 to + static_cast<size_t>(r) * m_Stride, m_Width);
    }
    return true;
  }

  SDecodedFrame& Frame() { return m_Frame; }

  // Paints the colour into every pixel of the region.
  void FillRegion(const std::vector<uint8_t>& region, uint32_t colour) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                              static_cast<uint8_t>(colour)};
    for (int y = 0; y < m_Rows; ++y) {
      const uint8_t* inside = region.data() + static_cast<size_t>(y) * m_Width;
      uint8_t* row = Row(y);
      for (int x = 0; x < m_Width; ++x) {
        if (inside[x]) std::memcpy(row + x * 3, bytes, 3);
      }
    }
  }

  // Draws the region image unscaled at its rectangle, clipped to the polygon's region.
  void Draw(const SRegionImage& image, const std::vector<uint8_t>& region) {
    const CMaskRectangle& area = image.rectangle;
    const int bits = image.header.biBitCount;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const int stride = BitmapStride(width, bits);
    const uint8_t* bitmap = ArrayBytes(image.bitmap);
    std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, m_Rows); ++y) {
      CopyPixels(bitmap + static_cast<size_t>(height - 1 - (y - area.top)) * stride, bits, image.palette, line.data(),
                 width);
      const uint8_t* inside = region.data() + static_cast<size_t>(y) * m_Width;
      uint8_t* row = Row(y);
      for (int x = std::max(area.left, 0); x < std::min(area.right, m_Width); ++x) {
        if (inside[x]) std::memcpy(row + x * 3, &line[static_cast<size_t>(x - area.left) * 3], 3);
      }
    }
  }

 private:
  uint8_t* Row(int y) { return ArrayBytes(m_Frame.bitmap) + static_cast<size_t>(m_Rows - 1 - y) * m_Stride; }

  // One row of a picture as blue, green, red.
  static void CopyPixels(const uint8_t* from, int bits, const RGBQUAD* palette, uint8_t* to, int width) {
    if (bits == 24) {
      std::memcpy(to, from, static_cast<size_t>(width) * 3);
      return;
    }
    for (int x = 0; x < width; ++x) {
      const RGBQUAD& entry = palette[from[x]];
      to[x * 3] = entry.rgbBlue;
      to[x * 3 + 1] = entry.rgbGreen;
      to[x * 3 + 2] = entry.rgbRed;
    }
  }

  SDecodedFrame m_Frame;
  int m_Width = 0;
  int m_Rows = 0;
  int m_Stride = 0;
};

// The effects read the unmasked picture; the drawing collects the results and then becomes
// the picture.
bool MaskWithWindow(SDecodedFrame& record, const std::vector<SMaskPolygon>& masks, CDrawing& drawing) {
  const int width = record.header.biWidth;
  const int rows = std::abs(record.header.biHeight);
  std::vector<uint8_t> region;
  bool failed = false;
  for (auto mask = masks.rbegin(); mask != masks.rend() && !failed; ++mask) {
    if (mask->Kind == eMaskOutline) {
      if (mask->Points.size() < 2) continue;
      // A pen of width 0 still draws one pixel; the path starts at the last point.
      const uint32_t pen = std::max<uint32_t>(mask->Value >> 24, 1);
      const uint32_t colour = mask->Value & 0xFFFFFF;
      const SPolygonPoint* previous = &mask->Points.back();
      for (const SPolygonPoint& point : mask->Points) {
        failed = failed || !ImageMaskLine(drawing.Frame(), *previous, point, colour, pen);
        previous = &point;
      }
      continue;
    }
    if (!IsAreaEffect(mask->Kind)) continue;
    BuildPolygonRegion(mask->Points, width, rows, region);
    if (mask->Kind == eMaskFill) {
      drawing.FillRegion(region, mask->Value);
      continue;
    }
    SRegionImage image;
    failed = !ApplyAreaEffect(record, *mask, CMaskRectangle::BoundingBox(mask->Points), image);
    if (!failed && !image.IsEmpty()) drawing.Draw(image, region);
  }
  if (failed) {
    if (uint8_t* bits = PrivateBytes(record.bitmap)) std::memset(bits, 0, static_cast<size_t>(record.bitmap.GetLength()));
    return false;
  }
  const bool wasPalette = record.header.biBitCount == 8;
  record.header = drawing.Frame().header;
  record.bitmap = drawing.Frame().bitmap;
  if (wasPalette) std::memset(record.palette, 0, sizeof record.palette);
  return true;
}

}  // namespace

bool MaskedImageToDIB(SDecodedFrame& record, const std::vector<SMaskPolygon>& masks, HWND window) {
  if (masks.empty()) return true;
  if (window != nullptr) {
    CDrawing drawing;
    if (drawing.Create(record)) return MaskWithWindow(record, masks, drawing);
  }
  return MaskInPlace(record, masks);
}

bool DecodeFrameWithMask(SDecodedFrame& record, const std::vector<SMaskPolygon>& masks, HWND window) {
  if (masks.empty()) return DecodeFrameToDib(record);
  bool pictureKept = false;
  if (!DecodeFrameByCodec(record, pictureKept)) return false;
  // A kept picture was masked and turned when it was decoded.
  if (pictureKept) return true;
  if (!MaskedImageToDIB(record, masks, window)) return false;
  return record.rotation == 0 || RotateImage(record.rotation, record);
}
