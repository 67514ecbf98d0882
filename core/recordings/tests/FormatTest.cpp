/*
 * Checks how recordings are read at three levels: the header with its tables, the byte counts the
 * flow controllers ask for, and the split of a package into tagged parts. Header tests take files
 * from the fixture writer, load them whole into strings, damage some by cutting and splicing, and
 * pass them through one helper to the header reader. Flow controller and package tests build their
 * bytes by hand from little-endian fields, so each stored length can be made to agree or disagree
 * with the data. The cases sit in tables, with a trace naming the failing row.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/recordings/FileCameraFlowController.h"
#include "core/recordings/FileFlowController.h"
#include "core/recordings/FileMicrophoneFlowController.h"
#include "core/recordings/FramePackage.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/tests/RecordingFixtures.h"

// The recording layout as the readers see it: file headers and tables of files made by the
// independent writer (some of them damaged on purpose), the flow controllers' lengths, and
// the cutting of packages into frame parts.

namespace {

// Binary mode keeps every byte as stored, so offsets into the string are file offsets. A file that
// can't be opened gives an empty string, which then shows up as a header error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The length is passed explicitly because the test data contains zero bytes.
CDataArray Bytes(const std::string& text) { return CDataArray(text.data(), static_cast<int32_t>(text.size())); }

// Writes the lowest byte first and drops whatever doesn't fit in count bytes: Le(202, 2) gives CA
// 00. The count must not exceed 8, since a shift by 64 bits is undefined.
std::string Le(uint64_t value, int32_t count) {
  std::string bytes;
  for (int32_t i = 0; i < count; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

struct SHeaderResult {
  bool Read = false;
  CStdStr Error;
  SRecordingHeader Header;
};

SHeaderResult ReadHeader(const std::string& bytes, const SRecordingMedia& media = MovieRecordingMedia()) {
  SHeaderResult result;
  CMemoryRecordingSource source(Bytes(bytes));
  // Stands in for the parser of the masking block: it accepts a block by its length alone, from 14
  // bytes up.
  const MaskingBlockReader masking = [](const CDataArray& block) { return block.GetLength() >= 14; };
  result.Read = ReadRecordingHeader(source, media, media.Audio ? MaskingBlockReader() : masking, false,
                                    [](const char*, uint32_t) {}, result.Header, result.Error);
  return result;
}

// At 10 frames per second, 0.5 seconds make 5 frames, which the unclosed file must yield as well.
// The first frame of version 2 lies at 62, six bytes later than the 56 of versions 0 and 1; six
// bytes is also the size of an element's tag and length.
TEST(FormatTest, HeadersAndTablesOfEveryVersion) {
  struct SCase {
    const char* Options;
    uint16_t Version;
    uint64_t FirstFrame;
    size_t Frames;
    size_t Alarms;
  } const cases[] = {
      {"--codec jpeg --size 32x32 --rate 10 --duration 0.5 --version 0", 0, 56, 5, 0},
      {"--codec jpeg --size 32x32 --rate 10 --duration 0.5 --version 1", 1, 56, 5, 0},
      {"--codec jpeg --size 32x32 --rate 10 --duration 0.5 --alarm 0.2 --alarm 0.3", 2, 62, 5, 2},
      {"--codec jpeg --size 32x32 --rate 10 --duration 0.5 --password pw", 2, 0, 5, 0},
      {"--codec jpeg --size 32x32 --rate 10 --duration 0.5 --unclosed", 2, 62, 5, 0},
      // The index's last entry points at the index itself: one frame less.
      {"--codec jpeg --size 32x32 --rate 10 --duration 0.5 --lost-last-frame", 2, 62, 5, 0},
  };
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Options);
    const std::vector<std::string> files = CRecordingFixtures::Get().Make(item.Options);
    ASSERT_EQ(files.size(), 1u);
    const SHeaderResult result = ReadHeader(ReadFile(files[0]));
    ASSERT_TRUE(result.Read) << result.Error;
    EXPECT_EQ(result.Header.FileHeader.Version, item.Version);
    // Zero in the table means that the position is not checked, as for the file with a password.
    if (item.FirstFrame != 0) {
      EXPECT_EQ(result.Header.FirstFramePosition, item.FirstFrame);
    }
    EXPECT_EQ(result.Header.Index.size(), item.Frames);
    EXPECT_EQ(result.Header.RecordHeader.FrameCount, item.Frames);
    EXPECT_EQ(result.Header.AlarmTimes.size(), item.Alarms);
    // Times must rise strictly, so two entries with the same time fail too.
    for (size_t frame = 1; frame < result.Header.Index.size(); ++frame)
      EXPECT_GT(result.Header.Index[frame].Time, result.Header.Index[frame - 1].Time);
  }
}

// Each case changes one spot of an intact file. Damage to the headers or a wrong index tag fails
// the read with its own message, while an index that is merely cut short or missing still lets the
// file be read.
TEST(FormatTest, DamagedHeadersAreRefusedAndShortTablesDropped) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make("--codec jpeg --size 32x32 --rate 10 --duration 0.5 --mask 1,2,3:4");
  ASSERT_EQ(files.size(), 1u);
  const std::string file = ReadFile(files[0]);
  const SHeaderResult plain = ReadHeader(file);
  ASSERT_TRUE(plain.Read);
  ASSERT_TRUE(plain.Header.HasMaskingBlock);
  // Taken from the intact file, so the index cases cut and patch exactly where its table starts.
  const uint32_t indexOffset = plain.Header.RecordHeader.IndexOffset;
  // The record header follows the 8 bytes of file header and its own 2-byte tag and 4-byte length,
  // so it starts at 14. It is 48 bytes long, which puts the masking block's tag at 62 and its
  // length at 64, the field that the masking case overwrites.
  const size_t recordAt = 8 + 6;

  struct SCase {
    const char* Name;
    std::string Bytes;
    const char* Error;  // empty: read, without index
  } const cases[] = {
      {"short", file.substr(0, 7), "OnIdleCommand: Error reading recording file header"},
      {"magic", "X" + file.substr(1), "OnIdleCommand: Magic cookie missing in recording file header"},
      {"version 3", file.substr(0, 6) + Le(3, 2) + file.substr(8), "OnIdleCommand: Unsupported recording file version"},
      {"no record header", file.substr(0, 8) + Le(300, 2) + file.substr(10),
       "OnIdleCommand: Error searching tag for recording record header"},
      {"cut record header", file.substr(0, recordAt + 20), "OnIdleCommand: Error reading recording record header"},
      {"masking past the end", file.substr(0, recordAt + 48 + 2) + Le(0x7FFFFFFF, 4) + file.substr(recordAt + 48 + 6),
       "OnIdleCommand: Error reading masking configuration"},
      {"index tag", file.substr(0, indexOffset) + Le(999, 2) + file.substr(indexOffset + 2),
       "OnIdleCommand: Incorrect index cache table tag"},
      {"index cut", file.substr(0, indexOffset + 20), ""},
      {"index gone", file.substr(0, indexOffset), ""},
  };
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Name);
    const SHeaderResult result = ReadHeader(item.Bytes);
    EXPECT_EQ(result.Read, *item.Error == '\0');
    if (!result.Read) {
      EXPECT_EQ(result.Error, item.Error);
      continue;
    }
    // A file whose index is cut off is indexed as its frames are read.
    EXPECT_EQ(result.Header.RecordHeader.IndexOffset, 0u);
    // Unlike an unclosed file, whose index this same call fills by scanning, a closed file with a
    // cut table comes back with no entries.
    EXPECT_EQ(result.Header.Index.size(), 0u);
  }
}

// Five frames are written and the last is cut, so four are indexed. The scan's maximum time comes
// from the last complete frame, while the last frame position lies beyond that frame's offset.
TEST(FormatTest, ScanFindsTheFramesOfAFileThatWasNeverClosed) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make("--codec jpeg --size 32x32 --rate 10 --duration 0.5 --unclosed --partial-last");
  ASSERT_EQ(files.size(), 1u);
  const SHeaderResult result = ReadHeader(ReadFile(files[0]));
  ASSERT_TRUE(result.Read) << result.Error;
  EXPECT_EQ(result.Header.Index.size(), 4u) << "the cut last package is no frame yet";
  EXPECT_EQ(result.Header.Index.front().Offset, 62u);
  EXPECT_EQ(result.Header.ScanMaximumTime, result.Header.Index.back().Time);
  EXPECT_GT(result.Header.LastFramePosition, result.Header.Index.back().Offset);
}

TEST(FormatTest, FlowControllersCutPackagesByTheirStoredLengths) {
  // A version 2 start of frame is 16 bytes: tag, length 10, then magic, element count and body
  // length (4 + 2 + 4). That is why 16 is asked for before anything has arrived, and 1060 after
  // it.
  const std::string start = Le(202, 2) + Le(10, 4) + Le(0x1A2A6948, 4) + Le(2, 2) + Le(1060, 4);
  // The fields add up to the 48 stored in the size field, with the data length 1000 at offset 40.
  // With 20 bytes received, 28 are still needed. The explicit string length keeps the leading zero
  // byte, which would otherwise end the literal.
  const std::string image = Le(0x1A216948, 4) + Le(48, 2) + std::string("\0\1", 2) + std::string(32, '\0') +
                            Le(1000, 4) + Le(0, 4);
  // The audio record is 8 bytes shorter, 40 in all, with its data length at offset 32.
  const std::string audio = Le(0x1A647541, 4) + Le(40, 2) + std::string("\0\1", 2) + std::string(24, '\0') +
                            Le(320, 4) + Le(0, 4);
  // Remaining is what the file still holds: 1059 bytes refuse a body of 1060, while -1 sets no
  // limit. The image record in the audio file is cut to 40 bytes, so its length fits and only its
  // content can refuse it.
  struct SCase {
    const char* Name;
    bool Audio;
    int32_t Version;
    std::string Received;
    int64_t Remaining;
    bool Known;
    int32_t Number;
  } const cases[] = {
      {"nothing yet", false, 2, "", -1, true, 16},
      {"start of frame", false, 2, start, -1, true, 1060},
      {"all of it", false, 2, start + std::string(1060, 'x'), -1, true, 0},
      {"length 11", false, 2, Le(202, 2) + Le(11, 4) + start.substr(6), -1, false, 0},
      {"no magic", false, 2, start.substr(0, 6) + "XXXX" + start.substr(10), -1, false, 0},
      {"past the file's end", false, 2, start, 1059, false, 0},
      {"audio start of frame", true, 2, start, 2000, true, 1060},
      {"image info", false, 1, image, -1, true, 1000},
      {"image info begun", false, 0, image.substr(0, 20), -1, true, 28},
      {"image info of size 40", false, 1, image.substr(0, 4) + Le(40, 2) + image.substr(6), -1, false, 0},
      {"audio info", true, 1, audio, -1, true, 320},
      {"audio info of size 48", true, 1, audio.substr(0, 4) + Le(48, 2) + audio.substr(6), -1, false, 0},
      {"image info in an audio file", true, 1, image.substr(0, 40), -1, false, 0},
  };
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Name);
    CFileCameraFlowController camera(true);
    CFileMicrophoneFlowController microphone(true);
    const int64_t remaining = item.Remaining;
    camera.SetRemainingBytesSource([remaining] { return remaining; });
    microphone.SetRemainingBytesSource([remaining] { return remaining; });
    camera.SetVersion(item.Version);
    microphone.SetVersion(item.Version);
    CDataArray received = Bytes(item.Received);
    // A value no case expects, so a number left unset can't pass for a 0.
    int32_t number = -7;
    int32_t index = 0;
    const bool known = item.Audio ? microphone.GetNumberToReceive(number, received, CDataArray(), &index)
                                  : camera.GetNumberToReceive(number, received, CDataArray(), &index);
    EXPECT_EQ(known, item.Known);
    if (item.Known) {
      EXPECT_EQ(number, item.Number);
    }
  }
  // The recorder's flow controller writes and reads nothing.
  CFileFlowController recorder(true);
  // The recorder's controller hands back the number it was set to, here 0; a new one has the
  // setting -1.
  recorder.SetNumberToReceive(0);
  CDataArray nothing;
  int32_t number = -7;
  int32_t index = 0;
  EXPECT_TRUE(recorder.GetNumberToReceive(number, nothing, CDataArray(), &index));
  EXPECT_EQ(number, 0);
  EXPECT_EQ(CFileFlowController(true).GetNumberToReceiveSetting(), -1);
  EXPECT_EQ(CFileCameraFlowController(true).GetType(), 9);
  EXPECT_EQ(CFileMicrophoneFlowController(true).GetType(), 10);
}

// A version 2 package of the elements {tag, length field, data}.
std::string Package(const std::vector<std::tuple<uint16_t, uint32_t, std::string>>& elements) {
  // The element count and body length always match what is written, but each element's length
  // field is taken as given. {2, 9, "abc"} therefore claims 9 bytes and carries 3.
  std::string body;
  for (const auto& [tag, length, data] : elements) body += Le(tag, 2) + Le(length, 4) + data;
  return Le(202, 2) + Le(10, 4) + Le(0x1A2A6948, 4) + Le(elements.size(), 2) + Le(body.size(), 4) + body;
}

// A length of 0x80000000 is tolerated only in the last element, which is then left out; with
// another element after it the package fails. A length of 9 over 3 bytes fails even in last place.
TEST(FormatTest, PackagesBecomeFrameParts) {
  // 48 bytes again, with a data length of 3, which "abc" meets and "ab" does not.
  const std::string info = Le(0x1A216948, 4) + Le(48, 2) + std::string("\0\1", 2) + Le(134110377300000000, 8) +
                           std::string("\5\0\0\0", 4) + std::string(20, '\0') + Le(3, 4) + Le(0, 4);
  const std::string position(17, 'p');
  struct SCase {
    const char* Name;
    std::string Bytes;
    const char* Error;
    std::vector<int32_t> Tags;
  } const cases[] = {
      {"image, data, position", Package({{1, 48, info}, {2, 3, "abc"}, {5, 17, position}}), "", {1, 2, 5}},
      {"unknown tag kept", Package({{1, 48, info}, {2, 3, "abc"}, {77, 2, "zz"}}), "", {1, 2, 77}},
      {"broken last element left out", Package({{1, 48, info}, {2, 3, "abc"}, {6, 0x80000000u, "rest"}}), "", {1, 2}},
      {"broken element before another", Package({{1, 48, info}, {6, 0x80000000u, "rest"}, {2, 3, "abc"}}),
       "CraftStoreData: Not enough data for element tag", {}},
      {"data too long", Package({{1, 48, info}, {2, 9, "abc"}}), "CraftStoreData: Not enough data for element data", {}},
      {"data length differs", Package({{1, 48, info}, {2, 2, "ab"}}),
       "CraftStoreData: Incorrect image data length compared with image info", {}},
      {"no data", Package({{1, 48, info}}), "CraftStoreData: No image info or no image data found", {}},
      {"image info version", Package({{1, 48, info.substr(0, 7) + "\2" + info.substr(8)}, {2, 3, "abc"}}),
       "CraftStoreData: Incorrect image info version", {}},
      {"short", Package({}).substr(0, 12), "CraftStoreData: Not enough data for start of frame info", {}},
  };
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Name);
    SFramePackage frame;
    CStdStr error;
    const bool parsed = ParseFramePackage(Bytes(item.Bytes), 2, MovieRecordingMedia(), frame, error);
    EXPECT_EQ(parsed, *item.Error == '\0');
    EXPECT_EQ(error, item.Error);
    std::vector<int32_t> tags;
    for (const CTaggedDataArray& part : frame.Parts) tags.push_back(part.GetTag());
    // The tags are compared only after a successful parse, so the empty lists of the failing cases
    // are not checked.
    if (parsed) {
      EXPECT_EQ(tags, item.Tags);
    }
  }
  // Versions 0 and 1: the info record and its data back to back.
  SFramePackage frame;
  CStdStr error;
  // Without element headers the parser must split by the info record itself: of 51 bytes, 48 are
  // info and the remaining 3 are data, which becomes the second part.
  ASSERT_TRUE(ParseFramePackage(Bytes(info + "abc"), 1, MovieRecordingMedia(), frame, error)) << error;
  ASSERT_EQ(frame.Parts.GetSize(), 2);
  EXPECT_EQ(frame.Parts[1].ToString(), "abc");
  EXPECT_FALSE(ParseFramePackage(Bytes(info + "ab"), 1, MovieRecordingMedia(), frame, error));
  EXPECT_EQ(error, "CraftStoreData: Incorrect image data length compared with image info");
}

}  // namespace
