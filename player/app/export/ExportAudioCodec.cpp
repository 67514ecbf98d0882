/*
 * Turns one recorded audio frame into interleaved 16-bit stereo at a wanted rate. The codec and
 * bit rate first give a decoder type and the expected number of values, which sizes the buffer;
 * the frame is then decoded, doubled if mono, and resampled if the rates differ. Decoders and
 * converter stay in the caller's state from frame to frame, so the caller has to shut them down
 * when the codec or type changes.
 */
#include "player/app/export/ExportAudioCodec.h"

#include "platform/avi/AviFormats.h"
#include "player/app/export/AudioFsConvert.h"

// Defined here because the header only declares IAudioFsConvert, and destroying the unique_ptr
// needs the complete type.
SAudioDecodeState::SAudioDecodeState() = default;
SAudioDecodeState::~SAudioDecodeState() = default;

// For codecs 0 to 3 the bit rate alone picks the decoder. At 8000 samples a second, 32000 bit/s is
// 4 bits a sample, so 480 bytes give 960 values; 24000 bit/s is 3 bits, giving 1280.
int GetUpsampleFactor(int32_t bitRate, int dataLength, int32_t& count, int32_t codec) {
  if (codec < 0) return 0;
  if (codec <= 3) {
    const int64_t bytes = dataLength;
    switch (bitRate) {
      case 64000: count = static_cast<int32_t>(bytes); return kG711MuLaw;
      case 40000: count = static_cast<int32_t>(bytes * 8 / 5); return kG726Rate40;
      case 32000: count = static_cast<int32_t>(bytes * 2); return kG726Rate32;
      case 24000: count = static_cast<int32_t>(bytes * 8 / 3); return kG726Rate24;
      case 16000: count = static_cast<int32_t>(bytes * 4); return kG726Rate16;
      default: return 0;
    }
  }
  if (codec == kAudioCodecAac) {
    if (bitRate == 128000) {
      count = 2048;
      return kDecoderAac128;
    }
    if (bitRate == 64000) {
      count = 2048;
      return kDecoderAac64;
    }
  }
  return 0;
}

int DecodeAudioFrame(const uint8_t* data, int16_t* buffer, int dataLength, int& size, int type,
                     int32_t codec, SAudioDecodeState& state) {
  if (!data || !buffer || size <= 0 || dataLength <= 0) return 0;
  if (codec >= 0 && codec <= 3) {
    if (type < kG711MuLaw || type > kG726Rate16) return 0;
    const bool decoded = AudioG7xxDecode(data, buffer, dataLength, size, type, state.G726);
    // The G.7xx decoder reports bytes, while callers expect 16-bit values.
    size /= 2;
    return decoded ? 1 : 0;
  }
  if (codec == kAudioCodecAac) {
    return state.Aac.Decode(data, static_cast<unsigned>(dataLength), buffer, size) ? 1 : 0;
  }
  return 1;
}

int DecodeAudioFrameToPcm(const avi::SWaveFormat& format, const uint8_t* data, int dataLength,
                          SAudioDecodeState& state, uint32_t targetRate) {
  int type = kDecoderG711;
  if (state.Codec == kAudioCodecG711 || state.Codec == kAudioCodecG726 || state.Codec == kAudioCodecAac) {
    type = GetUpsampleFactor(state.BitRate, dataLength, state.Count, state.Codec);
  }
  // A rate that gives no samples leaves nothing to size the buffer by.
  if (state.Count < 1) {
    state.Pcm.clear();
    return 0;
  }
  state.Pcm.assign(static_cast<size_t>(state.Count), 0);
  int size = state.Count * 2;
  const int result = DecodeAudioFrame(data, state.Pcm.data(), dataLength, size, type, state.Codec, state);
  if (result != 1) {
    // Count keeps the expected number although Pcm is now empty, so callers must test the result
    // before using it.
    state.Pcm.clear();
    return result;
  }
  state.Count = size;
  // Each mono value goes to both sides, so 480 values become 960. Any other channel count is taken
  // as stereo already.
  if (format.Channels == 1) {
    std::vector<int16_t> stereo(static_cast<size_t>(state.Count) * 2);
    for (int32_t i = 0; i < state.Count; ++i) stereo[2 * i] = stereo[2 * i + 1] = state.Pcm[i];
    state.Pcm.swap(stereo);
    state.Count *= 2;
  }
  if (targetRate != format.SamplesPerSec) {
    // Room for one second of stereo, 96000 values at 48000 Hz; count goes in as that capacity and
    // comes back as the values produced.
    std::vector<int16_t> converted(static_cast<size_t>(targetRate) * 2, 0);
    if (!state.Converter) state.Converter = std::make_unique<AudioFsConvert<int16_t>>();
    state.Converter->SetSourceRate(format.SamplesPerSec);
    state.Converter->SetTargetRate(targetRate);
    int count = static_cast<int>(converted.size());
    state.Converter->ConvertStereo(state.Pcm.data(), state.Count, converted.data(), count);
    converted.resize(static_cast<size_t>(count));
    state.Pcm.swap(converted);
    state.Count = count;
  }
  return 1;
}

void ShutdownCodecLibrary(SAudioDecodeState& state) {
  FreeG726Decoder(state.G726);
  state.G726.type = -1;
  state.Aac.Release();
  state.Converter.reset();
}

// Codec, BitRate and Count keep their values, and the state can be used for further frames.
void ReleaseAudioDecodeState(SAudioDecodeState& state) {
  state.Pcm.clear();
  state.Pcm.shrink_to_fit();
  ShutdownCodecLibrary(state);
}
