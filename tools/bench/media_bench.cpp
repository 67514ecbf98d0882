// Frames per second of the media routines against ffmpeg decoding the same input in the same
// run: JPEG 704x480 and H.264 1080p (one decoding thread on both sides), printed as ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/media/ImageCodec.h"
#include "tools/bench/BenchSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_Folder;
Bytes g_Jpeg;
struct SFrame {
  Bytes Data;
  int Codec;
};
std::vector<SFrame> g_H264;

std::string Path(const std::string& name) { return g_Folder + "/" + name; }

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Annex B stream into access units (a unit starts at parameter sets, SEI, a delimiter or a
// slice with first_mb_in_slice 0 once the unit before has a slice).
std::vector<SFrame> SplitH264(const Bytes& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<SFrame> frames;
  SFrame current{{}, kCodecH264Predicted};
  bool hasSlice = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    size_t h = starts[k];
    while (s[h] == 0) ++h;
    const int type = s[h + 1] & 0x1F;
    const bool slice = type == 1 || type == 5;
    if (hasSlice && (type == 6 || type == 7 || type == 8 || type == 9 || (slice && (s[h + 2] & 0x80)))) {
      frames.push_back(std::move(current));
      current = SFrame{{}, kCodecH264Predicted};
      hasSlice = false;
    }
    current.Data.insert(current.Data.end(), s.begin() + starts[k], s.begin() + end);
    if (slice) hasSlice = true;
    if (type == 5) current.Codec = kCodecH264Idr;
  }
  if (hasSlice) frames.push_back(std::move(current));
  return frames;
}

void JpegDecode704x480(benchmark::State& state) {
  SDecodedFrame record;
  record.codec = kCodecJpeg;
  record.compressed = CDataArray(g_Jpeg.data(), static_cast<int>(g_Jpeg.size()), 0);
  for (auto _ : state) {
    if (!IntelJpgToDIB(record)) state.SkipWithError("decode failed");
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(JpegDecode704x480)->UseRealTime()->Unit(benchmark::kMillisecond);

void H264Decode1080p(benchmark::State& state) {
  SDecodedFrame record;
  for (auto _ : state) {
    for (const SFrame& frame : g_H264) {
      record.codec = frame.Codec;
      record.compressed = CDataArray(frame.Data.data(), static_cast<int>(frame.Data.size()), 0);
      if (!DecodeFrameToDib(record)) state.SkipWithError("decode failed");
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * g_H264.size()),
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(H264Decode1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

// ffmpeg's frames per second for a decode to bgr24 from its "-benchmark" real time.
double FfmpegFps(const std::string& input, int frames) {
  const std::string text = Capture("ffmpeg -nostdin -hide_banner -benchmark -threads 1 " + input +
                                   " -frames:v " + std::to_string(frames) + " -pix_fmt bgr24 -f null -");
  const size_t found = text.find("rtime=");
  if (found == std::string::npos) return 0;
  const double seconds = std::strtod(text.c_str() + found + 6, nullptr);
  return seconds > 0 ? frames / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/reelvant-media-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_Folder = pattern;
  std::printf("making the inputs with ffmpeg...\n");
  if (!Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=704x480 -frames:v 1 -q:v 3 " + Path("a.jpg")) ||
      !Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 100 -pix_fmt yuv420p "
           "-c:v libx264 -preset fast -bf 0 -g 50 -f h264 " + Path("b.h264"))) {
    std::fprintf(stderr, "ffmpeg could not make the inputs\n");
    return 1;
  }
  g_Jpeg = ReadFile(Path("a.jpg"));
  g_H264 = SplitH264(ReadFile(Path("b.h264")));

  CFpsCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double jpegReference = FfmpegFps("-loop 1 -i " + Path("a.jpg"), 500);
  const double h264Reference = FfmpegFps("-i " + Path("b.h264"), static_cast<int>(g_H264.size()));
  struct SLine {
    const char* Name;
    const char* Benchmark;
    double Reference;
  } lines[] = {{"JPEG 704x480", "JpegDecode704x480/real_time", jpegReference},
               {"H.264 1080p", "H264Decode1080p/real_time", h264Reference}};
  std::printf("\n%-14s %12s %12s %8s\n", "", "ours fps", "ffmpeg fps", "ratio");
  for (const SLine& line : lines) {
    const auto found = reporter.Fps.find(line.Benchmark);
    if (found == reporter.Fps.end()) continue;
    std::printf("%-14s %12.1f %12.1f %8.2f\n", line.Name, found->second, line.Reference,
                line.Reference > 0 ? found->second / line.Reference : 0.0);
  }
  std::filesystem::remove_all(g_Folder);
  benchmark::Shutdown();
  return 0;
}
