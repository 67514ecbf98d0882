#pragma once
// Test support: the core as it is, telling each ask of its movie decoders for the current
// picture and the picture handed out (its recorded time), so that a test can tell a picture
// the engine passed over from one the core never handed out on a busy machine.

#include <functional>
#include <memory>
#include <utility>

#include "core/runtime/ObvCoreTime.h"
#include "player/engine/tests/ForwardingCore.h"

namespace enginetest {

class CHandOutCore final : public CForwardingCore {
 public:
  // `handedOut` is called on the engine's threads at each ask, with the time of the picture
  // handed out, or null when none was.
  using HandOut = std::function<void(const SObvCoreTime*)>;
  explicit CHandOutCore(HandOut handedOut) : m_HandedOut(std::move(handedOut)) {}

  std::unique_ptr<IQlvMovieDecoder> CreateMovieDecoder() override {
    return std::make_unique<CDecoder>(m_HandedOut, m_Core.CreateMovieDecoder());
  }

 private:
  class CDecoder final : public IQlvMovieDecoder {
   public:
    CDecoder(const HandOut& handedOut, std::unique_ptr<IQlvMovieDecoder> decoder)
        : m_HandedOut(handedOut), m_Decoder(std::move(decoder)) {}
    SObvCoreDecompressInfo* GetPicture() override { return m_Decoder->GetPicture(); }
    void ResetPictureCodec() override { m_Decoder->ResetPictureCodec(); }
    bool HasBitmap() override { return m_Decoder->HasBitmap(); }
    int GetPictureRotation() override { return m_Decoder->GetPictureRotation(); }
    int GetCurrentFrame(const SObvCoreExtendedId& id, int wanted, SObvCoreTime* time, int* frameIndex) override {
      const int result = m_Decoder->GetCurrentFrame(id, wanted, time, frameIndex);
      m_HandedOut(result == 1 && *frameIndex != -1 ? time : nullptr);
      return result;
    }
    int GetFrameType() override { return m_Decoder->GetFrameType(); }
    int DecodeImage(const SObvCoreExtendedId& id) override { return m_Decoder->DecodeImage(id); }
    int RotateImage(int degrees) override { return m_Decoder->RotateImage(degrees); }
    bool HasMasks(const SObvCoreExtendedId& id) override { return m_Decoder->HasMasks(id); }
    void Cleanup() override { m_Decoder->Cleanup(); }

   private:
    const HandOut& m_HandedOut;
    std::unique_ptr<IQlvMovieDecoder> m_Decoder;
  };

  const HandOut m_HandedOut;
};

}  // namespace enginetest
