#pragma once
// Pictures for the lens tests: a three-byte-per-pixel buffer and fisheye renderings of
// known scenes, made here from the lens model alone (equidistant, 180 degrees, the image
// circle touching the frame's shorter sides), independently of the engine.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/lens/IMV_CameraInterface.h"

namespace lens_test {

struct SPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerPixel = 3;
  std::vector<unsigned char> pixels;
  IMV_Buffer buffer{};

  SPicture(uint32_t w, uint32_t h, uint32_t bytes = 3)
      : width(w), height(h), bytesPerPixel(bytes), pixels(static_cast<size_t>(w) * h * bytes) {
    buffer = {w, h, 0, 0, w, h, pixels.data()};
  }
  SPicture(const SPicture&) = delete;
  SPicture& operator=(const SPicture&) = delete;

  unsigned char* At(uint32_t x, uint32_t y) {
    return &pixels[(static_cast<size_t>(y) * width + x) * bytesPerPixel];
  }
  const unsigned char* At(uint32_t x, uint32_t y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * bytesPerPixel];
  }
};

struct SDirection {
  double x, y, z;  // x right, y down the picture, z along the lens axis
};

// Each pixel is the mean of 3 x 3 samples; shade gets a direction and returns the sample's
// three bytes. Directions beyond 90 degrees off the axis are black.
inline void RenderFisheye(SPicture& picture,
                          const std::function<void(const SDirection&, unsigned char*)>& shade) {
  const double cx = picture.width / 2.0;
  const double cy = picture.height / 2.0;
  const double radius = std::min(picture.width, picture.height) / 2.0;
  const double pi = 3.14159265358979323846;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      unsigned sum[3] = {0, 0, 0};
      for (int sy = 0; sy < 3; ++sy) {
        for (int sx = 0; sx < 3; ++sx) {
          const double dx = x + (sx + 0.5) / 3.0 - cx;
          const double dy = y + (sy + 0.5) / 3.0 - cy;
          const double r = std::hypot(dx, dy);
          if (r > radius) continue;
          const double theta = r / radius * pi / 2.0;
          const double s = r > 0 ? std::sin(theta) / r : 0.0;
          unsigned char sample[3] = {0, 0, 0};
          shade({s * dx, s * dy, std::cos(theta)}, sample);
          for (int c = 0; c < 3; ++c) sum[c] += sample[c];
        }
      }
      for (int c = 0; c < 3; ++c)
        picture.At(x, y)[c] = static_cast<unsigned char>((sum[c] + 4) / 9);
    }
  }
}

}  // namespace lens_test
