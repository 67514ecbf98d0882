#pragma once
// Test support: the core as it is, telling each ask of its movie decoders for the current
// picture and the picture handed out (its recorded time), so that a test can tell a picture
// the engine passed over from one the core never handed out on a busy machine.

#include <functional>
#include <memory>
#include <utility>

#include "core/runtime/ObvCoreTime.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvCoreApiAccess.h"

namespace enginetest {

class CHandOutCore final : public IQlvCoreAccess {
 public:
  // `handedOut` is called on the engine's threads at each ask, with the time of the picture
  // handed out, or null when none was.
  using HandOut = std::function<void(const SObvCoreTime*)>;
  explicit CHandOutCore(HandOut handedOut) : m_HandedOut(std::move(handedOut)) {
    SetQlvCoreAccess(this);
  }
  ~CHandOutCore() override { SetQlvCoreAccess(nullptr); }
  CHandOutCore(const CHandOutCore&) = delete;
  CHandOutCore& operator=(const CHandOutCore&) = delete;

  int CheckPassword(const char* utf8Path, const char* password) override {
    return m_Core.CheckPassword(utf8Path, password);
  }
  int LoadFile(EQlvMediaKind kind, SObvCoreExtendedId* id, const char* utf8Path) override {
    return m_Core.LoadFile(kind, id, utf8Path);
  }
  int SetPassword(EQlvMediaKind kind, const SObvCoreExtendedId& id, const char* password) override {
    return m_Core.SetPassword(kind, id, password);
  }
  int UnloadFile(EQlvMediaKind kind, const SObvCoreExtendedId& id) override { return m_Core.UnloadFile(kind, id); }
  int GetStartTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    return m_Core.GetStartTime(kind, id, time);
  }
  int GetEndTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    return m_Core.GetEndTime(kind, id, time);
  }
  int WaitForTimeRange(EQlvMediaKind kind, const SObvCoreExtendedId& id, int milliseconds) override {
    return m_Core.WaitForTimeRange(kind, id, milliseconds);
  }
  int ReadTimeRange(EQlvMediaKind kind, const char* utf8Path, SObvCoreTime* begin, SObvCoreTime* end) override {
    return m_Core.ReadTimeRange(kind, utf8Path, begin, end);
  }
  int Cue(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& time, const SObvCoreTime& speed,
          bool clearBuffer) override {
    return m_Core.Cue(kind, id, time, speed, clearBuffer);
  }
  int GetCueStatus(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* status) override {
    return m_Core.GetCueStatus(kind, id, status);
  }
  int PlayAtSpeed(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& speed) override {
    return m_Core.PlayAtSpeed(kind, id, speed);
  }
  int StepFrames(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* frames) override {
    return m_Core.StepFrames(kind, id, frames);
  }
  int GetCurrentTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    return m_Core.GetCurrentTime(kind, id, time);
  }
  int GetCurrentFrameTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    return m_Core.GetCurrentFrameTime(kind, id, time);
  }
  int IsReachedBegin(EQlvMediaKind kind, const SObvCoreExtendedId& id) override {
    return m_Core.IsReachedBegin(kind, id);
  }
  int IsReachedEnd(EQlvMediaKind kind, const SObvCoreExtendedId& id) override { return m_Core.IsReachedEnd(kind, id); }
  int GetAudioPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime* speed) override {
    return m_Core.GetAudioPlaySpeed(id, speed);
  }
  int GetTimelapseMode(const SObvCoreExtendedId& id) override { return m_Core.GetTimelapseMode(id); }
  int GetDeviceType(const SObvCoreExtendedId& id, int* type) override { return m_Core.GetDeviceType(id, type); }
  int GetAudioCodec(const SObvCoreExtendedId& id, int* codec) override { return m_Core.GetAudioCodec(id, codec); }
  int GetChannels(const SObvCoreExtendedId& id, int* channels) override { return m_Core.GetChannels(id, channels); }
  int GetSampleRate(const SObvCoreExtendedId& id, int* rate) override { return m_Core.GetSampleRate(id, rate); }
  std::unique_ptr<IQlvMovieDecoder> CreateMovieDecoder() override {
    return std::make_unique<CDecoder>(m_HandedOut, m_Core.CreateMovieDecoder());
  }
  std::unique_ptr<IQlvAudioDecoder> CreateAudioDecoder() override { return m_Core.CreateAudioDecoder(); }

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
  CQlvCoreApiAccess m_Core;
};

}  // namespace enginetest
