/*
 * Forwards the H.264 stream calls to CAvVideo, which holds the decoder and at most one ready
 * picture. Init, Decode or Flush can leave a picture there, and GetFrame without data converts it
 * and lets it go. The next access unit drops a picture nobody took.
 */
#include "platform/codecs/H264Decoder.h"

#include "platform/codecs/AvVideo.h"

namespace codecs {

CH264Decoder::CH264Decoder() : CVideoDecoder(EStandard::H264) {}

int CH264Decoder::Init(const uint8_t* data, int size) {
  if (int status = m_Video->Open(); status != kStatusOk) return status;
  const int status = m_Video->Decode(data, size);
  // A first unit of parameter sets only is a start without a picture yet.
  return status == kStatusNotEnoughData ? kStatusOk : status;
}

int CH264Decoder::Decode(const uint8_t* data, int size) {
  if (!data) return kStatusError;
  return m_Video->Decode(data, size);
}

bool CH264Decoder::HasPicture() const { return m_Video->HasPicture(); }

int CH264Decoder::Flush() { return m_Video->Drain(); }

bool CH264Decoder::HoldsPicturesBack() const { return m_Video->HoldsPicturesBack(); }

int CH264Decoder::GetInfo(SVideoInfo& info) {
  info = m_Video->HasPicture() ? m_Video->GetPictureSize() : m_Video->GetStreamSize();
  return info.Width > 0 && info.Height > 0 ? kStatusOk : kStatusError;
}

int CH264Decoder::GetFrame(const uint8_t* data, int size, const SBgrPicture& picture) {
  // Null data means no new input: Receive keeps the picture already held, or else asks libavcodec
  // for one.
  const int status = data ? m_Video->Decode(data, size) : m_Video->Receive();
  if (status != kStatusOk) return status;
  return m_Video->Convert(picture);
}

}  // namespace codecs
