/*
 * Separates the costly geometry from the work per picture. Build asks each pane for the direction
 * of every pixel, lets the fisheye turn it into an input point and stores that point in fixed
 * point. Apply then only looks up and copies or mixes pixels, so Build must run again whenever the
 * lens, panes or frames change. Before the first Build the table is empty and Apply writes
 * nothing.
 */
#include "platform/lens/RemapTable.h"

#include <algorithm>
#include <cstring>

#include "platform/lens/IMV_CameraInterface.h"

namespace lens {

void CRemapTable::Build(const CFisheye& fisheye, const std::vector<CViewPane>& panes,
                        const SFrameRect& input, const SFrameRect& output) {
  m_Width = static_cast<uint32_t>(output.width);
  m_Height = static_cast<uint32_t>(output.height);
  // Starting from kNothing leaves black each pixel that no pane covers or whose direction the
  // fisheye rejects.
  m_Entries.assign(static_cast<size_t>(m_Width) * m_Height, SEntry{kNothing, kNothing});
  const double minX = input.x;
  const double minY = input.y;
  // The limit is the last column's index, not the frame's edge: a frame at 10 with width 4 allows
  // 10 to 13, which keeps bilinear reads inside.
  const double maxX = input.x + input.width - 1.0;
  const double maxY = input.y + input.height - 1.0;

  for (const CViewPane& pane : panes) {
    const SFrameRect& rect = pane.Rect();
    // Pane rectangles count from the total output picture, table entries from the output frame.
    const uint32_t left = static_cast<uint32_t>(rect.x - output.x);
    const uint32_t top = static_cast<uint32_t>(rect.y - output.y);
    const uint32_t width = static_cast<uint32_t>(rect.width);
    const uint32_t height = static_cast<uint32_t>(rect.height);
    for (uint32_t v = 0; v < height; ++v) {
      SEntry* row = &m_Entries[static_cast<size_t>(top + v) * m_Width + left];
      for (uint32_t u = 0; u < width; ++u) {
        const SVector direction = pane.ToDirection(rect.x + u + 0.5, rect.y + v + 0.5);
        double x = 0.0;
        double y = 0.0;
        if (!fisheye.ToPoint(direction, &x, &y)) continue;
        // Pixel centres sit at +0.5: sample positions count from the first pixel's centre.
        x = std::clamp(x - 0.5, minX, maxX);
        y = std::clamp(y - 0.5, minY, maxY);
        // Adding 0.5 rounds to the nearest 1/256: 10.3 becomes 2637, which is pixel 10 and 77/256.
        // Positions must stay below 8388608 to fit 32 bits.
        row[u] = {static_cast<int32_t>(x * 256.0 + 0.5), static_cast<int32_t>(y * 256.0 + 0.5)};
      }
    }
  }
}

void CRemapTable::Apply(const IMV_Buffer& input, IMV_Buffer& output, uint32_t bytesPerPixel,
                        bool bilinear) const {
  const size_t inStride = static_cast<size_t>(input.width) * bytesPerPixel;
  const size_t outStride = static_cast<size_t>(output.width) * bytesPerPixel;
  for (uint32_t v = 0; v < m_Height; ++v) {
    const SEntry* entry = &m_Entries[static_cast<size_t>(v) * m_Width];
    unsigned char* out = output.data + (static_cast<size_t>(output.frameY) + v) * outStride +
                         static_cast<size_t>(output.frameX) * bytesPerPixel;
    for (uint32_t u = 0; u < m_Width; ++u, ++entry, out += bytesPerPixel) {
      // Testing x is enough, because Build sets both coordinates or neither.
      if (entry->x == kNothing) {
        std::memset(out, 0, bytesPerPixel);
        continue;
      }
      if (!bilinear) {
        // Adding half a pixel (128) before the shift rounds to the nearest pixel: 10.3 gives 10
        // and 10.5 gives 11. Entries already count from the total input picture, so no frame
        // offset is added.
        const size_t x = static_cast<size_t>((entry->x + 128) >> 8);
        const size_t y = static_cast<size_t>((entry->y + 128) >> 8);
        std::memcpy(out, input.data + y * inStride + x * bytesPerPixel, bytesPerPixel);
        continue;
      }
      const uint32_t fx = static_cast<uint32_t>(entry->x & 255);
      const uint32_t fy = static_cast<uint32_t>(entry->y & 255);
      const size_t x0 = static_cast<size_t>(entry->x >> 8);
      const size_t y0 = static_cast<size_t>(entry->y >> 8);
      // Samples are clamped to the frame, so only a point short of the last column or row
      // has a weight on its neighbour; the others read the pixel itself.
      const size_t x1 = fx != 0 ? x0 + 1 : x0;
      const size_t y1 = fy != 0 ? y0 + 1 : y0;
      const unsigned char* p00 = input.data + y0 * inStride + x0 * bytesPerPixel;
      const unsigned char* p10 = input.data + y0 * inStride + x1 * bytesPerPixel;
      const unsigned char* p01 = input.data + y1 * inStride + x0 * bytesPerPixel;
      const unsigned char* p11 = input.data + y1 * inStride + x1 * bytesPerPixel;
      for (uint32_t c = 0; c < bytesPerPixel; ++c) {
        const uint32_t topRow = p00[c] * (256 - fx) + p10[c] * fx;
        const uint32_t bottomRow = p01[c] * (256 - fx) + p11[c] * fx;
        // Each pair of weights sums to 256, so the total is scaled by 65536 and 32768 rounds it.
        // Values 100 and 200 with fx 64 and fy 0 give 32000 per row and 125 at the end. The
        // largest sum fits 32 bits.
        out[c] = static_cast<unsigned char>((topRow * (256 - fy) + bottomRow * fy + 32768) >> 16);
      }
    }
  }
}

}  // namespace lens
