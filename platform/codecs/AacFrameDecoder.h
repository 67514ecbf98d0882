#pragma once
// AAC decoder (ISO/IEC 14496-3, LC and HE-AAC with SBR) for ADTS frames, one frame in, its
// samples out as interleaved 16-bit PCM. HE-AAC is down-sampled: its output stays at the core
// rate the ADTS header announces, 1024 samples per channel and frame, the SBR band above that
// rate's Nyquist frequency filtered away.

#include <cstdint>
#include <memory>

namespace codecs {

class CAacFrameDecoder {
 public:
  enum : int { kStatusOk = 0, kStatusError = -2, kStatusNoMemory = -9, kStatusBufferTooSmall = -3 };

  CAacFrameDecoder();
  ~CAacFrameDecoder();
  CAacFrameDecoder(const CAacFrameDecoder&) = delete;
  CAacFrameDecoder& operator=(const CAacFrameDecoder&) = delete;

  // Opens the decoder, or starts it afresh.
  int Init();

  // Largest frame it takes (the largest ADTS frame) and largest output one frame gives, in
  // bytes.
  static int GetSuggestedInputSize();
  static int GetSuggestedOutputSize();

  // Decodes one frame; `outputBytes` returns the bytes of PCM written to `samples`, whose
  // capacity is `capacityBytes`. A frame that yields more than fits is an error.
  int Decode(const uint8_t* data, int size, int16_t* samples, int capacityBytes, int& outputBytes);

 private:
  struct SImpl;
  std::unique_ptr<SImpl> m_Impl;
};

}  // namespace codecs
