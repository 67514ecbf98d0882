// Slices per second through CMetaRingBuffer::Add while recording (each slice rewrites the
// data file's header, so the header on disk always describes the records present), against
// a plain loop appending the same records to one file in the same run. Aim: a quarter of
// the plain loop's rate or better.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/metadata/library/MetaRingBuffer.h"
#include "core/runtime/SimpleLock.h"
#include "core/storage/BaseDatabase.h"
#include "core/storage/StorageLocationRecordSet.h"
#include "core/storage/tests/ScriptedConnection.h"
#include "tools/bench/BenchSupport.h"

namespace {

constexpr int32_t kHour = 1365145200;  // 2013-04-05 07:00:00 UTC
constexpr int32_t kSliceBytes = 600;   // a frame of about 28 objects

std::string Folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "metaringbench-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  return made != nullptr ? made : "";
}

void AddWhileRecording(benchmark::State& state) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string folder = Folder();
  // The item store answers as if this hour's item were stored already.
  auto script = std::make_shared<SScriptedDatabase>();
  script->Rows = {{"1", "1", "1", "2013040507N", "Bench_mta/", "1", "2013-04-05 07:00:00", "2013-04-05 07:00:00",
                   "2013-04-05 07:00:00", "0", "0", "0", folder}};
  CBaseDatabase database;
  database.SetConnection(std::make_unique<CScriptedConnection>(script));
  CMetaItemRecordSet items(&database);
  CStorageLocationRecordSet locations(&database);
  CSimpleLock lock;
  CSaveMeta store(&items, &locations, &lock);
  CMetaRingBuffer ring;
  if (ring.Init(1024, folder.c_str(), "Bench", 0, "mta", &store, 1, 1) != 1 || ring.StartRecording() != 1) {
    state.SkipWithError("ring not set up");
    return;
  }
  const std::vector<uint8_t> data(kSliceBytes, 0x5a);
  SMetaSlice slice;
  slice.pcTime = kHour + 10;
  for (auto _ : state) {
    if (ring.Add(slice, data.data(), kSliceBytes, false) != 1) {
      state.SkipWithError("Add failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  ring.CloseDataFile();
  std::filesystem::remove_all(folder);
}
BENCHMARK(AddWhileRecording)->Unit(benchmark::kMicrosecond);

void ReferencePlainAppend(benchmark::State& state) {
  const std::string folder = Folder();
  FILE* file = std::fopen((folder + "/plain.mta").c_str(), "wb");
  const std::vector<uint8_t> data(kSliceBytes, 0x5a);
  int32_t header[5] = {0, kHour + 10, 0, 0, kSliceBytes};
  for (auto _ : state) {
    ++header[0];
    std::fwrite(header, sizeof(header), 1, file);
    std::fwrite(data.data(), data.size(), 1, file);
    std::fflush(file);
  }
  state.SetItemsProcessed(state.iterations());
  std::fclose(file);
  std::filesystem::remove_all(folder);
}
BENCHMARK(ReferencePlainAppend)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  const double ring = times.Find("AddWhileRecording").Real;
  const double plain = times.Find("ReferencePlainAppend").Real;
  if (ring > 0 && plain > 0) {
    std::printf("\nring rate / plain append rate: %.2f (aim: 0.25 or better)\n", plain / ring);
  }
  return 0;
}
