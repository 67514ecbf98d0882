#pragma once
// AAC frames (ADTS, LC and HE-AAC) to 16-bit PCM. One thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

namespace codecs {
class CAacFrameDecoder;
}

class CAacDecoder {
 public:
  CAacDecoder();
  ~CAacDecoder();
  CAacDecoder(const CAacDecoder&) = delete;
  CAacDecoder& operator=(const CAacDecoder&) = delete;

  // Releases any decoder and starts a new one; true when it is ready.
  bool Init();
  // count: in, the capacity of `out` in bytes; out, the 16-bit samples written (never more than
  // fit). On failure count is 0 and the buffer cleared. Creates the decoder when there is none.
  bool Decode(const uint8_t* in, unsigned inLength, int16_t* out, int& count);
  void Release();

 private:
  std::unique_ptr<codecs::CAacFrameDecoder> m_Decoder;
  std::vector<int16_t> m_Output;
};
