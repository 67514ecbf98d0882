#pragma once
// MPEG-4 Part 2 decoder of one stream.

#include "platform/codecs/VideoDecoder.h"

namespace codecs {

class CMpeg4Decoder : public CVideoDecoder {
 public:
  CMpeg4Decoder();

  // Starts the stream (or restarts it, dropping all decoder state) from a frame that carries the
  // video object layer header; the size announced there becomes the initialised size. The frame
  // itself is not decoded: pass it to GetFrame next. After a failed Init the decoder is not
  // started and every call fails until an Init succeeds.
  int Init(const uint8_t* data, int size);

  // The stream's picture size. With `header` the video object layer header in it is read first.
  // kStatusSizeChanged while the last header read announces a size other than the initialised
  // one (until the next Init); kStatusError when the header cannot be read.
  int GetInfo(const uint8_t* header, int size, SVideoInfo& info);

  // Decodes one frame into `picture`, which must have the stream's size.
  int GetFrame(const uint8_t* data, int size, const SBgrPicture& picture);

 private:
  bool m_Started = false;
  SVideoInfo m_Initialised;
  SVideoInfo m_Announced;
};

// Reads the picture size from the first video object layer header (start code 00 00 01 2x) in
// `data`. False when there is none, it is cut short, or the layer is not rectangular.
bool ReadMpeg4LayerSize(const uint8_t* data, int size, SVideoInfo& info);

}  // namespace codecs
