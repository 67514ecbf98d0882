#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/media/DecodedFrame.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/recordings/LocalFileCamera.h"
#include "core/recordings/tests/RecordingFixtures.h"

// The file camera as the movie-file table drives it: its own device thread reads the
// recording while the test, like the player, polls the cue status and takes frames.

namespace {

constexpr int64_t kSecond = 10000000;

// Takes frames as a decoder does, each time with the index it got last, until no other
// frame comes; the last index.
int32_t TakeFrames(CLocalFileCamera& camera, int32_t last, CDateTime* time) {
  SDecodedFrame frame;
  for (int32_t take = 0; take < 100; ++take) {
    const int32_t index = camera.GetCurrentFrame(frame, last, time, nullptr, nullptr);
    if (index == last) break;
    last = index;
  }
  return last;
}

// The core's plain load and first cue.
void Load(CLocalFileCamera& camera, const std::string& path, bool single) {
  const CDateTime none;
  ASSERT_TRUE(camera.LoadFile(path.c_str(), nullptr, &none, &none, &none, -1, single));
  const CTimeInterval still;
  camera.CueToBegin(&still, false);
  ASSERT_TRUE(WaitFor([&] { return camera.GetCueStatus() != eCueUnderWay; }));
}

TEST(LocalFileCameraTest, PlaysASeriesOnItsOwnThread) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 3 --frames-per-file 10 --unclosed");
  ASSERT_EQ(files.size(), 3u);
  CLocalFileCamera camera;
  Load(camera, files[0], false);
  EXPECT_EQ(camera.GetCueStatus(), eCueReached);
  EXPECT_EQ(camera.GetName(), "Playback Camera");
  EXPECT_EQ(camera.GetTypeCode(), 34);

  SDecodedFrame frame;
  CDateTime time;
  SImageInfo info;
  CDeviceFrame parts;
  const int32_t first = camera.GetCurrentFrame(frame, -1, &time, &info, &parts);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(frame.codec, 5);
  EXPECT_GT(frame.compressed.GetLength(), 0);
  EXPECT_EQ(info.Width, 64);
  EXPECT_EQ(time, camera.GetStartTime());
  EXPECT_TRUE(camera.IsAtBegin());

  // To the end of the series, and play backwards at twice the speed.
  const CDateTime end(camera.GetStartTime().GetValue() + 29 * kSecond / 10);
  // A cue is held within the range known so far: the series is read on to its end first.
  ASSERT_TRUE(WaitFor([&] { return camera.GetEndTime() == end; }));
  const CTimeInterval still;
  camera.CueToTime(&end, &still, true);
  ASSERT_TRUE(WaitFor([&] { return camera.GetCueStatus() != eCueUnderWay; }));
  int32_t last = first;
  ASSERT_TRUE(WaitFor([&] {
    last = TakeFrames(camera, last, &time);
    return camera.IsAtEnd();
  }));
  // As backwards below: the last frame may have come after the last look.
  last = TakeFrames(camera, last, &time);
  EXPECT_EQ(time, end);
  EXPECT_NEAR(camera.GetFrameRate(), 10.0, 0.5);
  const CTimeInterval backwards(-2 * kSecond);
  camera.Play(&backwards);
  ASSERT_TRUE(WaitFor([&] {
    last = TakeFrames(camera, last, &time);
    return camera.IsAtBegin();
  }));
  // The reader may have run on to the beginning since the last look.
  last = TakeFrames(camera, last, &time);
  EXPECT_LE(time.GetValue(), camera.GetStartTime().GetValue() + kSecond);
  camera.UnloadFile();
  EXPECT_EQ(camera.GetPlayback().GetFileName(), "");
}

// Threads that keep every core busy, so that the camera's thread and the caller's looks
// interleave in ways an idle machine never shows.
class CBusyThreads {
 public:
  CBusyThreads() {
    const unsigned count = std::max(4u, 2 * std::thread::hardware_concurrency());
    for (unsigned k = 0; k < count; ++k) {
      m_Threads.emplace_back([this] {
        volatile uint64_t spin = 0;
        while (!m_Stop.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~CBusyThreads() {
    m_Stop = true;
    for (std::thread& thread : m_Threads) thread.join();
  }

 private:
  std::atomic<bool> m_Stop{false};
  std::vector<std::thread> m_Threads;
};

// The player cues to the beginning and starts from the frame it is handed once the cue is
// done: on a loaded machine too that is the recording's first frame, never one the reader
// held before the cue. Played backwards, the beginning is reported once a frame there was
// handed out.
TEST(LocalFileCameraTest, UnderLoadACueHandsOutItsOwnFrame) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 3 --frames-per-file 10 --unclosed");
  ASSERT_EQ(files.size(), 3u);
  CLocalFileCamera camera;
  Load(camera, files[0], false);
  const CDateTime start = camera.GetStartTime();
  const CDateTime end(start.GetValue() + 29 * kSecond / 10);
  ASSERT_TRUE(WaitFor([&] { return camera.GetEndTime() == end; }));
  const CTimeInterval still;
  const CTimeInterval backwards(-4 * kSecond);
  CBusyThreads busy;
  for (int32_t round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    // Away from the beginning: into the last file, or into the middle.
    const CDateTime away(start.GetValue() + (round % 2 == 0 ? 25 : 14) * kSecond / 10);
    camera.CueToTime(&away, &still, true);
    ASSERT_TRUE(WaitFor([&] { return camera.GetCueStatus() != eCueUnderWay; }));
    CDateTime time;
    int32_t last = TakeFrames(camera, -1, &time);
    if (round % 3 == 2) {
      // Back to the beginning by playing backwards.
      camera.Play(&backwards);
      ASSERT_TRUE(WaitFor([&] {
        last = TakeFrames(camera, last, &time);
        return camera.IsAtBegin();
      }));
      EXPECT_LE(time.GetValue(), start.GetValue() + kSecond);
      camera.Play(&still);
      continue;
    }
    camera.CueToBegin(&still, round % 3 == 0);
    ASSERT_TRUE(WaitFor([&] { return camera.GetCueStatus() != eCueUnderWay; }));
    SDecodedFrame frame;
    EXPECT_EQ(camera.GetCurrentFrame(frame, -1, &time, nullptr, nullptr), 1);
    EXPECT_EQ(time, start);
  }
}

// One step back as the player takes it: the key frame before the frame wanted comes first and
// the caller walks on from it with its last index, as a decoder must. False when the frame
// before `last` does not come.
bool StepBack(CLocalFileCamera& camera, int32_t& last) {
  const int32_t wanted = last - 1;
  camera.Step(-1);
  SDecodedFrame frame;
  int32_t index = last;
  const bool reached = WaitFor([&] {
    for (index = camera.GetCurrentFrame(frame, index, nullptr, nullptr, nullptr); index >= 0 && index < wanted;)
      index = camera.GetCurrentFrame(frame, index, nullptr, nullptr, nullptr);
    return index == wanted;
  });
  if (reached) last = wanted;
  return reached;
}

// Frame by frame back from the end of a series of four files, while the camera's thread
// reads around the playback point: every picture is handed out, whenever the reader's
// passes fall between the steps.
TEST(LocalFileCameraTest, SteppingBackReachesEveryPictureOfASeries) {
  constexpr int32_t kPictures = 200;
  constexpr int32_t kRuns = 20;
  for (const char* codec : {"jpeg", "h264"}) {
    SCOPED_TRACE(codec);
    const std::vector<std::string> files = CRecordingFixtures::Get().Make(
        std::string("--codec ") + codec + " --size 64x48 --rate 25 --gop 25 --duration 8 --frames-per-file 50");
    ASSERT_EQ(files.size(), 4u);
    for (int32_t run = 0; run < kRuns; ++run) {
      SCOPED_TRACE(run);
      CLocalFileCamera camera;
      Load(camera, files[0], false);
      const CDateTime start = camera.GetStartTime();
      const CDateTime end(start.GetValue() + (kPictures - 1) * kSecond / 25);
      ASSERT_TRUE(WaitFor([&] { return camera.GetEndTime() == end; }));
      const CTimeInterval still;
      camera.CueToTime(&end, &still, true);
      ASSERT_TRUE(WaitFor([&] { return camera.GetCueStatus() != eCueUnderWay; }));
      CDateTime time;
      int32_t last = TakeFrames(camera, -1, &time);
      ASSERT_EQ(time, end) << (end.GetValue() - time.GetValue()) / 10000 << " ms";
      ASSERT_EQ(last, kPictures);
      while (last > 1) ASSERT_TRUE(StepBack(camera, last)) << "no step back from picture " << last;
      SDecodedFrame frame;
      EXPECT_EQ(camera.GetCurrentFrame(frame, last, &time, nullptr, nullptr), 1);
      EXPECT_EQ(time, start);
    }
  }
}

TEST(LocalFileCameraTest, LockedFileNeedsItsPassword) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 0.5 --password secret");
  ASSERT_EQ(files.size(), 1u);
  {
    CLocalFileCamera camera;
    const CDateTime none;
    ASSERT_TRUE(camera.LoadFile(files[0].c_str(), "Locked", &none, &none, &none, -1, true));
    EXPECT_EQ(camera.SetPassword("secret"), 1);
    EXPECT_EQ(camera.SetPassword("other"), 0) << "the first password stays";
    EXPECT_EQ(camera.GetName(), "Playback Locked");
    SDecodedFrame frame;
    ASSERT_TRUE(WaitFor([&] { return camera.GetCurrentFrame(frame, -1, nullptr, nullptr, nullptr) >= 0; }));
    EXPECT_EQ(frame.codec, 5);
  }
  {
    CLocalFileCamera camera;
    const CDateTime none;
    ASSERT_TRUE(camera.LoadFile(files[0].c_str(), nullptr, &none, &none, &none, -1, true));
    EXPECT_EQ(camera.SetPassword("wrong"), 1);
    ASSERT_TRUE(WaitFor([&] { return camera.GetPlayback().IsReadingStopped(); }));
    SDecodedFrame frame;
    EXPECT_EQ(camera.GetCurrentFrame(frame, -1, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(frame.codec, kCodecNone);
  }
}

TEST(LocalFileCameraTest, MaskingSettingsComeFromTheFile) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make(
      "--codec jpeg --size 32x32 --rate 10 --duration 0.3 --mask 1,255,10:20,30:40 --flip 180 --whole-without-position 0");
  ASSERT_EQ(files.size(), 1u);
  CLocalFileCamera camera;
  EXPECT_TRUE(camera.GetMaskWithoutPosition());
  EXPECT_EQ(camera.GetFlipAngle(), 0);
  Load(camera, files[0], true);
  EXPECT_FALSE(camera.GetMaskWithoutPosition());
  EXPECT_EQ(camera.GetFlipAngle(), 180);
  EXPECT_GE(camera.GetMaskingBlock().GetLength(), 14);
  // The recorded masks become the camera's own, so they are drawn like a live camera's.
  std::vector<SPrivacyMask> masks;
  camera.GetMaskList(masks);
  const std::vector<SPrivacyMask> recorded = {{1, 255, {{10, 20}, {30, 40}}}};
  EXPECT_EQ(masks, recorded);

  // A file without masking block leaves no mask of the one before.
  const std::vector<std::string> plain = CRecordingFixtures::Get().Make("--codec jpeg --size 32x32 --rate 10 --duration 0.3");
  ASSERT_EQ(plain.size(), 1u);
  camera.UnloadFile();
  Load(camera, plain[0], true);
  camera.GetMaskList(masks);
  EXPECT_TRUE(masks.empty());
  EXPECT_EQ(camera.GetMaskingBlock().GetLength(), 0);
}

TEST(LocalFileCameraTest, LastReaderUnloadsAndDeletesTheCamera) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("--codec jpeg --size 32x32 --rate 10 --duration 0.3");
  ASSERT_EQ(files.size(), 1u);
  auto* camera = new CLocalFileCamera();
  Load(*camera, files[0], true);
  EXPECT_EQ(camera->AddReader(), 1);
  // Leak detection tells when the camera was not deleted.
  EXPECT_EQ(camera->RemoveReader(), 0);
}

TEST(LocalFileCameraTest, MissingFilesAreRefused) {
  CLocalFileCamera camera;
  const CDateTime none;
  EXPECT_FALSE(camera.LoadFile("", nullptr, &none, &none, &none, -1, true));
  EXPECT_EQ(camera.GetLastErrorText(), "LoadFile: Empty file name");
  EXPECT_FALSE(camera.LoadFile("/nonexistent/Gate 000001.cam", nullptr, &none, &none, &none, -1, true));
  EXPECT_EQ(camera.GetLastErrorText(), "LoadFile: File /nonexistent/Gate 000001.cam doesn't exist");
}

}  // namespace
