#pragma once
// H.264 decoder of one stream of Annex B access units.

#include "platform/codecs/VideoDecoder.h"

namespace codecs {

class CH264Decoder : public CVideoDecoder {
 public:
  CH264Decoder();

  // Starts the stream (or restarts it: held pictures and references go, while parameter sets
  // already seen stay known, as an IDR frame brings its own anyway) with its first access unit,
  // normally an IDR frame, and decodes it: its picture is handed out by GetFrame without input.
  int Init(const uint8_t* data, int size);

  // The size of the pictures the stream decodes to; kStatusError while none is known.
  int GetInfo(SVideoInfo& info);

  // Decodes one access unit into `picture`, which must have the stream's size. Without input,
  // hands out the picture the previous call left (kStatusNotEnoughData when there is none).
  int GetFrame(const uint8_t* data, int size, const SBgrPicture& picture);
};

}  // namespace codecs
