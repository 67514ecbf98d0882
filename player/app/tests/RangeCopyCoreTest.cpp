// The range copies read back through the core's own reader of recordings (when the core's
// recordings area is part of the build).

#if __has_include("core/recordings/RecordingHeaderReader.h")

#include <gtest/gtest.h>

#include <filesystem>

#include "core/recordings/FramePackage.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/recordings/RecordingMedia.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/CamRangeCopy.h"
#include "player/app/export/tests/ExportTestSupport.h"
#include "player/app/tests/RecordingDump.h"

namespace {

TEST(RangeCopyCoreTest, TheCoreReadsTheCopyLikeARecording) {
  CTempFolder scratch;
  const std::string source =
      exporttest::MakeRecording("make_cam", scratch.Path(),
                                "--start '2024-01-01 00:00:00' --size 160x120 --codec h264 --rate 5 --gop 7 --duration 4 "
                                "--alarm 2 --mask 1,255,0:0,100000:0,100000:100000")
          .at(0);
  std::vector<uint64_t> times;
  exportuitest::DumpHeader(source, &times);
  // The range is given in milliseconds, counted from the first frame's whole second.
  const int64_t start = exportuitest::UnixSeconds(times.at(0));
  // From the key frame at 1.4 s to the picture at 3 s.
  CCamRangeCopy copier((start + 2) * 1000, (start + 3) * 1000, [](const std::string& message) { ADD_FAILURE() << message; });
  ASSERT_TRUE(copier.CreateFolder(scratch.Path()));
  ASSERT_TRUE(copier.MakeStartCopy(source, 5));
  // Cutting the end of the file that already has a start copy leaves one copy holding just the
  // range, which is why only the first entry is read below.
  ASSERT_EQ(copier.MakeEndCopy(source, 5), 1);
  const std::vector<uint8_t> file = mediatest::ReadFile(copier.Copies().at(0));
  const CDataArray bytes(file.data(), static_cast<int32_t>(file.size()));

  CMemoryRecordingSource reader(bytes);
  SRecordingHeader header;
  CStdStr error;
  ASSERT_TRUE(ReadRecordingHeader(reader, MovieRecordingMedia(), [](const CDataArray& block) { return block.GetLength() >= 14; },
                                  true, [](const char*, uint32_t) {}, header, error))
      << error;
  EXPECT_TRUE(header.HasMaskingBlock);
  EXPECT_EQ(header.AlarmTimes.size(), 1u);
  // Five frames a second with a key frame every seven puts key frames at 0, 1.4 and 2.8 s. A start
  // at 2 s goes back to frame 7, and the end at 3 s keeps frame 15, so 15 - 7 + 1 = 9 entries
  // remain.
  ASSERT_EQ(header.Index.size(), 9u);
  for (size_t k = 0; k < header.Index.size(); ++k) {
    SCOPED_TRACE(k);
    const uint32_t begin = header.Index[k].Offset;
    // A package runs up to the next one's offset; the last has no successor and ends where the
    // index table begins.
    const uint32_t end = k + 1 < header.Index.size() ? header.Index[k + 1].Offset : header.RecordHeader.IndexOffset;
    // These two checks must stop the test before the package is parsed: they keep its length
    // positive and its bytes inside the file buffer.
    ASSERT_LT(begin, end);
    ASSERT_LE(end, file.size());
    SFramePackage frame;
    EXPECT_TRUE(ParseFramePackage(CDataArray(file.data() + begin, static_cast<int32_t>(end - begin)), 2,
                                  MovieRecordingMedia(), frame, error))
        << error;
  }
}

}  // namespace

#endif
