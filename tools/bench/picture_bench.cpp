// Render time of the picture views. One 1080p picture into a 1280x720 picture control, through
// the pass-through and through the panoramic dewarper (the lens stand-in behind it), against
// Qt scaling the same picture smoothly to 1280x720 in the same run. And nine 704x480 panes of
// index mode rendered by nine threads held to two cores: the pictures per second they reach
// against the 225 that 25 a second in each pane needs.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <QGuiApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/draw/DrawSurface.h"
#include "platform/os/DynamicLibrary.h"
#include "player/app/DewarpLibrary.h"
#include "player/app/DewarpPreset.h"
#include "player/app/NullDewarper.h"
#include "player/app/PictureFrame.h"
#include "player/app/QLVPanomorphDewarper.h"
#include "tools/bench/BenchSupport.h"

namespace {

os::CDynamicLibrary g_DewarpModule;

CFrameStore MakeFrame(int width, int height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  const size_t rowBytes = static_cast<size_t>(draw::DibRowBytes(width, 24));
  std::vector<uint8_t> bits(rowBytes * height);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
  CFrameStore frame;
  frame.SetHeader(header);
  frame.SetBits(bits.data());
  return frame;
}

void RenderInto1280x720(benchmark::State& state, Dewarper* dewarper) {
  const CFrameStore frame = MakeFrame(1920, 1080);
  draw::CDrawSurface surface;
  surface.Reserve(1280, 720);
  for (auto _ : state) RenderFrame(surface, 1280, 720, frame, dewarper, nullptr);
}

void PassThrough1080pTo720p(benchmark::State& state) {
  NullDewarper dewarper;
  RenderInto1280x720(state, &dewarper);
}
BENCHMARK(PassThrough1080pTo720p)->UseRealTime()->Unit(benchmark::kMillisecond);

void Panoramic1080pTo720p(benchmark::State& state) {
  if (!g_DewarpModule.IsLoaded()) {
    state.SkipWithError("the dewarping library did not load");
    return;
  }
  QLVPanomorphDewarper dewarper(&g_DewarpModule, 3);
  SDewarpPreset preset;
  preset.Position[0] = SDewarpPosition{0, 90, 5};
  dewarper.Initialize(preset, 0);
  RenderInto1280x720(state, &dewarper);
}
BENCHMARK(Panoramic1080pTo720p)->UseRealTime()->Unit(benchmark::kMillisecond);

void QtSmoothScale1080pTo720p(benchmark::State& state) {
  QImage picture(1920, 1080, QImage::Format_RGB888);
  picture.fill(Qt::darkCyan);
  for (auto _ : state) benchmark::DoNotOptimize(picture.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
BENCHMARK(QtSmoothScale1080pTo720p)->UseRealTime()->Unit(benchmark::kMillisecond);

// Nine panes of a 3 x 3 grid in a 1280x720 frame, each rendered by its own thread as fast as
// it goes, all threads on two cores.
constexpr int kNinePanePictures = 100;

void NinePanes704x480OnTwoCores(benchmark::State& state) {
  constexpr int kPictures = kNinePanePictures;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  CPU_SET(0, &cores);
  CPU_SET(1, &cores);
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int pane = 0; pane < 9; ++pane) {
      threads.emplace_back([&cores] {
        pthread_setaffinity_np(pthread_self(), sizeof cores, &cores);
        const CFrameStore frame = MakeFrame(704, 480);
        draw::CDrawSurface surface;
        surface.Reserve(426, 240);
        NullDewarper dewarper;
        for (int i = 0; i < kPictures; ++i) RenderFrame(surface, 426, 240, frame, &dewarper, nullptr);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
}
BENCHMARK(NinePanes704x480OnTwoCores)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  if (!LoadDewarpLibrary(g_DewarpModule, std::string(REELVANT_BINARY_DIR) + "/lib")) {
    std::fprintf(stderr, "the dewarping library did not load from %s/lib\n", REELVANT_BINARY_DIR);
  }
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;

  // Times are milliseconds a picture (a run of nine panes for the last).
  const double reference = times.Find("QtSmoothScale1080pTo720p").Real;
  std::printf("\n%-28s %10s %12s %8s\n", "", "ours ms", "Qt scale ms", "ratio");
  for (const char* name : {"PassThrough1080pTo720p", "Panoramic1080pTo720p"}) {
    const double ours = times.Find(name).Real;
    std::printf("%-28s %10.2f %12.2f %8.2f\n", name, ours, reference, reference > 0 ? ours / reference : 0.0);
  }
  const double nine = times.Find("NinePanes704x480OnTwoCores").Real;
  const double perSecond = nine > 0 ? 9.0 * kNinePanePictures * 1000.0 / nine : 0.0;
  std::printf("\n%-28s %10s %12s %8s\n", "", "pictures/s", "needed", "ratio");
  std::printf("%-28s %10.1f %12.1f %8.2f\n", "nine 704x480 panes, 2 cores", perSecond, 225.0, perSecond / 225.0);
  return 0;
}
