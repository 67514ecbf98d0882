#pragma once
// The export's audio routines: recorded G.711, G.726 and AAC frames to 16-bit stereo PCM at
// the export's rate. Each stream's decoders and rate converter live in its decode state, so
// two streams (an export and the player's own output) never share them.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/media/AacDecoder.h"
#include "core/media/G7xxDecoding.h"

class IAudioFsConvert;

namespace avi {
struct SWaveFormat;
}

// Audio codecs of the recordings' audio infos.
enum : int32_t { kAudioCodecG711 = 1, kAudioCodecG726 = 2, kAudioCodecAac = 4 };

// Decoder types: 0 G.711, 1 to 4 G.726 at 40, 32, 24, 16 kbit/s, 6 and 7 AAC.
enum : int { kDecoderG711 = 0, kDecoderAac128 = 6, kDecoderAac64 = 7 };

struct SAudioDecodeState {
  SAudioDecodeState();
  ~SAudioDecodeState();
  SAudioDecodeState(const SAudioDecodeState&) = delete;
  SAudioDecodeState& operator=(const SAudioDecodeState&) = delete;

  int32_t Codec = 0;
  int32_t BitRate = 0;
  // 16-bit values in Pcm; -1 before the first frame.
  int32_t Count = -1;
  std::vector<int16_t> Pcm;

  // The stream's decoders and converter, made on first need.
  CG726State G726;
  CAacDecoder Aac;
  std::unique_ptr<IAudioFsConvert> Converter;
};

// The decoder type for a codec and bit rate, and in `count` the 16-bit samples one frame of
// dataLength bytes gives. Type 0 with count untouched for anything unknown.
int GetUpsampleFactor(int32_t bitRate, int dataLength, int32_t& count, int32_t codec);

// size: in, the buffer's capacity in bytes; out, the 16-bit samples decoded. 1 or 0. Decoders
// made here belong to `state`.
int DecodeAudioFrame(const uint8_t* data, int16_t* buffer, int dataLength, int& size, int type,
                     int32_t codec, SAudioDecodeState& state);

// One frame to interleaved stereo at targetRate, into state.Pcm with its value count in
// state.Count. Of `format` only the channel count and the sampling rate (the recording's)
// are read. 1 on success, else the failing result (0).
int DecodeAudioFrameToPcm(const avi::SWaveFormat& format, const uint8_t* data, int dataLength,
                          SAudioDecodeState& state, uint32_t targetRate);

// Frees the PCM buffer, then shuts the stream's decoders and converter down.
void ReleaseAudioDecodeState(SAudioDecodeState& state);
void ShutdownCodecLibrary(SAudioDecodeState& state);
