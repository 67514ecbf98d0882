#pragma once
// The 40-byte record that opens every audio frame (frame part tag 3, before the audio bytes
// in tag 4), of live microphones and recordings alike: a packed little-endian record.

#include <cstdint>

#include "core/camera/FrameRecordHead.h"
#include "core/runtime/DataArray.h"

// The tags of an audio frame's parts.
enum EAudioFramePart : int32_t {
  eFramePartAudioInfo = 3,
  eFramePartAudioData = 4,
};

enum EAudioCodec : int32_t {
  eAudioCodecMp3 = 0,
  eAudioCodecG711 = 1,
  eAudioCodecG726 = 2,
};

struct SAudioInfo : SFrameRecordHead {
  static constexpr uint32_t kMagic = 0x1A647541;
  static constexpr int32_t kSize = 40;

  SAudioInfo() : SFrameRecordHead(kMagic, kSize) {}

  // The 40 bytes; the unused bytes 17-19 and 36-39 are zero.
  CDataArray ToDataArray() const;
  // Reads the first 40 bytes, whatever their magic; false, with the record untouched, when
  // there are fewer.
  bool Read(const CDataArray& bytes);

  uint8_t Codec = eAudioCodecMp3;
  int32_t Channels = 0;
  int32_t SamplingFrequency = 0;  // Hz
  int32_t BitRate = 0;            // bit/s; kbit/s for MP3
  uint32_t DataLength = 0;
};
