#include "platform/codecs/AacFrameDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
}

#include <cmath>
#include <cstring>

namespace codecs {

namespace {

constexpr int kMaxChannels = 8;
constexpr int kMaxFrameSamples = 2048;  // 1024 per frame, doubled by SBR

int16_t FromFloat(float value) {
  return static_cast<int16_t>(av_clip_int16(static_cast<int>(lrintf(value * 32768.0f))));
}

// Interleaves one decoded frame into 16-bit samples.
bool Interleave(const AVFrame* frame, int16_t* out) {
  const int channels = frame->ch_layout.nb_channels;
  const int count = frame->nb_samples;
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      int16_t value;
      switch (frame->format) {
        case AV_SAMPLE_FMT_FLTP: value = FromFloat(reinterpret_cast<const float*>(frame->extended_data[c])[i]); break;
        case AV_SAMPLE_FMT_FLT: value = FromFloat(reinterpret_cast<const float*>(frame->data[0])[i * channels + c]); break;
        case AV_SAMPLE_FMT_S16P: value = reinterpret_cast<const int16_t*>(frame->extended_data[c])[i]; break;
        case AV_SAMPLE_FMT_S16: value = reinterpret_cast<const int16_t*>(frame->data[0])[i * channels + c]; break;
        case AV_SAMPLE_FMT_S32P: value = static_cast<int16_t>(reinterpret_cast<const int32_t*>(frame->extended_data[c])[i] >> 16); break;
        default: return false;
      }
      *out++ = value;
    }
  }
  return true;
}

}  // namespace

struct CAacFrameDecoder::SImpl {
  AVCodecContext* Context = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;

  ~SImpl() {
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Context);
  }
};

CAacFrameDecoder::CAacFrameDecoder() = default;
CAacFrameDecoder::~CAacFrameDecoder() = default;

int CAacFrameDecoder::GetSuggestedInputSize() { return 768 * kMaxChannels; }

int CAacFrameDecoder::GetSuggestedOutputSize() {
  return kMaxFrameSamples * kMaxChannels * static_cast<int>(sizeof(int16_t));
}

int CAacFrameDecoder::Init() {
  m_Impl.reset();
  auto impl = std::make_unique<SImpl>();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) return kStatusError;
  impl->Context = avcodec_alloc_context3(codec);
  impl->Packet = av_packet_alloc();
  impl->Frame = av_frame_alloc();
  if (!impl->Context || !impl->Packet || !impl->Frame) return kStatusNoMemory;
  // No configuration record: every frame brings its ADTS header.
  impl->Context->thread_count = 1;
  if (avcodec_open2(impl->Context, codec, nullptr) < 0) return kStatusError;
  m_Impl = std::move(impl);
  return kStatusOk;
}

int CAacFrameDecoder::Decode(const uint8_t* data, int size, int16_t* samples, int capacityBytes,
                             int& outputBytes) {
  outputBytes = 0;
  if (!m_Impl || !data || size <= 0 || !samples) return kStatusError;
  AVPacket* packet = m_Impl->Packet;
  if (av_new_packet(packet, size) < 0) return kStatusNoMemory;
  std::memcpy(packet->data, data, static_cast<size_t>(size));
  int result = avcodec_send_packet(m_Impl->Context, packet);
  av_packet_unref(packet);
  if (result < 0) return result == AVERROR(ENOMEM) ? kStatusNoMemory : kStatusError;
  result = avcodec_receive_frame(m_Impl->Context, m_Impl->Frame);
  if (result < 0) return result == AVERROR(ENOMEM) ? kStatusNoMemory : kStatusError;
  const AVFrame* frame = m_Impl->Frame;
  const long bytes = static_cast<long>(frame->nb_samples) * frame->ch_layout.nb_channels * 2;
  int status = kStatusOk;
  if (bytes > capacityBytes) {
    status = kStatusBufferTooSmall;
  } else if (!Interleave(frame, samples)) {
    status = kStatusError;
  } else {
    outputBytes = static_cast<int>(bytes);
  }
  av_frame_unref(m_Impl->Frame);
  return status;
}

}  // namespace codecs
