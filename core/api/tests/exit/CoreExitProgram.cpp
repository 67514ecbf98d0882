// A program that holds the core as a player does, and ends without cleaning up: with "run"
// it starts the core, plays a movie and a sound recording and opens an encoder whose thread
// keeps working, then returns from main with all of them still running. At the very end it
// prints the lives of the process-wide objects, one line each ("+name" built, "-name"
// destroyed), after every exit action of the core.
//
// With "alarm-buffer PORT STORE LAST", run in a working folder of the caller's, it uses the
// alarm-buffer downloaders that the core's start-up gives its cameras: the core started on
// the database REELVANT_DATABASE names, a storage location in STORE, a JQM MPEG-4 camera (7)
// and a JQM H.264 camera (8) at 127.0.0.1. It prints which downloader each camera has, then
// the MPEG-4 camera fetches its alarm buffer from the FTP server on PORT until the file LAST
// is in; stopping the job finishes the last recording, and the program prints
// "downloaded: " and the newest file fetched.

#include "core/api/ObvCoreProcessObjects.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "core/api/ObvCoreApiAudioFile.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/camera/Camera.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/EncoderManager.h"
#include "core/managers/tests/ManagerTestSupport.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/ProcessObjects.h"
#include "core/runtime/tests/ProcessLives.h"
#include "core/storage/FtpJqmDownloader.h"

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

// A camera of the manager at 127.0.0.1 with the test server's credentials; null when none was made.
CCamera* AddCamera(int32_t type, int32_t id, const char* name) {
  CDeviceManager* cameras = GetDeviceManager(9);
  const SObvCoreDeviceId key(id);
  auto* camera = dynamic_cast<CCamera*>(cameras != nullptr ? cameras->AddDevice(type, "", name, nullptr, &key) : nullptr);
  if (camera == nullptr) return nullptr;
  if (auto* port = dynamic_cast<CTcpIpPort*>(camera->GetPort())) port->SetServerName("127.0.0.1");
  for (const auto& [property, value] : {std::pair{"User Name", "cam"}, std::pair{"Password", "secret"}}) {
    if (IProperty* found = camera->FindProperty(property, false, false)) found->SetValueFromText(value);
  }
  return camera;
}

const char* DownloaderKind(CCamera* camera) {
  if (camera == nullptr || camera->GetMemoryDownloader() == nullptr) return "none";
  return dynamic_cast<CFtpJqmDownloader*>(camera->GetMemoryDownloader()) != nullptr ? "FTP" : "other";
}

int DownloadAlarmBuffer(int port, const char* store, const char* last) {
  if (CObvCoreApiSystem::Initialize() != OBV_OK) return 2;
  SObvCoreStorageLocation location;
  location.ID = SObvCoreExtendedId(1);
  location.Name = "Store";
  location.FullPath = std::string(store) + "/";
  location.RecordType = 0x17;
  int32_t position = -1;
  if (CObvCoreRecording::AddStorageLocation(location, position) != OBV_OK) return 3;
  CCamera* mpeg4 = AddCamera(eDeviceTypeJqmQ10, 7, "Gate");
  CCamera* h264 = AddCamera(eDeviceTypeJqmQ13, 8, "Yard");
  std::printf("downloader of the MPEG-4 camera: %s\n", DownloaderKind(mpeg4));
  std::printf("downloader of the H.264 camera: %s\n", DownloaderKind(h264));
  std::fflush(stdout);
  auto* downloader = mpeg4 != nullptr ? dynamic_cast<CFtpJqmDownloader*>(mpeg4->GetMemoryDownloader()) : nullptr;
  if (downloader == nullptr || h264 == nullptr) return 4;
  // The camera's FTP server listens on the test's port, not on 21.
  if (!downloader->CreatePorts(true, 0)) return 5;
  downloader->GetControlPort()->SetServerPort(port);
  if (!mpeg4->StartAlarmBufferDownload(0)) return 6;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (downloader->GetHistory().second != last) {
    if (std::chrono::steady_clock::now() > deadline) return 7;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  downloader->Stop(true);
  std::printf("downloaded: %s\n", downloader->GetHistory().second.c_str());
  std::fflush(stdout);
  return CObvCoreApiSystem::Finalize() == OBV_OK ? 0 : 8;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "run") == 0) return Run(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "alarm-buffer") == 0) return DownloadAlarmBuffer(std::atoi(argv[2]), argv[3], argv[4]);
  return argc == 1 ? 0 : 1;
}
