// The player's CPU while it plays a 1080p H.264 recording at 1x: the main window on the real
// select-file engine (decode, hand-over to the picture control, rendering into the control's
// surface), against ffplay -threads 1 showing the same stream in the same run. Both as CPU
// time over the play's wall time; the ratio is ours over ffplay's (1.0: as much). ffplay
// draws through SDL's offscreen driver, the player through Qt's offscreen platform. Run it
// pinned, and more than once on a busy machine:
//
//   scripts/build release && taskset -c 2,3 build/release/tools/bench/playback_cpu_bench

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/SelectFileEngine.h"
#include "player/engine/PlayerState.h"
#include "tools/bench/BenchSupport.h"

extern char** environ;

namespace {

constexpr int kSeconds = 20;

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

struct SShare {
  double cpu = 0;   // seconds
  double wall = 0;  // seconds
  double Share() const { return wall > 0 ? cpu / wall : 0; }
};

// Runs until the engine reports `state` (a play ends stopped at the begin), with the window's
// messages handled meanwhile; false after `seconds`.
bool RunUntil(ISelectFileEngine& engine, int state, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (engine.GetState() == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

SShare PlayInPlayer(const std::string& path) {
  SShare share;
  auto owned = std::make_unique<CSelectFileEngine>(nullptr);
  CSelectFileEngine* engine = owned.get();
  auto dialog = std::make_unique<CObvFilePlayerMain>(nullptr, std::move(owned));
  engine->AttachDialog(dialog.get());
  dialog->resize(1280, 860);
  dialog->show();
  SFileInformationLite file;
  file.name = path;
  file.path = path;
  file.type = QLV_FILE_MOVIE;
  if (!engine->Prepare(file) || !RunUntil(*engine, STOPED, 30)) return share;
  const double cpu = SelfCpu();
  const auto start = std::chrono::steady_clock::now();
  engine->Play();
  RunUntil(*engine, PLAYING, 5);
  if (!RunUntil(*engine, STOPED, kSeconds * 3)) return share;
  share.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  share.cpu = SelfCpu() - cpu;
  engine->Stop();
  return share;
}

SShare PlayInFfplay(const std::string& stream) {
  SShare share;
  std::string driver = "SDL_VIDEODRIVER=offscreen";
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
  environment.push_back(driver.data());
  environment.push_back(nullptr);
  const char* arguments[] = {"ffplay", "-hide_banner", "-loglevel", "error", "-threads", "1", "-autoexit",
                             "-an",    "-x",           "1280",      "-y",    "720",      stream.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, "ffplay", nullptr, nullptr, const_cast<char* const*>(arguments), environment.data()) != 0) {
    return share;
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return share;
  share.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  share.cpu = CpuSeconds(usage);
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  QApplication application(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char pattern[] = "/tmp/reelvant-playback-cpu-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = pattern;
  std::printf("making a 1080p H.264 recording of %d s with the fixture maker...\n", kSeconds);
  const std::string fixtures = std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/";
  const std::string made = Capture("TZ=UTC /usr/bin/python3 " + fixtures + "make_cam '" + folder +
                                   "' --flat --codec h264 --size 1920x1080 --rate 25 --gop 25 --duration " +
                                   std::to_string(kSeconds));
  const std::string recording = made.substr(0, made.find('\n'));
  const std::string stream = folder + "/same.h264";
  if (!std::filesystem::exists(recording) ||
      std::system(("/usr/bin/python3 " + fixtures + "dump_recording '" + recording + "' --extract '" + stream +
                   "' >/dev/null")
                      .c_str()) != 0) {
    std::fprintf(stderr, "the fixture maker failed: %s\n", made.c_str());
    return 1;
  }
  if (CObvCoreApiSystem::Initialize() != OBV_OK) return 1;
  std::printf("load before: %s\n", Capture("cut -d' ' -f1-3 /proc/loadavg").c_str());
  std::printf("%-6s %12s %12s %8s\n", "round", "player CPU", "ffplay CPU", "ratio");
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    // Alternated, so that both see the same load.
    const SShare ours = PlayInPlayer(recording);
    const SShare theirs = PlayInFfplay(stream);
    if (ours.wall == 0 || theirs.wall == 0) {
      std::fprintf(stderr, "round %d: %s did not play to its end\n", round + 1, ours.wall == 0 ? "the player" : "ffplay");
      continue;
    }
    ratios.push_back(ours.Share() / theirs.Share());
    std::printf("%-6d %11.1f%% %11.1f%% %8.2f\n", round + 1, 100 * ours.Share(), 100 * theirs.Share(), ratios.back());
  }
  std::printf("load after: %s\n", Capture("cut -d' ' -f1-3 /proc/loadavg").c_str());
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio (player over ffplay, CPU at 1x): %.2f\n", ratios[ratios.size() / 2]);
  }
  CObvCoreApiSystem::Finalize();
  std::filesystem::remove_all(folder);
  return 0;
}
