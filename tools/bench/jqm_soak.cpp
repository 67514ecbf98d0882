// Soak, run by hand: JQM-Q01 cameras played by the camera peer (tools/peers/fake_camera.py),
// each sending numbered pictures at 10 a second, recorded every picture (manual, interval 0)
// for some minutes through the core's interface, the recording rows in a PostgreSQL server of
// the program's own. Every stored picture is mapped back to the peer's number by its bytes.
// Prints per camera the pictures sent, kept, missing and not the camera's, the worst distance
// of a stored time from the camera's spacing (each picture's delay against the recording's
// usual delay, the peer's times.txt being when it took each picture), the rows, the error
// lines the core logged, and the load average before and after. Exit status 0 when every
// picture sent was kept, once and in order, and the core logged no error line.
//
//   jqm_soak [minutes=4] [cameras=4]
//
// Beside a load on the same cores, e.g.:
//   taskset -c 4-7 stress-ng --cpu 4 &
//   taskset -c 4-7 build/asan/tools/bench/jqm_soak 4 4

#include "core/api/ObvCoreProcessObjects.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/recordings/tests/NumberingCamera.h"
#include "core/runtime/LogListener.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFps = 10;
constexpr int32_t kTriggers = 1 | 2 | 4 | 16;

const char* const kCameraRoutes =
    "\"/command/inquiry.cgi?inq=sysinfo\": {\"body\": \"Model=JQM-Q01&SoftVersion=2.00&\"},\n"
    " \"/command/inquiry.cgi?inq=camera\": {\"body\": \"Eflip=off&VideoStd=pal&\"},\n"
    " \"/command/inquiry.cgi?inq=tvstandard\": {\"body\": \"TvStandard=pal\"},\n"
    " \"/command/inquiry.cgi?inq=tcpip\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
    " \"/command/*\": {\"body\": \"OK\"}";

// The core's error lines, kept to be printed.
class CErrorLines : public CObvCoreLogListener {
 public:
  CErrorLines() {
    SetLevelMask(eLogError);
    CLogRouter::GetInstance()->AddListener(this);
    CLogRouter::GetInstance()->SetLevels(nullptr, this, eLogError);
  }
  ~CErrorLines() override { CLogRouter::GetInstance()->RemoveListener(this); }
  void OnLog(const void*, const SObvCoreTime&, const char*, const char* caller, const char* text) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(std::string(caller != nullptr ? caller : "") + ": " + (text != nullptr ? text : ""));
  }
  void OnData(const char*, uint32_t, const char* text) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(text != nullptr ? text : "");
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Lines;
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int Fail(const char* what, int32_t code) {
  std::printf("error: %s %d\n", what, code);
  return 2;
}

struct SCamera {
  std::unique_ptr<CTempFolder> Folder;
  std::unique_ptr<CNumberingCamera> Peer;
  SObvCoreExtendedId Id;
  std::string Name;
};

// Until the camera stored every picture and its recorder wrote the last of them.
bool AwaitWritten(const SObvCoreExtendedId& id, int32_t total, std::chrono::steady_clock::time_point deadline) {
  CDevice* camera = CObvCoreUtility::GetDevice(id, true, false, false);
  if (camera == nullptr) return false;
  const std::vector<uint8_t> recorders = camera->GetRecorderIds(1);
  CFrameRingBuffer* ring = camera->GetRingBuffer(camera->GetRingBufferIndex(1));
  if (recorders.size() != 1 || ring == nullptr) return false;
  while (std::chrono::steady_clock::now() < deadline) {
    CDateTime written;
    camera->GetRecorderInfo(recorders[0], nullptr, nullptr, nullptr, nullptr, &written, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (ring->GetNewestIndex() + 1 >= total && written == ring->GetNewestTime()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

double Seconds(const CDateTime& time) {
  return static_cast<double>(time.GetValue() - CDateTime::kUnixEpoch) / static_cast<double>(kTicksPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  const int32_t count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  const int32_t total = minutes * 60 * kFps;
  std::printf("%d cameras, %d pictures each at %d a second; load before %s\n", count, total, kFps,
              LoadAverage().c_str());
  std::fflush(stdout);

  CErrorLines errors;
  const std::string connection = CPostgresServer::Get().CreateDatabase();
  if (connection.empty()) {
    std::printf("error: no database: %s\n", CPostgresServer::Get().Failure().c_str());
    return 2;
  }
  setenv("REELVANT_DATABASE", connection.c_str(), 1);
  CTempFolder work;
  const std::string store = work / "storage";
  fs::create_directories(store);
  const std::string config = work / "config";
  fs::create_directories(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  std::vector<SCamera> cameras(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    SCamera& camera = cameras[static_cast<size_t>(i)];
    camera.Folder = std::make_unique<CTempFolder>();
    camera.Peer = std::make_unique<CNumberingCamera>(*camera.Folder, total, kCameraRoutes, "/image*", kFps, "", true);
    if (camera.Peer->Port == 0) return Fail("camera peer", i);
  }

  if (const int32_t code = CObvCoreApiSystem::Initialize(); code != OBV_OK) return Fail("Initialize", code);
  SObvCoreStorageLocation location;
  location.ID.LocalId = 1;
  location.Name = "Recordings";
  location.FullPath = store + "/";
  location.MaxFileSize = 52428800;
  location.RecordType = kTriggers;
  int32_t position = -1;
  if (const int32_t code = CObvCoreRecording::AddStorageLocation(location, position); code != OBV_OK)
    return Fail("AddStorageLocation", code);
  for (int32_t i = 0; i < count; ++i) {
    SCamera& camera = cameras[static_cast<size_t>(i)];
    camera.Id.LocalId = 5 + i;
    camera.Name = "Gate" + std::to_string(i + 1);
    if (const int32_t code = CObvCoreApiDevice::AddDevice(eDeviceCategoryCamera, eDeviceTypeJqmQ01,
                                                          camera.Name.c_str(), false, false, camera.Id, 0);
        code != OBV_OK)
      return Fail("AddDevice", code);
    if (const int32_t code = CObvCoreApiDevice::SetPropertyValue(camera.Id, "Port Server Name", "127.0.0.1");
        code != OBV_OK)
      return Fail("SetPropertyValue", code);
    if (const int32_t code = CObvCoreApiDevice::SetPropertyValue(camera.Id, "Port Server Port", camera.Peer->Port);
        code != OBV_OK)
      return Fail("SetPropertyValue", code);
    if (const int32_t code = CObvCoreRecording::AddStorageLocationItem(camera.Id, location.ID, kTriggers);
        code != OBV_OK)
      return Fail("AddStorageLocationItem", code);
    if (const int32_t code = CObvCoreRecording::StartRecord(camera.Id, 1, 0, 0); code != OBV_OK)
      return Fail("StartRecord", code);
  }

  // Each recording stops as soon as its camera sent its last picture and the recorder wrote it,
  // before the camera, hearing nothing more, asks for its stream anew (and the peer starts
  // again); the peer's times are read at once for the same reason.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(minutes + 5);
  std::vector<int32_t> sent(static_cast<size_t>(count), 0);
  std::vector<std::vector<double>> times(static_cast<size_t>(count));
  for (int32_t left = count; left > 0 && std::chrono::steady_clock::now() < deadline;) {
    for (int32_t i = 0; i < count; ++i) {
      const auto k = static_cast<size_t>(i);
      SCamera& camera = cameras[k];
      if (sent[k] != 0) continue;
      sent[k] = camera.Peer->AwaitSent(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
      if (sent[k] == 0) continue;
      times[k] = camera.Peer->SentTimes();
      if (!AwaitWritten(camera.Id, total, std::chrono::steady_clock::now() + std::chrono::seconds(3)))
        std::printf("camera %d: not every picture written within 3 s\n", i + 1);
      CObvCoreRecording::StopRecord(camera.Id, 1);
      --left;
    }
  }
  const std::string loadAfter = LoadAverage();
  const int32_t finalized = CObvCoreApiSystem::Finalize();

  bool whole = finalized == OBV_OK;
  for (int32_t i = 0; i < count; ++i) {
    const SCamera& camera = cameras[static_cast<size_t>(i)];
    const std::map<std::string, int32_t> numbers = camera.Peer->Pictures();
    const std::vector<double>& taken = times[static_cast<size_t>(i)];
    const std::vector<SNumberedPicture> stored =
        RecordedPictures(store + "/" + camera.Name + " - " + std::to_string(camera.Id.LocalId), numbers);
    std::vector<bool> seen(static_cast<size_t>(total), false);
    int32_t foreign = 0;
    int32_t repeated = 0;
    int32_t unordered = 0;
    int32_t last = -1;
    std::vector<double> delays;
    for (const SNumberedPicture& picture : stored) {
      if (picture.Number < 0 || picture.Number >= total) {
        ++foreign;
        continue;
      }
      if (seen[static_cast<size_t>(picture.Number)]) ++repeated;
      seen[static_cast<size_t>(picture.Number)] = true;
      if (picture.Number < last) ++unordered;
      last = picture.Number;
      if (static_cast<size_t>(picture.Number) < taken.size())
        delays.push_back(Seconds(picture.Time) - taken[static_cast<size_t>(picture.Number)]);
    }
    std::string missing;
    int32_t missed = 0;
    for (int32_t n = 0; n < sent[static_cast<size_t>(i)]; ++n) {
      if (seen[static_cast<size_t>(n)]) continue;
      if (++missed <= 20) missing += " " + std::to_string(n);
    }
    double worst = 0;
    double usual = 0;
    if (!delays.empty()) {
      std::vector<double> sorted = delays;
      std::sort(sorted.begin(), sorted.end());
      usual = sorted[sorted.size() / 2];
      for (const double delay : delays) worst = std::max(worst, std::abs(delay - usual));
    }
    std::printf(
        "camera %d: sent %d, kept %d, missing %d%s, not the camera's %d, twice %d, out of order %d; "
        "usual delay %.3f s, worst stamp off the spacing %.3f s\n",
        i + 1, sent[static_cast<size_t>(i)], static_cast<int32_t>(stored.size()) - foreign, missed,
        missing.empty() ? "" : (" (" + missing.substr(1) + ")").c_str(), foreign, repeated, unordered, usual, worst);
    whole = whole && numbers.size() == static_cast<size_t>(total) && sent[static_cast<size_t>(i)] == total &&
            missed == 0 && foreign == 0 && repeated == 0 && unordered == 0;
  }
  std::string rows;
  CPostgresServer::Get().RunPsql(
      connection, {"-At", "-c", "SELECT \"NumberOfFiles\", \"Deleted\" FROM \"Recording\" ORDER BY 1"}, &rows);
  std::replace(rows.begin(), rows.end(), '\n', ' ');
  std::printf("recording rows (files|deleted): %s\n", rows.c_str());
  const std::vector<std::string> lines = errors.Lines();
  std::printf("error lines: %zu\n", lines.size());
  for (size_t i = 0; i < lines.size() && i < 20; ++i) std::printf("  %s\n", lines[i].c_str());
  std::printf("load after %s; finalize %d\n", loadAfter.c_str(), finalized);
  CPostgresServer::Get().TearDown();
  return whole && lines.empty() ? 0 : 1;
}
