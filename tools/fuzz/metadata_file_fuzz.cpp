// The replay's data-file reader: an item of one or two data files holding the input, read
// from its first slice forward or from its last backward to the end of the record.
// Input: a mode byte (bit 0 reverse, bit 1 two files), then the header in short form:
// count, first time and last time (32-bit each), the number n of size entries (one byte)
// and n 16-bit sizes; the rest follows the 8216-byte header as the records. The count and
// sizes are taken as they come, so they may point anywhere.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/metadata/library/MetaPlayer.h"
#include "tools/fuzz/FuzzCheck.h"
#include "tools/fuzz/MetaStoreStubs.h"

namespace {

int32_t Int32(const uint8_t* data) {
  int32_t value = 0;
  std::memcpy(&value, data, sizeof(value));
  return value;
}

bool WriteFile(const std::string& path, const SMetaDataFileHeader& header, const uint8_t* records, size_t length) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(&header, sizeof(header), 1, file) == 1;
  if (length > 0) written = written && std::fwrite(records, 1, length, file) == length;
  return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kFixed = 1 + 12 + 1;
  if (size < kFixed) return 0;
  const bool reverse = (data[0] & 1) != 0;
  const int32_t files = (data[0] & 2) != 0 ? 2 : 1;
  SMetaDataFileHeader header;
  header.count = Int32(data + 1);
  header.firstTime = Int32(data + 5);
  header.lastTime = Int32(data + 9);
  const size_t sizes = std::min<size_t>(data[13], (size - kFixed) / 2);
  for (size_t i = 0; i < sizes; ++i) std::memcpy(&header.sizes[i], data + kFixed + 2 * i, 2);
  const uint8_t* records = data + kFixed + 2 * sizes;
  const size_t length = size - kFixed - 2 * sizes;

  static const std::string folder = [] {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("metafilefuzz-" +
                                                                                 std::to_string(getpid()));
    std::filesystem::create_directories(path / "Fuzz_mta");
    return path.string() + "/";
  }();
  for (int32_t number = 0; number < files; ++number) {
    char name[64];
    std::snprintf(name, sizeof(name), "Fuzz_mta/2013040507N_%06d.mta", number);
    Check(WriteFile(folder + name, header, records, length));
  }

  static SSaveMetaItem item;
  CopyItemText(item.DirectoryName, "Fuzz_mta/");
  CopyItemText(item.HourName, "2013040507N");
  CopyItemText(item.StoragePath, folder);
  item.DataFileCount = files;
  item.StartTime = 0;
  item.EndTime = INT32_MAX;
  g_FuzzMetaItem = &item;

  // The stubs answer for the store.
  static CSaveMeta store(nullptr, nullptr, nullptr);
  static CMetaPlayer player;
  Check(player.Initialize(nullptr, "Fuzz", 4, 0, "mta", nullptr, 0, nullptr, &store, 1, 1) == 1);
  const int32_t mode = reverse ? CMetaPlayer::eReverse : CMetaPlayer::eForward;
  if (player.GetPlayMetaSlice(reverse ? INT32_MAX : INT32_MIN, mode, true) != 1) return 0;
  SMetaSlice slice;
  int32_t result = player.GetCurrentMeta(&slice);
  // Every record is read once at most; a reader that loops would not end here.
  for (int32_t steps = 0; result == 1 && steps < 2 * 4096 * files + 2; ++steps) {
    Check(slice.length >= 0 && slice.length <= kMetaSliceMaxLength);
    Check(slice.length == 0 || slice.data != nullptr);
    // The bytes handed out are the caller's to read.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < slice.length; ++i) sum = static_cast<uint8_t>(sum + slice.data[i]);
    SMetaSlice next;
    result = player.GetNextMeta(slice, &next);
    slice = next;
  }
  Check(result != 1);
  return 0;
}
