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

  // Decodes one access unit of the running stream. kStatusOk when it gives a picture, which
  // GetFrame without input hands out; kStatusNotEnoughData when it gives none yet: a stream
  // whose frames are reordered (B-frames) hands each picture out some frames later.
  int Decode(const uint8_t* data, int size);
  // True when a picture is ready for GetFrame without input.
  bool HasPicture() const;

  // The size of the ready picture, else that of the stream's pictures; kStatusError while none
  // is known.
  int GetInfo(SVideoInfo& info);

  // Decodes one access unit into `picture`, which must have the stream's size. Without input,
  // hands out the ready picture (kStatusNotEnoughData when there is none). `picture` is left
  // alone unless kStatusOk is returned.
  int GetFrame(const uint8_t* data, int size, const SBgrPicture& picture);

  // At the end of the stream: makes the next picture the stream still holds back ready for
  // GetFrame without input, one per call; kStatusNotEnoughData when none is left. Afterwards
  // only Init starts decoding again.
  int Flush();

  // True while the running stream reorders its frames, so that pictures come out later than
  // their frames (false once flushed).
  bool HoldsPicturesBack() const;
};

}  // namespace codecs
