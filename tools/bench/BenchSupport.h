#pragma once
// What the benchmark programs share: running a tool and reading what it printed, and keeping the
// times of the runs so a program can print its comparisons at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// The command's standard output and error.
inline std::string Capture(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// Prints as the console reporter does and keeps the adjusted times of every iteration run.
class CTimeCollector : public benchmark::ConsoleReporter {
 public:
  struct STimes {
    std::string Name;  // the function name, without "/threads:N" and the like
    std::string Args;  // the arguments, "100" or "100/8"; empty without
    int64_t Threads = 1;
    double Real = 0;
    double Cpu = 0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      m_Runs.push_back({run.run_name.function_name, run.run_name.args, run.threads, run.GetAdjustedRealTime(),
                        run.GetAdjustedCPUTime()});
    }
  }

  // The last run of the benchmark `name` with `threads` threads (any count when 0); zero times when none ran.
  STimes Find(std::string_view name, int64_t threads = 0) const {
    STimes found;
    for (const STimes& run : m_Runs) {
      if (run.Name == name && (threads == 0 || run.Threads == threads)) found = run;
    }
    return found;
  }
  const std::vector<STimes>& Runs() const { return m_Runs; }
  // The median real time of all runs of the benchmark `name` (repetitions steady a ratio on a
  // busy machine); zero when none ran.
  double MedianReal(std::string_view name) const {
    std::vector<double> real;
    for (const STimes& run : m_Runs) {
      if (run.Name == name) real.push_back(run.Real);
    }
    if (real.empty()) return 0;
    std::nth_element(real.begin(), real.begin() + real.size() / 2, real.end());
    return real[real.size() / 2];
  }
  // The median CPU time (real time without `cpu`) of the runs of `name` with `args` and
  // `threads` (any count when 0); zero when none ran.
  double Median(std::string_view name, std::string_view args, int64_t threads, bool cpu) const {
    std::vector<double> times;
    for (const STimes& run : m_Runs) {
      if (run.Name == name && run.Args == args && (threads == 0 || run.Threads == threads))
        times.push_back(cpu ? run.Cpu : run.Real);
    }
    if (times.empty()) return 0;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
  }

 private:
  std::vector<STimes> m_Runs;
};

// Benchmark's own start and end around the runs; false when the command line was not understood.
inline bool RunBenchmarks(int* argc, char** argv, CTimeCollector& collector) {
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  return true;
}

// As RunBenchmarks, with `repetitions` rounds of every benchmark run in a random order, so
// that a measurement and its reference see the same load; the command line may say otherwise.
inline bool RunInterleaved(int* argc, char** argv, CTimeCollector& collector, int repetitions) {
  std::vector<std::string> defaults = {"--benchmark_repetitions=" + std::to_string(repetitions),
                                       "--benchmark_enable_random_interleaving=true"};
  std::vector<char*> arguments = {argv[0]};
  for (std::string& flag : defaults) arguments.push_back(flag.data());
  for (int i = 1; i < *argc; ++i) arguments.push_back(argv[i]);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  return RunBenchmarks(&count, arguments.data(), collector);
}

// The machine's load averages, as /proc/loadavg gives them: a busy machine slows every run.
inline void PrintLoad(const char* when) {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  std::printf("load %s: %s %s %s\n", when, one.c_str(), five.c_str(), fifteen.c_str());
}

// "threads  <title>" and, for each thread count `measured` ran with, its time over `reference`'s.
inline void PrintRatiosByThreads(const CTimeCollector& times, std::string_view measured, std::string_view reference,
                                 const char* title) {
  std::printf("\nthreads  %s\n", title);
  for (const CTimeCollector::STimes& run : times.Runs()) {
    if (run.Name != measured) continue;
    const double base = times.Find(reference, run.Threads).Real;
    if (base > 0) std::printf("%7lld  %.2f\n", static_cast<long long>(run.Threads), run.Real / base);
  }
}
