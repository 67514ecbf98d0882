#pragma once
// What the decoding benchmarks share: frames per CPU second of each benchmark (the median of
// its repetitions) and of ffmpeg decoding the same input on one thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/bench/BenchSupport.h"

// A benchmark reports the frames one iteration decodes.
inline void SetFrames(benchmark::State& state, size_t framesPerIteration) {
  state.counters["frames"] = static_cast<double>(framesPerIteration);
}

// Keeps each benchmark's frames per CPU second from the median of its repetitions.
class CFpsCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto frames = run.counters.find("frames");
      if (run.aggregate_name != "median" || frames == run.counters.end()) continue;
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (seconds > 0) Fps[run.run_name.function_name] = frames->second / seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Of(const char* name) const {
    const auto found = Fps.find(name);
    return found == Fps.end() ? 0.0 : found->second;
  }
  std::map<std::string, double> Fps;
};

inline double TimeAfter(const std::string& text, const char* label) {
  const size_t found = text.find(label);
  return found == std::string::npos ? -1 : std::strtod(text.c_str() + found + std::strlen(label), nullptr);
}

// ffmpeg's frames per second for a decode (pictures to bgr24, sound to 16-bit samples) from the
// CPU time its "-benchmark" reports, without its start-up: each round times one frame and all
// frames, one run after the other, and counts the difference. The median of the rounds after
// one untimed run; their spread is printed.
inline double FfmpegFps(const std::string& input, int frames, bool audio, int repetitions) {
  const std::string output = audio ? " -sample_fmt s16 -f null -" : " -pix_fmt bgr24 -f null -";
  const std::string limit = audio ? " -frames:a " : " -frames:v ";
  const auto seconds = [&](int count) {
    const std::string text = Capture("ffmpeg -nostdin -hide_banner -benchmark -threads 1 -filter_threads 1 " + input +
                                     limit + std::to_string(count) + output);
    const double user = TimeAfter(text, "utime="), system = TimeAfter(text, "stime=");
    return user < 0 || system < 0 ? -1.0 : user + system;
  };
  if (frames < 2) return 0;
  std::vector<double> rates;
  for (int run = 0; run <= repetitions; ++run) {
    const double one = seconds(1), all = seconds(frames);
    if (one < 0 || all < 0) return 0;
    if (run > 0 && all > one) rates.push_back((frames - 1) / (all - one));
  }
  if (rates.empty()) return 0;
  std::sort(rates.begin(), rates.end());
  const double median = rates[rates.size() / 2];
  std::printf("ffmpeg %s: %.1f fps, rounds from %.1f to %.1f\n", input.c_str(), median, rates.front(), rates.back());
  return median;
}
