#pragma once
// The decode record of one video stream: the compressed frame, the bitmap decoded from it and
// the video decoder that carries over from frame to frame.

#include <memory>

#include "core/media/BitmapHeader.h"
#include "core/media/MediaDataArray.h"

namespace codecs {
class CVideoDecoder;
}

// Codec ids: the image type of a frame, as recordings, cameras and the player number them.
enum : int {
  kCodecWavelet = 0,
  kCodecJpeg = 1,
  kCodecMpeg4Intra = 3,
  kCodecMpeg4Predicted = 4,
  kCodecH264Idr = 5,
  kCodecH264Intra = 6,
  kCodecH264Predicted = 7,
  kCodecNone = 8,
};

struct SDecodedFrame {
  SDecodedFrame();
  // Deletes the video decoder with the record.
  ~SDecodedFrame();
  SDecodedFrame(const SDecodedFrame&) = delete;
  SDecodedFrame& operator=(const SDecodedFrame&) = delete;

  int codec = kCodecNone;
  // Clockwise degrees applied after decoding.
  int rotation = 0;
  CDataArray compressed;
  BITMAPINFOHEADER header{};
  RGBQUAD palette[256]{};
  // Rows bottom-up, each padded to a multiple of 4 bytes; empty when the record holds no picture.
  CDataArray bitmap;
  // Of one standard only; owned by the record.
  std::unique_ptr<codecs::CVideoDecoder> videoDecoder;
};
