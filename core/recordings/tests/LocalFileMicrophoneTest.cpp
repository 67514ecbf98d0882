#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/AudioInfo.h"
#include "core/recordings/LocalFileMicrophone.h"
#include "core/recordings/tests/PlaybackDriver.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

// The file microphone as the audio-file table drives it, on its own device thread, and its
// choice of frame at normal speed, on the test's clock.

namespace {

constexpr int64_t kMicrophoneMillisecond = 10000;
constexpr int64_t kMicrophoneSecond = 1000 * kMicrophoneMillisecond;

TEST(LocalFileMicrophoneTest, PlaysASeriesMemberByItsNumberAndReportsTheStreamFormat) {
  // 64 ms frames, two to a file: thirteen files.
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make("aud --codec g726-32 --duration 1.6 --frames-per-file 2");
  ASSERT_EQ(files.size(), 13u);
  CLocalFileMicrophone microphone;
  EXPECT_EQ(microphone.GetAudioCodec(), 3) << "no frame read yet";
  EXPECT_EQ(microphone.GetSamplingFrequency(), 0);
  const CDateTime none;
  ASSERT_TRUE(microphone.LoadFile(files[11].c_str(), nullptr, &none, &none, &none, -1, false));
  EXPECT_EQ(microphone.GetName(), "Playback Microphone");

  CDataArray data;
  SAudioInfo info;
  int32_t index = -1;
  ASSERT_TRUE(WaitFor([&] { return (index = microphone.GetCurrentFrame(data, info, -1, nullptr)) >= 0; }));
  EXPECT_EQ(index, 2200000) << "file 12 of the series starts at 11 x 200000";
  EXPECT_EQ(info.Codec, eAudioCodecG726);
  EXPECT_EQ(static_cast<int32_t>(data.GetLength()), static_cast<int32_t>(info.DataLength));
  EXPECT_EQ(microphone.GetAudioCodec(), eAudioCodecG726);
  EXPECT_EQ(microphone.GetChannelCount(), 1);
  EXPECT_EQ(microphone.GetSamplingFrequency(), 8000);

  // A cue clamps to the times known: the playback point stays at this file's start, and
  // the window fills backwards through the files before it, down to the first.
  const CTimeInterval still;
  const CDateTime first(134110377300000000);
  microphone.CueToTime(&first, &still, true);
  ASSERT_TRUE(WaitFor([&] { return microphone.GetMinimumTime() == first; }));
  EXPECT_EQ(microphone.GetCurrentFrame(data, info, -1, nullptr), 2200000);
  EXPECT_FALSE(microphone.IsAtBegin());
  // Now the first file's frames are known: a cue reaches them. Files found next to known
  // ones continue their indexes: the 24 frames before lie right below.
  microphone.CueToTime(&first, &still, false);
  ASSERT_TRUE(WaitFor([&] { return microphone.GetCueStatus() != eCueUnderWay; }));
  ASSERT_TRUE(WaitFor([&] { return microphone.GetCurrentFrame(data, info, -1, nullptr) == 2200000 - 22; }));
  EXPECT_EQ(info.Time, first);
  EXPECT_TRUE(microphone.IsAtBegin());
}

TEST(LocalFileMicrophoneTest, NamesWithoutANumberPlayAlone) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("aud --codec g711 --duration 0.5");
  ASSERT_EQ(files.size(), 1u);
  // Two digits are no series number.
  const std::string alone = files[0].substr(0, files[0].rfind('/') + 1) + "Gate 12.aud";
  ASSERT_EQ(std::rename(files[0].c_str(), alone.c_str()), 0);
  CLocalFileMicrophone microphone;
  const CDateTime none;
  ASSERT_TRUE(microphone.LoadFile(alone.c_str(), nullptr, &none, &none, &none, -1, false));
  CDataArray data;
  SAudioInfo info;
  ASSERT_TRUE(WaitFor([&] { return microphone.GetCurrentFrame(data, info, -1, nullptr) == 0; }));
  EXPECT_EQ(microphone.GetPlayback().GetFileNumber(), -1);
  EXPECT_EQ(microphone.GetName(), "Playback Gate 12");
  microphone.UnloadFile();
  ASSERT_EQ(std::rename(alone.c_str(), files[0].c_str()), 0);
}

TEST(LocalFileMicrophoneTest, NormalSpeedFollowsTheCallersLastFrameWhileItIsClose) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("aud --codec g711 --duration 4");
  ASSERT_EQ(files.size(), 1u);
  CPlaybackDriver driver(AudioRecordingMedia());
  ASSERT_TRUE(driver.Load(files[0], true));
  driver.Settle();
  const CTimeInterval normal(kMicrophoneSecond);
  driver.m_Playback.Play(&normal);
  CDateTime time;
  const int32_t first = driver.Take(-1, &time);
  ASSERT_GE(first, 0);

  // 300 ms later the time points four frames on; the caller still gets the next one.
  driver.m_Now = CDateTime(driver.m_Now.GetValue() + 300 * kMicrophoneMillisecond);
  EXPECT_EQ(driver.Take(first), first + 1);
  // Within a frame of the time's pick: the caller's own frame again or the next.
  EXPECT_EQ(driver.Take(first + 1), first + 2);
  // Over half a second behind: the time decides.
  driver.m_Now = CDateTime(driver.m_Now.GetValue() + 900 * kMicrophoneMillisecond);
  const int32_t picked = driver.Take(first + 2, &time);
  EXPECT_GT(picked, first + 3);
  EXPECT_LE(time.GetValue(), driver.m_Playback.GetPlaybackTime().GetValue());

  // Any other speed: always the time's pick.
  const CTimeInterval fast(2 * kMicrophoneSecond);
  driver.m_Playback.Play(&fast);
  driver.m_Now = CDateTime(driver.m_Now.GetValue() + 300 * kMicrophoneMillisecond);
  EXPECT_GT(driver.Take(picked), picked + 1);
}

TEST(LocalFileMicrophoneTest, FilesFarIntoALongSeriesKeepDistinctIndexes) {
  // Ten frames a file; numbered where 200000 indexes a file no longer fit 32 bits.
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make("aud --codec g711 --duration 1.28 --frames-per-file 10");
  ASSERT_EQ(files.size(), 2u);
  const std::filesystem::path folder = std::filesystem::path(files[0]).parent_path();
  const std::string first = folder / "Gate 020000.aud";
  std::filesystem::copy_file(files[0], first, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(files[1], folder / "Gate 020001.aud", std::filesystem::copy_options::overwrite_existing);

  CPlaybackDriver driver(AudioRecordingMedia());
  ASSERT_TRUE(driver.Load(first));
  driver.Settle();
  CDateTime start;
  const int32_t index = driver.Take(-1, &start);
  ASSERT_GE(index, 0);
  ASSERT_LT(index, INT32_MAX - 200000);
  // On into the next file: its frames follow on.
  driver.m_Playback.Step(15);
  driver.Settle();
  CDateTime time;
  EXPECT_EQ(driver.Take(-1, &time), index + 15);
  EXPECT_EQ(time.GetValue(), start.GetValue() + 15 * 640000);
  const std::vector<SFileInfo> known = driver.m_Playback.GetFileList();
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[1].FirstIndex, known[0].FirstIndex + 10);
  EXPECT_EQ(driver.m_Errors, "");
}

TEST(LocalFileMicrophoneTest, LastReaderUnloadsAndDeletesTheMicrophone) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("aud --codec g711 --duration 0.5");
  ASSERT_EQ(files.size(), 1u);
  auto* microphone = new CLocalFileMicrophone();
  const CDateTime none;
  ASSERT_TRUE(microphone->LoadFile(files[0].c_str(), nullptr, &none, &none, &none, -1, true));
  EXPECT_EQ(microphone->AddReader(), 1);
  // Leak detection tells when the microphone was not deleted.
  EXPECT_EQ(microphone->RemoveReader(), 0);
}

}  // namespace
