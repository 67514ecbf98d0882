// Pictures per second of the export: a 1080p H.264 recording to a 704x480 motion-JPEG AVI
// (with the camera name and time stamped in), against ffmpeg converting the same stream to
// 704x480 motion JPEG with one thread in the same run, printed as a ratio.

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
BENCHMARK(Export1080pTo704x480)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

class CFpsCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto found = run.counters.find("fps");
      if (found != run.counters.end()) Fps = found->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Fps = 0;
};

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

  const std::string text = Capture("ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i " + Path("same.h264") +
                                   " -s 704x480 -c:v mjpeg -f null -");
  const size_t found = text.find("rtime=");
  const double seconds = found == std::string::npos ? 0 : std::strtod(text.c_str() + found + 6, nullptr);
  const double reference = seconds > 0 ? g_Frames / seconds : 0;
  std::printf("\n%-28s %10s %10s %8s\n", "", "ours fps", "ffmpeg fps", "ratio");
  std::printf("%-28s %10.1f %10.1f %8.2f\n", "H.264 1080p to 704x480 AVI", reporter.Fps, reference,
              reference > 0 ? reporter.Fps / reference : 0.0);
  std::filesystem::remove_all(g_Folder);
  benchmark::Shutdown();
  return 0;
}
