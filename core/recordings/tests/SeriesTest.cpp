/*
 * Checks the series code on values built in memory, with no recording on disk. Two tests are
 * tables of file names. The navigation tests get a series from MakeSeries, which feeds files
 * through AddOpenFile and WidenByOpenFile in a chosen reading order and then makes one of them the
 * open file. Jumps and time estimates are then compared with the first indexes the series gave its
 * files, so most expectations are offsets from those. The last test takes the integer helpers to
 * the ends of their ranges.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/recordings/RecordingMedia.h"
#include "core/recordings/RecordingSeries.h"

// The series navigation on its own: names, the global indexes of the files, where a jump
// goes and what index a time is estimated at.

namespace {

// Times count 10,000,000 units to a second, so a frame at ten a second lasts 1,000,000.
constexpr int64_t kSeriesSecond = 10000000;
const CDateTime kSeriesStart(134110377300000000);

// Seconds after the series start; the tests write their times this way, so At(25) is 25 seconds
// in.
CDateTime At(int64_t seconds) { return CDateTime(kSeriesStart.GetValue() + seconds * kSeriesSecond); }

// Whether a dot was found is reported apart from the number: a name can fail to parse and still
// have its dot, as "camera.cam" does. The base keeps its folder, and leading zeros count as
// digits, so "000012" gives 6 digits and number 12.
TEST(SeriesTest, RecordingFileNamesGiveTheirNumber) {
  struct SCase {
    const char* Path;
    bool Numbered;
    bool HasDot;
    const char* Base;
    int32_t Digits;
    int32_t Number;
  } const cases[] = {
      {"/r/Gate 241225 081530 M 000012.cam", true, true, "/r/Gate 241225 081530 M", 6, 12},
      {"Gate 123.aud", true, true, "Gate", 3, 123},
      {"Gate 12.cam", false, true, "", 0, 0},          // two digits are no series number
      {"Gate 000000.cam", false, true, "", 0, 0},      // number 0
      {"Gate_000001.cam", false, true, "", 0, 0},      // no space before the digits
      {"camera.cam", false, true, "", 0, 0},
      {"Gate 000001", false, false, "", 0, 0},         // no dot at all
      {"Gate 000001.recording", false, false, "", 0, 0},  // the dot is too far back
      {"Gate 99999999999.cam", false, true, "", 0, 0},  // past the 32-bit range
  };
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Path);
    CStdStr base;
    CStdStr extension;
    int32_t digits = 0;
    int32_t number = 0;
    bool hasDot = false;
    EXPECT_EQ(ParseRecordingFileName(item.Path, base, extension, digits, number, &hasDot), item.Numbered);
    EXPECT_EQ(hasDot, item.HasDot);
    // For a name without a number the test asks nothing of the other outputs.
    if (!item.Numbered) continue;
    EXPECT_EQ(base, item.Base);
    EXPECT_EQ(digits, item.Digits);
    EXPECT_EQ(number, item.Number);
  }
}

// The date, time, trigger and number go together or not at all. The trigger must be one of the
// given letters: L is cut with "MSAL" but stays with "MSA". A seven-digit date, a doubled letter
// or nothing in front of the date also keeps the whole name, less folder and extension.
TEST(SeriesTest, DisplayNamesLoseTheirDateTimeTriggerAndNumber) {
  struct SCase {
    const char* Path;
    const char* Letters;
    const char* Name;
  } const cases[] = {
      {"/rec/Gate - 12/Gate 241225 081530 M 000001.cam", "MSAL", "Gate"},
      {"C:\\rec\\Front door 241225 081530 L 000003.cam", "MSAL", "Front door"},
      {"Gate 241225 081530 L 000001.aud", "MSA", "Gate 241225 081530 L 000001"},
      {"Gate 241225 081530 E 000001.cam", "MSAL", "Gate 241225 081530 E 000001"},
      {"Gate 1234567 081530 M 000001.cam", "MSAL", "Gate 1234567 081530 M 000001"},
      {"Gate 241225 081530 MM 000001.cam", "MSAL", "Gate 241225 081530 MM 000001"},
      {"241225 081530 M 000001.cam", "MSAL", "241225 081530 M 000001"},
      {"camera.cam", "MSAL", "camera"},
  };
  for (const SCase& item : cases) EXPECT_EQ(MakePlaybackDisplayName(item.Path, item.Letters), item.Name) << item.Path;
}

// A series whose open file is `open`, with files of ten frames a second, ten seconds long.
SRecordingSeries MakeSeries(const std::vector<int32_t>& numbers, int32_t open) {
  SRecordingSeries series(MovieRecordingMedia());
  series.BaseName = "/r/Gate";
  series.Extension = "cam";
  series.DigitCount = 6;
  // The range starts out empty, with the minimum above the maximum, for the files to widen.
  series.MinimumIndex = INT32_MAX;
  series.MaximumIndex = 0;
  // File n starts at (n - 1) * 20 seconds and lasts 10, so file 2 covers 20 to 30 and a pause of
  // 10 seconds follows before file 3.
  for (int32_t number : numbers) {
    series.FileNumber = number;
    series.RecordHeader.FrameCount = 100;
    series.RecordHeader.FirstFrameTime = At((number - 1) * 20);
    series.RecordHeader.LastFrameTime = At((number - 1) * 20 + 10);
    series.AddOpenFile();
    series.WidenByOpenFile();
  }
  // The loop above leaves the last number read as the open file. This one puts `open` in its
  // place, taking the first index from the list, where joining may have settled it. The number
  // must be among those read, or the frame index stays empty.
  for (const SFileInfo& file : series.FileList) {
    if (file.FileNumber != open) continue;
    series.FileNumber = open;
    series.FileFirstIndex = file.FirstIndex;
    series.RecordHeader.FrameCount = static_cast<uint32_t>(file.FrameCount);
    series.RecordHeader.FirstFrameTime = file.FirstFrameTime;
    series.RecordHeader.LastFrameTime = file.LastFrameTime;
    series.Index.clear();
    // Frame times step by a tenth of a second, so the last of 100 frames is at 9.9 seconds, just
    // short of the file's last frame time.
    for (int32_t frame = 0; frame < file.FrameCount; ++frame)
      series.Index.push_back({CDateTime(file.FirstFrameTime.GetValue() + frame * (kSeriesSecond / 10)), 0});
  }
  return series;
}

// File 3 is read first and gets (3 - 1) * 10000 = 20000. File 2 then ends where 3 begins, at
// 19900, and file 1 before that, at 19800. File 5 has no neighbour and gets (5 - 1) * 10000 =
// 40000.
TEST(SeriesTest, FilesJoinTheirNeighboursAndKeepTheirOrder) {
  // Read as 3, then 2 (before it), then 5 (far after), then 1: neighbours join without gaps,
  // a file far off starts at its own span and never before the files below it.
  const SRecordingSeries series = MakeSeries({3, 2, 5, 1}, 3);
  ASSERT_EQ(series.FileList.size(), 4u);
  EXPECT_EQ(series.FileList[0].FileNumber, 1);
  EXPECT_EQ(series.FileList[1].FirstIndex, 20000 - 100);
  EXPECT_EQ(series.FileList[2].FirstIndex, 20000);
  EXPECT_EQ(series.FileList[3].FirstIndex, 40000);
  EXPECT_EQ(series.FileList[0].FirstIndex, series.FileList[1].FirstIndex - 100);
  EXPECT_EQ(series.MinimumTime, At(0));
  // File 5 starts at 80 seconds and ends at 90.
  EXPECT_EQ(series.MaximumTime, At(90));
}

TEST(SeriesTest, JumpAdviceFollowsTheKnownFiles) {
  SRecordingSeries series = MakeSeries({1, 2, 4}, 2);
  const int32_t first2 = series.FileList[1].FirstIndex;
  const int32_t first4 = series.FileList[2].FirstIndex;
  // The ring holds local frames 50 to 59 of file 2. Index 62 is 3 past the newest and is crept to,
  // while 90 is 31 past it and worth a jump inside the file.
  SRingView ring;
  ring.Count = 10;
  ring.Oldest = first2 + 50;
  ring.Newest = first2 + 59;
  struct SCase {
    int32_t Desired;
    bool QuickSearch;
    int32_t Advice;
    // In the quick search row the index lies 50 spans of 10000 past the end of file 4, yet the
    // advice goes 25 files on, to 29. Without quick search an index past the end leads to the next
    // file, 5.
    int32_t Target;  // file number or local index
    const char* Words;
  } const cases[] = {
      {first2 + 62, false, eJumpNot, -1, "JumpNot, too close in range of current ringbuffer, creep towards..."},
      {first2 + 90, false, eJumpInThisFile, 90, "JumpInThisFile, desired index lies in index table for current file"},
      {5, false, eJumpToOtherFile, 1, "JumpToOtherFile, desired index lies in known other file"},
      {first4 - 10, false, eJumpToOtherFile, 3, "JumpToOtherFile, in FileInfo"},
      {first4 + 200, false, eJumpToOtherFile, 5, "JumpToOtherFile, beyond last file"},
      {first4 + 100 + 50 * 10000, true, eJumpToOtherFile, 4 + 25, "JumpToOtherFile, Quick search(beyond last file). FileNumber = 29"},
  };
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Words);
    series.QuickSearch = item.QuickSearch;
    int32_t fileNumber = -1;
    int32_t local = -1;
    CStdStr words;
    EXPECT_EQ(AdviseJump(series, ring, item.Desired, &fileNumber, &local, words), item.Advice);
    EXPECT_EQ(words, item.Words);
    // A refused jump has no target to compare. The others fill the local index or the file number,
    // depending on the advice.
    if (item.Advice != eJumpNot) {
      EXPECT_EQ(item.Advice == eJumpInThisFile ? local : fileNumber, item.Target);
    }
  }
  // At the known ends of the series a jump goes to its first or last frame.
  series.FirstFileReached = series.LastFileReached = true;
  // With no frames in the ring, nearness to it cannot turn the next jumps down.
  ring.Count = 0;
  int32_t fileNumber = -1;
  int32_t local = -1;
  CStdStr words;
  // Without the end flag an index past file 4 led to file 5; now it stays with file 4.
  EXPECT_EQ(AdviseJump(series, ring, first4 + 5000, &fileNumber, &local, words), eJumpToOtherFile);
  EXPECT_EQ(fileNumber, 4);
  // File 1 is now the open one, so an index before the series is answered inside this file, with
  // local frame 0.
  series = MakeSeries({1, 2, 4}, 1);
  series.FirstFileReached = true;
  EXPECT_EQ(AdviseJump(series, ring, -5, &fileNumber, &local, words), eJumpInThisFile);
  EXPECT_EQ(local, 0);
  EXPECT_EQ(words, "JumpInThisFile, goto first frame in first file");
}

// Inside a file the estimate is its first index plus the elapsed time at its frame rate: 25
// seconds is 5 into file 2, so 50 frames.
TEST(SeriesTest, TimeEstimatesFollowTheFilesAndNeverOverflow) {
  const SRecordingSeries series = MakeSeries({1, 2, 4}, 2);
  const int32_t first1 = series.FileList[0].FirstIndex;
  const int32_t first2 = series.FileList[1].FirstIndex;
  const int32_t first4 = series.FileList[2].FirstIndex;
  std::vector<std::string> lines;
  const auto log = [&lines](const char* text, uint32_t) { lines.emplace_back(text); };
  // No ring frames, so the estimates rest on the files alone.
  const SRingView empty;
  EXPECT_EQ(EstimateIndexFromTime(series, empty, At(25), log), first2 + 50) << "in the open file";
  EXPECT_EQ(EstimateIndexFromTime(series, empty, At(5), log), first1 + 50) << "in a known file";
  // In the pause between files 2 and 4, nearer the end of file 2.
  const int32_t gap = EstimateIndexFromTime(series, empty, At(32), log);
  EXPECT_GT(gap, first2 + 100);
  EXPECT_LT(gap, first4);
  // Far beyond the end: files of the last one's rate, counted on without overflow.
  const int32_t later = EstimateIndexFromTime(series, empty, At(70 + 3600), log);
  EXPECT_EQ(later, first4 + 10000 + 360 * 10000 + 0);
  // A time this far off would pass the 32-bit range, so the index stops at INT32_MAX; one before
  // the series must not go negative.
  const int32_t far = EstimateIndexFromTime(series, empty, CDateTime(UINT64_C(0x7FFFFFFFFFFFFFFF)), log);
  EXPECT_EQ(far, INT32_MAX);
  EXPECT_GE(EstimateIndexFromTime(series, empty, CDateTime(1), log), 0);
}

TEST(SeriesTest, ArithmeticSaturatesInsteadOfWrapping) {
  // The product does not fit 64 bits but the quotient does, so the intermediate value has to be
  // wider.
  EXPECT_EQ(MultiplyDivide(INT64_MAX, INT64_MAX, INT64_MAX), INT64_MAX);
  EXPECT_EQ(MultiplyDivide(INT64_MAX, 3, 4), static_cast<int64_t>((static_cast<__int128>(INT64_MAX) * 3) / 4));
  // Here the quotient itself is out of range and is held at the limit. A zero divisor gives 0
  // rather than a trap.
  EXPECT_EQ(MultiplyDivide(INT64_MIN, 2, 1), INT64_MIN);
  EXPECT_EQ(MultiplyDivide(5, 5, 0), 0);
  EXPECT_EQ(SaturateIndex(int64_t{INT32_MAX} + 1), INT32_MAX);
  EXPECT_EQ(SaturateIndex(INT64_MIN), INT32_MIN);
}

}  // namespace
