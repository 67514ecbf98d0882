// Copying and reading a shared data array from 1, 4 and 8 threads, against a
// std::shared_ptr<std::vector<uint8_t>> doing the same in the same run. Prints the time
// ratio per thread count (data array / shared_ptr; 1.0 means as fast).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/DataArray.h"
#include "tools/bench/BenchSupport.h"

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

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  PrintRatiosByThreads(times, "DataArrayCopyRead", "SharedPtrCopyRead", "data array / shared_ptr (time per copy and read)");
  return 0;
}
