/*
 * Converts mask corners from camera angles to picture coordinates and changes the pixels that the
 * resulting polygons cover. MakeFramePolygons sends each mask's corners through ConvertMaskPoint,
 * and DrawMaskPolygons hands the polygons one by one to DrawOne, which cuts the bounding box to
 * the picture and picks the effect. Blur, mosaic, noise and luminance are computed into a separate
 * SSubPicture and then copied through the rasterised shape, so they read pixels that the same mask
 * has not yet changed; fill and outline write directly. All polygons share one pixel buffer, so a
 * mask drawn later works on the result of those before it.
 */
#include "player/app/export/MaskPolygons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

#include "core/media/ImageCodec.h"
#include "core/media/MediaDataArray.h"
#include "platform/os/Random.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Positions this far out cannot be drawn; they come from angles almost beside the camera.
constexpr double kFarOut = 268435456.0;  // 2^28

// 900000, or 90 degrees, becomes 900000 × 2π / 10000 / 360 = π / 2.
double Radians(int32_t tenThousandthDegrees) { return tenThousandthDegrees * 2 * kPi / 10000 / 360; }

// A rectangle of the picture, right and bottom exclusive.
struct SArea {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

// The picture's pixels addressed top-down although they are stored bottom-up.
class CPixels {
 public:
  CPixels(uint8_t* bits, int width, int height, int stride, int pixelBytes)
      : m_Bits(bits), m_Width(width), m_Height(height), m_Stride(stride), m_PixelBytes(pixelBytes) {}

  uint8_t* At(int x, int y) const {
    // Row 0 is the last one stored: in a picture 4 rows high, y = 0 starts at 3 × stride and y = 3
    // at offset 0. Nothing is checked here, so callers must keep x and y inside the picture.
    return m_Bits + static_cast<size_t>(m_Height - 1 - y) * m_Stride + static_cast<size_t>(x) * m_PixelBytes;
  }
  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  int PixelBytes() const { return m_PixelBytes; }

 private:
  // Borrowed from the picture being drawn into, which must outlive this object; nothing here frees
  // it.
  uint8_t* m_Bits;
  int m_Width;
  int m_Height;
  // Kept apart from the width because bitmap rows are padded, so it can exceed width × pixel
  // bytes.
  int m_Stride;
  int m_PixelBytes;
};

// An effect's result over the mask's rectangle, rows top-down and unpadded.
struct SSubPicture {
  SArea Area;
  int PixelBytes = 3;
  std::vector<uint8_t> Bytes;
  uint8_t* At(int x, int y) {
    // Takes picture coordinates, not offsets into the area, so the same x and y serve here and in
    // CPixels. With Left 10, Top 5, a width of 4 and 3 bytes a pixel, (11, 6) is pixel 1 × 4 + 1 =
    // 5, at byte 15.
    return Bytes.data() + (static_cast<size_t>(y - Area.Top) * Area.Width() + (x - Area.Left)) * PixelBytes;
  }
};

// The pixels inside the polygon (even-odd rule at pixel centres), one byte per pixel of the area.
std::vector<uint8_t> RasterisePolygon(const std::vector<SPoint>& points, const SArea& area) {
  std::vector<uint8_t> inside(static_cast<size_t>(area.Width()) * area.Height(), 0);
  std::vector<double> crossings;
  const size_t n = points.size();
  for (int y = area.Top; y < area.Bottom; ++y) {
    const double sy = y + 0.5;
    crossings.clear();
    for (size_t i = 0; i < n; ++i) {
      const SPoint& a = points[i];
      const SPoint& b = points[(i + 1) % n];
      // An edge counts when one end is at or above the scan line and the other below it.
      // Horizontal edges therefore never match, which keeps the divisor in the next statement from
      // being zero. Joining the last corner to the first closes the shape, so the crossings of a
      // line come in pairs.
      if ((a.y <= sy && sy < b.y) || (b.y <= sy && sy < a.y)) {
        crossings.push_back(a.x + (sy - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    uint8_t* row = inside.data() + static_cast<size_t>(y - area.Top) * area.Width();
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // Gives the first pixel whose centre is at or right of the crossing: 2.5 gives pixel 2, 2.6
      // gives pixel 3. The end is rounded the same way but is exclusive, so two spans that meet
      // never share a pixel. Limiting to the area happens in double, before the conversion to int.
      const double from = std::max<double>(std::ceil(crossings[k] - 0.5), area.Left);
      const double to = std::min<double>(std::ceil(crossings[k + 1] - 0.5), area.Right);
      for (int x = static_cast<int>(from); x < to; ++x) row[x - area.Left] = 1;
    }
  }
  return inside;
}

// A colour 0x00BBGGRR as the picture stores it; grey pictures take its mean.
std::array<uint8_t, 3> StoredColour(uint32_t colour, int pixelBytes) {
  const uint8_t red = colour & 0xFF;
  const uint8_t green = (colour >> 8) & 0xFF;
  const uint8_t blue = (colour >> 16) & 0xFF;
  if (pixelBytes == 1) {
    // The sum is formed in int, so it cannot wrap at 255; pure red gives 255 / 3 = 85.
    const auto grey = static_cast<uint8_t>((red + green + blue) / 3);
    return {grey, grey, grey};
  }
  // 24-bit bitmaps store blue first, the reverse of the order in the colour value.
  return {blue, green, red};
}

// The area must have a positive width and height, which DrawOne makes sure of before it starts an
// effect. The first factor is widened so that the product is formed in size_t, not int.
SSubPicture NewSubPicture(const SArea& area, int pixelBytes) {
  SSubPicture sub;
  sub.Area = area;
  sub.PixelBytes = pixelBytes;
  sub.Bytes.resize(static_cast<size_t>(area.Width()) * area.Height() * pixelBytes);
  return sub;
}

// One pass of the binomial filter along x or y: the weighted mean of the neighbours that lie
// inside [low, high) of that axis, the weights of the others left out.
template <typename FSource>
SSubPicture BlurPass(const SArea& area, int channels, const std::vector<uint64_t>& weights, bool alongX, int low,
                     int high, const FSource& source) {
  const int radius = static_cast<int>(weights.size() / 2);
  SSubPicture result = NewSubPicture(area, channels);
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      const int along = alongX ? x : y;
      for (int c = 0; c < channels; ++c) {
        uint64_t sum = 0;
        uint64_t used = 0;
        for (int d = -radius; d <= radius; ++d) {
          // A neighbour beyond the limits adds neither to the sum nor to the divisor, so borders
          // do not darken. With weights 1 2 1 at the left border and levels 90 and 60, the result
          // is (2 × 90 + 60) / 3 = 80. The pixel itself is always within the limits, so the
          // divisor is never zero.
          if (along + d < low || along + d >= high) continue;
          sum += weights[d + radius] * (alongX ? source(x + d, y) : source(x, y + d))[c];
          used += weights[d + radius];
        }
        result.At(x, y)[c] = static_cast<uint8_t>(sum / used);
      }
    }
  }
  return result;
}

// The filter is split into two one-dimensional passes, which costs two runs of 2 × radius + 1
// reads per pixel instead of a full square of them. DrawOne admits radius 1 to 18 only; at 18 the
// middle weight C(36, 18) is already above 2^32, hence the 64-bit weights.
SSubPicture Blur(const CPixels& pixels, const SArea& area, int radius) {
  const int channels = pixels.PixelBytes();
  std::vector<uint64_t> weights(2 * radius + 1, 1);
  // Each weight follows from the one before, and multiplying before dividing keeps the division
  // exact. Radius 2 gives 1, 4, 6, 4, 1.
  for (int k = 1; k <= 2 * radius; ++k) weights[k] = weights[k - 1] * (2 * radius - k + 1) / k;  // C(2s, k)
  // Across the picture's width first, then down the rectangle over that result.
  SSubPicture across = BlurPass(area, channels, weights, true, 0, pixels.Width(),
                                [&](int x, int y) { return pixels.At(x, y); });
  // The limits must be the area's rows because `across` holds no others; wider ones would read
  // outside its buffer. The first pass reads the picture itself and may therefore take in pixels
  // left and right of the area.
  return BlurPass(area, channels, weights, false, area.Top, area.Bottom, [&](int x, int y) { return across.At(x, y); });
}

SSubPicture Mosaic(const CPixels& pixels, const SArea& area, uint32_t value, bool averaged) {
  const int channels = pixels.PixelBytes();
  // The upper half is the width and the lower half the height: 0x00100008 gives blocks 16 wide and
  // 8 high. A zero half takes the picture's size, so one block spans the area in that direction
  // and the loop step is never zero.
  const int blockWidth = (value >> 16) != 0 ? static_cast<int>(value >> 16) : pixels.Width();
  const int blockHeight = (value & 0xFFFF) != 0 ? static_cast<int>(value & 0xFFFF) : pixels.Height();
  SSubPicture result = NewSubPicture(area, channels);
  // Blocks are laid out from the area's corner, not the picture's, so the grid moves with the
  // mask.
  for (int top = area.Top; top < area.Bottom; top += blockHeight) {
    const int bottom = std::min(area.Bottom, top + blockHeight);
    for (int left = area.Left; left < area.Right; left += blockWidth) {
      const int right = std::min(area.Right, left + blockWidth);
      uint8_t colour[4] = {};
      if (averaged) {
        uint64_t sums[4] = {};
        for (int y = top; y < bottom; ++y) {
          for (int x = left; x < right; ++x) {
            // The mean covers the whole block within the rectangle, including pixels that lie
            // outside the polygon.
            for (int c = 0; c < channels; ++c) sums[c] += pixels.At(x, y)[c];
          }
        }
        // Counts the block as cut at the area's edge: in an area 20 wide with blocks of 16, the
        // second block is 4 wide and must be divided by 4 × its height.
        const uint64_t count = static_cast<uint64_t>(right - left) * (bottom - top);
        for (int c = 0; c < channels; ++c) colour[c] = static_cast<uint8_t>(sums[c] / count);
      } else {
        std::memcpy(colour, pixels.At(left, top), static_cast<size_t>(channels));
      }
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) std::memcpy(result.At(x, y), colour, static_cast<size_t>(channels));
      }
    }
  }
  return result;
}

// Each pixel gets one random shift for all its channels, so its brightness changes rather than its
// hue, apart from clamping. The amplitude must be above zero because twice its value is the
// modulus; as an int64_t it can be doubled without overflow.
bool Noise(const CPixels& pixels, const SArea& area, int64_t amplitude, SSubPicture& result) {
  const int channels = pixels.PixelBytes();
  result = NewSubPicture(area, channels);
  std::vector<uint32_t> random(static_cast<size_t>(area.Width()) * area.Height());
  // On failure `result` holds only zeros and must not be copied into the picture; DrawOne returns
  // before CopyInside in that case.
  if (!os::GetRandomBytes(random.data(), random.size() * sizeof(uint32_t))) return false;
  const auto range = static_cast<uint64_t>(2 * amplitude);
  size_t next = 0;
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      // Shifts run from -amplitude to amplitude - 1. With amplitude 10, a random 25 gives 25 % 20
      // - 10 = -5.
      const int64_t shift = static_cast<int64_t>(random[next++] % range) - amplitude;
      for (int c = 0; c < channels; ++c) {
        result.At(x, y)[c] = static_cast<uint8_t>(std::clamp<int64_t>(pixels.At(x, y)[c] + shift, 0, 255));
      }
    }
  }
  return true;
}

// Entry i: 256 × (i / 256)^(100 / value), at most 255. The last 16 tables are kept.
const std::array<uint8_t, 256>& LuminanceTable(int value) {
  struct STable {
    int Value;
    std::array<uint8_t, 256> Entries;
  };
  // One cache per thread, so no lock is needed. Adding to the end of a deque leaves references to
  // its other elements valid, so a returned table stays usable until 16 newer values on the same
  // thread push it out.
  thread_local std::deque<STable> cache;
  for (const STable& table : cache) {
    if (table.Value == value) return table.Entries;
  }
  // Drops the table that was added first, even if it was used a moment ago, since a hit does not
  // move a table.
  if (cache.size() == 16) cache.pop_front();
  STable table{value, {}};
  for (int i = 0; i < 256; ++i) {
    // Values above 100 brighten and values below darken: level 64 becomes 256 × 0.25^0.5 = 128 at
    // 200 and 256 × 0.25^2 = 16 at 50. The value must not be zero; DrawOne admits 10 to 1000.
    const double level = 256 * std::pow(i / 256.0, 100.0 / value);
    table.Entries[i] = static_cast<uint8_t>(std::min(255, static_cast<int>(level)));
  }
  cache.push_back(table);
  return cache.back().Entries;
}

SSubPicture Luminance(const CPixels& pixels, const SArea& area, int value) {
  const int channels = pixels.PixelBytes();
  const std::array<uint8_t, 256>& table = LuminanceTable(value);
  SSubPicture result = NewSubPicture(area, channels);
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      for (int c = 0; c < channels; ++c) result.At(x, y)[c] = table[pixels.At(x, y)[c]];
    }
  }
  return result;
}

// `inside` must come from RasterisePolygon for the same area as `sub`, since both are indexed from
// that area's corner.
void CopyInside(const CPixels& pixels, SSubPicture& sub, const std::vector<uint8_t>& inside) {
  const SArea& area = sub.Area;
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      if (inside[static_cast<size_t>(y - area.Top) * area.Width() + (x - area.Left)]) {
        std::memcpy(pixels.At(x, y), sub.At(x, y), static_cast<size_t>(pixels.PixelBytes()));
      }
    }
  }
}

// The colour does not depend on the pixels already there, so no intermediate picture is needed.
void Fill(const CPixels& pixels, const SArea& area, const std::vector<uint8_t>& inside, uint32_t colour) {
  const std::array<uint8_t, 3> stored = StoredColour(colour, pixels.PixelBytes());
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      if (inside[static_cast<size_t>(y - area.Top) * area.Width() + (x - area.Left)]) {
        std::memcpy(pixels.At(x, y), stored.data(), static_cast<size_t>(pixels.PixelBytes()));
      }
    }
  }
}

// Cuts the segment to the rectangle (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top, double right,
                 double bottom) {
  // t0 and t1 are the ends of the visible part as fractions of the segment. From x = -10 to 30
  // with borders 0 and 20, the left one raises t0 to 10 / 40 = 0.25 and the right one lowers t1 to
  // 30 / 40 = 0.75, which gives x = 0 and x = 20.
  double t0 = 0;
  double t1 = 1;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this border: it is either wholly outside it or not limited by
    // it, and a division would be by zero.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // Both new ends are measured from the old start, so it is saved before x0 and y0 are
  // overwritten.
  const double ox = x0;
  const double oy = y0;
  x0 = ox + t0 * dx;
  y0 = oy + t0 * dy;
  x1 = ox + t1 * dx;
  y1 = oy + t1 * dy;
  return true;
}

// Each edge's pixels, with a span of the pen's width across the edge at each.
void Outline(const CPixels& pixels, const std::vector<SPoint>& points, uint32_t value) {
  // The top byte is the pen and the rest the colour: 0x03FF0000 is a blue pen 3 pixels wide. A
  // zero width still draws a line of one pixel.
  const int pen = std::max(1, static_cast<int>(value >> 24));
  const std::array<uint8_t, 3> stored = StoredColour(value & 0xFFFFFF, pixels.PixelBytes());
  const auto plot = [&](int x, int y) {
    // Needed because edges are clipped to a rectangle larger than the picture, and the pen's span
    // can reach further still.
    if (x >= 0 && x < pixels.Width() && y >= 0 && y < pixels.Height()) {
      std::memcpy(pixels.At(x, y), stored.data(), static_cast<size_t>(pixels.PixelBytes()));
    }
  };
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    const SPoint& a = points[i];
    const SPoint& b = points[(i + 1) % n];
    double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    // Clipping first bounds the number of steps below, since a corner can lie millions of pixels
    // away. The margin of one pen width keeps edges that run just outside the picture but whose
    // thickness reaches into it.
    if (!ClipSegment(x0, y0, x1, y1, -pen, -pen, pixels.Width() + pen, pixels.Height() + pen)) continue;
    int x = static_cast<int>(std::lround(x0));
    int y = static_cast<int>(std::lround(y0));
    const int xEnd = static_cast<int>(std::lround(x1));
    const int yEnd = static_cast<int>(std::lround(y1));
    const int dx = std::abs(xEnd - x);
    const int dy = -std::abs(yEnd - y);
    const int stepX = x < xEnd ? 1 : -1;
    const int stepY = y < yEnd ? 1 : -1;
    const bool nearHorizontal = dx >= -dy;
    // Bresenham's line, with dx positive and dy negative. From (0, 0) to (3, 1) the error starts
    // at 3 - 1 = 2 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1).
    int error = dx + dy;
    for (;;) {
      for (int k = 0; k < pen; ++k) {
        // The span is centred on the line: pen 3 covers -1 to 1; an even pen 4 covers -2 to 1.
        const int across = k - pen / 2;
        if (nearHorizontal) plot(x, y + across);
        else plot(x + across, y);
      }
      // Tested after plotting, so the end pixel is drawn and an edge of a single pixel still
      // appears.
      if (x == xEnd && y == yEnd) break;
      // Taken once so that both tests see the same error; the first one changes it.
      const int twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        x += stepX;
      }
      if (twice <= dx) {
        error += dx;
        y += stepY;
      }
    }
  }
}

// One mask into the picture; false with the reason when it cannot be drawn.
bool DrawOne(const CPixels& pixels, const SPolygon& polygon, std::string& reason) {
  if (polygon.Points.empty()) return true;
  // Corners are pixel borders, not centres: when the largest x is 10, the last pixel whose centre
  // can be inside is 9. The largest corner therefore serves directly as the exclusive right or
  // bottom.
  SArea area{polygon.Points[0].x, polygon.Points[0].y, polygon.Points[0].x, polygon.Points[0].y};
  for (const SPoint& p : polygon.Points) {
    area.Left = std::min(area.Left, p.x);
    area.Top = std::min(area.Top, p.y);
    area.Right = std::max(area.Right, p.x);
    area.Bottom = std::max(area.Bottom, p.y);
  }
  area.Left = std::max(area.Left, 0);
  area.Top = std::max(area.Top, 0);
  area.Right = std::min(area.Right, pixels.Width());
  area.Bottom = std::min(area.Bottom, pixels.Height());
  // A mask with nothing to show counts as drawn. The effects below rely on this test for an area
  // that is not empty.
  if (area.Width() <= 0 || area.Height() <= 0) return true;

  if (polygon.Type == kMaskOutline) {
    if (polygon.Points.size() >= 2) Outline(pixels, polygon.Points, polygon.Value);
    return true;
  }
  const std::vector<uint8_t> inside = RasterisePolygon(polygon.Points, area);
  SSubPicture sub;
  switch (polygon.Type) {
    case kMaskBlur: {
      const int radius = polygon.Value & 0xFF;
      // Without a usable radius the area still has to be hidden: one block of its average.
      sub = radius >= 1 && radius <= 18 ? Blur(pixels, area, radius) : Mosaic(pixels, area, 0, true);
      break;
    }
    case kMaskMosaicSampled:
    case kMaskMosaicAveraged:
      sub = Mosaic(pixels, area, polygon.Value, polygon.Type == kMaskMosaicAveraged);
      break;
    case kMaskFill:
      Fill(pixels, area, inside, polygon.Value);
      // Returns instead of breaking because `sub` is still empty and CopyInside would read from
      // it.
      return true;
    case kMaskNoise: {
      // Read as signed, so 0xFFFFFFFF is -1 and draws nothing; the test that follows also keeps
      // Noise from dividing by zero.
      const int64_t amplitude = static_cast<int32_t>(polygon.Value);
      if (amplitude <= 0) return true;
      if (!Noise(pixels, area, amplitude, sub)) {
        reason = "no random numbers for the noise";
        return false;
      }
      break;
    }
    case kMaskLuminance: {
      const int value = static_cast<int32_t>(polygon.Value);
      // At 100 the exponent is 1 and each level maps to itself, so the work is skipped.
      if (value == 100 || value < 10 || value > 1000) return true;
      sub = Luminance(pixels, area, value);
      break;
    }
    default:
      reason = "the mask type is not known";
      return false;
  }
  CopyInside(pixels, sub, inside);
  return true;
}

}  // namespace

bool ConvertMaskPoint(const SRecordingMask::SAngles& angles, int width, int height, int rotation,
                      const SCameraView& view, SPoint& point) {
  int64_t w = width;
  int64_t h = height;
  // `width` and `height` describe the picture after rotation. The projection works in the camera's
  // own orientation, so a quarter turn swaps them here and the switch at the end turns the point.
  if (rotation == 90 || rotation == 270) std::swap(w, h);
  int64_t x = 0;
  int64_t y = 0;
  if (view.HorizontalView < 1 || view.VerticalView < 1) {
    // Without a view, angles map linearly, with 45 degrees across the width and 33.75 down the
    // height. For w = 640 a pan of 225000 gives 320 + 320 = 640, the right edge. Tilt is
    // subtracted because y grows downwards.
    x = w / 2 + (int64_t{angles.Pan} * w) / 450000;
    y = h / 2 - (int64_t{angles.Tilt} * h) / 337500;
  } else {
    const double cameraPan = Radians(view.Pan);
    const double cameraTilt = Radians(view.Tilt);
    const double pan = Radians(angles.Pan);
    const double tilt = Radians(angles.Tilt);
    // By the angle sum formula this is cos(pan - cameraPan) × cos(tilt), the part of the corner's
    // direction that points along the camera's heading.
    const double d = std::cos(-cameraPan) * std::cos(pan) * std::cos(tilt) -
                     std::sin(-cameraPan) * std::sin(pan) * std::cos(tilt);
    // The part of the direction along the optical axis. At zero or below the corner is 90 degrees
    // or more off the axis, and dividing by it would fail or mirror the point into view.
    const double depth = std::cos(cameraTilt) * d + std::sin(cameraTilt) * std::sin(tilt);
    if (depth <= 0) return false;  // behind the camera
    // Half the field of view reaches half the width. With the camera at 0, a view of 90 degrees
    // and a corner at pan 45, tan 45 / tan 45 × w / 2 + w / 2 is the right edge.
    const double across =
        (std::sin(-cameraPan) * std::cos(pan) * std::cos(tilt) + std::cos(-cameraPan) * std::sin(pan) * std::cos(tilt)) /
            depth * static_cast<double>(w) / 2 / std::tan(Radians(view.HorizontalView) / 2) +
        static_cast<double>(w / 2);
    const double down = static_cast<double>(h / 2) - (std::sin(tilt) * std::cos(cameraTilt) - d * std::sin(cameraTilt)) /
                                                         depth * static_cast<double>(h) / 2 /
                                                         std::tan(Radians(view.VerticalView) / 2);
    // Written as a negated "less than" so that NaN is refused too. It must precede the
    // conversions, which are undefined for values an int64_t cannot hold.
    if (!(std::abs(across) < kFarOut) || !(std::abs(down) < kFarOut)) return false;
    x = static_cast<int64_t>(across);
    y = static_cast<int64_t>(down);
  }
  // Also covers the linear branch, and keeps the sums and conversions to int32_t below in range.
  if (std::abs(x) >= kFarOut || std::abs(y) >= kFarOut) return false;
  switch (rotation) {
    case 90:
      // A quarter turn clockwise: the camera's top-left corner (0, 0) goes to (width, 0), the top
      // right. Rotations other than 90, 180 and 270 leave the point as it is.
      point = {static_cast<int32_t>(width - y), static_cast<int32_t>(x)};
      break;
    case 180:
      point = {static_cast<int32_t>(width - x), static_cast<int32_t>(height - y)};
      break;
    case 270:
      point = {static_cast<int32_t>(y), static_cast<int32_t>(height - x)};
      break;
    default:
      point = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
      break;
  }
  return true;
}

std::vector<SPolygon> MakeFramePolygons(const std::vector<SRecordingMask>& masks, int width, int height,
                                        int rotation, const SCameraView& view) {
  std::vector<SPolygon> polygons;
  for (const SRecordingMask& mask : masks) {
    if (mask.Points.empty()) continue;
    SPolygon polygon{static_cast<uint8_t>(mask.Type), mask.Value, {}};
    polygon.Points.reserve(mask.Points.size());
    bool converted = true;
    for (const SRecordingMask::SAngles& angles : mask.Points) {
      SPoint point;
      if (!ConvertMaskPoint(angles, width, height, rotation, view, point)) {
        converted = false;
        break;
      }
      polygon.Points.push_back(point);
    }
    if (!converted) continue;
    int32_t minX = polygon.Points[0].x, maxX = minX, minY = polygon.Points[0].y, maxY = minY;
    for (const SPoint& p : polygon.Points) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    // Merely touching the border is not enough: with maxX = 0 no pixel centre is covered, just as
    // DrawOne finds an empty area.
    if (minX < width && maxX > 0 && minY < height && maxY > 0) polygons.push_back(std::move(polygon));
  }
  return polygons;
}

bool DrawMaskPolygons(SDecodedFrame& picture, const std::vector<SPolygon>& polygons, std::vector<std::string>* failures) {
  if (polygons.empty()) return true;
  const BITMAPINFOHEADER& header = picture.header;
  const int bits = header.biBitCount;
  int rows = 0;
  int stride = 0;
  // StoredColour supplies one grey or three colour bytes, so a picture with wider pixels would
  // read past its array.
  if (header.biCompression != BI_RGB || (bits != 8 && bits != 24) || !HeldPictureSize(picture, bits, rows, stride)) {
    if (failures) failures->push_back("masks cannot be drawn into this picture (not an 8 or 24-bit bitmap)");
    return false;
  }
  const CPixels pixels(PrivateBytes(picture.bitmap), header.biWidth, rows, stride, bits / 8);
  bool allDrawn = true;
  // The test comes before the decrement, so three polygons give 2, 1, 0 and the unsigned index is
  // never used after wrapping.
  for (size_t i = polygons.size(); i-- > 0;) {
    std::string reason;
    bool drawn = false;
    try {
      drawn = DrawOne(pixels, polygons[i], reason);
    } catch (const std::bad_alloc&) {
      // Caught for each mask, so running out of memory on one large area does not stop the others.
      reason = "out of memory";
    }
    if (!drawn) {
      allDrawn = false;
      // The number is the position in `polygons`, which differs from the configuration's when
      // MakeFramePolygons has left out an earlier mask.
      if (failures) failures->push_back("mask " + std::to_string(i + 1) + " (type " +
                                        std::to_string(polygons[i].Type) + ") cannot be drawn: " + reason);
    }
  }
  return allDrawn;
}
