#pragma once
// What a sound buffer holds and what its operations answer.

#include <cstdint>

namespace sound {

// Results in DirectSound's sense; every failure leaves the object as it was.
enum class ESoundResult {
  Ok,
  NoDevice,          // no sound device can be opened (there is no silent stand-in)
  BadFormat,         // a format the device cannot play
  InvalidParameter,  // a size, offset or pointer out of range
  InvalidCall,       // the call does not fit the buffer's state (a second lock)
};

// 16-bit signed little-endian PCM, the channels' samples interleaved.
struct SPcmFormat {
  uint16_t Channels = 0;          // 1 to 8
  uint32_t SamplesPerSecond = 0;  // 100 to 200000

  uint32_t BlockAlign() const { return Channels * 2u; }
  uint32_t BytesPerSecond() const { return BlockAlign() * SamplesPerSecond; }
};

}  // namespace sound
