#pragma once
// ITU-T G.726 ADPCM decoder to 16-bit linear PCM. The adaptive state lives in the object and
// carries over from call to call: one object per stream.

#include <cstdint>
#include <memory>

namespace codecs {

class CG726Decoder {
 public:
  enum : int { kStatusOk = 0, kStatusBadRate = -5, kStatusNoMemory = -9, kStatusError = -2 };

  CG726Decoder();
  ~CG726Decoder();
  CG726Decoder(const CG726Decoder&) = delete;
  CG726Decoder& operator=(const CG726Decoder&) = delete;

  // Sets the decoder up for 2 to 5 bits per code (16, 24, 32 or 40 kbit/s), from its reset state.
  int Init(int bitsPerCode);

  // Decodes `count` codes, one per byte in the low bits, into as many samples. The codes must
  // fill whole bytes when packed (a multiple of 8, 2 or 4 codes for 5 or 3, 4, 2 bits).
  int Decode(const uint8_t* codes, int count, int16_t* samples);

 private:
  struct SImpl;
  std::unique_ptr<SImpl> m_Impl;
};

}  // namespace codecs
