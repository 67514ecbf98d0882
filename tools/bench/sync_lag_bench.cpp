// How far the sound and the pictures of a synchronised play lie apart, over a long play: a
// 25 pictures-a-second movie with a G.711 recording of the same time that clicks once a
// second, at the time of every 25th picture. The select-file engine plays the pair with the
// real core into SDL's disk driver, which writes what it plays to a file at the pace of a
// sound card. A watcher reads that file as it grows and notes when each click was played
// (to within the driver's period of 16 ms);
// the listener notes when each picture was shown. Each click's lag is the time it was heard
// less the time its picture was shown (positive: the sound comes later). Aim: every lag
// within one picture period (40 ms). The recordings are made with the fixture makers first.
// With --index the two are recorded in files of about a minute and played in index mode as
// one index entry, its sound across the files.
// With --pulse the sound goes through SDL to a PulseAudio server the program starts itself
// (pulseaudio, no daemon, a null sink), as on a desktop: SDL's pulls there are coarse and the
// server holds what it took for a while before it is played. The clicks are heard on the null
// sink's monitor (parec, 5 ms fragments): its n-th sample was played n samples' time after its
// first, which was played at the least delay parec handed any sample over with.
//
//   scripts/build release && build/release/tools/bench/sync_lag_bench [--seconds 600] [--each] [--index] [--pulse]
//       [--draw-ms N] [--rate N]
//
// --draw-ms N spends N ms of the engine's thread on each picture shown, as the player's
// drawing of a large picture does on a busy machine. --rate N plays N pictures a second
// (25 by default; the player's own recordings often have 10).
//
// Give the machine's load with the figures: a busy machine delays pictures and sound alike,
// and the disk driver, which sleeps between its periods, then plays slower than its rate, as
// no sound card does: the program prints the driver's pace in the 4 s before each click and
// the largest lag where that pace was within 7 % of the rate, and the largest lag where the
// driver did not stand still for more than 25 ms past its period in the 2 s before the click
// was heard (a sound that comes late, the pictures follow within a second or two).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/tests/HeadlessPane.h"
#include "player/engine/tests/ReportWaiter.h"
#include "tools/bench/BenchSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 8000;          // the sound's samples a second (mono, 16 bits played)
constexpr int kPictureMs = 40;       // 25 pictures a second
constexpr int kClickEveryMs = 1000;  // every 25th picture
constexpr int kLoud = 4000;          // a click's samples reach 16000; silence stays near 0

double Ms(Clock::time_point t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }
double RealMs(const timespec& t) { return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6; }

// --draw-ms: the CPU a picture's drawing costs the engine's thread in the player (its picture
// is scaled into the window's surface there), spent by the listener on each picture.
std::atomic<int> g_DrawMs{0};
void Draw() {
  const auto until = Clock::now() + std::chrono::milliseconds(g_DrawMs.load());
  while (Clock::now() < until) {
  }
}

// The first line of the maker's output that names a file with the extension.
std::string Made(const std::string& command, const char* extension) {
  std::istringstream lines(Capture(command));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(extension) != std::string::npos) return line;
  }
  return {};
}

// Every line of the maker's output that names a file with the extension, in series order.
std::vector<std::string> MadeAll(const std::string& command, const char* extension) {
  std::vector<std::string> files;
  std::istringstream lines(Capture(command));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(extension) != std::string::npos) files.push_back(line);
  }
  return files;
}

std::string FileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// When each picture was shown, by its time code.
class CShownPictures final : public IObvQlvCoreListener, public enginetest::CReportWaiter {
 public:
  void ChangePlayState(int, int newState) override {
    Record([&] { m_States.push_back(newState); });
  }
  void UpdateImage(SObvCoreDecompressInfo*) override {
    m_ShownAt = Clock::now();
    Draw();
  }
  void ChangeMovieTimeCode(const SObvCoreTime& time) override {
    const Clock::time_point shown = m_ShownAt;
    Record([&] {
      const int64_t ms = time.ToMilliseconds();
      if (m_Shown.count(ms) == 0) m_Shown[ms] = Ms(shown);
    });
  }
  void ChangeTimeRange(const SObvCoreTime& begin, const SObvCoreTime&) override {
    Record([&] { m_BeginMs = begin.ToMilliseconds(); });
  }
  void ChangeAudioTimeCode(const SObvCoreTime&) override {}
  void ChangePlayMode(int mode) override {
    Record([&] { m_Mode = mode; });
  }
  void NotifyPrepareError(int) override {
    Record([&] { m_Failed = true; });
  }
  int RequestPassword(CStdStr*) override { return 1; }

  // Read under Read()/WaitFor() only.
  std::map<int64_t, double> m_Shown;  // time code (ms) -> wall ms when first shown
  int64_t m_BeginMs = 0;
  int m_Mode = 0;
  bool m_Failed = false;

 private:
  Clock::time_point m_ShownAt;  // the engine's thread only
};

// Index mode: when each picture of the entry's movie list was shown, by its recorded time,
// and the engine's states.
class CIndexPictures final : public IMovieTimeCodeListener, public IPlayerStateChangeListener,
                             public enginetest::CReportWaiter {
 public:
  void ChangeTimeCode(const SObvCoreTime&, const SObvCoreTime& picture) override {
    if (picture.IsZero()) return;
    const double now = Ms(Clock::now());
    Draw();
    Record([&] {
      const int64_t ms = picture.ToMilliseconds();
      if (m_Shown.count(ms) == 0) m_Shown[ms] = now;
    });
  }
  void ChangeState(CObvQlvCore2* engine) override {
    const int state = engine->GetState();
    Record([&] { m_States.push_back(state); });
  }
  std::map<int64_t, double> m_Shown;  // under Read()
};

// Reads the disk driver's file as it grows and notes when each click was played. The driver
// writes what it takes through a stdio buffer, so the file grows in bursts of several
// periods; the last byte of a burst is what the driver took just now, and the bytes before it
// were played at the device's pace before it (to within the driver's period, 16 ms here).
class IClickWatcher {
 public:
  virtual ~IClickWatcher() = default;
  virtual std::vector<double> Clicks() = 0;
  virtual std::vector<std::pair<double, uint64_t>> Grown() = 0;
};

class CClickWatcher final : public IClickWatcher {
 public:
  explicit CClickWatcher(std::string path) : m_Path(std::move(path)), m_Thread([this] { Run(); }) {}
  ~CClickWatcher() override {
    m_Quit = true;
    m_Thread.join();
  }
  std::vector<double> Clicks() override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Clicks;
  }
  // Wall ms and the bytes the driver had played by then, at each growth of the file.
  std::vector<std::pair<double, uint64_t>> Grown() override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Grown;
  }

 private:
  void Run() {
    std::ifstream in;
    uint64_t read = 0;  // bytes of the file taken in
    int quiet = kRate;  // samples since the last loud one
    while (!m_Quit) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      struct stat status {};
      if (stat(m_Path.c_str(), &status) != 0) continue;
      const auto size = static_cast<uint64_t>(status.st_size);
      // When the file last grew, by its modification time: the watcher itself may wake late
      // on a busy machine, which the driver's write does not wait for.
      timespec real{};
      clock_gettime(CLOCK_REALTIME, &real);
      const double sinceWrite = RealMs(real) - RealMs(status.st_mtim);
      const double now = Ms(Clock::now()) - std::clamp(sinceWrite, 0.0, 1000.0);
      if (size < read || !in.is_open()) {
        // A new device opened the file anew.
        in.close();
        in.open(m_Path, std::ios::binary);
        read = 0;
        quiet = kRate;
        if (size == 0) continue;
      }
      if (size == read) continue;
      std::vector<int16_t> samples((size - read) / 2);
      in.clear();
      in.seekg(static_cast<std::streamoff>(read));
      in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
      for (size_t i = 0; i < samples.size(); ++i) {
        const bool loud = std::abs(int{samples[i]}) > kLoud;
        if (loud && quiet > kRate / 4) {
          const double played = now - double(samples.size() - i) * 1000 / kRate;
          std::lock_guard<std::mutex> guard(m_Mutex);
          m_Clicks.push_back(played);
        }
        quiet = loud ? 0 : quiet + 1;
      }
      read += samples.size() * 2;
      {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Grown.emplace_back(now, total += samples.size() * 2);
      }
    }
  }

  std::string m_Path;
  std::atomic<bool> m_Quit{false};
  std::mutex m_Mutex;
  std::vector<double> m_Clicks;
  std::vector<std::pair<double, uint64_t>> m_Grown;  // wall ms, bytes played by then
  uint64_t total = 0;                                 // the watcher's thread only
  std::thread m_Thread;
};

// A PulseAudio server of the program's own, in a folder of its own, with a null sink as its
// only output; SDL and parec find it through PULSE_SERVER.
class CPulseServer {
 public:
  explicit CPulseServer(const std::string& folder) : m_Folder(folder) {
    const std::string socket = folder + "/native";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    const std::string home = "HOME=" + folder;
    const std::string runtime = "XDG_RUNTIME_DIR=" + folder;
    const std::string sink = "--load=module-null-sink sink_name=reelvant_null rate=48000";
    const std::string native = "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    const std::string log = folder + "/pulseaudio.log";
    std::vector<std::string> args = {"/usr/bin/env", home, runtime, "pulseaudio", "--daemonize=no", "-n",
                                     "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                                     "--log-target=file:" + log, sink, native};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_Pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_Pid = 0;
    // Up once it answers.
    for (int i = 0; i < 100 && m_Pid != 0; ++i) {
      if (Capture("pactl info").find("reelvant_null") != std::string::npos) {
        m_Up = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~CPulseServer() {
    if (m_Pid == 0) return;
    kill(m_Pid, SIGTERM);
    int status = 0;
    waitpid(m_Pid, &status, 0);
  }
  bool IsUp() const { return m_Up; }

 private:
  std::string m_Folder;
  pid_t m_Pid = 0;
  bool m_Up = false;
};

// Hears the null sink through its monitor and notes when each click was played: parec hands
// the monitor's sound over in fragments of 5 ms as the sink plays it.
class CMonitorWatcher final : public IClickWatcher {
 public:
  CMonitorWatcher() {
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"parec", "-d", "reelvant_null.monitor", "--raw", "--format=s16le",
                                     "--rate=8000", "--channels=1", "--latency-msec=5"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const bool spawned = posix_spawnp(&m_Pid, "parec", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (!spawned) {
      close(ends[0]);
      m_Pid = 0;
      return;
    }
    m_Pipe = fdopen(ends[0], "r");
    m_Thread = std::thread([this] { Run(); });
  }
  ~CMonitorWatcher() override {
    m_Quit = true;
    if (m_Pid != 0) {
      kill(m_Pid, SIGTERM);
      int status = 0;
      waitpid(m_Pid, &status, 0);
    }
    if (m_Thread.joinable()) m_Thread.join();
    if (m_Pipe != nullptr) fclose(m_Pipe);
  }
  bool IsOpen() const { return m_Pipe != nullptr; }
  // The sink plays on, silence when nothing comes, at its own clock's rate: a sample's place in
  // the monitor's stream tells when it was played, to within the least delay with which parec
  // handed any sample over in the seconds around it (a reader woken late hands several
  // fragments over at once). The sink's clock is not the system's: the null sink was seen to
  // run 90 ppm fast, 50 ms in ten minutes, so the delay is taken from the seconds around.
  std::vector<double> Clicks() override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<double> clicks;
    for (const uint64_t sample : m_ClickSamples) clicks.push_back(StartMsNear(sample) + double(sample) * 1000 / kRate);
    return clicks;
  }
  std::vector<std::pair<double, uint64_t>> Grown() override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Grown;
  }
  // Once parec's stream has run steadily for a while (a new stream starts late).
  bool WaitUntilSteady() {
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (m_Grown.size() > 2 && m_Grown.back().first - m_Grown.front().first > 2000) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  // Wall ms of the monitor's first sample, as the sink's clock stood around the given one;
  // under the lock.
  double StartMsNear(uint64_t sample) const {
    constexpr double kAroundMs = 5000;
    const auto before = [](const std::pair<double, uint64_t>& grown, uint64_t bytes) { return grown.second < bytes; };
    const auto handed = std::lower_bound(m_Grown.begin(), m_Grown.end(), sample * 2 + 1, before);
    const double at = handed == m_Grown.end() ? m_Grown.back().first : handed->first;
    double start = 1e300;
    // Not from before the sound: the sink rewinds when a stream starts, and the reads before
    // it once placed the first click before its sound was taken.
    const double from = std::max(at - kAroundMs, m_FirstLoudAt);
    auto grown = std::lower_bound(m_Grown.begin(), m_Grown.end(), std::pair{from, uint64_t{0}});
    for (; grown != m_Grown.end() && grown->first <= at + kAroundMs; ++grown) {
      start = std::min(start, grown->first - double(grown->second / 2) * 1000 / kRate);
    }
    return start;
  }

  void Run() {
    int16_t samples[40];  // 5 ms
    int quiet = kRate;
    uint64_t total = 0;  // samples
    while (!m_Quit) {
      const size_t n = fread(samples, 2, std::size(samples), m_Pipe);
      if (n == 0) break;
      const double now = Ms(Clock::now());
      std::lock_guard<std::mutex> guard(m_Mutex);
      for (size_t i = 0; i < n; ++i) {
        const bool loud = std::abs(int{samples[i]}) > kLoud;
        if (loud && quiet > kRate / 4) m_ClickSamples.push_back(total + i);
        if (loud && m_FirstLoudAt == 0) m_FirstLoudAt = now;
        quiet = loud ? 0 : quiet + 1;
      }
      total += n;
      m_Grown.emplace_back(now, total * 2);
    }
  }

  pid_t m_Pid = 0;
  FILE* m_Pipe = nullptr;
  std::atomic<bool> m_Quit{false};
  std::mutex m_Mutex;
  std::vector<uint64_t> m_ClickSamples;
  double m_FirstLoudAt = 0;  // wall ms of the read that handed the first sound over
  std::vector<std::pair<double, uint64_t>> m_Grown;  // wall ms, bytes handed over by then
  std::thread m_Thread;
};

// How fast the driver played in the seconds before `ms` (wall), as a share of its rate: the
// disk driver sleeps between its periods, and on a busy machine it oversleeps, as a sound card
// never does. Its file grows in bursts of a quarter second: over four seconds a burst more or
// less is 6 %.
constexpr double kPaceMs = 4000;
double PaceBefore(const std::vector<std::pair<double, uint64_t>>& grown, double ms) {
  const auto at = [&](double t) {
    const auto after = std::lower_bound(grown.begin(), grown.end(), std::pair{t, uint64_t{0}});
    return after == grown.begin() ? uint64_t{0} : std::prev(after)->second;
  };
  return double(at(ms) - at(ms - kPaceMs)) / (kRate * 2 * kPaceMs / 1000);
}

// The longest the driver stood still in the seconds before `ms` (wall), beyond the time the
// sound it then wrote lasts: on a busy machine it sleeps far past its period now and then,
// which no sound card does, and the sound comes that much later; the pictures follow it
// within a second or two.
constexpr double kStallWindowMs = 2000;
constexpr double kStallMs = 25;
double StallBefore(const std::vector<std::pair<double, uint64_t>>& grown, double ms) {
  double stall = 0;
  for (size_t i = 1; i < grown.size(); ++i) {
    if (grown[i].first > ms) break;
    if (grown[i].first < ms - kStallWindowMs) continue;
    const double lasts = double(grown[i].second - grown[i - 1].second) * 1000 / (kRate * 2);
    stall = std::max(stall, grown[i].first - grown[i - 1].first - lasts);
  }
  return stall;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(std::ceil(share * double(values.size())) - 1));
  return values[at];
}

int Fail(const char* why) {
  std::fprintf(stderr, "sync_lag_bench: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 600;
  bool each = false;  // --each: every click's lag
  bool index = false;  // --index: in index mode, across files
  bool pulse = false;  // --pulse: through a PulseAudio server's null sink
  int rate = 25;       // --rate: pictures a second (a divisor of 1000 keeps a picture at each click)
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::max(5, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--each") == 0) each = true;
    if (std::strcmp(argv[i], "--index") == 0) index = true;
    if (std::strcmp(argv[i], "--pulse") == 0) pulse = true;
    if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) rate = std::clamp(std::atoi(argv[i + 1]), 1, 25);
    if (std::strcmp(argv[i], "--draw-ms") == 0 && i + 1 < argc) g_DrawMs = std::max(0, std::atoi(argv[i + 1]));
  }
  char pattern[] = "/tmp/reelvant-sync-lag-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return Fail("no temporary folder");
  const std::string folder = pattern;
  const std::string tools = "TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/";
  const std::string duration = " --duration " + std::to_string(seconds);
  std::printf("making %d s of recordings in %s ...\n", seconds, folder.c_str());
  std::fflush(stdout);
  // In memory where there is a memory file system: a driver whose writes wait for a busy disk
  // would stall like a sound card never does.
  char shmPattern[] = "/dev/shm/reelvant-sync-lag-XXXXXX";
  const std::string playedFolder = mkdtemp(shmPattern) != nullptr ? std::string(shmPattern) : folder;
  const std::string played = playedFolder + "/played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  std::unique_ptr<CPulseServer> server;
  std::unique_ptr<CMonitorWatcher> monitor;
  if (pulse) {
    Capture("mkdir -p '" + folder + "/pulse'");
    server = std::make_unique<CPulseServer>(folder + "/pulse");
    if (!server->IsUp()) return Fail("the PulseAudio server did not start (packages pulseaudio, pulseaudio-utils)");
    // Listening from well before the play: a new stream of the server starts late.
    monitor = std::make_unique<CMonitorWatcher>();
    if (!monitor->IsOpen() || !monitor->WaitUntilSteady()) return Fail("parec does not hear the null sink");
  }
  // The sound heard: the disk driver's file, or the null sink's monitor.
  const auto makeWatcher = [&]() -> std::unique_ptr<IClickWatcher> {
    if (pulse) return nullptr;
    return std::make_unique<CClickWatcher>(played);
  };

  std::map<int64_t, double> shown;  // time code (ms) -> wall ms when first shown
  int64_t beginMs = 0;
  std::vector<double> clicks;
  std::vector<std::pair<double, uint64_t>> grown;
  bool ended = false;
  const std::string clickOptions = " --codec g711 --frequency 1000 --clicks " + std::to_string(kClickEveryMs / 1000.0);
  if (!index) {
    const std::string movie =
        Made(tools + "make_cam '" + folder + "/cam' --flat --codec jpeg --size 64x48 --rate " + std::to_string(rate) + duration, ".cam");
    const std::string sound = Made(tools + "make_aud '" + folder + "/aud' --flat" + clickOptions + duration, ".aud");
    if (movie.empty() || sound.empty()) return Fail("the fixture makers failed");
    if (CObvCoreApiSystem::Initialize() != OBV_OK) return Fail("the core did not start");
    CShownPictures pictures;
    {
      CObvQlvCore engine(&pictures, nullptr);
      engine.Initialize();
      for (const auto& [path, type] : {std::pair{movie, QLV_FILE_MOVIE}, std::pair{sound, QLV_FILE_AUDIO}}) {
        SFileInformationLite file;
        file.name = path;
        file.path = path;
        file.type = type;
        const size_t from = pictures.StateCount();
        engine.Prepare(file);
        if (!pictures.WaitForState(STOPED, from) || pictures.Read([&] { return pictures.m_Failed; })) {
          return Fail("a recording did not load");
        }
      }
      if (pictures.Read([&] { return pictures.m_Mode; }) != PM_Movie_Audio_Synchronized) {
        return Fail("the pair does not play synchronised");
      }
      const std::unique_ptr<IClickWatcher> disk = makeWatcher();
      IClickWatcher* watcher = pulse ? monitor.get() : disk.get();
      pictures.Read([&] { pictures.m_Shown.clear(); });
      const size_t from = pictures.StateCount();
      std::printf("playing ...\n");
      std::fflush(stdout);
      engine.Play();
      const auto deadline = Clock::now() + std::chrono::seconds(seconds + 120);
      const auto stoppedAfterPlaying = [&] {
        bool playing = false;
        for (size_t i = from; i < pictures.m_States.size(); ++i) {
          if (pictures.m_States[i] == PLAYING) playing = true;
          if (playing && pictures.m_States[i] == STOPED) return true;
        }
        return false;
      };
      while (!ended && Clock::now() < deadline) ended = pictures.WaitFor(stoppedAfterPlaying);
      clicks = watcher->Clicks();
      grown = watcher->Grown();
      engine.Uninitialize();
    }
    pictures.Read([&] {
      shown = pictures.m_Shown;
      beginMs = pictures.m_BeginMs;
    });
  } else {
    // Files of a minute (and of 940 sound frames of 64 ms, so the two change files apart).
    constexpr int64_t kStart = 1735689600;  // 2025-01-01 00:00:00 UTC
    const std::string start = " --start '2025-01-01 00:00:00'";
    const std::vector<std::string> movies =
        MadeAll(tools + "make_cam '" + folder + "/data/cam' --flat --codec jpeg --size 64x48 --rate " + std::to_string(rate) +
                    " --frames-per-file " + std::to_string(60 * rate) +
                    start + duration, ".cam");
    const std::vector<std::string> sounds = MadeAll(
        tools + "make_aud '" + folder + "/data/aud' --flat --frames-per-file 940" + clickOptions + start + duration, ".aud");
    if (movies.empty() || sounds.empty()) return Fail("the fixture makers failed");
    std::string names;
    for (const std::string& movie : movies) names += " --cam '" + FileName(movie) + "'";
    for (const std::string& sound : sounds) names += " --aud '" + FileName(sound) + "'";
    const std::string indexFile = folder + "/index/bench.qlx";
    Capture("mkdir -p '" + folder + "/index'");
    Capture(tools + "make_qlx '" + indexFile + "' --recording Bench --camera Bench --start " + std::to_string(kStart) +
            " --end " + std::to_string(kStart + seconds) + names);
    std::printf("%zu movie files, %zu sound files\n", movies.size(), sounds.size());
    if (CObvCoreApiSystem::Initialize() != OBV_OK) return Fail("the core did not start");
    CIndexPictures pictures;
    {
      CObvQlvCore2 engine;
      enginetest::CHeadlessPane pane(&engine, 0);
      engine.SetStateListener(&pictures);
      SFileInformationLite record;
      record.path = indexFile;
      record.type = QLV_FILE_INDEX;
      if (engine.Load({record}) != 1 || engine.GetEntries().empty() || !engine.GetEntries()[0].IsLoaded()) {
        return Fail("the index entry did not load");
      }
      pane.m_Selected = true;
      engine.AttachViews({&pane});
      CMovieFileList2& list = engine.GetEntries()[0].Get()->GetMovieList();
      size_t from = pictures.StateCount();
      engine.StopIfLoaded();
      pictures.WaitForState(QLV_INDEX_STOPPED, from);
      list.SetTimeCodeListener(&pictures);
      const std::unique_ptr<IClickWatcher> disk = makeWatcher();
      IClickWatcher* watcher = pulse ? monitor.get() : disk.get();
      pictures.Read([&] { pictures.m_Shown.clear(); });
      from = pictures.StateCount();
      std::printf("playing ...\n");
      std::fflush(stdout);
      engine.PlayIfLoaded(1);
      const auto deadline = Clock::now() + std::chrono::seconds(seconds + 120);
      while (!ended && Clock::now() < deadline) ended = pictures.WaitForState(QLV_INDEX_AT_END, from);
      clicks = watcher->Clicks();
      grown = watcher->Grown();
      list.SetTimeCodeListener(nullptr);
      engine.StopIfLoaded();
      engine.Unload();
    }
    shown = pictures.Read([&] { return pictures.m_Shown; });
    beginMs = kStart * 1000;
  }
  CObvFilePlayerAudioPlayer::DeleteInstance();
  CObvCoreApiSystem::Finalize();
  if (!ended) return Fail("the play did not end");
  // The first picture stands from before play until the pictures start to move: in play it is
  // shown from the next one's time less their distance.
  if (shown.size() >= 2) {
    const auto second = std::next(shown.begin());
    shown.begin()->second = second->second - double(second->first - shown.begin()->first);
  }

  // Each click against the picture recorded with it: the nearest click heard to the time it
  // was shown.
  std::vector<double> lags;
  std::vector<double> paces;  // the driver's in the second before each click
  std::vector<double> stalls;  // the driver's longest stand-still in the seconds before it was heard
  int missing = 0;
  for (int k = 0; k * kClickEveryMs < seconds * 1000; ++k) {
    const auto picture = shown.find(beginMs + int64_t{k} * kClickEveryMs);
    if (picture == shown.end()) {
      ++missing;
      if (each) std::printf("click %d: its picture was not shown\n", k);
      continue;
    }
    double best = 1e9;
    for (double click : clicks) {
      if (std::abs(click - picture->second) < std::abs(best)) best = click - picture->second;
    }
    if (std::abs(best) > kClickEveryMs / 2) {
      ++missing;
      if (each) std::printf("click %d: no click heard near its picture\n", k);
    } else {
      lags.push_back(best);
      paces.push_back(PaceBefore(grown, picture->second));
      stalls.push_back(StallBefore(grown, picture->second + best));
      if (each) {
        std::printf("click %d: %.1f ms (driver pace %.0f %%, stalled %.0f ms)\n", k, best,
                    100 * PaceBefore(grown, picture->second), stalls.back());
      }
    }
  }
  if (lags.empty()) return Fail("no click was matched to its picture");
  std::vector<double> magnitudes;
  for (double lag : lags) magnitudes.push_back(std::abs(lag));
  const double worst = *std::max_element(magnitudes.begin(), magnitudes.end());
  double sum = 0;
  for (double lag : lags) sum += lag;
  std::printf("\nclicks matched %zu, unmatched %d (clicks heard %zu)\n", lags.size(), missing, clicks.size());
  std::printf("lag (sound after picture), ms: first %.1f, last %.1f, mean %.1f, min %.1f, max %.1f\n", lags.front(),
              lags.back(), sum / double(lags.size()), *std::min_element(lags.begin(), lags.end()),
              *std::max_element(lags.begin(), lags.end()));
  std::printf("|lag| ms: median %.1f, p99 %.1f, max %.1f\n", Percentile(magnitudes, 0.5), Percentile(magnitudes, 0.99),
              worst);
  std::printf("per minute, max |lag| ms:");
  for (size_t from = 0; from < magnitudes.size(); from += 60) {
    const size_t to = std::min(magnitudes.size(), from + 60);
    std::printf(" %.0f", *std::max_element(magnitudes.begin() + static_cast<long>(from), magnitudes.begin() + static_cast<long>(to)));
  }
  double steadyWorst = 0;
  size_t steady = 0;
  for (size_t i = 0; i < lags.size(); ++i) {
    if (std::abs(paces[i] - 1) > 0.07) continue;
    ++steady;
    steadyWorst = std::max(steadyWorst, std::abs(lags[i]));
  }
  std::printf("\ndriver pace in the 4 s before a click: min %.0f %%, max %.0f %%; max |lag| where it kept within 7 %% "
              "of its rate: %.1f ms (%zu clicks)",
              100 * *std::min_element(paces.begin(), paces.end()), 100 * *std::max_element(paces.begin(), paces.end()),
              steadyWorst, steady);
  double unstalledWorst = 0;
  size_t unstalled = 0;
  for (size_t i = 0; i < lags.size(); ++i) {
    if (stalls[i] > kStallMs) continue;
    ++unstalled;
    unstalledWorst = std::max(unstalledWorst, std::abs(lags[i]));
  }
  std::printf("\nmax |lag| where the driver stood still no more than %.0f ms beyond its period in the %.0f s before "
              "the click was heard: %.1f ms (%zu clicks)",
              kStallMs, kStallWindowMs / 1000, unstalledWorst, unstalled);
  std::printf("\naim: every lag within %d ms: %s", kPictureMs, worst <= kPictureMs ? "met" : "missed");
  if (missing > 0) std::printf(" (%d clicks without their picture shown or their sound heard)", missing);
  std::printf("\n");
  Capture("rm -rf '" + folder + "' '" + playedFolder + "'");
  return 0;
}
