/*
 * Packs G.726 codes, given one per byte, into a dense bit stream and has libavcodec expand them to
 * 16-bit samples. Init builds a fresh codec context, and each Decode feeds it one packet, so the
 * adaptive state runs on between calls until the next Init. The context, packet and frame live in
 * SImpl, which Init stores in the object only after every step has succeeded.
 */
#include "platform/codecs/G726Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>

namespace codecs {

struct CG726Decoder::SImpl {
  AVCodecContext* Context = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int BitsPerCode = 0;

  ~SImpl() {
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Context);
  }
};

CG726Decoder::CG726Decoder() = default;
// Defined here, where SImpl is complete: unique_ptr needs the full type to delete it.
CG726Decoder::~CG726Decoder() = default;

int CG726Decoder::Init(int bitsPerCode) {
  // The old decoder goes first, so after a failed Init, Decode returns kStatusError instead of
  // running on at the former rate.
  m_Impl.reset();
  if (bitsPerCode < 2 || bitsPerCode > 5) return kStatusBadRate;
  auto impl = std::make_unique<SImpl>();
  // The big-endian flavour reads codes most significant bit first, as Decode packs them.
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_G726);
  if (!codec) return kStatusError;
  impl->Context = avcodec_alloc_context3(codec);
  impl->Packet = av_packet_alloc();
  impl->Frame = av_frame_alloc();
  if (!impl->Context || !impl->Packet || !impl->Frame) return kStatusNoMemory;
  impl->Context->sample_rate = 8000;
  impl->Context->ch_layout = AV_CHANNEL_LAYOUT_MONO;
  impl->Context->bits_per_coded_sample = bitsPerCode;
  if (avcodec_open2(impl->Context, codec, nullptr) < 0) return kStatusError;
  impl->BitsPerCode = bitsPerCode;
  m_Impl = std::move(impl);
  return kStatusOk;
}

int CG726Decoder::Decode(const uint8_t* codes, int count, int16_t* samples) {
  if (!m_Impl) return kStatusError;
  if (count <= 0) return kStatusOk;
  const int bits = m_Impl->BitsPerCode;
  // Whole bytes only: stray pad bits would be decoded as a code and disturb the state.
  if ((count * bits) % 8 != 0) return kStatusError;
  const int bytes = count * bits / 8;
  AVPacket* packet = m_Impl->Packet;
  if (av_new_packet(packet, bytes) < 0) return kStatusNoMemory;
  std::memset(packet->data, 0, static_cast<size_t>(bytes));
  long position = 0;
  for (int i = 0; i < count; ++i) {
    const int code = codes[i] & ((1 << bits) - 1);
    for (int b = bits - 1; b >= 0; --b, ++position) {
      // With 4 bits per code, 0x3 and 0xA pack to the byte 0x3A: position >> 3 picks the byte,
      // position & 7 the bit counted from its top.
      if ((code >> b) & 1) packet->data[position >> 3] |= static_cast<uint8_t>(0x80 >> (position & 7));
    }
  }
  int result = avcodec_send_packet(m_Impl->Context, packet);
  av_packet_unref(packet);
  int written = 0;
  while (result >= 0) {
    result = avcodec_receive_frame(m_Impl->Context, m_Impl->Frame);
    if (result < 0) break;
    // Capped so that no more than `count` samples are ever written to the caller's buffer.
    const int take = std::min(m_Impl->Frame->nb_samples, count - written);
    std::memcpy(samples + written, m_Impl->Frame->data[0], static_cast<size_t>(take) * 2);
    written += take;
    av_frame_unref(m_Impl->Frame);
  }
  // EAGAIN is the normal way out of the loop: the packet is used up and the decoder waits for the
  // next one.
  if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
    return result == AVERROR(ENOMEM) ? kStatusNoMemory : kStatusError;
  }
  return written == count ? kStatusOk : kStatusError;
}

}  // namespace codecs
