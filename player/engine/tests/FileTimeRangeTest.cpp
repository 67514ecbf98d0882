/*
 * Each kind of recording is measured twice, once by loading it through the core and once by asking
 * for its range straight from the path, and the two answers must be equal. The test first
 * generates the recordings, then derives damaged ones from them by copying only their leading
 * bytes, and runs every case through both helpers with one core access object. Both helpers reduce
 * their answer to the same small struct, so a file that cannot be loaded is compared in the same
 * way as a good one. The core has to be initialized before that object is used and finalized after
 * it is gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvCoreApiAccess.h"

// The time range of a file that is only listed is read from its header and index, not by
// opening it in a device: for every kind of file a folder may hold, it is what opening the
// file in the core tells.

namespace {

// The defaults stand for a file that fails to load: {0, 0, 0}. Equality covers all three members,
// so for such a file the direct read must also return 0 and leave both times at 0 ms.
struct STimeRangeSeen {
  int result = 0;  // 1 known, 0 the load fails
  int64_t beginMs = 0;
  int64_t endMs = 0;
  bool operator==(const STimeRangeSeen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// a mismatch then prints as {result, begin, end} instead of raw bytes.
void PrintTo(const STimeRangeSeen& range, std::ostream* out) {
  *out << "{" << range.result << ", " << range.beginMs << ", " << range.endMs << "}";
}

// As a file of an index entry learned it before: opened in a device and closed again.
STimeRangeSeen RangeOpenedInTheCore(IQlvCoreAccess& core, EQlvMediaKind kind, const std::string& path) {
  SObvCoreExtendedId id;
  if (core.LoadFile(kind, &id, path.c_str()) != 1) return {};
  STimeRangeSeen range{1};
  // Waits before the times are asked for, as the range may not be known as soon as the load
  // returns.
  core.WaitForTimeRange(kind, id, 60 * 5);
  SObvCoreTime begin;
  SObvCoreTime end;
  core.GetStartTime(kind, id, &begin);
  core.GetEndTime(kind, id, &end);
  core.UnloadFile(kind, id);
  range.beginMs = begin.ToMilliseconds();
  range.endMs = end.ToMilliseconds();
  return range;
}

STimeRangeSeen RangeReadFromTheFile(IQlvCoreAccess& core, EQlvMediaKind kind, const std::string& path) {
  SObvCoreTime begin;
  SObvCoreTime end;
  // The call's return value becomes `result` as it is, so any code other than 0 or 1 shows up as a
  // mismatch.
  STimeRangeSeen range{core.ReadTimeRange(kind, path.c_str(), &begin, &end)};
  range.beginMs = begin.ToMilliseconds();
  range.endMs = end.ToMilliseconds();
  return range;
}

// Writes the first `keep` bytes of `path` to `to` and returns `to`, so a call can stand directly
// in the case table. A `keep` beyond the file's size copies it whole. The output stream is a
// temporary, closed at the end of its statement, so the bytes are on file before the path is used.
std::string RangeFileCopy(const std::string& path, const std::string& to, size_t keep) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(to, std::ios::binary) << data.substr(0, std::min(keep, data.size()));
  return to;
}

TEST(FileTimeRangeTest, AListedFilesRangeIsWhatOpeningItTells) {
  CTempFolder folder;
  const auto one = [](const std::string& options) {
    const std::vector<std::string> files = CRecordingFixtures::Get().Make(options);
    return files.empty() ? std::string() : files.front();
  };
  const std::string movie = one("--codec jpeg --size 64x48 --rate 10 --duration 2 --start '2024-01-01 00:00:00'");
  const std::string h264 = one(std::string(kH264Options) + " --duration 2 --start '2024-01-01 00:00:00'");
  const std::string locked =
      one("--codec jpeg --size 64x48 --rate 10 --duration 2 --password secret --start '2024-01-01 00:01:00'");
  const std::string unclosed =
      one("--codec jpeg --size 64x48 --rate 10 --duration 2 --unclosed --start '2024-01-01 00:02:00'");
  const std::string sound = one("aud --codec g711 --duration 2 --start '2024-01-01 00:00:00'");
  const std::string lockedSound = one("aud --codec g711 --duration 2 --password secret --start '2024-01-01 00:01:00'");
  // An empty path means the fixture made nothing; stopping here keeps the copies below from being
  // cut out of a missing file.
  for (const std::string& made : {movie, h264, locked, unclosed, sound, lockedSound}) ASSERT_FALSE(made.empty());
  CTempFolder::WriteText(folder / "garbage.cam", "not a recording");
  CTempFolder::WriteText(folder / "empty.aud", "");

  const struct {
    const char* name;
    EQlvMediaKind kind;
    std::string path;
  } cases[] = {
      {"JPEG movie", EQlvMediaKind::Movie, movie},
      {"H.264 movie", EQlvMediaKind::Movie, h264},
      {"locked movie", EQlvMediaKind::Movie, locked},
      {"movie never closed", EQlvMediaKind::Movie, unclosed},
      {"movie cut short, never closed", EQlvMediaKind::Movie, RangeFileCopy(unclosed, folder / "cut 000001.cam", 3000)},
      {"movie cut in its header", EQlvMediaKind::Movie, RangeFileCopy(movie, folder / "head.cam", 20)},
      {"movie without its index table", EQlvMediaKind::Movie, RangeFileCopy(movie, folder / "short.cam", 2000)},
      {"not a recording", EQlvMediaKind::Movie, folder / "garbage.cam"},
      {"missing movie", EQlvMediaKind::Movie, folder / "missing.cam"},
      {"sound", EQlvMediaKind::Audio, sound},
      {"locked sound", EQlvMediaKind::Audio, lockedSound},
      {"sound cut short", EQlvMediaKind::Audio, RangeFileCopy(sound, folder / "cut.aud", 1500)},
      {"empty sound file", EQlvMediaKind::Audio, folder / "empty.aud"},
      {"missing sound", EQlvMediaKind::Audio, folder / "missing.aud"},
  };
  ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
  {
    // The inner scope destroys the access object before Finalize runs.
    CQlvCoreApiAccess core;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const STimeRangeSeen opened = RangeOpenedInTheCore(core, c.kind, c.path);
      EXPECT_EQ(RangeReadFromTheFile(core, c.kind, c.path), opened);
    }
    // Agreement alone would also hold if both ways were off by the same amount, so one begin is
    // pinned to a known value: 2024-01-01 00:00:00 UTC is 1704067200 s, times 1000.
    EXPECT_EQ(RangeReadFromTheFile(core, EQlvMediaKind::Movie, movie).beginMs, 1704067200000);
  }
  CObvCoreApiSystem::Finalize();
}

}  // namespace
