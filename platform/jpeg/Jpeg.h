#pragma once
// JPEG coding on device-independent bitmaps: decoding from memory into bottom-up rows with
// 4-byte row padding, encoding bottom-up blue-green-red rows with 4:2:0 chroma. Failures inside
// the library come back as false with a text; nothing here throws.

#include <cstddef>
#include <cstdint>
#include <string>

namespace jpeg {

// What the frame and JFIF headers say, read without decoding.
struct SImageHeader {
  int Width = 0;
  int Height = 0;
  // 1 grey, 3 colour, 4 CMYK (or YCCK, which decodes to CMYK).
  int Components = 0;
  // JFIF density: unit 0 none (aspect only), 1 dots per inch, 2 dots per centimetre.
  // All zero when the data carries no JFIF segment.
  int DensityUnit = 0;
  int XDensity = 0;
  int YDensity = 0;
};

// Owns the library's work area; one object per thread.
class CDecoder {
 public:
  CDecoder();
  ~CDecoder();
  CDecoder(const CDecoder&) = delete;
  CDecoder& operator=(const CDecoder&) = delete;

  // False when the library could not set up its work area.
  bool IsValid() const { return m_Handle != nullptr; }

  bool ReadHeader(const uint8_t* data, size_t size, SImageHeader& header);

  // Decodes the whole picture into `bits`, rows bottom-up, each
  // imaging::RowStride(width, components × 8) bytes: grey one byte per pixel, colour
  // blue-green-red, CMYK four bytes. `capacity` must hold that row length × height bytes. Recoverable damage (a warning from the library) still counts as
  // decoded, as a viewer would show it; a progressive picture of more than 500 scans does not.
  bool Decode(const uint8_t* data, size_t size, const SImageHeader& header, uint8_t* bits,
              size_t capacity);

  // The library's text for the last failure.
  const std::string& GetLastError() const { return m_LastError; }

 private:
  void* m_Handle;
  std::string m_LastError;
};

class CEncoder {
 public:
  CEncoder();
  ~CEncoder();
  CEncoder(const CEncoder&) = delete;
  CEncoder& operator=(const CEncoder&) = delete;

  bool IsValid() const { return m_Handle != nullptr; }

  // Room the encoder may need for a picture of this size, headers included.
  static size_t MaxEncodedSize(int width, int height);

  // Encodes bottom-up blue-green-red rows `stride` bytes apart as YCbCr 4:2:0 at `quality`
  // (1..100, clamped). `out` must hold MaxEncodedSize bytes; `outSize` returns the JPEG's size.
  bool Encode(const uint8_t* bits, int width, int height, int stride, int quality, uint8_t* out,
              size_t capacity, size_t& outSize);

  const std::string& GetLastError() const { return m_LastError; }

 private:
  void* m_Handle;
  std::string m_LastError;
};

}  // namespace jpeg
