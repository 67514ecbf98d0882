#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/os/tests/support/TempFolder.h"
#include "player/app/CamRangeCopy.h"
#include "player/app/export/tests/ExportTestSupport.h"
#include "player/app/tests/RecordingDump.h"

namespace {

using exporttest::MakeRecording;
using exportuitest::DumpHeader;
using exportuitest::SHeaderDump;

constexpr int64_t kCopyStart = 1704067200;  // 2024-01-01 00:00:00 UTC, the recordings' start

// Milliseconds since 1970 of a time `seconds` after the recordings' start.
int64_t At(double seconds) { return kCopyStart * 1000 + std::llround(seconds * 1000); }

struct RangeCopyTest : testing::Test {
  CTempFolder scratch;
  std::vector<std::string> messages;
  CCamRangeCopy::Reporter Report() {
    return [this](const std::string& message) { messages.push_back(message); };
  }
  // One recording for each set of arguments.
  std::string Recording(const std::string& arguments) {
    std::string& path = made[arguments];
    if (path.empty()) {
      const std::string folder = scratch / ("rec" + std::to_string(made.size()));
      std::filesystem::create_directory(folder);
      path = MakeRecording("make_cam", folder, "--start '2024-01-01 00:00:00' --size 160x120 " + arguments).at(0);
    }
    return path;
  }
  std::map<std::string, std::string> made;
};

// Every format version is cut in its own version, a file never closed by its whole frames,
// and a locked recording with its password into a copy locked alike.
TEST_F(RangeCopyTest, EveryVersionAndALockedRecordingIsCutAlike) {
  const struct {
    const char* name;
    const char* recording;
    const char* password;
  } cases[] = {
      {"version 0", "--version 0", ""},
      {"version 1", "--version 1", ""},
      {"version 0 never closed", "--version 0 --unclosed", ""},
      {"version 1 never closed", "--version 1 --unclosed --partial-last", ""},
      {"version 2 index past the end", "--lost-tables", ""},
      {"locked", "--password secret", "secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const std::string source = Recording(std::string("--codec jpeg --rate 5 --duration 4 ") + c.recording);
    std::vector<uint64_t> all;
    DumpHeader(source, &all, c.password);
    ASSERT_GE(all.size(), 12u);
    const std::optional<std::string> password =
        *c.password ? std::optional<std::string>(c.password) : std::nullopt;
    uint8_t type = 0;
    ASSERT_EQ(CCamRangeCopy::GetMovieFileType(source, &type, Report(), password), 1);
    EXPECT_EQ(type, 1);
    // 1.3 s is shown by the frame at 1.2 s, 2.35 s ends after 2.2 s.
    CCamRangeCopy copier(At(1.3), At(2.35), Report(), password);
    ASSERT_TRUE(copier.CreateFolder(scratch.Path()));
    ASSERT_TRUE(copier.MakeStartCopy(source, type));
    ASSERT_EQ(copier.MakeEndCopy(source, type), 1);
    ASSERT_EQ(copier.Copies().size(), 1u);
    std::vector<uint64_t> copied;
    const SHeaderDump header = DumpHeader(copier.Copies()[0], &copied, c.password);
    EXPECT_TRUE(header.Valid);
    EXPECT_EQ(copied, std::vector<uint64_t>(all.begin() + 6, all.begin() + 12));
    EXPECT_EQ(header.Frames, 6u);
    EXPECT_TRUE(messages.empty());
    if (*c.password) {
      EXPECT_EQ(CCamRangeCopy::GetMovieFileType(copier.Copies()[0], &type, [](const std::string&) {}), 0)
          << "the copy stays locked";
      CCamRangeCopy without(At(1.3), At(2.35), Report());
      ASSERT_TRUE(without.CreateFolder(scratch.Path()));
      EXPECT_FALSE(without.MakeStartCopy(source, type)) << "no copy without the password";
      EXPECT_EQ(CCamRangeCopy::GetMovieFileType(source, &type, Report()), 0);
    }
  }
}

// Each case: the frames a copy holds, as times of the source's frames.
TEST_F(RangeCopyTest, CopiesHoldTheRangeWithTheirOwnHeader) {
  const struct {
    const char* name;
    const char* recording;
    double begin, end;  // seconds after the start; -1: no copy of that side
    // Expected first and last frame of the copy, as indices of the source's frames.
    int first, last;
  } cases[] = {
      // Frames at 2.8 and 3.2 s: the copy begins with the one shown at 3 s.
      {"JPEG start between frames", "--codec jpeg --rate 2.5 --duration 5 --alarm 1", 3, -1, 7, 11},
      // A frame lies at 2 s exactly: both copies keep it, the range's ends are its own.
      {"JPEG start at a frame", "--codec jpeg --rate 5 --duration 4", 2, -1, 10, 19},
      {"JPEG end at a frame", "--codec jpeg --rate 5 --duration 4", -1, 2, 0, 10},
      // Key frames every 7 frames at 5 a second (0, 1.4, 2.8 s): a start at 2 s goes back to 1.4 s.
      {"H.264 start goes back to its key frame", "--codec h264 --rate 5 --gop 7 --duration 4 --alarm 3", 2, -1, 7, 19},
      {"H.264 end", "--codec h264 --rate 5 --gop 7 --duration 4", -1, 3, 0, 15},
      // Both ends in one file: one copy of just the range.
      {"H.264 range in one file",
       "--codec h264 --rate 5 --gop 7 --duration 4 --mask 1,255,0:0,100000:0,100000:100000", 2, 3, 7, 15},
      // Times to the millisecond: 1.3 s is shown by the frame at 1.2 s, 2.35 s ends after 2.2 s.
      {"JPEG range between frames", "--codec jpeg --rate 5 --duration 4", 1.3, 2.35, 6, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Recording(c.recording);
    std::vector<uint64_t> all;
    const SHeaderDump original = DumpHeader(source, &all);
    uint8_t type = 0;
    ASSERT_EQ(CCamRangeCopy::GetMovieFileType(source, &type, Report()), 1);
    EXPECT_EQ(type, std::string(c.recording).find("jpeg") != std::string::npos ? 1 : 5);

    std::string copyPath;
    {
      CCamRangeCopy copier(At(c.begin), At(c.end), Report());
      ASSERT_TRUE(copier.CreateFolder(scratch.Path()));
      if (c.begin >= 0) {
        ASSERT_TRUE(copier.MakeStartCopy(source, type));
      }
      if (c.end >= 0) {
        ASSERT_EQ(copier.MakeEndCopy(source, type), 1);
      }
      ASSERT_EQ(copier.Copies().size(), 1u);
      copyPath = copier.Copies()[0];
      EXPECT_EQ(std::filesystem::path(copyPath).filename(), std::filesystem::path(source).filename());
      EXPECT_EQ(std::filesystem::path(copyPath).parent_path(), copier.Folder());

      std::vector<uint64_t> copied;
      const SHeaderDump header = DumpHeader(copyPath, &copied);
      const std::vector<uint64_t> expected(all.begin() + c.first, all.begin() + c.last + 1);
      EXPECT_EQ(copied, expected);
      EXPECT_TRUE(header.Valid);
      EXPECT_EQ(header.Frames, expected.size());
      EXPECT_EQ(header.FirstFrame, c.begin >= 0 ? expected.front() : original.FirstFrame);
      EXPECT_EQ(header.LastFrame, c.end >= 0 ? expected.back() : original.LastFrame);
      EXPECT_EQ(header.Alarms, original.Alarms) << "the alarm table goes along";
      EXPECT_LT(header.IndexOffset, std::filesystem::file_size(copyPath));
      EXPECT_EQ(header.Masking, original.Masking) << "the masking block goes along";
    }
    EXPECT_FALSE(std::filesystem::exists(copyPath)) << "the copier removes its copies";
    EXPECT_TRUE(messages.empty());
  }
  // Only the copier's own folders went; the recordings stay.
  for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("rec", 0), 0u) << entry.path();
  }
}

// A range that ends before a file's first frame keeps nothing of it: no copy is made, not
// even an empty one, and no start copy of that file is left behind.
TEST_F(RangeCopyTest, ACutWithoutFramesGivesNoCopy) {
  const std::string source = Recording("--codec jpeg --rate 5 --duration 4");
  const struct {
    const char* name;
    bool start;  // a start copy first
    double begin, end;
  } cases[] = {
      {"end before the first frame", false, 0, -0.001},
      {"a range before the first frame", true, -2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCamRangeCopy copier(At(c.begin), At(c.end), Report());
    ASSERT_TRUE(copier.CreateFolder(scratch.Path()));
    if (c.start) {
      ASSERT_TRUE(copier.MakeStartCopy(source, 1));
    }
    EXPECT_EQ(copier.MakeEndCopy(source, 1), 0);
    EXPECT_TRUE(copier.Copies().empty());
    EXPECT_TRUE(std::filesystem::is_empty(copier.Folder()));
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(RangeCopyTest, FailuresLeaveNoCopyAndNothingElseIsTouched) {
  const std::string source = Recording("--codec jpeg --rate 5 --duration 3");
  // A file of someone else's in the temporary folder, named like the recording.
  const std::string stranger = scratch / std::filesystem::path(source).filename().string();
  CTempFolder::WriteText(stranger, "not ours");
  const std::string unclosed = Recording("--codec h264 --rate 5 --duration 3 --unclosed");
  const std::string truncated = scratch / "truncated.cam";
  std::filesystem::copy_file(source, truncated);
  std::filesystem::resize_file(truncated, std::filesystem::file_size(source) / 2);

  const struct {
    const char* name;
    std::string path;
    int64_t begin;
    const char* message;
  } cases[] = {
      {"begin after the last frame", source, kCopyStart + 60, "TemporaryCamFile create error."},
      {"missing recording", scratch / "missing.cam", kCopyStart, "OriginalCamFile open error."},
      {"not a recording", stranger, kCopyStart, "TemporaryCamFile create error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    CCamRangeCopy copier(c.begin * 1000, (c.begin + 1) * 1000, Report());
    ASSERT_TRUE(copier.CreateFolder(scratch.Path()));
    EXPECT_FALSE(copier.MakeStartCopy(c.path, 1));
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(copier.Copies().empty());
    EXPECT_TRUE(std::filesystem::is_empty(copier.Folder())) << "no half-made copy stays";
  }
  EXPECT_EQ(CTempFolder::ReadText(stranger), "not ours");

  messages.clear();
  uint8_t type = 0;
  EXPECT_EQ(CCamRangeCopy::GetMovieFileType(stranger, &type, Report()), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"Get movie file type error."});
  // Without an index table (never closed, or cut short) the type comes from the first package.
  EXPECT_EQ(CCamRangeCopy::GetMovieFileType(unclosed, &type, Report()), 1);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(CCamRangeCopy::GetMovieFileType(truncated, &type, Report()), 1);
  EXPECT_EQ(type, 1);
}

// A recording without an index table (never closed, or cut short) is cut by its frame
// packages: the copy holds its whole frames of the range, the last one cut short left out.
TEST_F(RangeCopyTest, RecordingsWithoutAnIndexAreCutByTheirFrames) {
  const std::string closed = Recording("--codec jpeg --rate 5 --duration 3");
  std::vector<uint64_t> all;
  DumpHeader(closed, &all);
  ASSERT_EQ(all.size(), 15u);
  const std::string truncated = scratch / "truncated.cam";
  std::filesystem::copy_file(closed, truncated);
  std::filesystem::resize_file(truncated, std::filesystem::file_size(closed) / 2);
  const std::string unclosed = Recording("--codec h264 --rate 5 --gop 5 --duration 3 --unclosed --partial-last");
  std::vector<uint64_t> unclosedAll;
  DumpHeader(unclosed, &unclosedAll);
  ASSERT_GE(unclosedAll.size(), 10u);

  const struct {
    const char* name;
    std::string path;
    uint8_t type;
    double begin, end;
    std::vector<uint64_t> expected;
  } cases[] = {
      // Frames at 1 s to 1.8 s; the half file holds fewer, the end copy keeps what is there.
      {"cut short, from 1 s", truncated, 1, 1, -1, {}},
      // Key frames at 0, 1 and 2 s: from the key frame at 1 s to 2 s.
      {"never closed, 1.4 s to 2 s", unclosed, 5, 1.4, 2, {unclosedAll.begin() + 5, unclosedAll.begin() + 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    CCamRangeCopy copier(At(c.begin), At(c.end), Report());
    ASSERT_TRUE(copier.CreateFolder(scratch.Path()));
    ASSERT_TRUE(copier.MakeStartCopy(c.path, c.type));
    if (c.end >= 0) {
      ASSERT_EQ(copier.MakeEndCopy(c.path, c.type), 1);
    }
    ASSERT_EQ(copier.Copies().size(), 1u);
    std::vector<uint64_t> copied;
    const SHeaderDump header = DumpHeader(copier.Copies()[0], &copied);
    EXPECT_TRUE(header.Valid) << "a closed recording of its own";
    if (c.expected.empty()) {
      // The whole frames from 1 s on, in the source's order.
      ASSERT_GE(copied.size(), 1u);
      EXPECT_LT(copied.size(), 10u);
      EXPECT_TRUE(std::equal(copied.begin(), copied.end(), all.begin() + 5));
    } else {
      EXPECT_EQ(copied, c.expected);
    }
    EXPECT_EQ(header.Frames, copied.size());
    EXPECT_EQ(header.LastFrame, copied.back());
    EXPECT_TRUE(messages.empty());
  }
}

}  // namespace

namespace {

// A recording whose frame 9 (of 20, five a second) is overwritten in the file.
std::string DamagedRecording(const std::string& folder) {
  std::filesystem::create_directory(folder);
  const std::string source = MakeRecording("make_cam", folder, "--start '2024-01-01 00:00:00' --size 160x120 "
                                                               "--codec jpeg --rate 5 --duration 4")
                                 .at(0);
  const std::string dump = exporttest::Capture("/usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                                               "/tools/fixtures/dump_recording " + exporttest::Quote(source));
  const size_t at = dump.find("\nframe 9 at ");
  if (at == std::string::npos) return "";
  const auto offset = std::stoull(dump.substr(at + 12));
  std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  const std::string garbage(24, '\xA5');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  return file ? source : "";
}

}  // namespace

// A recording damaged inside the range is copied up to its last good frame, as play shows it,
// and the user is told where and why; a range that begins at the damage has nothing to copy.
TEST_F(RangeCopyTest, ADamagedFrameEndsTheCopyAtTheFrameBeforeIt) {
  const std::string source = DamagedRecording(scratch / "damaged");
  ASSERT_FALSE(source.empty());
  std::vector<uint64_t> all;
  DumpHeader(source, &all);
  ASSERT_GE(all.size(), 9u);
  uint8_t type = 0;
  ASSERT_EQ(CCamRangeCopy::GetMovieFileType(source, &type, Report()), 1);
  const struct {
    const char* name;
    double begin, end;
    bool made;
  } cases[] = {
      {"start copy", 1.3, -1, true},
      {"range in one file", 1.3, 3.5, true},
      {"end copy", -1, 3.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    CCamRangeCopy copier(At(c.begin), At(c.end), Report());
    ASSERT_TRUE(copier.CreateFolder(scratch.Path()));
    if (c.begin >= 0) {
      ASSERT_TRUE(copier.MakeStartCopy(source, type));
    }
    if (c.end >= 0) {
      ASSERT_EQ(copier.MakeEndCopy(source, type), 1);
    }
    ASSERT_EQ(copier.Copies().size(), 1u);
    std::vector<uint64_t> copied;
    const SHeaderDump header = DumpHeader(copier.Copies()[0], &copied);
    EXPECT_TRUE(header.Valid);
    const size_t first = c.begin >= 0 ? 6 : 0;
    EXPECT_EQ(copied, std::vector<uint64_t>(all.begin() + static_cast<long>(first), all.begin() + 9));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(source + ": has a "), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("(frame 9): the export takes this file's frames up to the one before it."),
              std::string::npos)
        << messages[0];
  }

  // The range begins with the damaged frame: nothing to copy, and the message says so.
  messages.clear();
  CCamRangeCopy copier(At(1.8), At(3.5), Report());
  ASSERT_TRUE(copier.CreateFolder(scratch.Path()));
  EXPECT_FALSE(copier.MakeStartCopy(source, type));
  EXPECT_TRUE(copier.Copies().empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("(frame 9), the first of the range."), std::string::npos) << messages[0];
}
