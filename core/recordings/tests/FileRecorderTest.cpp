#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/ports/FilePort.h"
#include "core/device/ports/tests/PortTestSupport.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/device/ports/SystemAlert.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/LocalFileCamera.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/FileRoutines.h"
#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"

// The recorder as a source device drives it: a synthetic camera or microphone fills its
// ring with frames taken from recordings of the independent fixture writer, the recorder's
// thread writes them, and the files are read back by the fixture dumper and the file camera.

namespace {

constexpr int64_t kRecorderSecond = 10000000;

class FileRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // File names carry local time.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // Starts a recording into the folder, stores the frames and waits until all are written.
  static void Record(CFileRecorder& recorder, CSyntheticSource& source, const std::string& folder,
                     const std::vector<SSourceFrame>& frames, int32_t maxFileSize, const char* extension,
                     int32_t trigger = 1) {
    StartRecorder(recorder, source, {folder, frames.front().Time, maxFileSize, extension, trigger});
    ASSERT_TRUE(recorder.IsRecording());
    for (const SSourceFrame& frame : frames) source.Store(frame.Parts, frame.Time, frame.Key);
    ASSERT_TRUE(WaitFor([&] { return recorder.GetFramesWritten() == static_cast<int32_t>(frames.size()); }));
  }

  // The headers of a movie recording file.
  static bool ReadMovieHeader(const std::string& path, SRecordingHeader& header) {
    const std::string bytes = ReadFileBytes(path);
    const CDataArray file(bytes.data(), static_cast<int32_t>(bytes.size()));
    CMemoryRecordingSource reader(file);
    CStdStr error;
    return ReadRecordingHeader(reader, MovieRecordingMedia(), {}, true, [](const char*, uint32_t) {}, header, error);
  }

  // The files of the folder matching the pattern, in name order.
  static std::vector<std::string> List(const std::string& folder, const char* pattern) {
    std::vector<std::string> paths;
    SFindDataUtf8 data;
    FindHandleUtf8 find = FindFirstFileUtf8((folder + "/" + pattern).c_str(), &data);
    for (bool more = find != nullptr; more; more = FindNextFileUtf8(find.get(), &data))
      paths.push_back(folder + "/" + data.FileName);
    return paths;
  }
};

// The recorder writes the very bytes the independent writer lays out for the same frames:
// same header, packages, index table and file name.
TEST_F(FileRecorderTest, WritesWhatTheIndependentWriterWrites) {
  struct SCase {
    const char* options;
    const SRecordingMedia& media;
    const char* extension;
  };
  const SCase cases[] = {
      {"--codec h264 --size 64x48 --rate 10 --gop 5 --duration 2", MovieRecordingMedia(), "cam"},
      {"--codec jpeg --size 64x48 --rate 5 --duration 2", MovieRecordingMedia(), "cam"},
      {"aud --codec g711 --duration 2", AudioRecordingMedia(), "aud"},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.options);
    const std::vector<std::string> fixture = CRecordingFixtures::Get().Make(test.options);
    ASSERT_EQ(fixture.size(), 1u);
    const std::vector<SSourceFrame> frames = LoadFrames(fixture[0], test.media);
    ASSERT_GT(frames.size(), 5u);

    CTempFolder folder;
    CSyntheticSource source(test.media.Audio ? "Microphone" : "Camera", 12);
    {
      CFileRecorder recorder;
      Record(recorder, source, folder.Path(), frames, CFileRecorder::kDefaultMaxFileSize, test.extension);
      EXPECT_EQ(recorder.GetName(), "File Recorder (" + source.GetName() + ")");
      recorder.StopRecording(false);
      EXPECT_FALSE(recorder.IsRecording());
      EXPECT_EQ(recorder.GetFileCount(), 1);
      EXPECT_EQ(recorder.GetFirstFrameTime(), frames.front().Time);
      EXPECT_EQ(recorder.GetLastFrameTime(), frames.back().Time);
    }
    const std::string name = fixture[0].substr(fixture[0].rfind('/') + 1);
    const std::string written = folder / (source.GetName() + " - 12/" + name);
    ASSERT_TRUE(CTempFolder::Exists(written)) << written;
    EXPECT_EQ(DumpRecording({written}), DumpRecording({fixture[0]}));
    EXPECT_TRUE(ReadFileBytes(written) == ReadFileBytes(fixture[0]));
  }
}

TEST_F(FileRecorderTest, RollsOverAtTheSizeLimitAndTheFileCameraPlaysTheSeries) {
  const std::vector<std::string> fixture =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 3");
  ASSERT_EQ(fixture.size(), 1u);
  const std::vector<SSourceFrame> frames = LoadFrames(fixture[0], MovieRecordingMedia());
  ASSERT_EQ(frames.size(), 30u);
  constexpr int32_t kLimit = 2000;
  CTempFolder folder;
  CSyntheticSource source("Gate", 7);
  {
    CFileRecorder recorder;
    Record(recorder, source, folder.Path(), frames, kLimit, "cam");
    recorder.StopRecording(false);
    EXPECT_GT(recorder.GetFileCount(), 2);
  }
  const std::vector<std::string> files = List(folder / "Gate - 7", "*.cam");
  ASSERT_GT(files.size(), 2u);
  size_t largestPackage = 0;
  for (const SSourceFrame& frame : frames)
    largestPackage = std::max(largestPackage, static_cast<size_t>(16 + frame.Parts.GetTotalSize() + 12));

  uint32_t total = 0;
  for (size_t number = 0; number < files.size(); ++number) {
    SCOPED_TRACE(files[number]);
    char suffix[32];
    snprintf(suffix, sizeof(suffix), " %06zu.cam", number + 1);
    EXPECT_NE(files[number].find(std::string("Gate 241225 081530 M") + suffix), std::string::npos);
    SRecordingHeader header;
    ASSERT_TRUE(ReadMovieHeader(files[number], header));
    EXPECT_EQ(header.RecordHeader.FileIndex, number);
    EXPECT_EQ(header.RecordHeader.RecordingStart, frames.front().Time);
    EXPECT_NE(header.RecordHeader.IndexOffset, 0u);
    // A file passes the limit by at most the package that reached it.
    EXPECT_LT(header.RecordHeader.IndexOffset, kLimit + largestPackage);
    if (number + 1 < files.size()) {
      EXPECT_GE(header.RecordHeader.IndexOffset, static_cast<uint32_t>(kLimit));
    }
    total += header.RecordHeader.FrameCount;
  }
  EXPECT_EQ(total, frames.size());
  EXPECT_NE(DumpRecording(files), "");

  CLocalFileCamera camera;
  const CDateTime none;
  ASSERT_TRUE(camera.LoadFile(files[0].c_str(), nullptr, &none, &none, &none, -1, false));
  const CTimeInterval still;
  camera.CueToBegin(&still, false);
  ASSERT_TRUE(WaitFor([&] { return camera.GetCueStatus() != eCueUnderWay; }));
  EXPECT_EQ(camera.GetStartTime(), frames.front().Time);
  EXPECT_TRUE(WaitFor([&] { return camera.GetEndTime() == frames.back().Time; }));
  camera.Close(true, false);
}

// A limit that the head of a file alone passes: each file still takes a frame, and the
// recorder says so once, instead of opening and closing empty files on every pass.
TEST_F(FileRecorderTest, ALimitBelowOneFrameGivesFilesOfOneFrame) {
  const std::vector<std::string> fixture = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 1");
  ASSERT_EQ(fixture.size(), 1u);
  std::vector<SSourceFrame> frames = LoadFrames(fixture[0], MovieRecordingMedia());
  ASSERT_GE(frames.size(), 3u);
  frames.resize(3);
  CTempFolder folder;
  CSyntheticSource source("Gate", 7);
  {
    CFileRecorder recorder;
    CWaitingLogCollector log(&recorder);
    Record(recorder, source, folder.Path(), frames, 16, "cam");
    recorder.StopRecording(false);
    EXPECT_EQ(recorder.GetFileCount(), static_cast<int32_t>(frames.size()));
    const std::vector<std::string> lines = log.Lines();
    auto saysSo = [](const std::string& line) { return line.find("below a file with one frame") != std::string::npos; };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), saysSo), 1);
  }
  // The next file, begun after the last frame reached the limit, kept no frame: it is not
  // one of the recording's.
  const std::vector<std::string> files = List(folder / "Gate - 7", "*.cam");
  ASSERT_EQ(files.size(), frames.size());
  for (size_t number = 0; number < files.size(); ++number) {
    SCOPED_TRACE(files[number]);
    SRecordingHeader header;
    ASSERT_TRUE(ReadMovieHeader(files[number], header));
    EXPECT_EQ(header.RecordHeader.FrameCount, 1u);
    EXPECT_EQ(header.RecordHeader.FirstFrameTime, frames[number].Time);
  }
}

// Two recordings of one device that start within the same second, or after the clock was
// set back, must not write over each other's files.
TEST_F(FileRecorderTest, NeverWritesOverAnExistingRecording) {
  const std::vector<std::string> fixture = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 1");
  ASSERT_EQ(fixture.size(), 1u);
  const std::vector<SSourceFrame> frames = LoadFrames(fixture[0], MovieRecordingMedia());
  CTempFolder folder;
  CSyntheticSource source("Camera", 12);
  for (int32_t run = 0; run < 2; ++run) {
    CFileRecorder recorder;
    Record(recorder, source, folder.Path(), frames, CFileRecorder::kDefaultMaxFileSize, "cam");
    recorder.StopRecording(false);
  }
  const std::vector<std::string> files = List(folder / "Camera - 12", "*.cam");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].find("Camera 241225 081530 M 000001.cam"), std::string::npos);
  EXPECT_NE(files[1].find("Camera 241225 081531 M 000001.cam"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(files[0]) == ReadFileBytes(fixture[0]));
  EXPECT_NE(DumpRecording({files[1]}), "");
}

TEST_F(FileRecorderTest, TriggerLettersAndTheAlarmTable) {
  const std::vector<std::string> fixture = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 1");
  ASSERT_EQ(fixture.size(), 1u);
  const std::vector<SSourceFrame> frames = LoadFrames(fixture[0], MovieRecordingMedia());
  CTempFolder folder;
  CSyntheticSource source("Camera", 12);
  {
    CFileRecorder recorder;
    Record(recorder, source, folder.Path(), frames, CFileRecorder::kDefaultMaxFileSize, "cam", eRecordTriggerLinkedAlarm);
    EXPECT_EQ(recorder.GetTriggerLetter(), "L");
    recorder.AddAlarmTime(frames[3].Time);
    recorder.AddAlarmTime(frames[7].Time);
    recorder.StopRecording(false);
  }
  const std::vector<std::string> files = List(folder / "Camera - 12", "*.cam");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("Camera 241225 081530 L 000001.cam"), std::string::npos);
  const std::string dump = DumpRecording(files);
  EXPECT_NE(dump.find("trigger 4 alarms 2"), std::string::npos) << dump;

  struct SLetter {
    int32_t trigger;
    const char* letter;
  };
  for (const SLetter& letter : {SLetter{1, "M"}, SLetter{2, "S"}, SLetter{4, "A"}, SLetter{8, "L"}, SLetter{16, "E"},
                                SLetter{3, "U"}})
    EXPECT_STREQ(CFileRecorder::TriggerLetter(letter.trigger), letter.letter);
}

TEST_F(FileRecorderTest, AFileWithoutFramesHasNoIndexTableAndA33rdRecorderFails) {
  CTempFolder folder;
  CSyntheticSource source("Camera", 12);
  CDateTime start;
  start.SetFromFields(2025, 12, 24, 8, 15, 30, 0, 0, true);
  std::string path;
  {
    CFileRecorder recorder;
    StartRecorder(recorder, source, {folder.Path(), start});
    path = recorder.GetCurrentFilePath();
    recorder.StopRecording(false);
  }
  const std::string dump = DumpRecording({path});
  EXPECT_NE(dump.find("frames 0 "), std::string::npos) << dump;
  EXPECT_NE(dump.find("index-offset 62 "), std::string::npos) << dump;
  EXPECT_EQ(ReadFileBytes(path).size(), 62u);

  int32_t handle = -1;
  for (int32_t taken = 0; taken < 32; ++taken) ASSERT_TRUE(source.GetRingBuffer(0)->AddRecorder(&handle));
  CFileRecorder recorder;
  StartRecorder(recorder, source, {folder.Path(), start});
  EXPECT_FALSE(recorder.IsRecording());
}

TEST_F(FileRecorderTest, AStreamStartsWithAKeyFrameAndTheIntervalThinsOnlyKeyFrames) {
  const std::vector<std::string> h264 = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 2");
  const std::vector<std::string> jpeg = CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 5 --duration 4");
  ASSERT_EQ(h264.size(), 1u);
  ASSERT_EQ(jpeg.size(), 1u);
  struct SCase {
    std::string path;
    size_t skip;       // frames the source drops before the recording sees any
    int64_t interval;  // 100 ns
    size_t expected;
  };
  // H.264 with a group of 5: the P-frames before the first key frame go; once a P-frame was
  // seen the stream is written whole. JPEG at 5 frames a second: one frame a second.
  const SCase cases[] = {{h264[0], 2, 0, 15}, {h264[0], 2, kRecorderSecond, 15}, {jpeg[0], 0, kRecorderSecond, 4}};
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.path + " " + std::to_string(test.interval));
    std::vector<SSourceFrame> frames = LoadFrames(test.path, MovieRecordingMedia());
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(test.skip));
    CTempFolder folder;
    CSyntheticSource source("Camera", 12);
    CFileRecorder recorder;
    SRecorderStart start(folder.Path(), frames.front().Time);
    start.FrameInterval = CTimeInterval(test.interval);
    StartRecorder(recorder, source, start);
    for (const SSourceFrame& frame : frames) source.Store(frame.Parts, frame.Time, frame.Key);
    ASSERT_TRUE(WaitFor([&] { return recorder.GetFramesWritten() == static_cast<int32_t>(test.expected); }));
    recorder.StopRecording(false);
    const std::vector<std::string> files = List(folder / "Camera - 12", "*.cam");
    ASSERT_EQ(files.size(), 1u);
    const std::string dump = DumpRecording(files);
    EXPECT_NE(dump.find("frames " + std::to_string(test.expected) + " "), std::string::npos) << dump;
  }
}

// A frame interval keeps every picture of a camera that sends at that rate, however its
// pictures jitter or bunch up after a stall, and thins a faster camera to the rate.
TEST_F(FileRecorderTest, AFrameIntervalKeepsEveryPictureOfACameraAtThatRate) {
  const std::vector<std::string> jpeg =
      CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 5 --duration 1");
  ASSERT_EQ(jpeg.size(), 1u);
  const CDeviceFrame picture = LoadFrames(jpeg[0], MovieRecordingMedia()).front().Parts;
  constexpr int64_t kMs = kRecorderSecond / 1000;
  struct SCase {
    const char* name;
    int64_t spacingMs;
    std::vector<int64_t> offsetsMs;  // added to frame k's nominal time, in turn
    int32_t frames;
    int32_t written;  // -1: every frame
  };
  const SCase cases[] = {
      {"steady", 100, {0}, 60, -1},
      {"a few ms early and late", 100, {0, -1, 3, -2, 1, -3, 0, 2}, 60, -1},
      {"up to 40 ms off", 100, {0, -40, 0, 35, -20, 40, 0}, 60, -1},
      // Frames 10 to 13 held up and delivered together with frame 14.
      {"a stall", 100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 450, 350, 250, 150, 50, 0, 0, 0, 0, 0}, 60, -1},
      {"three times faster", 33, {0}, 180, 60},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    CTempFolder folder;
    CSyntheticSource source("Camera", 12);
    CFileRecorder recorder;
    CWaitingLogCollector log(&recorder);
    const CDateTime start = CDateTime::Now();
    SRecorderStart settings(folder.Path(), start);
    settings.FrameInterval = CTimeInterval(100 * kMs);
    StartRecorder(recorder, source, settings);
    for (int32_t k = 0; k < test.frames; ++k) {
      const int64_t offset = test.offsetsMs[static_cast<size_t>(k) % test.offsetsMs.size()];
      source.Store(picture, start + CTimeInterval((k * test.spacingMs + offset) * kMs), true);
    }
    // A last frame long after the others is always due: once it is written, all were seen.
    const CDateTime last = start + CTimeInterval(test.frames * test.spacingMs * kMs + 10 * kRecorderSecond);
    source.Store(picture, last, true);
    ASSERT_TRUE(WaitFor([&] { return recorder.GetLastFrameTime() == last; }));
    recorder.StopRecording(false);
    const int32_t written = recorder.GetFramesWritten() - 1;
    if (test.written < 0) {
      EXPECT_EQ(written, test.frames);
    } else {
      EXPECT_NEAR(written, test.written, 1);
    }
    // Every frame passed over is counted, and the stop says how many, once.
    EXPECT_EQ(recorder.GetFramesSkipped(), test.frames - written);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("passed over") != std::string::npos; }),
              written < test.frames ? 1 : 0);
  }
}

TEST_F(FileRecorderTest, PreRecordSpanTakesTheLastSecondsOfTheRing) {
  const std::vector<std::string> jpeg = CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 5 --duration 2");
  ASSERT_EQ(jpeg.size(), 1u);
  const std::vector<SSourceFrame> frames = LoadFrames(jpeg[0], MovieRecordingMedia());
  ASSERT_EQ(frames.size(), 10u);
  struct SCase {
    int64_t interval;
    int32_t expected;
    int64_t late;  // how long before the recorder starts its recording's start lies
  };
  // Ten frames 0.5 s apart end at the start: a span of 3 s holds the last six (4.5 s back is
  // out); an interval of 1 s keeps every other one of them. The span reaches back from the
  // start (an alarm's moment), however late the recorder gets to it.
  for (const SCase test : {SCase{0, 6, 0}, SCase{kRecorderSecond, 3, 0}, SCase{0, 6, 2 * kRecorderSecond},
                           SCase{kRecorderSecond, 3, 2 * kRecorderSecond}}) {
    SCOPED_TRACE(testing::Message() << test.interval << " late " << test.late);
    CTempFolder folder;
    CSyntheticSource source("Camera", 12);
    const CDateTime now = CDateTime::Now() - CTimeInterval(test.late);
    for (size_t i = 0; i < frames.size(); ++i)
      source.Store(frames[i].Parts, now - CTimeInterval(static_cast<int64_t>(frames.size() - 1 - i) * kRecorderSecond / 2),
                   true);
    CFileRecorder recorder;
    SRecorderStart start{folder.Path(), now};
    start.PreRecordingSpan = CTimeInterval(3 * kRecorderSecond - kRecorderSecond / 10);
    start.PreRecordingInterval = CTimeInterval(test.interval);
    StartRecorder(recorder, source, start);
    ASSERT_TRUE(WaitFor([&] { return recorder.GetFramesWritten() == test.expected; }));
    recorder.StopRecording(false);
    EXPECT_EQ(recorder.GetFramesWritten(), test.expected);
  }
}

TEST_F(FileRecorderTest, AFileIsClosedBeforeItsOffsetsPass32Bits) {
  constexpr uint64_t kFourGiB = uint64_t{1} << 32;
  struct SCase {
    uint64_t size, package, frames, alarms;
    bool fits;
  };
  const SCase cases[] = {
      {1000, 1000, 10, 0, true},
      {kFourGiB - 2000, 1000, 10, 0, true},
      {kFourGiB - 1000, 1000, 10, 0, false},
      // The index and alarm tables must end below 4 GiB as well.
      {kFourGiB - 1000 - 6 - 11 * 12, 1000, 10, 0, false},
      {kFourGiB - 1001 - 6 - 11 * 12, 1000, 10, 0, true},
      {kFourGiB - 1001 - 6 - 11 * 12, 1000, 10, 1, false},
  };
  for (const SCase& test : cases) {
    EXPECT_EQ(CFileRecorder::FitsInFile(test.size, test.package, test.frames, test.alarms), test.fits)
        << test.size << " " << test.package << " " << test.frames << " " << test.alarms;
  }
}

// The frame count and time range of a recording file as its reader sees them, and whether
// the file camera loads it and finds its range.
struct SReadFile {
  uint32_t Frames = 0;
  CDateTime First;
  CDateTime Last;
  bool Plays = false;
};

SReadFile ReadRecordingFile(const std::string& path) {
  SReadFile read;
  const std::string bytes = ReadFileBytes(path);
  const CDataArray file(bytes.data(), static_cast<int32_t>(bytes.size()));
  CMemoryRecordingSource reader(file);
  SRecordingHeader header;
  CStdStr error;
  if (!ReadRecordingHeader(reader, MovieRecordingMedia(), {}, true, [](const char*, uint32_t) {}, header, error) ||
      header.Index.empty() || header.Index.size() != header.RecordHeader.FrameCount)
    return read;
  read.Frames = header.RecordHeader.FrameCount;
  read.First = header.Index.front().Time;
  read.Last = header.Index.back().Time;
  CLocalFileCamera camera;
  const CDateTime none;
  if (camera.LoadFile(path.c_str(), nullptr, &none, &none, &none, -1, true)) {
    const CTimeInterval still;
    camera.CueToBegin(&still, false);
    // The pictures carry their fixture's own times: the camera's range is not the index's.
    read.Plays = WaitFor([&] { return camera.GetCueStatus() != eCueUnderWay; }) && !camera.GetEndTime().IsZero() &&
                 camera.GetStartTime() <= camera.GetEndTime();
  }
  camera.Close(true, false);
  return read;
}

// A stop writes the frames the source received before it that the recorder's thread had not
// taken yet (it takes them between its waits), then closes the file.
TEST_F(FileRecorderTest, AStopWritesEveryFrameReceivedBeforeIt) {
  const std::vector<std::string> fixture = CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 10 --duration 1");
  ASSERT_EQ(fixture.size(), 1u);
  const std::vector<SSourceFrame> frames = LoadFrames(fixture[0], MovieRecordingMedia());
  ASSERT_GT(frames.size(), 5u);
  CTempFolder folder;
  CSyntheticSource source("Camera", 12);
  CFileRecorder recorder;
  StartRecorder(recorder, source, {folder.Path(), frames.front().Time});
  source.Store(frames.front().Parts, frames.front().Time, true);
  // The thread has written the first frame and waits for more.
  ASSERT_TRUE(WaitFor([&] { return recorder.GetFramesWritten() == 1; }));
  for (size_t i = 1; i < frames.size(); ++i) source.Store(frames[i].Parts, frames[i].Time, frames[i].Key);
  recorder.StopRecording(false);
  EXPECT_EQ(recorder.GetFramesWritten(), static_cast<int32_t>(frames.size()));
  const std::vector<std::string> files = List(folder / "Camera - 12", "*.cam");
  ASSERT_EQ(files.size(), 1u);
  const SReadFile read = ReadRecordingFile(files[0]);
  EXPECT_EQ(read.Frames, frames.size());
  EXPECT_EQ(read.Last, frames.back().Time);
}

// A full disk pauses the recording: the file keeps what reached it whole and stays
// readable, error 112 raises the system alert, and the pause is reported once however
// many frames come meanwhile, before the file is closed (closing still writes to the full
// disk). Once there is space again the series goes on with its next file and the alert is
// withdrawn.
TEST_F(FileRecorderTest, AFullDiskPausesTheRecordingUntilThereIsSpaceAgain) {
  const std::vector<std::string> fixture = CRecordingFixtures::Get().Make("--codec jpeg --size 160x120 --rate 10 --duration 2");
  ASSERT_EQ(fixture.size(), 1u);
  const std::vector<SSourceFrame> frames = LoadFrames(fixture[0], MovieRecordingMedia());
  ASSERT_FALSE(frames.empty());
  CPrivateTmpfs disk(2048);
  if (!disk.IsMounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Failure() << ")";
  // Some 150 KiB are left for the recording.
  const std::string filler = disk / "filler";
  CTempFolder::WriteText(filler, std::string(1900 * 1024, 'f'));
  ASSERT_TRUE(CTempFolder::Exists(filler));

  // Raised on the recorder's thread.
  static std::mutex s_AlertsMutex;
  static std::vector<std::pair<int32_t, bool>> s_Alerts;
  // The file being written when the alert came: empty once it is closed.
  static CFileRecorder* s_Recorder = nullptr;
  static std::vector<std::string> s_PathsAtAlert;
  const auto alerts = [] {
    std::lock_guard<std::mutex> guard(s_AlertsMutex);
    return s_Alerts;
  };
  s_Alerts.clear();
  s_PathsAtAlert.clear();
  SSystemAlertHandler handler;
  handler.SetPinState = [](int32_t rawData, bool state, const SObvCoreDeviceId&, int32_t pin) {
    const std::string path = s_Recorder != nullptr ? s_Recorder->GetCurrentFilePath().c_str() : "";
    std::lock_guard<std::mutex> guard(s_AlertsMutex);
    if (pin == 32667) {
      s_Alerts.emplace_back(rawData, state);
      s_PathsAtAlert.push_back(path);
    }
    return true;
  };
  SetSystemAlertHandler(handler);

  CSyntheticSource source("Camera", 12);
  std::vector<std::string> lines;
  int32_t stored = 0;
  CDateTime lastStored;
  const auto store = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      lastStored = frames.front().Time + CTimeInterval(static_cast<int64_t>(stored) * kRecorderSecond / 10);
      source.Store(frames[static_cast<size_t>(stored) % frames.size()].Parts, lastStored, true);
      ++stored;
    }
  };
  std::string first;
  {
    CFileRecorder recorder;
    CSourceLogCollector log(&recorder);
    StartRecorder(recorder, source, {disk.Path(), frames.front().Time});
    first = recorder.GetCurrentFilePath();
    s_Recorder = &recorder;
    // Frames keep coming until the disk is full.
    for (int32_t round = 0; round < 100 && alerts().empty(); ++round) {
      store(10);
      WaitFor([&] { return !alerts().empty() || recorder.GetFramesWritten() == stored; });
    }
    ASSERT_EQ(alerts(), (std::vector<std::pair<int32_t, bool>>{{0x430000C2, true}}));
    {
      std::lock_guard<std::mutex> guard(s_AlertsMutex);
      EXPECT_EQ(s_PathsAtAlert, std::vector<std::string>{first}) << "the alert waited for the close";
    }
    EXPECT_TRUE(recorder.IsRecording());
    // The file is closed right after the alert.
    EXPECT_TRUE(WaitFor([&] { return recorder.GetCurrentFilePath().empty(); }));
    // Paused: what comes is let go, and said nothing of.
    store(50);

    ASSERT_TRUE(DeleteFileUtf8(filler.c_str()));
    ASSERT_TRUE(WaitFor([&] { return alerts().size() == 2; }));
    EXPECT_EQ(alerts().back(), std::make_pair(0x430000C2, false));
    const int32_t written = recorder.GetFramesWritten();
    store(20);
    const CDateTime resumedFrom = lastStored - CTimeInterval(19 * kRecorderSecond / 10);
    ASSERT_TRUE(WaitFor([&] { return recorder.GetFramesWritten() == written + 20; }));
    recorder.StopRecording(false);
    s_Recorder = nullptr;
    EXPECT_EQ(recorder.GetFileCount(), 2);
    for (const std::string& line : log.Take()) {
      if (line.find("Recording image") == std::string::npos) lines.push_back(line);
    }

    const std::vector<std::string> files = List(disk / "Camera - 12", "*.cam");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], first);
    // The first file is readable to its last whole frame; the second holds all that came
    // after the space returned.
    const SReadFile before = ReadRecordingFile(files[0]);
    EXPECT_GT(before.Frames, 0u);
    EXPECT_EQ(before.First, frames.front().Time);
    EXPECT_TRUE(before.Plays);
    EXPECT_NE(DumpRecording({files[0]}).find("index-offset 0 "), std::string::npos);
    const SReadFile after = ReadRecordingFile(files[1]);
    EXPECT_EQ(after.Frames, 20u);
    EXPECT_EQ(after.First, resumedFrom);
    EXPECT_EQ(after.Last, lastStored);
    EXPECT_TRUE(after.Plays);
    EXPECT_NE(DumpRecording({files[1]}).find("frames 20 "), std::string::npos);
  }
  SetSystemAlertHandler(SSystemAlertHandler());
  const auto count = [&](const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count("The disk is full, recording pauses after " + first), 1) << testing::PrintToString(lines);
  // Said before the file is closed, and the close tries the refused bytes no more.
  const auto at = [&](const std::string& part) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.find(part) != std::string::npos; }) -
           lines.begin();
  };
  EXPECT_LT(at("The disk is full"), at("CloseRecordingFile: Error closing file " + first))
      << testing::PrintToString(lines);
  EXPECT_EQ(count("There is space again, recording goes on with "), 1) << testing::PrintToString(lines);
}

// The ways a recording ends right after it began a file that has no picture yet: a stop
// right after a file reached its size limit, a stop right after a full disk had room again,
// a stop while a full disk pauses it. Every file the recorder counts is on disk and holds a
// picture, and the pictures in the files are in order, each once.
TEST_F(FileRecorderTest, EveryFileARecordingCountsHoldsAPicture) {
  // More than the room left on the full disk below; a file read by its scan takes the times
  // the pictures carry.
  const std::vector<std::string> fixture = CRecordingFixtures::Get().Make("--codec jpeg --size 160x120 --rate 10 --duration 12");
  ASSERT_EQ(fixture.size(), 1u);
  const std::vector<SSourceFrame> frames = LoadFrames(fixture[0], MovieRecordingMedia());
  ASSERT_EQ(frames.size(), 120u);
  enum class EEnd { SizeLimit, RoomAgain, FullDisk };
  struct SCase {
    const char* Name;
    EEnd End;
  };
  for (const SCase& test : {SCase{"a stop at the size limit", EEnd::SizeLimit},
                            SCase{"a stop once there is room again", EEnd::RoomAgain},
                            SCase{"a stop while the disk is full", EEnd::FullDisk}}) {
    SCOPED_TRACE(test.Name);
    CTempFolder folder;
    std::unique_ptr<CPrivateTmpfs> disk;
    std::string filler;
    std::string root = folder.Path();
    if (test.End != EEnd::SizeLimit) {
      disk = std::make_unique<CPrivateTmpfs>(2048);
      if (!disk->IsMounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk->Failure() << ")";
      // Some 150 KiB are left for the recording.
      filler = *disk / "filler";
      CTempFolder::WriteText(filler, std::string(1900 * 1024, 'f'));
      root = disk->Path();
    }
    CSyntheticSource source("Camera", 12);
    std::vector<CDateTime> stored;
    const auto store = [&](size_t count) {
      for (size_t i = 0; i < count && stored.size() < frames.size(); ++i) {
        const SSourceFrame& frame = frames[stored.size()];
        source.Store(frame.Parts, frame.Time, true);
        stored.push_back(frame.Time);
      }
    };
    CFileRecorder recorder;
    // One picture a file at the size limit.
    StartRecorder(recorder, source,
                  {root, frames.front().Time, test.End == EEnd::SizeLimit ? 16 : CFileRecorder::kDefaultMaxFileSize});
    if (test.End == EEnd::SizeLimit) {
      store(3);
      ASSERT_TRUE(WaitFor([&] { return recorder.GetFramesWritten() == 3; }));
    } else {
      // Until the full disk paused the recording and closed its file.
      while (stored.size() < frames.size() && !recorder.GetCurrentFilePath().empty()) {
        store(10);
        WaitFor([&] {
          return recorder.GetCurrentFilePath().empty() || recorder.GetFramesWritten() == static_cast<int32_t>(stored.size());
        });
      }
      ASSERT_TRUE(recorder.GetCurrentFilePath().empty());
      ASSERT_TRUE(recorder.IsRecording());
      if (test.End == EEnd::RoomAgain) {
        ASSERT_TRUE(DeleteFileUtf8(filler.c_str()));
        // The next file is begun before a picture comes for it.
        ASSERT_TRUE(WaitFor([&] { return !recorder.GetCurrentFilePath().empty(); }));
      }
    }
    recorder.StopRecording(false);

    const std::vector<std::string> files = List(root + "/Camera - 12", "*.cam");
    EXPECT_EQ(recorder.GetFileCount(), static_cast<int32_t>(files.size()));
    std::vector<CDateTime> recorded;
    for (const std::string& path : files) {
      SCOPED_TRACE(path);
      const std::vector<SSourceFrame> kept = LoadFrames(path, MovieRecordingMedia());
      EXPECT_FALSE(kept.empty());
      for (const SSourceFrame& frame : kept) recorded.push_back(frame.Time);
    }
    ASSERT_FALSE(recorded.empty());
    // In order and each once; all of them where nothing was let go.
    EXPECT_TRUE(std::is_sorted(recorded.begin(), recorded.end()));
    EXPECT_EQ(std::adjacent_find(recorded.begin(), recorded.end()), recorded.end());
    EXPECT_EQ(recorded.front(), stored.front());
    if (test.End == EEnd::SizeLimit) {
      EXPECT_EQ(recorded, stored);
    }
  }
}

}  // namespace

namespace {

TEST(DeleteRecordingFilesTest, DeletesOldFilesAndReportsTheNewStart) {
  const std::vector<std::string> fixture =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 4 --frames-per-file 10");
  ASSERT_EQ(fixture.size(), 4u);
  // Files 1 and 2 were last written before 08:15:32.5.
  CDateTime cutoff;
  cutoff.SetFromFields(2025, 12, 24, 8, 15, 32, 500, 0, true);
  CDateTime thirdStart;
  thirdStart.SetFromFields(2025, 12, 24, 8, 15, 32, 0, 0, true);
  const std::string name = fixture[0].substr(fixture[0].rfind('/') + 1);
  const std::string base = name.substr(0, name.rfind(' '));
  struct SCase {
    std::vector<CStdStr> keep;
    int32_t deleted;
    int32_t attempts;
    bool firstInUse;  // a port of this process holds the first file
  };
  for (const SCase& test : {SCase{{}, 2, 2, false}, SCase{{CStdStr(base + " 000001")}, 1, 1, false},
                            SCase{{}, 1, 2, true}}) {
    CTempFolder folder;
    for (const std::string& path : fixture) {
      const std::string copy = folder / path.substr(path.rfind('/') + 1);
      std::filesystem::copy_file(path, copy);
      std::filesystem::last_write_time(copy, std::filesystem::last_write_time(path));
    }
    CFilePort port(true);
    if (test.firstInUse) {
      // Named another way than the deletion names it.
      port.SetFileName((folder.Path() + "/./" + name).c_str());
      port.Open(nullptr, false);
      ASSERT_TRUE(port.IsOpen());
    }
    CDateTime newStart;
    int32_t attempts = -1;
    EXPECT_EQ(DeleteRecordingFiles((folder / base).c_str(), "cam", &cutoff, &newStart, &test.keep, &attempts),
              test.deleted);
    EXPECT_EQ(attempts, test.attempts);
    EXPECT_EQ(newStart, thirdStart);
    EXPECT_EQ(CTempFolder::Exists(folder / name), !test.keep.empty() || test.firstInUse);
    EXPECT_TRUE(CTempFolder::Exists(folder / (base + " 000003.cam")));
    if (test.firstInUse) {
      port.Close();
      EXPECT_EQ(DeleteRecordingFiles((folder / base).c_str(), "cam", &cutoff, &newStart, &test.keep, &attempts), 1);
      EXPECT_FALSE(CTempFolder::Exists(folder / name));
    }
  }
}

// The file after the deleted ones may still be written, its header complete only at its close:
// what came before the cutoff is gone, so the recording is available from the cutoff, which the
// caller passed in, and the open file is left alone.
TEST(DeleteRecordingFilesTest, TheNewStartOfARunningSeriesWhoseNextFileIsStillOpenIsTheCutoff) {
  const std::vector<std::string> jpeg =
      CRecordingFixtures::Get().Make("--codec jpeg --size 320x240 --rate 5 --duration 1");
  ASSERT_EQ(jpeg.size(), 1u);
  const CDeviceFrame picture = LoadFrames(jpeg[0], MovieRecordingMedia()).front().Parts;
  int32_t pictureBytes = 0;
  for (const CTaggedDataArray& part : picture) pictureBytes += part.GetLength();
  CTempFolder folder;
  CSyntheticSource source("Camera", 12);
  CFileRecorder recorder;
  // A minute ago, 100 ms apart: three frames fill the first file, two begin the second.
  const CDateTime first = CDateTime::Now() - CTimeInterval(60 * kRecorderSecond);
  const auto frameTime = [&](int32_t k) { return first + CTimeInterval(k * kRecorderSecond / 10); };
  StartRecorder(recorder, source, {folder.Path(), first, pictureBytes * 5 / 2});
  for (int32_t k = 0; k < 5; ++k) source.Store(picture, frameTime(k), true);
  ASSERT_TRUE(WaitFor([&] { return recorder.GetFramesWritten() == 5; }));
  ASSERT_EQ(recorder.GetFileCount(), 1);
  const CStdStr open = recorder.GetCurrentFilePath();
  ASSERT_NE(open.find(" 000002.cam"), CStdStr::npos) << open;
  const CStdStr prefix = open.substr(0, open.rfind(' '));

  const CDateTime cutoff = first + CTimeInterval(30 * kRecorderSecond);
  CDateTime newStart = cutoff;
  EXPECT_EQ(DeleteRecordingFiles(prefix.c_str(), "cam", &cutoff, &newStart, nullptr, nullptr), 1);
  EXPECT_EQ(newStart, cutoff);
  EXPECT_TRUE(CTempFolder::Exists(open.c_str()));
  recorder.StopRecording(false);
}

}  // namespace

namespace {

struct CStorage : IDeviceStorageLocations {
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId&, int32_t) override { return {1}; }
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId&) override { return Path; }
  int32_t GetStorageLocationMaxFileSize(const SObvCoreDeviceId&) override { return 52428800; }
  CStdStr Path;
};

// A camera starts and stops its recording through the device layer, which reaches the
// recorder only through the registered factory.
TEST_F(FileRecorderTest, ADeviceRecordsThroughTheRegisteredFactory) {
  const std::vector<std::string> fixture = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 2");
  ASSERT_EQ(fixture.size(), 1u);
  const std::vector<SSourceFrame> frames = LoadFrames(fixture[0], MovieRecordingMedia());
  CTempFolder folder;
  CStorage storage;
  storage.Path = folder.Path().c_str();
  SetDeviceStorageLocations(&storage);
  {
    CFileRecorderFactory factory;
    CSyntheticSource camera("Camera", 12, eDeviceCategoryCamera);
    const uint8_t id = camera.AddRecorder(0, 0, eRecordTriggerManual, &frames.front().Time, nullptr, nullptr, nullptr,
                                          0, 0);
    ASSERT_NE(id, 0);
    for (const SSourceFrame& frame : frames) camera.Store(frame.Parts, frame.Time, frame.Key);
    ASSERT_TRUE(WaitFor([&] {
      CDateTime last;
      return camera.GetRecorderInfo(id, nullptr, nullptr, nullptr, nullptr, &last, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr) &&
             last == frames.back().Time;
    }));
    EXPECT_EQ(camera.DeleteRecorders(kRecordTriggerAll, false), 1);
  }
  SetDeviceStorageLocations(nullptr);
  const std::vector<std::string> files = List(folder / "Camera - 12", "*.cam");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(ReadFileBytes(files[0]) == ReadFileBytes(fixture[0]));
}

}  // namespace
