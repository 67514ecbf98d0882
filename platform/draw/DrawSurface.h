#pragma once
// An off-screen drawing surface: the memory device context with its bitmap that a picture
// control renders into on whatever thread delivers a frame, and copies from when it paints.
//
// Not thread-safe: one thread at a time (callers hold their own image lock around every
// use, painting included). Drawing is clipped to the surface.

#include <cstdint>
#include <memory>
#include <string>

class QImage;

namespace draw {

// A rectangle in pixels, right and bottom exclusive.
struct SRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

// 0x00BBGGRR, as GDI's RGB().
constexpr uint32_t Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) | (static_cast<uint32_t>(blue) << 16);
}

// How a stretch scales: GDI's numbers.
enum class EStretchMode : int {
  kColorOnColor = 3,  // nearest pixel: fast, for shrinking
  kHalftone = 4,      // smoothed: for enlarging
};

class CDrawSurface {
 public:
  CDrawSurface();
  ~CDrawSurface();
  CDrawSurface(const CDrawSurface&) = delete;
  CDrawSurface& operator=(const CDrawSurface&) = delete;

  // Makes the surface at least width x height; it never shrinks, and growing keeps what was
  // drawn. A new surface is black. False when the memory cannot be had.
  bool Reserve(int width, int height);
  bool IsCreated() const;
  int Width() const;
  int Height() const;

  EStretchMode GetStretchMode() const { return m_StretchMode; }
  void SetStretchMode(EStretchMode mode) { m_StretchMode = mode; }

  void FillRect(const SRect& area, uint32_t colour);
  // Fills the area except the hole.
  void FillRectExcept(const SRect& area, const SRect& hole, uint32_t colour);
  // Stretches a whole 24-bit device-independent bitmap onto the destination with the
  // current stretch mode. Rows are padded to 4 bytes; a positive height means bottom-up rows,
  // a negative one top-down. False (nothing drawn) for null bits, an empty size or another
  // bit count.
  bool StretchPicture(const SRect& destination, const uint8_t* bits, int width, int height, int bitCount);
  // One line of text centred in the area, on an opaque background box behind the text.
  void DrawTextCentred(const SRect& area, const std::string& text, uint32_t textColour, uint32_t background);
  // A hollow rectangle outline with a solid pen centred on the edge pixels (columns left and
  // right - 1, rows top and bottom - 1), as GDI draws a wide pen.
  void FrameRect(const SRect& outline, int penWidth, uint32_t colour);

  // The pixels, for copying onto a window. Valid until the next Reserve.
  const QImage& Image() const;

 private:
  struct SImpl;
  std::unique_ptr<SImpl> m_Impl;
  EStretchMode m_StretchMode = EStretchMode::kHalftone;
};

// Bytes of one row of a device-independent bitmap: padded to 4 bytes.
constexpr int64_t DibRowBytes(int width, int bitCount) {
  return ((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4;
}

}  // namespace draw
