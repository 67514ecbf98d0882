#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/media/DecodedFrame.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/PictureStamps.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

constexpr uint64_t kTenth = 1000000;

std::string BaseOf(const std::string& path) { return path.substr(0, path.rfind(' ')); }

struct SExpected {
  uint64_t tenths;  // after the first frame
  int32_t index;
};

void ExpectStamps(const std::vector<SPictureStamp>& stamps, CDateTime first, const std::vector<SExpected>& expected) {
  ASSERT_EQ(stamps.size(), expected.size());
  for (size_t i = 0; i < stamps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stamps[i].Time.GetValue(), first.GetValue() + expected[i].tenths * kTenth);
    EXPECT_EQ(stamps[i].Index, expected[i].index);
    ASSERT_NE(stamps[i].Frame, nullptr);
    EXPECT_EQ(stamps[i].Frame->header.biWidth, 64);
    EXPECT_FALSE(stamps[i].Frame->bitmap.IsEmpty());
  }
}

// Three files of ten frames, a key frame every fifth.
TEST(PictureStampsTest, SpreadsTheStampsOverTheSeries) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 3 --frames-per-file 10");
  ASSERT_EQ(files.size(), 3u);
  const CDateTime first = LoadFrames(files[0], MovieRecordingMedia()).front().Time;
  const std::string base = BaseOf(files[0]);

  EXPECT_TRUE(GetPictureStamps(base.c_str(), 0, 0, nullptr).empty());
  // One stamp: the first key frame, with only the first file's header read.
  ExpectStamps(GetPictureStamps(base.c_str(), 1, 0, nullptr), first, {{0, 10000}});
  // More stamps than files: every header is read and the files are chosen by time. The last
  // target falls on a predicted frame with no key frame after it: the one before is taken.
  ExpectStamps(GetPictureStamps(base.c_str(), 4, 0, nullptr), first, {{0, 0}, {10, 10}, {20, 20}, {25, 25}});
  // Fewer stamps than files: the files are chosen by number.
  ExpectStamps(GetPictureStamps(base.c_str(), 2, 2, nullptr), first, {{0, 10000}, {25, 30005}});
  EXPECT_TRUE(GetPictureStamps((base + "X").c_str(), 2, 0, nullptr).empty());
}

TEST(PictureStampsTest, TwoTargetsOnOneKeyFrameGiveOneStamp) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 1");
  ASSERT_EQ(files.size(), 1u);
  const CDateTime first = LoadFrames(files[0], MovieRecordingMedia()).front().Time;
  // Targets 0, 0.45 and 0.9 s: the last finds no key frame after the one the second took.
  ExpectStamps(GetPictureStamps(BaseOf(files[0]).c_str(), 3, 0, nullptr), first, {{0, 0}, {5, 5}});
}

TEST(PictureStampsTest, ASeriesWithoutItsFirstFilesIsFound) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 3 --frames-per-file 10");
  ASSERT_EQ(files.size(), 3u);
  CTempFolder folder;
  for (size_t i = 1; i < files.size(); ++i)
    folder.Write(files[i].substr(files[i].rfind('/') + 1), ReadFileBytes(files[i]));
  const CDateTime first = LoadFrames(files[0], MovieRecordingMedia()).front().Time;
  const std::string base = folder / BaseOf(files[0].substr(files[0].rfind('/') + 1));
  ExpectStamps(GetPictureStamps(base.c_str(), 1, 0, nullptr), first, {{10, 20000}});
}

TEST(PictureStampsTest, AFrameWithoutPositionIsMaskedWhole) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make(
      "--codec jpeg --size 64x48 --rate 5 --duration 1 --mask 4,255,0:0,10:0,10:10 --whole-without-position 1");
  ASSERT_EQ(files.size(), 1u);
  const std::vector<SPictureStamp> stamps = GetPictureStamps(BaseOf(files[0]).c_str(), 1, 0, nullptr);
  ASSERT_EQ(stamps.size(), 1u);
  const CDataArray& bitmap = stamps[0].Frame->bitmap;
  ASSERT_GE(bitmap.GetLength(), 64 * 48 * 3);
  int32_t differing = 0;
  for (int32_t row = 0; row < 48; ++row) {
    for (int32_t x = 0; x < 64 * 3; ++x) {
      if (bitmap.GetByte(row * 64 * 3 + x) != bitmap.GetByte(x % 3)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

// A picture over the stamp size limit is passed over; the run goes on with the next frame.
TEST(PictureStampsTest, AnOversizedPictureIsPassedOver) {
  setenv("TZ", "UTC", 1);
  const std::vector<std::string> jpeg = CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 5 --duration 1");
  ASSERT_EQ(jpeg.size(), 1u);
  std::vector<SSourceFrame> frames = LoadFrames(jpeg[0], MovieRecordingMedia());
  ASSERT_GT(frames.size(), 2u);
  SImageInfo info;
  info.Read(frames[0].Parts[0]);
  info.DataLength = 1000001;
  SSourceFrame oversized;
  oversized.Parts.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
  oversized.Parts.Add(CTaggedDataArray(eFramePartImageData, CDataArray(1000001, 0x55, 0)));
  oversized.Time = frames[0].Time;
  frames[0] = oversized;

  CTempFolder folder;
  CSyntheticSource source("Camera", 12);
  {
    CFileRecorder recorder;
    StartRecorder(recorder, source, {folder.Path(), frames[0].Time});
    for (const SSourceFrame& frame : frames) source.Store(frame.Parts, frame.Time, true);
    ASSERT_TRUE(WaitFor([&] { return recorder.GetFramesWritten() == static_cast<int32_t>(frames.size()); }));
    recorder.StopRecording(false);
  }
  const std::string base = folder / "Camera - 12/Camera 241225 081530 M";
  ExpectStamps(GetPictureStamps(base.c_str(), 1, 0, nullptr), frames[0].Time, {{2, 1}});
}

}  // namespace
