/*
 * Gives the bitmap headers and the palette entry fixed sizes, checked at compile time, so that
 * they match the raw bytes of a file.
 */
#pragma once
// The device-independent bitmap records, laid out byte for byte as in a ".bmp" file.

#include <cstdint>

#pragma pack(push, 2)
// Without the 2-byte packing bfSize would move from offset 2 to 4 and the record would grow from
// 14 to 16 bytes.
struct BITMAPFILEHEADER {
  uint16_t bfType;
  uint32_t bfSize;
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);

enum : uint32_t { BI_RGB = 0, BI_BITFIELDS = 3 };
