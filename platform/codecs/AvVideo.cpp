#include "platform/codecs/AvVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace codecs {

CVideoDecoder::CVideoDecoder(EStandard standard)
    : m_Standard(standard), m_Video(std::make_unique<CAvVideo>(standard)) {}

CVideoDecoder::~CVideoDecoder() = default;

CAvVideo::CAvVideo(CVideoDecoder::EStandard standard) : m_Standard(standard) {}

CAvVideo::~CAvVideo() {
  sws_freeContext(m_Scaler);
  av_frame_free(&m_Converted);
  av_frame_free(&m_Pending);
  av_frame_free(&m_Frame);
  av_packet_free(&m_Packet);
  avcodec_free_context(&m_Context);
}

int CAvVideo::Open() {
  DropPicture();
  m_Draining = false;
  if (m_Context) {
    avcodec_flush_buffers(m_Context);
    return kStatusOk;
  }
  const AVCodec* codec = avcodec_find_decoder(
      m_Standard == CVideoDecoder::EStandard::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
  if (!codec) return kStatusError;
  if (!m_Packet) m_Packet = av_packet_alloc();
  if (!m_Frame) m_Frame = av_frame_alloc();
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!m_Packet || !m_Frame || !context) {
    avcodec_free_context(&context);
    return kStatusNoMemory;
  }
  // One thread and no reordering delay where the stream allows it: each frame gives its
  // picture at once, unless the stream's frames are reordered.
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return kStatusError;
  }
  m_Context = context;
  return kStatusOk;
}

int CAvVideo::Decode(const uint8_t* data, int size) {
  if (!m_Context || m_Draining) return kStatusError;
  DropPicture();
  if (!data || size <= 0) return kStatusError;
  // av_new_packet zeroes the padding the bit readers may run into.
  av_packet_unref(m_Packet);
  if (av_new_packet(m_Packet, size) < 0) return kStatusNoMemory;
  std::memcpy(m_Packet->data, data, static_cast<size_t>(size));
  int result = avcodec_send_packet(m_Context, m_Packet);
  // Pictures nobody took from earlier frames go first: one frame in, one picture out.
  for (int tries = 0; result == AVERROR(EAGAIN) && tries < 8; ++tries) {
    if (avcodec_receive_frame(m_Context, m_Frame) < 0) break;
    av_frame_unref(m_Frame);
    result = avcodec_send_packet(m_Context, m_Packet);
  }
  av_packet_unref(m_Packet);
  if (result < 0) return result == AVERROR(ENOMEM) ? kStatusNoMemory : kStatusError;
  return Receive();
}

int CAvVideo::Receive() {
  if (!m_Context) return kStatusError;
  if (m_HasPicture) return kStatusOk;
  const int result = avcodec_receive_frame(m_Context, m_Frame);
  if (result == 0) {
    m_HasPicture = true;
    // Pictures still pending would come out one frame late from now on: the last one is the
    // current picture.
    if (!m_Pending) m_Pending = av_frame_alloc();
    while (m_Pending && avcodec_receive_frame(m_Context, m_Pending) == 0) {
      av_frame_unref(m_Frame);
      av_frame_move_ref(m_Frame, m_Pending);
    }
    return kStatusOk;
  }
  if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return kStatusNotEnoughData;
  return result == AVERROR(ENOMEM) ? kStatusNoMemory : kStatusError;
}

int CAvVideo::Drain() {
  if (!m_Context) return kStatusError;
  DropPicture();
  if (!m_Draining) {
    const int result = avcodec_send_packet(m_Context, nullptr);
    if (result < 0 && result != AVERROR_EOF) return kStatusError;
    m_Draining = true;
  }
  const int result = avcodec_receive_frame(m_Context, m_Frame);
  if (result == 0) {
    m_HasPicture = true;
    return kStatusOk;
  }
  if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return kStatusNotEnoughData;
  return result == AVERROR(ENOMEM) ? kStatusNoMemory : kStatusError;
}

// A flushed stream holds nothing back any more.
bool CAvVideo::HoldsPicturesBack() const { return m_Context && !m_Draining && m_Context->has_b_frames > 0; }

SVideoInfo CAvVideo::GetPictureSize() const {
  if (!m_HasPicture) return {};
  return {m_Frame->width, m_Frame->height};
}

SVideoInfo CAvVideo::GetStreamSize() const {
  if (!m_Context) return {};
  return {m_Context->width, m_Context->height};
}

int CAvVideo::Convert(const SBgrPicture& picture) {
  if (!m_HasPicture) return kStatusNotEnoughData;
  const int width = m_Frame->width, height = m_Frame->height;
  if (!picture.Bits || picture.Width != width || picture.Height != height ||
      picture.Stride < width * 3) {
    DropPicture();
    return kStatusError;
  }
  m_Scaler = sws_getCachedContext(m_Scaler, width, height,
                                  static_cast<AVPixelFormat>(m_Frame->format), width, height,
                                  AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!m_Scaler) {
    DropPicture();
    return kStatusError;
  }
  // Rows of a multiple of 8 pixels are written whole and no further: the picture takes them
  // directly, bottom-up, its last row first through a negative stride. For other widths
  // swscale's vector code leaves a row's last pixels out, or writes past its end, unless the
  // row has room for a multiple of 8 pixels: those go into a padded frame of our own, whose
  // rows are then copied bottom-up into the picture.
  const bool direct = width % 8 == 0;
  if (!direct && !PrepareConverted(width, height)) {
    DropPicture();
    return kStatusNoMemory;
  }
  uint8_t* const bottom[4] = {picture.Bits + static_cast<ptrdiff_t>(height - 1) * picture.Stride};
  const int upwards[4] = {-picture.Stride};
  const int rows = direct ? sws_scale(m_Scaler, m_Frame->data, m_Frame->linesize, 0, height, bottom, upwards)
                          : sws_scale(m_Scaler, m_Frame->data, m_Frame->linesize, 0, height,
                                      m_Converted->data, m_Converted->linesize);
  DropPicture();
  if (rows != height) return kStatusError;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  const size_t padding = static_cast<size_t>(picture.Stride) - rowBytes;
  if (direct && padding == 0) return kStatusOk;
  for (int y = 0; y < height; ++y) {
    uint8_t* target = picture.Bits + static_cast<ptrdiff_t>(height - 1 - y) * picture.Stride;
    if (!direct) {
      std::memcpy(target, m_Converted->data[0] + static_cast<ptrdiff_t>(y) * m_Converted->linesize[0], rowBytes);
    }
    if (padding > 0) std::memset(target + rowBytes, 0, padding);
  }
  return kStatusOk;
}

bool CAvVideo::PrepareConverted(int width, int height) {
  if (m_Converted && m_Converted->width == width && m_Converted->height == height &&
      m_Converted->data[0]) {
    return true;
  }
  if (!m_Converted) m_Converted = av_frame_alloc();
  if (!m_Converted) return false;
  av_frame_unref(m_Converted);
  m_Converted->format = AV_PIX_FMT_BGR24;
  m_Converted->width = width;
  m_Converted->height = height;
  // Alignment 0 lets libavutil choose: rows padded and aligned for the vector code, and
  // room behind the last row.
  if (av_frame_get_buffer(m_Converted, 0) < 0) {
    av_frame_unref(m_Converted);
    return false;
  }
  return true;
}

void CAvVideo::DropPicture() {
  if (m_Frame) av_frame_unref(m_Frame);
  m_HasPicture = false;
}

}  // namespace codecs
