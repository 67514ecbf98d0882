#include "platform/codecs/AacFrameDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
}

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/codecs/HalfBandDecimator.h"

namespace codecs {

namespace {

constexpr int kMaxChannels = 8;
constexpr int kMaxFrameSamples = 2048;  // 1024 per frame, doubled by SBR
// The 13-bit frame length of an ADTS header, header included.
constexpr int kMaxAdtsFrame = 8191;

// The sample rate an ADTS header announces: the core rate, which SBR doubles. 0 when the
// data does not start with an ADTS header.
int AdtsCoreRate(const uint8_t* data, int size) {
  static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
  if (size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) return 0;
  const int index = (data[2] >> 2) & 0xF;
  return index < static_cast<int>(std::size(kRates)) ? kRates[index] : 0;
}

int16_t FromFloat(float value) {
  return static_cast<int16_t>(av_clip_int16(static_cast<int>(lrintf(value * 32768.0f))));
}

int16_t FromS32(int32_t value) { return static_cast<int16_t>(value >> 16); }
int16_t FromS16(int16_t value) { return value; }

// The sample format is looked at once per frame, not once per sample: these loops are the
// whole cost of the conversion.
template <typename Sample, int16_t (*Convert)(Sample)>
void InterleavePlanar(const AVFrame* frame, int16_t* out) {
  const int channels = frame->ch_layout.nb_channels;
  const int count = frame->nb_samples;
  for (int c = 0; c < channels; ++c) {
    const auto* in = reinterpret_cast<const Sample*>(frame->extended_data[c]);
    int16_t* to = out + c;
    for (int i = 0; i < count; ++i, to += channels) *to = Convert(in[i]);
  }
}

template <typename Sample, int16_t (*Convert)(Sample)>
void ConvertPacked(const AVFrame* frame, int16_t* out) {
  const auto* in = reinterpret_cast<const Sample*>(frame->data[0]);
  const size_t total = static_cast<size_t>(frame->nb_samples) * frame->ch_layout.nb_channels;
  for (size_t k = 0; k < total; ++k) out[k] = Convert(in[k]);
}

// Interleaves one decoded frame into 16-bit samples.
bool Interleave(const AVFrame* frame, int16_t* out) {
  switch (frame->format) {
    case AV_SAMPLE_FMT_FLTP: InterleavePlanar<float, FromFloat>(frame, out); return true;
    case AV_SAMPLE_FMT_FLT: ConvertPacked<float, FromFloat>(frame, out); return true;
    case AV_SAMPLE_FMT_S16P: InterleavePlanar<int16_t, FromS16>(frame, out); return true;
    case AV_SAMPLE_FMT_S16: ConvertPacked<int16_t, FromS16>(frame, out); return true;
    case AV_SAMPLE_FMT_S32P: InterleavePlanar<int32_t, FromS32>(frame, out); return true;
    default: return false;
  }
}

// Decodes and drops whatever a packet still holds behind its first frame (a second frame,
// trailing bytes): left inside the decoder it would refuse every later packet.
void DropRemainder(AVCodecContext* context, AVFrame* frame) {
  for (int tries = 0; tries < 64; ++tries) {
    const int result = avcodec_receive_frame(context, frame);
    av_frame_unref(frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
  }
  avcodec_flush_buffers(context);
}

}  // namespace

struct CAacFrameDecoder::SImpl {
  AVCodecContext* Context = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  // HE-AAC comes out at the core rate, 1024 samples per channel and frame: the SBR band above
  // the core's Nyquist frequency is filtered away.
  CHalfBandDecimator Decimator;
  std::vector<int16_t> Doubled;

  ~SImpl() {
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Context);
  }
};

CAacFrameDecoder::CAacFrameDecoder() = default;
CAacFrameDecoder::~CAacFrameDecoder() = default;

int CAacFrameDecoder::GetSuggestedInputSize() { return kMaxAdtsFrame; }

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
  if (result < 0) {
    DropRemainder(m_Impl->Context, m_Impl->Frame);
    return result == AVERROR(ENOMEM) ? kStatusNoMemory : kStatusError;
  }
  const AVFrame* frame = m_Impl->Frame;
  const int channels = frame->ch_layout.nb_channels;
  const int coreRate = AdtsCoreRate(data, size);
  const bool halve = coreRate > 0 && frame->sample_rate == 2 * coreRate;
  const int frames = halve ? (frame->nb_samples + 1) / 2 : frame->nb_samples;
  const long bytes = static_cast<long>(frames) * channels * 2;
  int status = kStatusOk;
  if (channels <= 0 || channels > kMaxChannels || frame->nb_samples > kMaxFrameSamples) {
    status = kStatusError;
  } else if (bytes > capacityBytes) {
    status = kStatusBufferTooSmall;
  } else if (!halve) {
    m_Impl->Decimator.Reset();
    if (Interleave(frame, samples)) outputBytes = static_cast<int>(bytes);
    else status = kStatusError;
  } else {
    m_Impl->Doubled.resize(static_cast<size_t>(frame->nb_samples) * channels);
    if (Interleave(frame, m_Impl->Doubled.data())) {
      const int written = m_Impl->Decimator.Process(m_Impl->Doubled.data(), frame->nb_samples,
                                                    channels, samples);
      outputBytes = written * channels * 2;
    } else {
      status = kStatusError;
    }
  }
  av_frame_unref(m_Impl->Frame);
  DropRemainder(m_Impl->Context, m_Impl->Frame);
  return status;
}

}  // namespace codecs
