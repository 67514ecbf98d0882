/*
 * Wraps TurboJPEG handles for decoding into and encoding from bottom-up bitmaps. A caller reads
 * the header first, sizes its buffer from it, and passes the same header to Decode, which checks
 * it again before the library writes anything. The density comes from a separate walk over the
 * leading segments. Both classes keep the text of the last failure, and a later success does not
 * clear it.
 */
#include "platform/jpeg/Jpeg.h"

#include <turbojpeg.h>

#include <algorithm>

#include "platform/imaging/RowStride.h"

namespace jpeg {

namespace {

// JPEG stores 16-bit numbers with the high byte first: 0x01 0x2C is 300.
int Read16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// TurboJPEG 2.1 does not report the JFIF density, so the APP0 segment is read here. Only the
// segments before the first frame or scan header are looked at.
void ReadJfifDensity(const uint8_t* data, size_t size, SImageHeader& header) {
  size_t pos = 2;  // after SOI
  while (pos + 4 <= size) {
    // Anything but a marker here means the segment chain is lost, so the walk ends and the density
    // stays zero.
    if (data[pos] != 0xFF) return;
    const uint8_t marker = data[pos + 1];
    // Stepping one byte lets the last 0xFF of a run serve as the prefix of the real marker.
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // 0xC4, 0xC8 and 0xCC lie within the frame header range but are not frame headers, so the walk
    // continues past them.
    if (marker == 0xDA || (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC)) {
      return;
    }
    // The length counts its own two bytes but not the marker, hence the minimum of 2 and the step
    // of 2 + length to the next marker.
    const size_t length = static_cast<size_t>(Read16(data + pos + 2));
    if (length < 2 || pos + 2 + length > size) return;
    const uint8_t* segment = data + pos + 4;
    // Comparing five bytes includes the zero that ends the identifier. Two version bytes follow
    // it, which puts the unit at 7 and the densities at 8 and 10.
    if (marker == 0xE0 && length >= 16 && std::equal(segment, segment + 5, "JFIF")) {
      header.DensityUnit = segment[7];
      header.XDensity = Read16(segment + 8);
      header.YDensity = Read16(segment + 10);
      return;
    }
    pos += 2 + length;
  }
}

}  // namespace

CDecoder::CDecoder() : m_Handle(tjInitDecompress()) {
  if (!m_Handle) m_LastError = tjGetErrorStr2(nullptr);
}

CDecoder::~CDecoder() {
  if (m_Handle) tjDestroy(m_Handle);
}

bool CDecoder::ReadHeader(const uint8_t* data, size_t size, SImageHeader& header) {
  // Clearing first keeps values of an earlier picture from surviving a failure.
  header = SImageHeader();
  if (!m_Handle || !data || size < 4) {
    m_LastError = "no JPEG data";
    return false;
  }
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(m_Handle, data, size, &width, &height, &subsampling, &colorspace) != 0) {
    m_LastError = tjGetErrorStr2(m_Handle);
    return false;
  }
  if (width <= 0 || height <= 0) {  // tables only, no frame
    m_LastError = "no frame header in JPEG data";
    return false;
  }
  header.Width = width;
  header.Height = height;
  switch (colorspace) {
    case TJCS_GRAY: header.Components = 1; break;
    case TJCS_CMYK:
    case TJCS_YCCK: header.Components = 4; break;
    default: header.Components = 3; break;
  }
  ReadJfifDensity(data, size, header);
  return true;
}

bool CDecoder::Decode(const uint8_t* data, size_t size, const SImageHeader& header, uint8_t* bits,
                      size_t capacity) {
  const bool knownLayout =
      header.Components == 1 || header.Components == 3 || header.Components == 4;
  // A row of more than 2 GB cannot be described to the library (nor held by the caller).
  if (!m_Handle || !knownLayout || header.Width <= 0 || header.Height <= 0 ||
      header.Width > (INT32_MAX - 31) / 32) {
    m_LastError = "no picture to decode";
    return false;
  }
  // The width limit above assumes 32 bits per pixel, the widest layout. At its maximum of 67108863
  // the sum inside RowStride is exactly INT32_MAX, so it cannot overflow for any accepted layout.
  const int stride = imaging::RowStride(header.Width, header.Components * 8);
  if (static_cast<size_t>(stride) * static_cast<size_t>(header.Height) > capacity) {
    m_LastError = "output buffer too small";
    return false;
  }
  const int format =
      header.Components == 1 ? TJPF_GRAY : header.Components == 4 ? TJPF_CMYK : TJPF_BGR;
  // Limiting the scans stops a small progressive file of endless scans, each a pass over the
  // whole picture, from keeping the decoder busy for minutes.
  if (tjDecompress2(m_Handle, data, size, bits, header.Width, stride, header.Height, format,
                    TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(m_Handle) != TJERR_WARNING) {
    m_LastError = tjGetErrorStr2(m_Handle);
    return false;
  }
  return true;
}

CEncoder::CEncoder() : m_Handle(tjInitCompress()) {
  if (!m_Handle) m_LastError = tjGetErrorStr2(nullptr);
}

CEncoder::~CEncoder() {
  if (m_Handle) tjDestroy(m_Handle);
}

size_t CEncoder::MaxEncodedSize(int width, int height) {
  const unsigned long size = tjBufSize(width, height, TJSAMP_420);
  return size == static_cast<unsigned long>(-1) ? 0 : size;
}

bool CEncoder::Encode(const uint8_t* bits, int width, int height, int stride, int quality,
                      uint8_t* out, size_t capacity, size_t& outSize) {
  outSize = 0;
  if (!m_Handle || !bits || !out || width <= 0 || height <= 0 ||
      stride < int64_t{width} * 3) {
    m_LastError = "no picture to encode";
    return false;
  }
  // TJFLAG_NOREALLOC below forbids the library to grow the buffer, so room for the worst case is
  // required beforehand.
  if (capacity < MaxEncodedSize(width, height)) {
    m_LastError = "output buffer too small";
    return false;
  }
  unsigned char* target = out;
  // Goes in as the capacity and comes back as the length of the JPEG.
  unsigned long size = capacity;
  if (tjCompress2(m_Handle, bits, width, stride, height, TJPF_BGR, &target, &size, TJSAMP_420,
                  std::clamp(quality, 1, 100), TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC) != 0) {
    m_LastError = tjGetErrorStr2(m_Handle);
    return false;
  }
  outSize = size;
  return true;
}

}  // namespace jpeg
