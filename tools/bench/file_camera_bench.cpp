// Frames a second that a local file camera delivers, forward and in reverse, on a 1080p
// H.264 series and a 1080p JPEG series, against a plain read of the same files' bytes.
// Eight-times playback at 25 pictures a second needs 200 frames a second. Each run makes
// its recordings with the fixture makers (ffmpeg) first, which takes a while.
//
//   scripts/build release && build/release/tools/bench/file_camera_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/media/DecodedFrame.h"
#include "core/recordings/LocalFileCamera.h"
#include "tools/bench/BenchSupport.h"

namespace {

constexpr int32_t kFrames = 200;  // 8 s at 25 pictures a second, in files of 50 frames

std::string g_Folder;

std::vector<std::string> Series(const std::string& codec) {
  static std::vector<std::string> made[2];
  std::vector<std::string>& paths = made[codec == "h264" ? 0 : 1];
  if (!paths.empty()) return paths;
  if (g_Folder.empty()) {
    char pattern[] = "/tmp/reelvant-file-camera-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) g_Folder = pattern;
  }
  const std::string text =
      Capture("TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_cam '" +
              g_Folder + "/" + codec + "' --flat --codec " + codec +
              " --size 1920x1080 --rate 25 --duration 8 --gop 25 --frames-per-file 50");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(".cam") != std::string::npos) paths.push_back(line);
  }
  return paths;
}

// The frame after `last` in the direction, taken as a decoder takes it (walking from the
// key frame before it when going back); false when it does not come.
bool NextFrame(CLocalFileCamera& camera, SDecodedFrame& frame, int32_t& last, int32_t direction) {
  const int32_t wanted = last + direction;
  camera.Step(direction);
  int32_t index = last;
  for (int64_t tries = 0; tries < 50000000; ++tries) {
    index = camera.GetCurrentFrame(frame, index, nullptr, nullptr, nullptr);
    if (index == wanted) {
      last = wanted;
      return true;
    }
    if (index >= 0 && index < wanted && direction < 0) continue;
    std::this_thread::yield();
  }
  return false;
}

void Deliver(benchmark::State& state, const std::string& codec, int32_t direction) {
  const std::vector<std::string> files = Series(codec);
  if (files.empty()) {
    state.SkipWithError("the fixture maker failed");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    CLocalFileCamera camera;
    const CDateTime none;
    camera.LoadFile(files.front().c_str(), nullptr, &none, &none, &none, -1, false);
    const CTimeInterval still;
    camera.CueToBegin(&still, false);
    SDecodedFrame frame;
    int32_t last = -1;
    while ((last = camera.GetCurrentFrame(frame, -1, nullptr, nullptr, nullptr)) < 0) std::this_thread::yield();
    if (direction < 0) {
      // From the last frame, once the series is known to its end.
      while (camera.GetEndTime() <= camera.GetStartTime() ||
             camera.GetEndTime().GetValue() < camera.GetStartTime().GetValue() + (kFrames - 1) * 400000)
        std::this_thread::yield();
      const CDateTime end = camera.GetEndTime();
      camera.CueToTime(&end, &still, true);
      while (camera.GetCueStatus() == 0) std::this_thread::yield();
      for (int32_t walk = 0; walk < 100; ++walk) {
        const int32_t index = camera.GetCurrentFrame(frame, last, nullptr, nullptr, nullptr);
        if (index == last) break;
        last = index;
      }
    }
    int32_t delivered = 1;
    while (delivered < kFrames && NextFrame(camera, frame, last, direction)) ++delivered;
    frames += delivered;
    if (delivered < kFrames) state.SkipWithError("frames missing");
  }
  state.SetItemsProcessed(frames);
}

// The same bytes read plainly, file after file.
void PlainRead(benchmark::State& state, const std::string& codec) {
  const std::vector<std::string> files = Series(codec);
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    for (const std::string& path : files) {
      std::ifstream in(path, std::ios::binary);
      while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK_CAPTURE(Deliver, h264_forward, std::string("h264"), 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Deliver, h264_reverse, std::string("h264"), -1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PlainRead, h264, std::string("h264"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Deliver, jpeg_forward, std::string("jpeg"), 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Deliver, jpeg_reverse, std::string("jpeg"), -1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PlainRead, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_Folder.empty()) Capture("rm -rf '" + g_Folder + "'");
  return 0;
}
