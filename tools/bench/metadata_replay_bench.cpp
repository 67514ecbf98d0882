// Stepping through recorded metadata with CMetaPlayer (the item from the store, its four
// data files in order, every slice read with its header) against a raw read of the same
// files in the same run: each file's header, then record header and data in turn. Prints
// the ratio (stepping rate / raw read rate; 0.5 or better is the aim); with repetitions, of
// the medians.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/metadata/library/MetaPlayer.h"
#include "core/metadata/library/SaveMeta.h"
#include "core/runtime/SimpleLock.h"
#include "core/storage/BaseDatabase.h"
#include "core/storage/StorageLocationRecordSet.h"
#include "core/storage/tests/ScriptedConnection.h"
#include "tools/bench/BenchSupport.h"

namespace {

// CRecordedItem writes four data files to a temporary folder, and each benchmark reads a set made
// that way. The stepping one describes the item in the single row of a scripted database, has
// CMetaPlayer seek to the first slice and then asks for the next until the record ends; the raw
// one uses plain fread. The row, the file names and these constants have to agree for the player
// to find all 4000 slices.
constexpr int32_t kHour = 1365145200;  // 2013-04-05 07:00:00 UTC
constexpr int32_t kFiles = 4;
constexpr int32_t kRecords = 1000;  // per file
constexpr int32_t kSliceBytes = 600;

// A folder with the item's data files, as the ring writes them; removed at the end.
class CRecordedItem {
 public:
  CRecordedItem() {
    std::string pattern = (std::filesystem::temp_directory_path() / "metareplaybench-XXXXXX").string();
    if (const char* made = mkdtemp(pattern.data())) m_Folder = made;
    std::filesystem::create_directories(m_Folder + "/Bench_mta");
    const std::vector<uint8_t> data(kSliceBytes, 0x5a);
    for (int32_t number = 0; number < kFiles; ++number) {
      auto header = std::make_unique<SMetaDataFileHeader>();
      header->count = kRecords;
      // Slices are one second apart and the files follow each other without a gap: file 1 runs
      // from kHour + 1000 to kHour + 1999.
      header->firstTime = kHour + number * kRecords;
      header->lastTime = header->firstTime + kRecords - 1;
      // This size counts the record header as well, while the fifth field of the record written
      // below holds the data length alone, 600.
      for (int32_t i = 0; i < kRecords; ++i) header->sizes[i] = kMetaSliceHeaderSize + kSliceBytes;
      FILE* file = std::fopen(FilePath(number).c_str(), "wb");
      if (file == nullptr) continue;
      std::fwrite(header.get(), sizeof(SMetaDataFileHeader), 1, file);
      for (int32_t i = 0; i < kRecords; ++i) {
        const int32_t fields[5] = {i + 1, header->firstTime + i, header->firstTime + i, static_cast<int32_t>(i),
                                   kSliceBytes};
        std::fwrite(fields, sizeof(fields), 1, file);
        std::fwrite(data.data(), data.size(), 1, file);
      }
      std::fclose(file);
    }
  }
  ~CRecordedItem() { std::filesystem::remove_all(m_Folder); }
  const std::string& Folder() const { return m_Folder; }
  std::string FilePath(int32_t number) const {
    char name[64];
    std::snprintf(name, sizeof(name), "/Bench_mta/2013040507N_%06d.mta", number);
    return m_Folder + name;
  }

 private:
  std::string m_Folder;
};

void StepWithMetaPlayer(benchmark::State& state) {
  // kHour is 07:00:00 only in UTC, and the row gives its times as text without a zone, so the zone
  // is fixed before anything converts them.
  setenv("TZ", "UTC", 1);
  tzset();
  // Declared first and so destroyed last: the folder is removed only after the player and the
  // store are gone.
  CRecordedItem item;
  auto script = std::make_shared<SScriptedDatabase>();
  script->Rows = {{"1", "1", "1", "2013040507N", "Bench_mta/", std::to_string(kFiles), "2013-04-05 07:00:00",
                   "2013-04-05 07:00:00", "2013-04-05 08:00:00", "0", "0", "0", item.Folder()}};
  CBaseDatabase database;
  database.SetConnection(std::make_unique<CScriptedConnection>(script));
  CMetaItemRecordSet items(&database);
  CStorageLocationRecordSet locations(&database);
  CSimpleLock lock;
  CSaveMeta store(&items, &locations, &lock);
  CMetaPlayer player;
  if (player.Initialize(nullptr, "Bench", 16, 0, "mta", nullptr, 0, nullptr, &store, 1, 1) != 1) {
    state.SkipWithError("player not set up");
    return;
  }
  int64_t slices = 0;
  for (auto _ : state) {
    SMetaSlice slice;
    if (player.GetPlayMetaSlice(kHour, CMetaPlayer::eForward, true) != 1 || player.GetCurrentMeta(&slice) != 1) {
      state.SkipWithError("no slice to start at");
      break;
    }
    int32_t result = 1;
    // The slice to start at counts as the first, so 3999 successful steps make 4000.
    int32_t read = 1;
    while (result == 1) {
      SMetaSlice next;
      result = player.GetNextMeta(slice, &next);
      slice = next;
      read += result == 1 ? 1 : 0;
    }
    // A pass that stopped early would look faster than it is, so both the end code and the full
    // count are required.
    if (result != CMetaPlayer::kEndOfRecord || read != kFiles * kRecords) {
      state.SkipWithError("the record was not read to its end");
      break;
    }
    slices += read;
  }
  player.Close();
  state.SetItemsProcessed(slices);
}
BENCHMARK(StepWithMetaPlayer)->Unit(benchmark::kMillisecond);

void ReferenceRawRead(benchmark::State& state) {
  CRecordedItem item;
  auto header = std::make_unique<SMetaDataFileHeader>();
  std::vector<uint8_t> data(kMetaSliceMaxLength);
  int64_t slices = 0;
  for (auto _ : state) {
    for (int32_t number = 0; number < kFiles; ++number) {
      FILE* file = std::fopen(item.FilePath(number).c_str(), "rb");
      if (file == nullptr || std::fread(header.get(), sizeof(SMetaDataFileHeader), 1, file) != 1) {
        state.SkipWithError("file not read");
        if (file != nullptr) std::fclose(file);
        return;
      }
      int32_t fields[5];
      // The length is checked before the data is read, because the buffer holds only
      // kMetaSliceMaxLength bytes. A short read, at the end of the file or inside a record, ends
      // the loop without being counted.
      while (std::fread(fields, sizeof(fields), 1, file) == 1 && fields[4] >= 0 && fields[4] <= kMetaSliceMaxLength &&
             std::fread(data.data(), 1, static_cast<size_t>(fields[4]), file) == static_cast<size_t>(fields[4]))
        ++slices;
      std::fclose(file);
    }
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(slices);
}
BENCHMARK(ReferenceRawRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  const double stepping = times.MedianReal("StepWithMetaPlayer");
  const double raw = times.MedianReal("ReferenceRawRead");
  if (stepping > 0 && raw > 0) {
    // Both passes cover the same slices, so the ratio of the rates is the inverse of that of the
    // times: 2 ms raw against 4 ms stepping gives 0.50.
    std::printf("\nstepping rate / raw read rate: %.2f (aim: 0.5 or better)\n", raw / stepping);
  }
  return 0;
}
