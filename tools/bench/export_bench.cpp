// The export's CPU time per picture: a 1080p H.264 recording to a 704x480 motion-JPEG AVI
// (with the camera name and time stamped in), against ffmpeg converting the same stream to
// 704x480 motion JPEG with one thread in the same run, printed as a ratio (ours over ffmpeg's;
// 1.0: as much). Our pictures are JPEG quality 90; ffmpeg encodes with its finest quantiser
// (-qmin 1 -q:v 1), which gives pictures of about the same size (both are printed). ffmpeg's
// start-up is left out: its CPU time for the first picture alone is taken off.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "player/app/export/ExportJob.h"
#include "tools/bench/BenchSupport.h"

namespace {

std::string g_Folder;
std::string g_Recording;
int g_Frames = 0;

std::string Path(const std::string& name) { return g_Folder + "/" + name; }

void Export1080pTo704x480(benchmark::State& state) {
  for (auto _ : state) {
    SAviConvertParams params;
    params.MoviePath = g_Recording;
    params.MovieFileCount = 1;
    params.OutputPath = Path("out.avi");
    params.Output = RECT{0, 0, 704, 480};
    const SAviConvertResult result = ConvertToAvi(params);
    if (result.Code != kExportDone) state.SkipWithError("the export failed");
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * g_Frames, benchmark::Counter::kIsRate);
}
BENCHMARK(Export1080pTo704x480)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

class CFpsCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto found = run.counters.find("fps");
      if (found != run.counters.end()) Fps = found->second;
      if (run.iterations > 0) CpuSeconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Fps = 0;
  double CpuSeconds = 0;  // per export
};

// ffmpeg's user and system time for the conversion, from its -benchmark line; 0 when missing.
double FfmpegCpuSeconds(const std::string& frames) {
  const std::string text = Capture("ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i " + Path("same.h264") +
                                   " -s 704x480 -c:v mjpeg -qmin 1 -q:v 1 " + frames + " -y " + Path("theirs.avi") +
                                   " 2>&1");
  const size_t user = text.find("utime=");
  const size_t system = text.find("stime=");
  if (user == std::string::npos || system == std::string::npos) return 0;
  return std::strtod(text.c_str() + user + 6, nullptr) + std::strtod(text.c_str() + system + 6, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);  // fonts for the stamped texts
  char pattern[] = "/tmp/reelvant-export-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_Folder = pattern;
  std::printf("making a 1080p H.264 recording with the fixture maker...\n");
  const std::string fixtures = std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/";
  const std::string made = Capture("TZ=UTC /usr/bin/python3 " + fixtures + "make_cam '" + g_Folder +
                                   "' --flat --codec h264 --size 1920x1080 --rate 25 --duration 4");
  g_Recording = made.substr(0, made.find('\n'));
  g_Frames = 100;
  if (!std::filesystem::exists(g_Recording) ||
      std::system(("/usr/bin/python3 " + fixtures + "dump_recording '" + g_Recording + "' --extract " + Path("same.h264") +
                   " >/dev/null")
                      .c_str()) != 0) {
    std::fprintf(stderr, "the fixture maker failed: %s\n", made.c_str());
    return 1;
  }

  CFpsCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double ours = reporter.CpuSeconds / g_Frames;
  const uint64_t ourBytes = std::filesystem::exists(Path("out.avi")) ? std::filesystem::file_size(Path("out.avi")) : 0;
  // The first picture alone carries the start-up; what the other pictures add is the work.
  double theirs = 0;
  uint64_t theirBytes = 0;
  for (int round = 0; round < 3; ++round) {
    const double all = FfmpegCpuSeconds("");
    theirBytes = std::filesystem::exists(Path("theirs.avi")) ? std::filesystem::file_size(Path("theirs.avi")) : 0;
    const double first = FfmpegCpuSeconds("-frames:v 1");
    const double perPicture = (all - first) / (g_Frames - 1);
    if (perPicture > 0 && (theirs == 0 || perPicture < theirs)) theirs = perPicture;
  }
  std::printf("\n%-28s %10s %10s %12s %12s %8s\n", "", "ours fps", "ours ms", "ffmpeg ms", "KB ours/ff", "ratio");
  std::printf("%-28s %10.1f %10.2f %12.2f %5.0f/%-6.0f %8.2f\n", "H.264 1080p to 704x480 AVI", reporter.Fps,
              1000 * ours, 1000 * theirs, ourBytes / 1024.0 / g_Frames, theirBytes / 1024.0 / g_Frames,
              theirs > 0 ? ours / theirs : 0.0);
  std::printf("(CPU ms a picture; the ratio is ours over ffmpeg's, ffmpeg's start-up left out)\n");
  std::filesystem::remove_all(g_Folder);
  benchmark::Shutdown();
  return 0;
}
