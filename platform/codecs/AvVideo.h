#pragma once
// Inside the codecs layer only: one libavcodec video decoder context with its packet, frame and
// colour converter.

#include "platform/codecs/VideoDecoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace codecs {

class CAvVideo {
 public:
  explicit CAvVideo(CVideoDecoder::EStandard standard);
  ~CAvVideo();
  CAvVideo(const CAvVideo&) = delete;
  CAvVideo& operator=(const CAvVideo&) = delete;

  // Opens the decoder, or flushes it when it is open: the stream starts anew (pictures and
  // references go; H.264 parameter sets already seen are kept).
  int Open();
  bool IsOpen() const { return m_Context != nullptr; }

  // Hands one frame to the decoder (copied, with zeroed padding) and takes the picture it gives.
  // After Drain the decoder takes no frames until Open.
  int Decode(const uint8_t* data, int size);
  // Takes a picture the decoder still holds; when it holds several, the last one.
  int Receive();
  // At the end of the stream: takes the next of the pictures the decoder holds back, one per
  // call, in display order; kStatusNotEnoughData when none is left.
  int Drain();
  // True when the stream's pictures come out later than their frames (reordered frames).
  bool HoldsPicturesBack() const;

  bool HasPicture() const { return m_HasPicture; }
  SVideoInfo GetPictureSize() const;
  // The size the decoder knows from the stream's headers, zero before any.
  SVideoInfo GetStreamSize() const;

  // Converts the held picture into `picture` (same size required) and lets it go.
  int Convert(const SBgrPicture& picture);
  void DropPicture();

 private:
  // A BGR frame of this size to convert into (kept from one picture to the next).
  bool PrepareConverted(int width, int height);

  CVideoDecoder::EStandard m_Standard;
  AVCodecContext* m_Context = nullptr;
  AVPacket* m_Packet = nullptr;
  AVFrame* m_Frame = nullptr;
  AVFrame* m_Converted = nullptr;
  AVFrame* m_Pending = nullptr;
  SwsContext* m_Scaler = nullptr;
  bool m_HasPicture = false;
  bool m_Draining = false;
};

}  // namespace codecs
