// The effects of privacy masks, computed inside a rectangle of a decoded picture.

#include "core/media/MaskEffects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/media/ImageCodec.h"
#include "core/media/MediaLog.h"
#include "core/runtime/CheckedMutex.h"

namespace {

// The picture of a record as the effects address it.
struct SPicture {
  uint8_t* Bits = nullptr;
  int Width = 0;
  int Rows = 0;
  int Stride = 0;
  int Pixel = 0;  // bytes a pixel: 1 or 3

  // Picture row y counted from the top.
  uint8_t* Row(int64_t y) const { return Bits + static_cast<size_t>(Rows - 1 - y) * Stride; }
  uint8_t* At(int64_t x, int64_t y) const { return Row(y) + static_cast<size_t>(x) * Pixel; }
};

// Where an effect writes: the picture itself, or a region image whose top-left pixel stands
// for the picture point (OriginX, OriginY). Addressed in picture coordinates.
struct SDestination {
  uint8_t* Bits = nullptr;
  int Rows = 0;
  int Stride = 0;
  int Pixel = 0;
  int OriginX = 0;
  int OriginY = 0;

  uint8_t* At(int64_t x, int64_t y) const {
    return Bits + static_cast<size_t>(Rows - 1 - (y - OriginY)) * Stride + static_cast<size_t>(x - OriginX) * Pixel;
  }
};

void LogRefusal(const char* routine, const char* what) {
  CStdStr text;
  text.Format("%s: %s", routine, what);
  LogImageError(text.c_str());
}

// The checks every effect makes before it touches a picture. `writable` makes the bitmap the
// record's own first, so that writing changes no other handle sharing it.
bool Admit(SDecodedFrame& record, const char* routine, bool writable, SPicture& picture,
           const char* emptyRoutine = nullptr) {
  const char* emptyName = emptyRoutine ? emptyRoutine : routine;
  if (record.bitmap.IsEmpty()) {
    LogRefusal(emptyName, "Empty image");
    return false;
  }
  if (record.header.biCompression != BI_RGB) {
    LogRefusal(routine, "Unsupported compresssion mode");
    return false;
  }
  const int bits = record.header.biBitCount;
  if (bits != 8 && bits != 24) {
    LogRefusal(routine, "Unsupported color mode");
    return false;
  }
  // A header that claims more than the bitmap holds is no picture to write into.
  if (!HeldPictureSize(record, bits, picture.Rows, picture.Stride)) {
    LogRefusal(emptyName, "Empty image");
    return false;
  }
  picture.Bits = writable ? PrivateBytes(record.bitmap) : ArrayBytes(record.bitmap);
  picture.Width = record.header.biWidth;
  picture.Pixel = bits / 8;
  return true;
}

// The rectangle normalised and cut to the picture; false when nothing is left.
bool Clip(const CMaskRectangle& rectangle, const SPicture& picture, CMaskRectangle& clipped) {
  const int64_t left = std::max<int64_t>(std::min(rectangle.left, rectangle.right), 0);
  const int64_t right = std::min<int64_t>(std::max(rectangle.left, rectangle.right), picture.Width);
  const int64_t top = std::max<int64_t>(std::min(rectangle.top, rectangle.bottom), 0);
  const int64_t bottom = std::min<int64_t>(std::max(rectangle.top, rectangle.bottom), picture.Rows);
  if (left >= right || top >= bottom) return false;
  clipped = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
             static_cast<int32_t>(bottom)};
  return true;
}

// The destination of an effect inside `area` (already clipped): the target, set up for the
// area, or the picture.
SDestination Destination(const SDecodedFrame& record, const SPicture& picture, const CMaskRectangle& area,
                         SRegionImage* target) {
  if (!target) return {picture.Bits, picture.Rows, picture.Stride, picture.Pixel, 0, 0};
  InitRegionImage(*target, area, picture.Pixel * 8);
  if (picture.Pixel == 1) std::memcpy(target->palette, record.palette, sizeof target->palette);
  return {PrivateBytes(target->bitmap), area.bottom - area.top, BitmapStride(area.right - area.left, picture.Pixel * 8),
          picture.Pixel, area.left, area.top};
}

// The bytes of a colour 0x00BBGGRR in the picture's format: blue, green, red, or the index of
// the nearest palette entry (the first of equals).
std::array<uint8_t, 3> ColourBytes(const SDecodedFrame& record, int pixel, uint32_t colour) {
  const uint8_t red = colour & 0xFF;
  const uint8_t green = (colour >> 8) & 0xFF;
  const uint8_t blue = (colour >> 16) & 0xFF;
  if (pixel == 3) return {blue, green, red};
  int best = 0;
  int bestDistance = INT32_MAX;
  for (int i = 0; i < 256; ++i) {
    const RGBQUAD& entry = record.palette[i];
    const int db = entry.rgbBlue - blue;
    const int dg = entry.rgbGreen - green;
    const int dr = entry.rgbRed - red;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return {static_cast<uint8_t>(best), 0, 0};
}

// Picture rows [area.top, area.bottom) each become `line` (area width × pixel bytes).
void FillRows(const SDestination& destination, const CMaskRectangle& area, const uint8_t* line, size_t length) {
  for (int y = area.top; y < area.bottom; ++y) std::memcpy(destination.At(area.left, y), line, length);
}

// The row of binomial weights C(2r, k), k = 0 .. 2r, exact up to r = 18.
std::vector<uint64_t> BinomialRow(int radius) {
  std::vector<uint64_t> row(static_cast<size_t>(2 * radius + 1));
  uint64_t coefficient = 1;
  for (int k = 0; k <= 2 * radius; ++k) {
    row[static_cast<size_t>(k)] = coefficient;
    coefficient = coefficient * static_cast<uint64_t>(2 * radius - k) / static_cast<uint64_t>(k + 1);
  }
  return row;
}

// The two passes of the blur; sums fit TSum exactly (32 bits up to radius 10).
template <typename TSum>
void Blur(const SPicture& picture, const CMaskRectangle& area, int radius, const SDestination& destination) {
  const std::vector<uint64_t> weights = BinomialRow(radius);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const int pixel = picture.Pixel;
  std::vector<uint8_t> passed(static_cast<size_t>(width) * height * pixel);

  // Across: the window is cut at the picture's left and right edges.
  for (int j = 0; j < height; ++j) {
    const uint8_t* row = picture.Row(area.top + j);
    uint8_t* out = &passed[static_cast<size_t>(j) * width * pixel];
    for (int i = 0; i < width; ++i) {
      const int x = area.left + i;
      const int from = std::max(x - radius, 0);
      const int to = std::min(x + radius, picture.Width - 1);
      TSum weightSum = 0;
      for (int xx = from; xx <= to; ++xx) weightSum += static_cast<TSum>(weights[static_cast<size_t>(xx - x + radius)]);
      for (int c = 0; c < pixel; ++c) {
        TSum sum = 0;
        for (int xx = from; xx <= to; ++xx) {
          sum += static_cast<TSum>(weights[static_cast<size_t>(xx - x + radius)]) * row[xx * pixel + c];
        }
        out[i * pixel + c] = static_cast<uint8_t>(sum / weightSum);
      }
    }
  }
  // Down: the window is cut at the rectangle's own top and bottom rows.
  for (int j = 0; j < height; ++j) {
    const int from = std::max(j - radius, 0);
    const int to = std::min(j + radius, height - 1);
    TSum weightSum = 0;
    for (int jj = from; jj <= to; ++jj) weightSum += static_cast<TSum>(weights[static_cast<size_t>(jj - j + radius)]);
    uint8_t* out = destination.At(area.left, area.top + j);
    for (int i = 0; i < width * pixel; ++i) {
      TSum sum = 0;
      for (int jj = from; jj <= to; ++jj) {
        sum += static_cast<TSum>(weights[static_cast<size_t>(jj - j + radius)]) *
               passed[static_cast<size_t>(jj) * width * pixel + i];
      }
      out[i] = static_cast<uint8_t>(sum / weightSum);
    }
  }
}

// The luminance curves, built once per percentage and shared by every masking thread.
class CLuminanceTables {
 public:
  static constexpr size_t kMaxTables = 16;

  std::array<uint8_t, 256> Get(int32_t percentage) {
    TCheckedLock guard(m_Lock);
    for (const STable& table : m_Tables) {
      if (table.Percentage == percentage) return table.Curve;
    }
    if (m_Tables.size() >= kMaxTables) m_Tables.erase(m_Tables.begin());
    STable table{percentage, {}};
    const double exponent = 100.0 / percentage;
    for (int i = 0; i < 256; ++i) {
      const double value = std::floor(256.0 * std::pow(i / 256.0, exponent));
      table.Curve[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min(255.0, value));
    }
    m_Tables.push_back(table);
    return table.Curve;
  }

 private:
  struct STable {
    int32_t Percentage;
    std::array<uint8_t, 256> Curve;
  };
  CCheckedMutex m_Lock{"CLuminanceTables::m_Lock"};
  std::vector<STable> m_Tables;
};

CLuminanceTables& LuminanceTables() {
  static CLuminanceTables tables;
  return tables;
}

// The points of a line, each computed on its own, so that a caller can take only those that
// fall into the picture: point i of n lies on a coordinate that moves by one per point along
// the line's main direction.
class CLinePoints {
 public:
  CLinePoints(const SPolygonPoint& start, const SPolygonPoint& end) {
    const int64_t dx = int64_t{end.x} - start.x;
    const int64_t dy = int64_t{end.y} - start.y;
    m_Count = std::max(std::abs(dx), std::abs(dy));
    const int64_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int64_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    if (dx == 0 || dy == 0) {
      // Along a row or column, from the start.
      m_OriginX = start.x;
      m_OriginY = start.y;
      m_StepX = sx;
      m_StepY = sy;
      return;
    }
    // Bresenham from q = end - (sx, sy) back to the start. With M the major and m the minor
    // extent from q to the start, the decision value stays in [2m - 2M, 2m), so the minor
    // steps taken before point i number floor((2m i + M) / 2M).
    m_Bresenham = true;
    m_XMajor = std::abs(dx) >= std::abs(dy);
    m_OriginX = end.x - sx;
    m_OriginY = end.y - sy;
    m_StepX = -sx;
    m_StepY = -sy;
    m_Major = (m_XMajor ? std::abs(dx) : std::abs(dy)) - 1;
    m_Minor = (m_XMajor ? std::abs(dy) : std::abs(dx)) - 1;
  }

  int64_t Count() const { return m_Count; }

  void At(int64_t i, int64_t& x, int64_t& y) const {
    if (!m_Bresenham) {
      x = m_OriginX + i * m_StepX;
      y = m_OriginY + i * m_StepY;
      return;
    }
    __extension__ using Wide = __int128;
    const int64_t minorSteps =
        m_Major == 0 ? 0 : static_cast<int64_t>((Wide{2} * m_Minor * i + m_Major) / (Wide{2} * m_Major));
    x = m_OriginX + (m_XMajor ? i : minorSteps) * m_StepX;
    y = m_OriginY + (m_XMajor ? minorSteps : i) * m_StepY;
  }

  // The indexes [from, to) of the points whose x (alongX) or y lies in [low, high). That
  // coordinate must move by one per point or stay put: along a row or column, the main
  // direction of a Bresenham line, or both directions of a diagonal.
  void Range(bool alongX, int64_t low, int64_t high, int64_t& from, int64_t& to) const {
    int64_t x0 = 0;
    int64_t y0 = 0;
    At(0, x0, y0);
    const int64_t origin = alongX ? x0 : y0;
    const int64_t step = alongX ? m_StepX : m_StepY;
    if (step > 0) {
      from = low - origin;
      to = high - origin;
    } else if (step < 0) {
      from = origin - high + 1;
      to = origin - low + 1;
    } else {
      from = 0;
      to = origin >= low && origin < high ? m_Count : 0;
    }
    from = std::max<int64_t>(from, 0);
    to = std::min(to, m_Count);
  }

 private:
  int64_t m_Count = 0;
  bool m_Bresenham = false;
  bool m_XMajor = true;
  int64_t m_OriginX = 0;
  int64_t m_OriginY = 0;
  int64_t m_StepX = 0;
  int64_t m_StepY = 0;
  int64_t m_Major = 0;
  int64_t m_Minor = 0;
};

}  // namespace

bool InitRegionImage(SRegionImage& region, const CMaskRectangle& rectangle, int bitCount) {
  region = SRegionImage();
  const int64_t width = int64_t{rectangle.right} - rectangle.left;
  const int64_t height = int64_t{rectangle.bottom} - rectangle.top;
  if (!IsSanePictureSize(width, height) || (bitCount != 8 && bitCount != 24)) return false;
  const int stride = BitmapStride(static_cast<int>(width), bitCount);
  const int size = stride * static_cast<int>(height);
  region.rectangle = rectangle;
  region.header.biSize = sizeof(BITMAPINFOHEADER);
  region.header.biWidth = static_cast<int32_t>(width);
  region.header.biHeight = static_cast<int32_t>(height);
  region.header.biPlanes = 1;
  region.header.biBitCount = static_cast<uint16_t>(bitCount);
  region.header.biCompression = BI_RGB;
  region.header.biSizeImage = static_cast<uint32_t>(size);
  region.bitmap = CDataArray(size, 0, size);
  return true;
}

bool ImageMaskBlur(SDecodedFrame& record, const CMaskRectangle& rectangle, uint32_t radius, SRegionImage* target) {
  SPicture picture;
  if (!Admit(record, "ImageMaskBlur", target == nullptr, picture)) return false;
  const int r = static_cast<int>(radius & 0xFF);
  CMaskRectangle area;
  if (r == 0 || r > 18 || !Clip(rectangle, picture, area)) return true;
  const SDestination destination = Destination(record, picture, area, target);
  if (r <= 10) {
    Blur<uint32_t>(picture, area, r, destination);
  } else {
    Blur<uint64_t>(picture, area, r, destination);
  }
  return true;
}

bool ImageMaskRectangle(SDecodedFrame& record, const CMaskRectangle& rectangle, uint32_t colour,
                        SRegionImage* target) {
  SPicture picture;
  if (!Admit(record, "ImageMaskRectangle", target == nullptr, picture)) return false;
  CMaskRectangle area;
  if (!Clip(rectangle, picture, area)) return true;
  const SDestination destination = Destination(record, picture, area, target);
  const std::array<uint8_t, 3> bytes = ColourBytes(record, picture.Pixel, colour);
  const int width = area.right - area.left;
  std::vector<uint8_t> line(static_cast<size_t>(width) * picture.Pixel);
  for (int i = 0; i < width; ++i) std::memcpy(&line[static_cast<size_t>(i) * picture.Pixel], bytes.data(), picture.Pixel);
  FillRows(destination, area, line.data(), line.size());
  return true;
}

bool ImageMaskMosaic(SDecodedFrame& record, const CMaskRectangle& rectangle, uint32_t cellSize, bool sample,
                     SRegionImage* target) {
  SPicture picture;
  if (!Admit(record, "ImageMaskMosaic", target == nullptr, picture)) return false;
  CMaskRectangle area;
  if (!Clip(rectangle, picture, area)) return true;
  const SDestination destination = Destination(record, picture, area, target);
  const int64_t cellWidth = (cellSize & 0xFFFF) != 0 ? (cellSize & 0xFFFF) : picture.Width;
  const int64_t cellHeight = (cellSize >> 16) != 0 ? (cellSize >> 16) : picture.Rows;
  const int pixel = picture.Pixel;
  const int width = area.right - area.left;
  std::vector<uint8_t> line(static_cast<size_t>(width) * pixel);
  for (int64_t bandTop = area.top; bandTop < area.bottom; bandTop += cellHeight) {
    const int64_t bandRows = std::min<int64_t>(cellHeight, area.bottom - bandTop);
    for (int64_t cellLeft = area.left; cellLeft < area.right; cellLeft += cellWidth) {
      const int64_t cellColumns = std::min<int64_t>(cellWidth, area.right - cellLeft);
      uint8_t colour[3] = {};
      if (sample) {
        std::memcpy(colour, picture.At(cellLeft, bandTop), pixel);
      } else {
        uint64_t sums[3] = {};
        for (int64_t y = bandTop; y < bandTop + bandRows; ++y) {
          const uint8_t* from = picture.At(cellLeft, y);
          for (int64_t i = 0; i < cellColumns * pixel; ++i) sums[i % pixel] += from[i];
        }
        const uint64_t count = static_cast<uint64_t>(cellColumns * bandRows);
        for (int c = 0; c < pixel; ++c) colour[c] = static_cast<uint8_t>(sums[c] / count);
      }
      for (int64_t i = 0; i < cellColumns; ++i) {
        std::memcpy(&line[static_cast<size_t>(cellLeft - area.left + i) * pixel], colour, pixel);
      }
    }
    // The band's first row is computed; the others copy it.
    const CMaskRectangle band{area.left, static_cast<int32_t>(bandTop), area.right,
                              static_cast<int32_t>(bandTop + bandRows)};
    FillRows(destination, band, line.data(), line.size());
  }
  return true;
}

bool ImageMaskNoise(SDecodedFrame& record, const CMaskRectangle& rectangle, int32_t amplitude, SRegionImage* target) {
  SPicture picture;
  if (!Admit(record, "ImageMaskNoise", target == nullptr, picture)) return false;
  CMaskRectangle area;
  if (amplitude <= 0 || !Clip(rectangle, picture, area)) return true;
  const SDestination destination = Destination(record, picture, area, target);
  const int64_t span = int64_t{2} * amplitude;
  for (int y = area.top; y < area.bottom; ++y) {
    const uint8_t* from = picture.At(area.left, y);
    uint8_t* to = destination.At(area.left, y);
    for (int x = area.left; x < area.right; ++x) {
      const int64_t offset = std::rand() % span - amplitude;
      for (int c = 0; c < picture.Pixel; ++c) {
        *to++ = static_cast<uint8_t>(std::clamp<int64_t>(*from++ + offset, 0, 255));
      }
    }
  }
  return true;
}

bool ImageMaskLuminance(SDecodedFrame& record, const CMaskRectangle& rectangle, int32_t percentage,
                        SRegionImage* target) {
  SPicture picture;
  if (!Admit(record, "ImageMaskLuminance", target == nullptr, picture)) return false;
  CMaskRectangle area;
  if (percentage < 10 || percentage > 1000 || percentage == 100 || !Clip(rectangle, picture, area)) return true;
  const std::array<uint8_t, 256> curve = LuminanceTables().Get(percentage);
  const SDestination destination = Destination(record, picture, area, target);
  const size_t length = static_cast<size_t>(area.right - area.left) * picture.Pixel;
  for (int y = area.top; y < area.bottom; ++y) {
    const uint8_t* from = picture.At(area.left, y);
    uint8_t* to = destination.At(area.left, y);
    for (size_t i = 0; i < length; ++i) to[i] = curve[from[i]];
  }
  return true;
}

bool ImageMaskLine(SDecodedFrame& record, const SPolygonPoint& start, const SPolygonPoint& end, uint32_t colour,
                   uint32_t thickness) {
  SPicture picture;
  if (!Admit(record, "ImageMaskLine", true, picture)) return false;
  if (thickness == 0) return true;
  const std::array<uint8_t, 3> bytes = ColourBytes(record, picture.Pixel, colour);
  const int64_t dx = int64_t{end.x} - start.x;
  const int64_t dy = int64_t{end.y} - start.y;
  // A mostly horizontal line paints a column of pixels at each point, else a row.
  const bool columns = std::abs(dy) < std::abs(dx);
  const int64_t band = thickness;
  const CLinePoints points(start, end);
  int64_t from = 0;
  int64_t to = 0;
  points.Range(columns, 0, columns ? picture.Width : picture.Rows, from, to);
  for (int64_t i = from; i < to; ++i) {
    int64_t x = 0;
    int64_t y = 0;
    points.At(i, x, y);
    if (columns) {
      const int64_t first = std::max<int64_t>(y - band / 2, 0);
      const int64_t last = std::min<int64_t>(y - band / 2 + band - 1, picture.Rows - 1);
      for (int64_t row = first; row <= last; ++row) std::memcpy(picture.At(x, row), bytes.data(), picture.Pixel);
    } else {
      const int64_t first = std::max<int64_t>(x - band / 2, 0);
      const int64_t last = std::min<int64_t>(x - band / 2 + band - 1, picture.Width - 1);
      uint8_t* row = picture.Row(y);
      for (int64_t column = first; column <= last; ++column) {
        std::memcpy(row + column * picture.Pixel, bytes.data(), picture.Pixel);
      }
    }
  }
  return true;
}

bool ImageMaskBorder(SDecodedFrame& record, const CPolygon& points, uint32_t colour, uint32_t thickness) {
  SPicture picture;
  if (!Admit(record, "ImageMaskBorder", true, picture)) return false;
  if (thickness == 0) return true;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!ImageMaskLine(record, points[i], points[(i + 1) % points.size()], colour, thickness)) return false;
  }
  return true;
}

bool ImageCopyRegion(SDecodedFrame& record, const SRegionImage& region, const uint8_t* maskBuffer) {
  SPicture picture;
  if (!Admit(record, "ImageCopyRegion", true, picture, "ImageCOpyRegion")) return false;
  // The region must be a bitmap of its rectangle in the picture's format.
  const CMaskRectangle& rectangle = region.rectangle;
  const int64_t width = int64_t{rectangle.right} - rectangle.left;
  const int64_t height = int64_t{rectangle.bottom} - rectangle.top;
  const bool fits = IsSanePictureSize(width, height) && region.header.biBitCount == picture.Pixel * 8 &&
                    region.bitmap.GetLength() >= int64_t{BitmapStride(static_cast<int>(width), picture.Pixel * 8)} * height;
  if (!maskBuffer || !fits) {
    LogImageError("ImageCopyRegion: Empty region");
    return false;
  }
  const SDestination source{const_cast<uint8_t*>(ArrayBytes(region.bitmap)), static_cast<int>(height),
                            BitmapStride(static_cast<int>(width), picture.Pixel * 8), picture.Pixel, rectangle.left,
                            rectangle.top};
  CMaskRectangle area;
  if (!Clip(rectangle, picture, area)) return true;
  for (int y = area.top; y < area.bottom; ++y) {
    const uint8_t* mask = maskBuffer + static_cast<size_t>(y) * picture.Width;
    for (int x = area.left; x < area.right; ++x) {
      if (mask[x] != 0) std::memcpy(picture.At(x, y), source.At(x, y), picture.Pixel);
    }
  }
  return true;
}

std::vector<SPolygonPoint> RasterizeLine(const SPolygonPoint& start, const SPolygonPoint& end) {
  const CLinePoints points(start, end);
  std::vector<SPolygonPoint> list;
  list.reserve(static_cast<size_t>(points.Count()));
  for (int64_t i = 0; i < points.Count(); ++i) {
    int64_t x = 0;
    int64_t y = 0;
    points.At(i, x, y);
    list.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
  }
  return list;
}
