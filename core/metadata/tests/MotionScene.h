#pragma once
// Test support: synthetic camera frames of coloured rectangles over a background, drawn as the
// decoder delivers pictures (24-bit, rows bottom-up, each padded to 4 bytes).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"

struct SColor {
  uint8_t c0, c1, c2;
};

// In picture coordinates: x from the left, y from the top, right and bottom exclusive.
struct SBox {
  int32_t left, top, right, bottom;
};

struct SPatch {
  SBox box;
  SColor color;
};

class CMotionScene {
 public:
  CMotionScene(int32_t width, int32_t height, SColor background) : m_Width(width), m_Height(height) {
    m_Pixels.assign(static_cast<size_t>(width) * height, background);
  }

  int32_t Width() const { return m_Width; }
  int32_t Height() const { return m_Height; }

  // A horizontal ramp of the background in channel 0, so that pictures have some texture.
  void Ramp(int32_t from, int32_t to) {
    for (int32_t y = 0; y < m_Height; ++y)
      for (int32_t x = 0; x < m_Width; ++x)
        At(x, y).c0 = static_cast<uint8_t>(from + (to - from) * x / std::max(m_Width - 1, 1));
  }

  // Every channel of every background pixel times percent / 100.
  void Brighten(int32_t percent) {
    for (SColor& pixel : m_Pixels) {
      pixel = {Scale(pixel.c0, percent), Scale(pixel.c1, percent), Scale(pixel.c2, percent)};
    }
  }

  // The background with the patches drawn over it, into the record.
  void Draw(SDecodedFrame& frame, const std::vector<SPatch>& patches = {}) const {
    const int32_t stride = BitmapStride(m_Width, 24);
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * m_Height, 0);
    for (int32_t y = 0; y < m_Height; ++y) {
      uint8_t* row = &bits[static_cast<size_t>(m_Height - 1 - y) * stride];
      for (int32_t x = 0; x < m_Width; ++x) {
        SColor color = m_Pixels[static_cast<size_t>(y) * m_Width + x];
        for (const SPatch& patch : patches) {
          const SBox& b = patch.box;
          if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) color = patch.color;
        }
        row[3 * x] = color.c0;
        row[3 * x + 1] = color.c1;
        row[3 * x + 2] = color.c2;
      }
    }
    frame.header = BITMAPINFOHEADER{40, m_Width, m_Height, 1, 24, BI_RGB,
                                    static_cast<uint32_t>(bits.size()), 0, 0, 0, 0};
    frame.bitmap = CDataArray(bits.data(), static_cast<int32_t>(bits.size()), 0);
  }

 private:
  SColor& At(int32_t x, int32_t y) { return m_Pixels[static_cast<size_t>(y) * m_Width + x]; }
  static uint8_t Scale(uint8_t value, int32_t percent) {
    return static_cast<uint8_t>(std::min(255, value * percent / 100));
  }

  int32_t m_Width;
  int32_t m_Height;
  std::vector<SColor> m_Pixels;
};

// A square of `size` pixels moving `step` pixels right per frame from (x, y) at frame 0.
inline SPatch MovingSquare(int32_t frame, int32_t x, int32_t y, int32_t size, int32_t step, SColor color) {
  const int32_t left = x + frame * step;
  return {{left, y, left + size, y + size}, color};
}
