/*
 * Decodes one block of AAC input per call into 16-bit samples, through a codec object that lives
 * on between calls. Decode creates that object when there is none, clears the caller's buffer,
 * decodes into m_Output and copies over what fits.
 */
#include "core/media/AacDecoder.h"

#include <algorithm>
#include <cstring>

#include "platform/codecs/AacFrameDecoder.h"

CAacDecoder::CAacDecoder() = default;

CAacDecoder::~CAacDecoder() { Release(); }

bool CAacDecoder::Init() {
  Release();
  // m_Decoder is set only after a successful start, so a failure leaves it empty and the next
  // Decode tries again.
  auto decoder = std::make_unique<codecs::CAacFrameDecoder>();
  if (decoder->Init() != codecs::CAacFrameDecoder::kStatusOk) return false;
  m_Decoder = std::move(decoder);
  return true;
}

bool CAacDecoder::Decode(const uint8_t* in, unsigned inLength, int16_t* out, int& count) {
  if (!out || count <= 0) return false;
  if (!m_Decoder && !Init()) return false;
  const int capacity = count;
  count = 0;
  std::memset(out, 0, static_cast<size_t>(capacity));

  const int inputSize = codecs::CAacFrameDecoder::GetSuggestedInputSize();
  const int outputSize = codecs::CAacFrameDecoder::GetSuggestedOutputSize();
  if ((inLength > 0 && !in) || inLength > static_cast<unsigned>(inputSize)) return false;
  m_Output.resize(static_cast<size_t>(outputSize / 2));

  // Empty input skips the codec and succeeds with count 0.
  if (inLength > 0) {
    int bytes = 0;
    if (m_Decoder->Decode(in, static_cast<int>(inLength), m_Output.data(), outputSize, bytes) !=
        codecs::CAacFrameDecoder::kStatusOk) {
      count = 0;
      return false;
    }
    count = bytes / 2;
  }
  // What does not fit is cut, and count says what was copied.
  count = std::min(count, capacity / 2);
  // With 4096 bytes decoded and room for 3000, count has dropped from 2048 to 1500 samples here.
  std::memcpy(out, m_Output.data(), static_cast<size_t>(count) * 2);
  return true;
}

void CAacDecoder::Release() { m_Decoder.reset(); }
