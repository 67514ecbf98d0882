#include "player/engine/QlvCoreAccess.h"

#include "core/runtime/DeviceId.h"

namespace {

// Until the core's movie and audio file calls are linked in, no recording opens: every
// load is refused (the engine reports a prepare error) and nothing else is reached.
class CNoCoreAccess final : public IQlvCoreAccess {
 public:
  int CheckPassword(const char*, const char*) override { return 2200; }
  int LoadFile(EQlvMediaKind, SObvCoreExtendedId*, const char*) override { return 401; }
  int SetPassword(EQlvMediaKind, const SObvCoreExtendedId&, const char*) override { return 100; }
  int UnloadFile(EQlvMediaKind, const SObvCoreExtendedId&) override { return 100; }
  int GetStartTime(EQlvMediaKind, const SObvCoreExtendedId&, SObvCoreTime*) override { return 100; }
  int GetEndTime(EQlvMediaKind, const SObvCoreExtendedId&, SObvCoreTime*) override { return 100; }
  int Cue(EQlvMediaKind, const SObvCoreExtendedId&, const SObvCoreTime&, const SObvCoreTime&, bool) override {
    return 100;
  }
  int GetCueStatus(EQlvMediaKind, const SObvCoreExtendedId&, int* status) override {
    *status = 2;
    return 100;
  }
  int PlayAtSpeed(EQlvMediaKind, const SObvCoreExtendedId&, const SObvCoreTime&) override { return 100; }
  int StepFrames(EQlvMediaKind, const SObvCoreExtendedId&, int*) override { return 100; }
  int GetCurrentTime(EQlvMediaKind, const SObvCoreExtendedId&, SObvCoreTime*) override { return 100; }
  int GetCurrentFrameTime(EQlvMediaKind, const SObvCoreExtendedId&, SObvCoreTime*) override { return 100; }
  int IsReachedBegin(EQlvMediaKind, const SObvCoreExtendedId&) override { return 0; }
  int IsReachedEnd(EQlvMediaKind, const SObvCoreExtendedId&) override { return 0; }
  int GetAudioPlaySpeed(const SObvCoreExtendedId&, SObvCoreTime*) override { return 100; }
  int GetTimelapseMode(const SObvCoreExtendedId&) override { return 0; }
  int GetDeviceType(const SObvCoreExtendedId&, int*) override { return 100; }
  int GetAudioCodec(const SObvCoreExtendedId&, int*) override { return 100; }
  int GetChannels(const SObvCoreExtendedId&, int*) override { return 100; }
  int GetSampleRate(const SObvCoreExtendedId&, int*) override { return 100; }
  std::unique_ptr<IQlvMovieDecoder> CreateMovieDecoder() override { return nullptr; }
  std::unique_ptr<IQlvAudioDecoder> CreateAudioDecoder() override { return nullptr; }
};

CNoCoreAccess g_NoCore;
IQlvCoreAccess* g_Access = nullptr;

}  // namespace

IQlvCoreAccess& GetQlvCoreAccess() { return g_Access ? *g_Access : g_NoCore; }

void SetQlvCoreAccess(IQlvCoreAccess* access) { g_Access = access; }
