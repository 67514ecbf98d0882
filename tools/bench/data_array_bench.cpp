// Copying and reading a shared data array from 1, 4 and 8 threads, against a
// std::shared_ptr<std::vector<uint8_t>> doing the same in the same run. Prints the time
// ratio per thread count (data array / shared_ptr; 1.0 means as fast).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/DataArray.h"

namespace {

constexpr int32_t kFrameBytes = 64 * 1024;

const CDataArray g_Frame(kFrameBytes, 0x5A, 0);
const auto g_Baseline = std::make_shared<std::vector<uint8_t>>(kFrameBytes, 0x5A);

// A reader takes its own handle, looks at the length and a few bytes, and drops it: what a
// ring buffer reader does with every frame.
void DataArrayCopyRead(benchmark::State& state) {
  uint32_t sum = 0;
  int32_t position = 0;
  for (auto _ : state) {
    const CDataArray frame = g_Frame;
    position = (position + 4099) & (kFrameBytes - 1);
    sum += static_cast<uint32_t>(frame.GetLength()) + frame.GetByte(position) +
           frame.GetDword(position / 2);
    benchmark::DoNotOptimize(sum);
  }
}

void SharedPtrCopyRead(benchmark::State& state) {
  uint32_t sum = 0;
  int32_t position = 0;
  for (auto _ : state) {
    const std::shared_ptr<std::vector<uint8_t>> frame = g_Baseline;
    position = (position + 4099) & (kFrameBytes - 1);
    const std::vector<uint8_t>& bytes = *frame;
    const auto at = static_cast<size_t>(position / 2);
    sum += static_cast<uint32_t>(bytes.size()) + bytes[static_cast<size_t>(position)] +
           (uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
            uint32_t{bytes[at + 2]} << 8 | bytes[at + 3]);
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(DataArrayCopyRead)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(SharedPtrCopyRead)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// Keeps the time per iteration of every run so the ratios can be printed afterwards.
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const bool dataArray = name.rfind("DataArrayCopyRead", 0) == 0;
      (dataArray ? m_DataArray : m_Baseline)[run.threads] = run.GetAdjustedRealTime();
    }
  }
  void PrintRatios() const {
    std::printf("\nthreads  data array / shared_ptr (time per copy and read)\n");
    for (const auto& [threads, time] : m_DataArray) {
      const auto baseline = m_Baseline.find(threads);
      if (baseline == m_Baseline.end() || baseline->second <= 0) continue;
      std::printf("%7lld  %.2f\n", static_cast<long long>(threads), time / baseline->second);
    }
  }

 private:
  std::map<int64_t, double> m_DataArray;
  std::map<int64_t, double> m_Baseline;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
