// A program that holds the core as a player does, and ends without cleaning up: with "run"
// it starts the core, plays a movie and a sound recording and opens an encoder whose thread
// keeps working, then returns from main with all of them still running. At the very end it
// prints the lives of the process-wide objects, one line each ("+name" built, "-name"
// destroyed), after every exit action of the core.

#include "core/api/ObvCoreProcessObjects.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "core/api/ObvCoreApiAudioFile.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/EncoderManager.h"
#include "core/managers/tests/ManagerTestSupport.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/ProcessObjects.h"
#include "core/runtime/tests/ProcessLives.h"

namespace {

// Built before every object of the program and destroyed after all of them.
struct SLivesPrinter {
  ~SLivesPrinter() { PrintProcessObjectLives(); }
};
__attribute__((init_priority(101))) SLivesPrinter g_LivesPrinter;

// The application object of this program: the last object built.
CProcessObjectMark g_Application("application object");

constexpr int32_t kEncoderType = eDeviceTypeVtzQ32;

std::atomic<bool> g_EncoderPassed{false};

// An encoder whose thread works on every pass with what the managers offer, as drivers do.
// Its first close is recorded among the lives: it tells where among the exit actions its
// thread was stopped.
class CExitTestEncoder : public CManagedTestDevice {
 public:
  CExitTestEncoder() : CManagedTestDevice(kEncoderType, 16, false, nullptr) {
    IdleHook = [] {
      if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(nullptr, "idle pass", eLogDebug);
      GetDeviceManager(10);
      g_EncoderPassed = true;
    };
  }
  void Close(bool closeChildren, bool graceful) override {
    CManagedTestDevice::Close(closeChildren, graceful);
    if (!m_Closed) RecordProcessObjectEvent("encoder thread", false);
    m_Closed = true;
  }

 private:
  bool m_Closed = false;
};

CDevice* MakeEncoder(bool, const char*) { return new CExitTestEncoder(); }

int Run(const char* movie, const char* sound) {
  if (CObvCoreApiSystem::Initialize() != OBV_OK) return 2;
  SObvCoreExtendedId movieId;
  SObvCoreExtendedId soundId;
  if (CObvCoreApiMovieFile::LoadCamFile(movieId, movie) != OBV_OK) return 3;
  if (CObvCoreApiAudioFile::LoadAudFile(soundId, sound) != OBV_OK) return 4;
  const SObvCoreTime normal = SObvCoreTime::FromSpan(0, 0, 0, 0, 1, 0);
  if (CObvCoreApiMovieFile::PlayAtSpeed(movieId, normal) != OBV_OK) return 5;
  if (CObvCoreApiAudioFile::PlayAtSpeed(soundId, normal) != OBV_OK) return 6;
  RegisterDeviceClass(16, kEncoderType, MakeEncoder);
  CDeviceManager* encoders = GetDeviceManager(16);
  const SObvCoreDeviceId key(7);
  CDevice* encoder = encoders != nullptr ? encoders->AddDevice(kEncoderType, "", "Encoder", nullptr, &key) : nullptr;
  if (encoder == nullptr) return 7;
  encoder->Open();
  while (!g_EncoderPassed) std::this_thread::yield();
  RecordProcessObjectEvent("encoder thread", true);
  std::printf("running\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "run") == 0) return Run(argv[2], argv[3]);
  return argc == 1 ? 0 : 1;
}
