// Frames a second the file recorder writes for four cameras at once (1080p H.264 at 25 frames
// a second), and the write system calls it needs per frame, against a plain loop that writes
// the same packages' bytes to four files. Each run makes its recording with the fixture makers
// (ffmpeg) first, which takes a while.
//
//   scripts/build release && build/release/tools/bench/recorder_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/recordings/FileRecorder.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/FileRoutines.h"
#include "tools/bench/BenchSupport.h"

namespace {

// Times two ways of storing the same source frames and prints the ratio of their wall times. Both
// benchmarks get their input from Frames(), which also creates the folder they write into, so it
// has to run before g_Folder is used. The recorder benchmark feeds synthetic sources, waits until
// the recorders have caught up and reads WriteCalls() before and after that span. The plain one
// sends the same parts through stdio. main() removes the folder once the ratio is printed.
constexpr int32_t kCameras = 4;

std::string g_Folder;

const std::vector<SSourceFrame>& Frames() {
  static std::vector<SSourceFrame> frames;
  // Only a filled vector counts as made; after a failed make it is still empty and the next call
  // tries again.
  if (!frames.empty()) return frames;
  char pattern[] = "/tmp/reelvant-recorder-bench-XXXXXX";
  if (mkdtemp(pattern) != nullptr) g_Folder = pattern;
  const std::string text = Capture("TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                                   "/tools/fixtures/make_cam '" + g_Folder +
                                   "/source' --flat --codec h264 --size 1920x1080 --rate 25 --duration 4 --gop 25");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Each line naming a .cam file replaces the frames loaded before it, it does not add to them.
    if (line.find(".cam") != std::string::npos) frames = LoadFrames(line, MovieRecordingMedia());
  }
  return frames;
}

// Write system calls of the process so far.
int64_t WriteCalls() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    int64_t value = 0;
    io >> value;
    if (key == "syscw:") return value;
  }
  // Two failed readings cancel out in the caller's difference and count as 0 calls.
  return -1;
}

void BM_RecorderFourCameras(benchmark::State& state) {
  const std::vector<SSourceFrame>& frames = Frames();
  if (frames.empty()) {
    state.SkipWithError("no recording made");
    return;
  }
  int64_t written = 0;
  int64_t calls = 0;
  int32_t run = 0;
  for (auto _ : state) {
    // Creating the folder, the sources and the recorders stays out of the measured time.
    state.PauseTiming();
    const std::string folder = g_Folder + "/run" + std::to_string(run++);
    CreateDirectoryUtf8(folder.c_str());
    std::vector<std::unique_ptr<CSyntheticSource>> sources;
    std::vector<std::unique_ptr<CFileRecorder>> recorders;
    for (int32_t camera = 0; camera < kCameras; ++camera) {
      sources.push_back(std::make_unique<CSyntheticSource>(("Camera " + std::to_string(camera)).c_str(), camera + 1));
      recorders.push_back(std::make_unique<CFileRecorder>());
      StartRecorder(*recorders.back(), *sources.back(), {folder, frames.front().Time});
    }
    const int64_t before = WriteCalls();
    state.ResumeTiming();
    for (const SSourceFrame& frame : frames) {
      // Each frame goes to all four sources before the next one, as if the cameras ran side by
      // side.
      for (auto& source : sources) source->Store(frame.Parts, frame.Time, frame.Key);
    }
    for (auto& recorder : recorders) {
      // Stopping waits for the written count to reach the number of frames stored, so the time
      // covers the writing and not just the handing over.
      WaitFor([&] { return recorder->GetFramesWritten() == static_cast<int32_t>(frames.size()); });
      recorder->StopRecording(false);
    }
    state.PauseTiming();
    calls += WriteCalls() - before;
    written += kCameras * static_cast<int64_t>(frames.size());
    // The recorders were started on references to the sources, so they go first.
    recorders.clear();
    sources.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(written);
  // With 100 frames a run, two runs give 4 * 100 * 2 = 800 written frames; 1,600 calls would then
  // show as 2.
  state.counters["writes_per_frame"] = written > 0 ? static_cast<double>(calls) / static_cast<double>(written) : 0;
}
// Wall time, because the loop spends part of its time waiting for the recorders.
BENCHMARK(BM_RecorderFourCameras)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same bytes appended to four files, one write per frame.
void BM_PlainWriteFourFiles(benchmark::State& state) {
  const std::vector<SSourceFrame>& frames = Frames();
  int64_t written = 0;
  int32_t run = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> files;
    for (int32_t camera = 0; camera < kCameras; ++camera) {
      const std::string path = g_Folder + "/plain" + std::to_string(run) + "_" + std::to_string(camera);
      files.emplace_back(std::fopen(path.c_str(), "wb"), &std::fclose);
    }
    ++run;
    for (const SSourceFrame& frame : frames) {
      for (auto& file : files) {
        for (const CTaggedDataArray& part : frame.Parts) std::fwrite(part.GetData(), 1, part.GetLength(), file.get());
      }
    }
    // Closing flushes what stdio still buffers, so it belongs inside the timed loop.
    files.clear();
    written += kCameras * static_cast<int64_t>(frames.size());
  }
  state.SetItemsProcessed(written);
}
BENCHMARK(BM_PlainWriteFourFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector collector;
  if (!RunBenchmarks(&argc, argv, collector)) return 1;
  const CTimeCollector::STimes recorder = collector.Find("BM_RecorderFourCameras");
  const CTimeCollector::STimes plain = collector.Find("BM_PlainWriteFourFiles");
  // Both figures are milliseconds for one pass over the same frames, so they divide directly; a
  // benchmark without a time prints no ratio.
  if (recorder.Real > 0 && plain.Real > 0)
    std::printf("recorder / plain writes: %.2fx the time\n", recorder.Real / plain.Real);
  if (!g_Folder.empty()) Capture("rm -rf '" + g_Folder + "'");
  return 0;
}
