// Time per 1080p frame of the recorder's motion detection on one core, against one plain read
// of the same frame's bytes in the same run (the detection must at least look at the picture),
// printed as a ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/metadata/MotionDetectionProcessor.h"
#include "tools/bench/BenchSupport.h"

namespace {

// Builds a short synthetic clip once in main, before the timing starts, and keeps it in a global
// that both benchmarks walk in a circle. Both therefore work on the same pictures, and making them
// costs neither any measured time. RunBenchmarks then fills the time collector, from which main
// looks up the two results by benchmark name and prints the table.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 12;

// A textured, slightly noisy background with three squares crossing it, bottom-up 24-bit.
std::vector<std::unique_ptr<SDecodedFrame>> MakeFrames() {
  const int stride = BitmapStride(kWidth, 24);
  // The fixed seed gives the same noise, and so the same pictures, on every run.
  std::mt19937 random(1080);
  std::vector<std::unique_ptr<SDecodedFrame>> frames;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = &bits[static_cast<size_t>(y) * stride];
      for (int x = 0; x < kWidth; ++x) {
        // From -4 to 4, which keeps the sums below within a byte: the second channel peaks at 80 +
        // 99 + 4 = 183.
        const int noise = static_cast<int>(random() % 9) - 4;
        row[3 * x] = static_cast<uint8_t>(60 + x * 120 / kWidth + noise);
        row[3 * x + 1] = static_cast<uint8_t>(80 + y * 100 / kHeight + noise);
        row[3 * x + 2] = static_cast<uint8_t>(120 + noise);
      }
    }
    // Left edge, first row, side and bright channel. Nothing clips the squares, so they must stay
    // inside the frame: the third ends at row 100 + 25 * 11 + 120 = 495 in the last frame, and
    // would leave the picture from f = 35 on.
    const int squares[3][4] = {{200 + 40 * f, 300, 160, 0}, {1500 - 30 * f, 600, 240, 1}, {900, 100 + 25 * f, 120, 2}};
    for (const auto& s : squares) {
      for (int y = s[1]; y < s[1] + s[2]; ++y)
        for (int x = s[0]; x < s[0] + s[2]; ++x) {
          uint8_t* pixel = &bits[static_cast<size_t>(y) * stride + 3 * x];
          pixel[0] = s[3] == 0 ? 220 : 30;
          pixel[1] = s[3] == 1 ? 220 : 40;
          pixel[2] = s[3] == 2 ? 230 : 20;
        }
    }
    auto frame = std::make_unique<SDecodedFrame>();
    // The positive height marks the rows as bottom-up.
    frame->header = BITMAPINFOHEADER{40, kWidth, kHeight, 1, 24, BI_RGB, static_cast<uint32_t>(bits.size()), 0, 0, 0, 0};
    frame->bitmap = CDataArray(bits.data(), static_cast<int32_t>(bits.size()), 0);
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<std::unique_ptr<SDecodedFrame>> g_Frames;

// The processor is started outside the timed loop and kept across its frames, since motion shows
// only between pictures. When the clip wraps, the squares jump back to their starting places.
void Detection1080p(benchmark::State& state) {
  CMotionDetectionProcessor processor;
  processor.Start(1);
  std::vector<SDetectedObject> objects;
  size_t next = 0;
  size_t found = 0;
  for (auto _ : state) {
    if (!processor.ProcessFrame(*g_Frames[next], objects, 0)) state.SkipWithError("detection failed");
    found += objects.size();
    next = (next + 1) % g_Frames.size();
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(Detection1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

void ReadFrame1080p(benchmark::State& state) {
  size_t next = 0;
  for (auto _ : state) {
    const CDataArray& bitmap = g_Frames[next]->bitmap;
    const uint8_t* bytes = bitmap.GetData(0);
    // Cannot wrap: 1920 * 1080 * 3 bytes of 255 add up to about 1.59 billion.
    uint32_t sum = 0;
    for (int32_t i = 0; i < bitmap.GetLength(); ++i) sum += bytes[i];
    benchmark::DoNotOptimize(sum);
    next = (next + 1) % g_Frames.size();
  }
}
BENCHMARK(ReadFrame1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::printf("making %d frames of %dx%d...\n", kFrames, kWidth, kHeight);
  g_Frames = MakeFrames();
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;

  // CPU time too: on a shared machine the real time also counts the waits for a core.
  const CTimeCollector::STimes detection = times.Find("Detection1080p");
  const CTimeCollector::STimes read = times.Find("ReadFrame1080p");
  std::printf("\n%-22s %12s %12s\n", "", "real ms", "CPU ms");
  std::printf("%-22s %12.3f %12.3f\n", "detection 1080p", detection.Real, detection.Cpu);
  std::printf("%-22s %12.3f %12.3f\n", "reading its bytes", read.Real, read.Cpu);
  // Guards the divisions below; without both read times the ratio row is left out.
  if (read.Real > 0 && read.Cpu > 0) {
    std::printf("%-22s %12.2f %12.2f\n", "ratio", detection.Real / read.Real, detection.Cpu / read.Cpu);
  }
  return 0;
}
