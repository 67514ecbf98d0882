#pragma once
// What the benchmark programs share: running a tool and reading what it printed, and keeping the
// times of the runs so a program can print its comparisons at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
    int64_t Threads = 1;
    double Real = 0;
    double Cpu = 0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      m_Runs.push_back({run.run_name.function_name, run.threads, run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()});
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
