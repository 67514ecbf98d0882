#pragma once
// The video decoder objects: one per stream, fed one compressed frame at a time, each frame
// giving at most one 24-bit picture: at once, or some frames later for an H.264 stream whose
// frames are reordered (B-frames), which holds its last pictures back until it is flushed.

#include <cstdint>
#include <memory>

namespace codecs {

// Status values of the decoder calls.
enum : int {
  kStatusOk = 0,
  // MPEG-4: the picture size announced by the stream differs from the initialised one.
  kStatusSizeChanged = 1,
  kStatusError = -2,
  kStatusNoMemory = -9,
  // The frame gave no picture yet.
  kStatusNotEnoughData = -996,
};

struct SVideoInfo {
  int Width = 0;
  int Height = 0;
};

// A 24-bit blue-green-red picture the decoder writes into: rows bottom-up (Bits is the bottom
// row), Stride bytes apart, Width × Height pixels.
struct SBgrPicture {
  uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  int Stride = 0;
};

class CAvVideo;

class CVideoDecoder {
 public:
  enum class EStandard { Mpeg4, H264 };

  virtual ~CVideoDecoder();
  CVideoDecoder(const CVideoDecoder&) = delete;
  CVideoDecoder& operator=(const CVideoDecoder&) = delete;

  EStandard GetStandard() const { return m_Standard; }

 protected:
  explicit CVideoDecoder(EStandard standard);

  EStandard m_Standard;
  std::unique_ptr<CAvVideo> m_Video;
};

}  // namespace codecs
