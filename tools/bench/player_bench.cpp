// Pictures the select-file engine shows a second, and the spread of the intervals between
// them (median and 99th percentile), playing a 1080p H.264 and a 704x480 JPEG recording with
// the real core at normal and eight-times speed. At 1x also how late each picture came
// against its due time (its recorded time from the start of play, the start taken from the
// picture that came earliest against its own). Aims: at 1x the recorded rate, with the 99th
// percentile within 2 ms of the frame period and no picture more than half a period late; at
// 8x at least 20 pictures a second. The recordings are made with the fixture makers (ffmpeg)
// first, which takes a while. Give the machine's load with the figures.
//
// Index mode plays an index of 500 files that hold one picture each, 25 a second: how many
// of the pictures are shown, at what rate, how late against their recorded times, and how
// long the index takes to load. Aim: every picture, at 25 a second, none later than a frame
// period. Loading alone: indexes of 200 and 2,000 such files, the time per file; aim 2,000
// files in under 1 s.
//
//   scripts/build release && taskset -c 0,1 build/release/tools/bench/player_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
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

constexpr int kSeconds = 20;

struct SRecording {
  const char* name;
  const char* options;
  int rate;  // pictures a second as recorded
};

const SRecording kH264{"h264_1080p", "--codec h264 --size 1920x1080 --rate 25 --gop 25", 25};
const SRecording kJpeg{"jpeg_704x480", "--codec jpeg --size 704x480 --rate 15", 15};

std::string g_Folder;

// The first file of the recording, made on first use; empty when the maker failed.
std::string Recording(const SRecording& recording) {
  static std::map<std::string, std::string> made;
  if (const auto found = made.find(recording.name); found != made.end()) return found->second;
  if (g_Folder.empty()) {
    char pattern[] = "/tmp/reelvant-player-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) g_Folder = pattern;
  }
  const std::string text = Capture("TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                                   "/tools/fixtures/make_cam '" + g_Folder + "/" + recording.name + "' --flat " +
                                   recording.options + " --duration " + std::to_string(kSeconds));
  std::istringstream lines(text);
  std::string path;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(".cam") != std::string::npos) {
      path = line;
      break;
    }
  }
  made[recording.name] = path;
  return path;
}

// Keeps when each picture came and the state the engine was in.
class CPictureClock final : public IObvQlvCoreListener, public enginetest::CReportWaiter {
 public:
  struct SPicture {
    double ms;
    int state;
    int64_t recordedMs = 0;  // the picture's time code
  };

  void ChangePlayState(int, int newState) override {
    Record([&] {
      m_States.push_back(newState);
      m_State = newState;
    });
  }
  void UpdateImage(SObvCoreDecompressInfo*) override {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    Record([&] { m_Pictures.push_back({ms, m_State}); });
  }
  void ChangeTimeRange(const SObvCoreTime&, const SObvCoreTime&) override {}
  void ChangeMovieTimeCode(const SObvCoreTime& time) override {
    // Comes right after the picture it belongs to.
    Record([&] {
      if (!m_Pictures.empty()) m_Pictures.back().recordedMs = time.ToMilliseconds();
    });
  }
  void ChangeAudioTimeCode(const SObvCoreTime&) override {}
  void ChangePlayMode(int) override {}
  void NotifyPrepareError(int) override {
    Record([&] { m_Failed = true; });
  }
  int RequestPassword(CStdStr*) override { return 1; }

  // Read under Read()/WaitFor() only.
  std::vector<SPicture> m_Pictures;
  bool m_Failed = false;

 private:
  int m_State = 0;
};

struct SResult {
  std::string name;
  int speed = 1;
  int rate = 0;
  double picturesPerSecond = 0;
  double median = 0;
  double p99 = 0;
  double maxLate = 0;     // ms, 1x only
  double lateShare = 0;   // of pictures more than 5 ms late, 1x only
};

std::vector<SResult> g_Results;

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(std::ceil(share * double(values.size())) - 1));
  return values[at];
}

void Play(benchmark::State& state, const SRecording& recording, int speed) {
  const std::string path = Recording(recording);
  if (path.empty()) {
    state.SkipWithError("the fixture maker failed");
    return;
  }
  if (CObvCoreApiSystem::Initialize() != OBV_OK) {
    state.SkipWithError("the core did not start");
    return;
  }
  const int playState = speed == 1 ? PLAYING : PLAYING_FAST;
  SResult result{recording.name, speed, recording.rate};
  for (auto _ : state) {
    CPictureClock clock;
    CObvQlvCore engine(&clock, nullptr);
    engine.Initialize();
    SFileInformationLite file;
    file.name = path;
    file.path = path;
    file.type = QLV_FILE_MOVIE;
    engine.Prepare(file);
    if (!clock.WaitFor([&] { return clock.m_Failed || (!clock.m_States.empty() && clock.m_States.back() == STOPED); }) ||
        clock.Read([&] { return clock.m_Failed; })) {
      state.SkipWithError("the recording did not load");
      break;
    }
    const size_t from = clock.StateCount();
    const auto start = std::chrono::steady_clock::now();
    if (speed == 1) {
      engine.Play();
    } else {
      engine.PlayFast(speed);
    }
    bool stopped = false;
    for (int guard = 0; !stopped && guard < 10; ++guard) stopped = clock.WaitForState(STOPED, from + 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine.Uninitialize();
    state.SetIterationTime(seconds);

    if (!stopped) {
      state.SkipWithError("the play did not end");
      break;
    }
    std::vector<double> times;
    std::vector<double> offsets;  // shown less recorded, ms
    clock.Read([&] {
      int64_t last = 0;
      for (const CPictureClock::SPicture& picture : clock.m_Pictures) {
        if (picture.state != playState) continue;
        times.push_back(picture.ms);
        // Only the pictures of the play forward (the stop at the end shows the first again).
        if (picture.recordedMs <= last) continue;
        last = picture.recordedMs;
        offsets.push_back(picture.ms - static_cast<double>(picture.recordedMs) / speed);
      }
    });
    if (!offsets.empty()) {
      const double onTime = *std::min_element(offsets.begin(), offsets.end());
      size_t late = 0;
      for (double offset : offsets) {
        result.maxLate = std::max(result.maxLate, offset - onTime);
        if (offset - onTime > 5) ++late;
      }
      result.lateShare = double(late) / double(offsets.size());
      // REELVANT_BENCH_EACH=1: each picture more than 5 ms late, by its place in the play.
      if (std::getenv("REELVANT_BENCH_EACH") != nullptr) {
        for (size_t i = 0; i < offsets.size(); ++i) {
          if (offsets[i] - onTime > 5) std::printf("%s %dx picture %zu: %.1f ms late\n", recording.name, speed, i, offsets[i] - onTime);
        }
      }
    }
    std::vector<double> intervals;
    for (size_t i = 1; i < times.size(); ++i) intervals.push_back(times[i] - times[i - 1]);
    if (intervals.empty()) {
      state.SkipWithError("no pictures were shown while playing");
      break;
    }
    result.picturesPerSecond = double(intervals.size()) / ((times.back() - times.front()) / 1000.0);
    result.median = Percentile(intervals, 0.5);
    result.p99 = Percentile(intervals, 0.99);
  }
  state.counters["pictures/s"] = result.picturesPerSecond;
  state.counters["median_ms"] = result.median;
  state.counters["p99_ms"] = result.p99;
  if (speed == 1) {
    state.counters["max_late_ms"] = result.maxLate;
    state.counters["late_over_5ms"] = result.lateShare;
  }
  g_Results.push_back(result);
  CObvCoreApiSystem::Finalize();
}

// Index mode over one-picture files.
constexpr int kIndexFiles = 500;
constexpr int kIndexRate = 25;
constexpr int64_t kIndexStart = 1704067200;  // 2024-01-01 00:00:00 UTC

// The index file over `files` one-picture files, made on first use; empty when a maker
// failed.
std::string OnePictureIndex(int files = kIndexFiles) {
  static std::map<int, std::string> made;
  if (const auto found = made.find(files); found != made.end()) return found->second;
  if (g_Folder.empty()) {
    char pattern[] = "/tmp/reelvant-player-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) g_Folder = pattern;
  }
  const std::string root = g_Folder + "/index" + std::to_string(files);
  const std::string text = Capture("mkdir -p '" + root + "/index' && TZ=UTC /usr/bin/python3 " +
                                   std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_cam '" + root +
                                   "/data/cam' --flat --codec jpeg --size 704x480 --rate " + std::to_string(kIndexRate) +
                                   " --frames-per-file 1 --start '2024-01-01 00:00:00' --duration " +
                                   std::to_string(files / kIndexRate));
  std::istringstream lines(text);
  std::string cams;
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t slash = line.rfind('/');
    if (line.find(".cam") == std::string::npos || slash == std::string::npos) continue;
    cams += " --cam '" + line.substr(slash + 1) + "'";
    ++count;
  }
  if (count != files) return made[files] = {};
  const std::string index = root + "/index/pictures.qlx";
  Capture("TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_qlx '" + index +
          "' --recording Pictures --camera Pictures --start " + std::to_string(kIndexStart) + " --end " +
          std::to_string(kIndexStart + files / kIndexRate) + cams);
  return made[files] = index;
}

class CIndexStates final : public IPlayerStateChangeListener, public enginetest::CReportWaiter {
 public:
  void ChangeState(CObvQlvCore2* engine) override {
    const int state = engine->GetState();
    Record([&] { m_States.push_back(state); });
  }
};

// When each picture came first (steady ms) and its recorded time (ms past the start).
class CIndexPictures final : public IMovieTimeCodeListener {
 public:
  void ChangeTimeCode(const SObvCoreTime&, const SObvCoreTime& picture) override {
    if (picture.IsZero()) return;
    const int64_t recorded = picture.ToMilliseconds() - kIndexStart * 1000;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Shown.empty() || m_Shown.back().second != recorded) m_Shown.emplace_back(ms, recorded);
  }
  std::vector<std::pair<double, int64_t>> Shown() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Shown;
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::pair<double, int64_t>> m_Shown;
};

struct SIndexResult {
  bool done = false;
  double loadSeconds = 0;
  double playSeconds = 0;
  size_t shown = 0;
  bool inOrder = true;
  double picturesPerSecond = 0;
  double medianLate = 0;
  double p99Late = 0;
  double maxLate = 0;
};
SIndexResult g_Index;

void PlayIndex(benchmark::State& state) {
  const std::string index = OnePictureIndex();
  if (index.empty()) {
    state.SkipWithError("the fixture makers failed");
    return;
  }
  if (CObvCoreApiSystem::Initialize() != OBV_OK) {
    state.SkipWithError("the core did not start");
    return;
  }
  for (auto _ : state) {
    CIndexStates states;
    CIndexPictures pictures;
    CObvQlvCore2 engine;
    enginetest::CHeadlessPane pane(&engine, kIndexStart * 1000);
    engine.SetStateListener(&states);
    SFileInformationLite record;
    record.path = index;
    record.type = QLV_FILE_INDEX;
    const auto loading = std::chrono::steady_clock::now();
    if (engine.Load({record}) != 1 || engine.GetFirstLoadedEntry() == nullptr) {
      state.SkipWithError("the index did not load");
      break;
    }
    g_Index.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loading).count();
    pane.m_Selected = true;
    engine.AttachViews({&pane});
    size_t from = states.StateCount();
    engine.StopIfLoaded();
    states.WaitForState(QLV_INDEX_STOPPED, from);
    engine.GetFirstLoadedEntry()->GetMovieList().SetTimeCodeListener(&pictures);
    from = states.StateCount();
    const auto start = std::chrono::steady_clock::now();
    engine.PlayIfLoaded(1);
    bool ended = false;
    for (int guard = 0; !ended && guard < 20; ++guard) ended = states.WaitForState(QLV_INDEX_AT_END, from);
    g_Index.playSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine.GetFirstLoadedEntry()->GetMovieList().SetTimeCodeListener(nullptr);
    engine.Unload();
    state.SetIterationTime(g_Index.playSeconds);
    if (!ended) {
      state.SkipWithError("the play did not end");
      break;
    }
    const std::vector<std::pair<double, int64_t>> shown = pictures.Shown();
    g_Index.shown = shown.size();
    std::vector<double> offsets;  // came less recorded, ms
    for (size_t i = 0; i < shown.size(); ++i) {
      if (i > 0 && shown[i].second <= shown[i - 1].second) g_Index.inOrder = false;
      offsets.push_back(shown[i].first - static_cast<double>(shown[i].second));
    }
    if (shown.size() < 2) {
      state.SkipWithError("no pictures were shown while playing");
      break;
    }
    g_Index.picturesPerSecond = double(shown.size() - 1) / ((shown.back().first - shown.front().first) / 1000.0);
    // Lateness against the picture that came earliest against its own time.
    const double onTime = *std::min_element(offsets.begin(), offsets.end());
    std::vector<double> late;
    for (double offset : offsets) late.push_back(offset - onTime);
    g_Index.medianLate = Percentile(late, 0.5);
    g_Index.p99Late = Percentile(late, 0.99);
    g_Index.maxLate = *std::max_element(late.begin(), late.end());
    g_Index.done = true;
  }
  state.counters["shown"] = double(g_Index.shown);
  state.counters["pictures/s"] = g_Index.picturesPerSecond;
  state.counters["median_late_ms"] = g_Index.medianLate;
  state.counters["p99_late_ms"] = g_Index.p99Late;
  state.counters["max_late_ms"] = g_Index.maxLate;
  state.counters["load_s"] = g_Index.loadSeconds;
  CObvFilePlayerAudioPlayer::DeleteInstance();
  CObvCoreApiSystem::Finalize();
}

// Loading an index of one-picture files: the first file of the entry is opened in the core,
// the others' time ranges are read from their headers. Aim: 2,000 files in under 1 s.
struct SIndexLoad {
  int files = 0;
  double seconds = 0;  // the fastest load
};
std::vector<SIndexLoad> g_IndexLoads;

void LoadIndex(benchmark::State& state, int files) {
  const std::string index = OnePictureIndex(files);
  if (index.empty()) {
    state.SkipWithError("the fixture makers failed");
    return;
  }
  if (CObvCoreApiSystem::Initialize() != OBV_OK) {
    state.SkipWithError("the core did not start");
    return;
  }
  SIndexLoad result{files, 0};
  for (auto _ : state) {
    CObvQlvCore2 engine;
    SFileInformationLite record;
    record.path = index;
    record.type = QLV_FILE_INDEX;
    const auto loading = std::chrono::steady_clock::now();
    const bool loaded = engine.Load({record}) == 1 && engine.GetFirstLoadedEntry() != nullptr;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loading).count();
    engine.Unload();
    if (!loaded) {
      state.SkipWithError("the index did not load");
      break;
    }
    state.SetIterationTime(seconds);
    if (result.seconds == 0 || seconds < result.seconds) result.seconds = seconds;
  }
  state.counters["ms_per_file"] = 1000 * result.seconds / files;
  g_IndexLoads.push_back(result);
  CObvFilePlayerAudioPlayer::DeleteInstance();
  CObvCoreApiSystem::Finalize();
}

void PrintAgainstAims() {
  std::printf("\n%-14s %5s %12s %10s %8s %12s %10s  %s\n", "recording", "speed", "pictures/s", "median ms", "p99 ms",
              "max late ms", "late >5ms", "aim");
  for (const SResult& r : g_Results) {
    const double period = 1000.0 / r.rate;
    std::string aim;
    if (r.speed == 1) {
      const bool held = std::abs(r.picturesPerSecond - r.rate) <= 0.5 && std::abs(r.p99 - period) <= 2.0 &&
                        r.maxLate <= period / 2;
      aim = std::string(held ? "met" : "missed") + " (" + std::to_string(r.rate) + "/s, p99 within 2 ms of " +
            std::to_string(static_cast<int>(std::lround(period))) + " ms, none late by half of it)";
    } else {
      aim = std::string(r.picturesPerSecond >= 20 ? "met" : "missed") + " (at least 20/s)";
    }
    std::printf("%-14s %4dx %12.1f %10.1f %8.1f %12.1f %9.1f%%  %s\n", r.name.c_str(), r.speed, r.picturesPerSecond,
                r.median, r.p99, r.maxLate, 100 * r.lateShare, aim.c_str());
  }
  for (const SIndexLoad& load : g_IndexLoads) {
    std::printf("\nindex of %d one-picture files: loaded in %.2f s at best, %.2f ms a file%s\n", load.files,
                load.seconds, 1000 * load.seconds / load.files,
                load.files == 2000 ? (load.seconds < 1 ? "; aim met (under 1 s)" : "; aim missed (under 1 s)") : "");
  }
  if (g_Index.done) {
    const double period = 1000.0 / kIndexRate;
    const bool held = g_Index.shown == kIndexFiles && g_Index.inOrder &&
                      std::abs(g_Index.picturesPerSecond - kIndexRate) <= 0.5 && g_Index.maxLate <= period;
    std::printf("\nindex of %d one-picture files at %d/s: loaded in %.1f s; played in %.1f s; %zu pictures shown%s, "
                "%.1f/s; late median %.1f ms, p99 %.1f ms, max %.1f ms; aim %s (every picture, %d/s, none later "
                "than %.0f ms)\n",
                kIndexFiles, kIndexRate, g_Index.loadSeconds, g_Index.playSeconds, g_Index.shown,
                g_Index.inOrder ? " in order" : " out of order", g_Index.picturesPerSecond, g_Index.medianLate,
                g_Index.p99Late, g_Index.maxLate, held ? "met" : "missed", kIndexRate, period);
  }
}

}  // namespace

BENCHMARK_CAPTURE(Play, h264_1080p_1x, kH264, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Play, h264_1080p_8x, kH264, 8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Play, jpeg_704x480_1x, kJpeg, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Play, jpeg_704x480_8x, kJpeg, 8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(LoadIndex, index_200_files, 200)->Name("Load/index_200_one_picture_files")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadIndex, index_2000_files, 2000)->Name("Load/index_2000_one_picture_files")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlayIndex)->Name("Play/index_500_one_picture_files_1x")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  PrintAgainstAims();
  if (!g_Folder.empty()) Capture("rm -rf '" + g_Folder + "'");
  return 0;
}
