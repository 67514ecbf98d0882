#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/TickCount.h"
#include "platform/os/tests/support/TempFolder.h"
#include "platform/sound/VirtualSoundClock.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/tests/FakeCore.h"
#include "player/engine/tests/ScopedEnvironment.h"

namespace {

using enginetest::CFakeCore;
using enginetest::kRecordingStart;
using enginetest::SFakeFile;

constexpr int kFrameBytes = 320;  // 20 ms at 8000 Hz, mono, 16 bits

SObvCoreTime At(int64_t ms) {
  SObvCoreTime time(kRecordingStart, 0);
  time.AddMilliseconds(ms);
  return time;
}

const SObvCoreTime kStandStill = SObvCoreTime::FromSpan(0, 0, 0, 0, 0, 0);

// The fake decoder's tone: sample i of the recording.
int16_t ToneSample(size_t i) { return static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * double(i) / 8000.0)); }

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// 16-bit samples from their bytes, with the silence before and after the sound cut away.
std::vector<int16_t> SoundBetweenSilences(const void* bytes, size_t count) {
  std::vector<int16_t> samples(count / 2);
  std::memcpy(samples.data(), bytes, samples.size() * 2);
  const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
  const auto last = std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; }).base();
  return first < last ? std::vector<int16_t>(first, last) : std::vector<int16_t>();
}

// An audio recording of the fake core, loaded, with the output opened for it.
class AudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SFakeFile file;
    file.movie = false;
    file.audioScript.durationMs = 4000;
    file.audioScript.codec = m_Codec;
    m_Core.AddFile("s.aud", file);
    ASSERT_EQ(1, m_Core.LoadFile(EQlvMediaKind::Audio, &m_Id, "s.aud"));
    m_Decoder = m_Core.CreateAudioDecoder();
    m_Player = CObvFilePlayerAudioPlayer::GetInstance();
    m_Player->SetDecoder(m_Decoder.get());
  }
  void TearDown() override { CObvFilePlayerAudioPlayer::DeleteInstance(); }

  // Stands the recording at `ms` and hands the output that time.
  bool PlayAt(int64_t ms) {
    m_Core.Cue(EQlvMediaKind::Audio, m_Id, At(ms), kStandStill, false);
    return m_Player->PlayAt(m_Id, At(ms));
  }

  int m_Codec = 1;
  sound::CVirtualSoundClock m_Clock;
  CFakeCore m_Core;
  SObvCoreExtendedId m_Id;
  std::unique_ptr<IQlvAudioDecoder> m_Decoder;
  CObvFilePlayerAudioPlayer* m_Player = nullptr;
};

TEST_F(AudioOutputTest, SoundStartsOnceMoreThan2559BytesAreQueuedAndPlaysTheFrames) {
  ASSERT_TRUE(m_Player->Open(&m_Id, true));
  CDirectSoundOutput& output = m_Player->GetOutput();
  ASSERT_TRUE(output.HasBuffer());
  EXPECT_EQ(3u * 16000u, output.GetBufferBytes());

  EXPECT_TRUE(PlayAt(0));  // the frame the file stands at
  EXPECT_EQ(kFrameBytes, output.GetQueued());
  EXPECT_TRUE(PlayAt(6 * 20));  // frames 1 to 6
  EXPECT_EQ(7 * kFrameBytes, output.GetQueued());
  EXPECT_FALSE(output.IsPlaying());
  EXPECT_TRUE(PlayAt(7 * 20));  // 2560 bytes
  EXPECT_TRUE(output.IsPlaying());

  m_Clock.Advance(100);
  const std::vector<int16_t> samples = Samples(m_Clock.TakePlayed());
  ASSERT_EQ(800u, samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(ToneSample(i), samples[i]) << "sample " << i << " (from the first frame on)";
  }
}

// After the last frame what is queued is the end of the sound: it is started even when it
// never reached the start amount, and heard to its end.
TEST_F(AudioOutputTest, TheEndOfTheSoundIsPlayedOut) {
  ASSERT_TRUE(m_Player->Open(&m_Id, true));
  CDirectSoundOutput& output = m_Player->GetOutput();
  EXPECT_FALSE(m_Player->PlayOut()) << "nothing queued";
  ASSERT_TRUE(PlayAt(0));
  ASSERT_TRUE(PlayAt(2 * 20));  // three frames, less than the start amount
  EXPECT_FALSE(output.IsPlaying());
  EXPECT_EQ(60u, m_Player->QueuedMilliseconds());
  EXPECT_TRUE(m_Player->PlayOut());
  EXPECT_TRUE(output.IsPlaying());
  m_Clock.Advance(100);
  EXPECT_FALSE(m_Player->PlayOut()) << "all of it was heard";
  const std::vector<uint8_t> played = m_Clock.TakePlayed();
  const std::vector<int16_t> sound = SoundBetweenSilences(played.data(), played.size());
  ASSERT_EQ(3u * 160u - 1u, sound.size()) << "the three frames, less the tone's first zero";
  for (size_t i = 0; i < sound.size(); ++i) ASSERT_EQ(ToneSample(1 + i), sound[i]) << "sample " << i;
}

TEST_F(AudioOutputTest, SoundStopsWhenThePlaybackTimeDriftsMoreThanASecond) {
  ASSERT_TRUE(m_Player->Open(&m_Id, true));
  ASSERT_TRUE(PlayAt(0));
  ASSERT_TRUE(PlayAt(400));
  ASSERT_TRUE(m_Player->GetOutput().IsPlaying());
  // Nothing new to decode; the time the engine gives is far from the last frame's.
  EXPECT_TRUE(m_Player->PlayAt(m_Id, At(400 + 1001)));
  EXPECT_FALSE(m_Player->GetOutput().IsPlaying());
}

// The time of the sound the device plays now, from what was written and what is still queued.
TEST_F(AudioOutputTest, TheHeardTimeIsThatOfTheSoundTheDevicePlays) {
  ASSERT_TRUE(m_Player->Open(&m_Id, true));
  int64_t heard = 0;
  ASSERT_TRUE(PlayAt(0));
  EXPECT_FALSE(m_Player->GetHeardTime(&heard)) << "not playing yet";
  for (int ms = 20; ms < 1000; ms += 20) ASSERT_TRUE(PlayAt(ms));
  ASSERT_TRUE(m_Player->GetOutput().IsPlaying());
  EXPECT_FALSE(m_Player->GetHeardTime(&heard)) << "playing, but none of it heard yet";
  m_Clock.Advance(130);
  ASSERT_TRUE(m_Player->GetHeardTime(&heard));
  EXPECT_EQ(At(130).ToMilliseconds(), heard);
  m_Clock.Advance(2000);
  EXPECT_FALSE(m_Player->GetHeardTime(&heard)) << "all of it was heard";
}

// Held, the queue does not grow or shrink by more than a little: the frames are written 2 %
// shorter while more is queued, 2 % longer while less is, each one whole from its first
// sample to its last.
TEST_F(AudioOutputTest, AHeldQueueIsKeptByWritingFramesALittleShorterOrLonger) {
  ASSERT_TRUE(m_Player->Open(&m_Id, true));
  CDirectSoundOutput& output = m_Player->GetOutput();
  for (int ms = 0; ms < 200; ms += 20) ASSERT_TRUE(PlayAt(ms));  // 200 ms
  ASSERT_TRUE(output.IsPlaying());
  m_Player->HoldQueue();
  int queued = output.GetQueued();
  ASSERT_TRUE(PlayAt(200));
  EXPECT_EQ(kFrameBytes, output.GetQueued() - queued) << "200 ms queued, as held";
  ASSERT_TRUE(PlayAt(220));  // 220 ms queued: within 30 ms of it
  EXPECT_EQ(2 * kFrameBytes, output.GetQueued() - queued);
  queued = output.GetQueued();  // 240 ms
  ASSERT_TRUE(PlayAt(240));
  EXPECT_EQ(2 * 157, output.GetQueued() - queued) << "160 samples written as 157";

  m_Clock.Advance(120);  // about 140 ms queued
  queued = output.GetQueued();
  ASSERT_TRUE(PlayAt(260));
  EXPECT_EQ(2 * 163, output.GetQueued() - queued) << "160 samples written as 163";
  m_Clock.Advance(1000);
  const std::vector<uint8_t> played = m_Clock.TakePlayed();
  const std::vector<int16_t> sound = SoundBetweenSilences(played.data(), played.size());
  ASSERT_FALSE(sound.empty());
  EXPECT_EQ(ToneSample(14 * 160 - 1), sound.back()) << "the lengthened frame ends with its last sample";
}

TEST_F(AudioOutputTest, ClosingTheOutputSilencesItAndPlayAtThenDoesNothing) {
  ASSERT_TRUE(m_Player->Open(&m_Id, true));
  ASSERT_TRUE(PlayAt(400));
  ASSERT_TRUE(m_Player->Open(nullptr, false));
  EXPECT_FALSE(m_Player->GetOutput().HasBuffer());
  EXPECT_FALSE(m_Player->PlayAt(m_Id, At(600)));
  EXPECT_FALSE(m_Player->GetOutput().HasBuffer());
}

TEST_F(AudioOutputTest, WithoutASoundDeviceNothingIsOpenedAndNothingFails) {
  m_Clock.SetDeviceAvailable(false);
  EXPECT_FALSE(m_Player->Open(&m_Id, true));
  EXPECT_TRUE(PlayAt(400));
  EXPECT_FALSE(m_Player->GetOutput().HasBuffer());
}

class UnplayableCodecTest : public AudioOutputTest {
 protected:
  UnplayableCodecTest() { m_Codec = 3; }
};

TEST_F(UnplayableCodecTest, OpenRefusesACodecTheOutputCannotPlay) {
  EXPECT_FALSE(m_Player->Open(&m_Id, true));
  EXPECT_FALSE(m_Player->GetOutput().HasBuffer());
}

TEST_F(AudioOutputTest, WhatComesWhileHalfTheBufferIsQueuedWaitsBehindIt) {
  CDirectSoundOutput output;
  ASSERT_TRUE(output.Create(&m_Id, true));
  const uint32_t half = output.GetBufferBytes() / 2;
  std::vector<uint8_t> bytes(half + 1000, 1);
  output.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(static_cast<int>(half + 1000), output.GetQueued()) << "what waits counts as queued";
  EXPECT_EQ(0, output.Flush()) << "the rest waits";
  output.Write(bytes.data(), 100);
  EXPECT_EQ(static_cast<int>(half + 1100), output.GetQueued());
  EXPECT_EQ(static_cast<int>(half + 1100), output.GetUntaken());
  // Once the device has taken some, the waiting bytes go in behind the queued ones.
  output.Play();
  m_Clock.Advance(100);
  EXPECT_EQ(1, output.Flush());
  EXPECT_EQ(static_cast<int>(half - 1600 + 1100), output.GetQueued());
}

// A device that stalls for two seconds while the engine hands over the sound of that time
// (a sound server holding its stream on a busy machine): afterwards it plays all of it, in
// order, nothing dropped.
TEST_F(AudioOutputTest, SoundHandedOverWhileTheDeviceStallsIsPlayedAfterwards) {
  ASSERT_TRUE(m_Player->Open(&m_Id, true));
  for (int ms = 0; ms <= 2000; ms += 20) PlayAt(ms);
  for (int ms = 0; ms <= 5000; ms += 20) {
    PlayAt(2000);
    m_Clock.Advance(20);
  }
  const std::vector<uint8_t> played = m_Clock.TakePlayed();
  const std::vector<int16_t> sound = SoundBetweenSilences(played.data(), played.size());
  ASSERT_EQ(101u * 160u - 1u, sound.size());
  for (size_t i = 0; i < sound.size(); ++i) ASSERT_EQ(ToneSample(1 + i), sound[i]) << "sample " << i;
}

TEST_F(AudioOutputTest, AfterTheLastFrameTheLoopPlaysSilenceNotTheSoundItHeldBefore) {
  ASSERT_TRUE(m_Player->Open(&m_Id, true));
  // One second of sound handed over as the engine does, every 20 ms, then four seconds in
  // which nothing new comes: longer than the three-second loop.
  for (int ms = 0; ms <= 5000; ms += 20) {
    PlayAt(std::min(ms, 1000));
    m_Clock.Advance(20);
  }
  const std::vector<uint8_t> played = m_Clock.TakePlayed();
  const std::vector<int16_t> sound = SoundBetweenSilences(played.data(), played.size());
  // Frames 0 to 50, 160 samples each, less the zero of the tone they start with; silence
  // after them.
  ASSERT_EQ(51u * 160u - 1u, sound.size());
  for (size_t i = 0; i < sound.size(); ++i) ASSERT_EQ(ToneSample(1 + i), sound[i]) << "sample " << i;
}

// sox's reading of a named value of "stat", e.g. "Length (seconds)".
double SoxStat(const std::string& output, const std::string& name) {
  const size_t at = output.find(name + ":");
  if (at == std::string::npos) return -1;
  return std::atof(output.c_str() + at + name.size() + 1);
}

TEST(AudioOutputDiskTest, ARecordingComesOutOfTheDeviceWithItsLengthAndToneThenSilence) {
  CTempFolder temp;
  const std::string raw = temp / "sound.raw";
  enginetest::CScopedEnvironment environment;
  environment.Set("SDL_AUDIODRIVER", "disk");
  environment.Set("SDL_DISKAUDIOFILE", raw.c_str());

  CFakeCore core;
  SFakeFile file;
  file.movie = false;
  file.audioScript.durationMs = 2000;
  core.AddFile("s.aud", file);
  SObvCoreExtendedId id;
  ASSERT_EQ(1, core.LoadFile(EQlvMediaKind::Audio, &id, "s.aud"));
  std::unique_ptr<IQlvAudioDecoder> decoder = core.CreateAudioDecoder();
  CObvFilePlayerAudioPlayer* player = CObvFilePlayerAudioPlayer::GetInstance();
  player->SetDecoder(decoder.get());
  ASSERT_TRUE(player->Open(&id, true));
  const CDirectSoundOutput& device = player->GetOutput();

  // The recording's time follows the device, which takes the sound at its own pace: about
  // 1.2 s stay queued, so the machine's load neither starves nor overfills the loop. After
  // the end the output is told the end time every 10 ms, as the engine does, until the
  // device has taken 2.5 s more: past the turn of the three-second loop.
  const auto written = [&] {
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(raw, error);
    return error ? uintmax_t{0} : bytes;
  };
  const SObvCoreTime standStill = SObvCoreTime::FromSpan(0, 0, 0, 0, 0, 0);
  const uint32_t start = os::GetTickCount();
  int64_t ms = 0;
  // The output is handed the frame the recording stands at first, as the engine does.
  core.Cue(EQlvMediaKind::Audio, id, At(0), standStill, false);
  player->PlayAt(id, At(0));
  while (written() < (2000 + 2500) * 16) {
    ASSERT_LT(os::GetTickCount() - start, 60000u) << "the device stopped taking sound";
    const bool feed = ms < 2000 && device.GetQueued() < 19200;
    if (feed) ms += 20;
    core.Cue(EQlvMediaKind::Audio, id, At(ms), standStill, false);
    player->PlayAt(id, At(ms));
    if (!feed) os::Sleep(10);
  }
  CObvFilePlayerAudioPlayer::DeleteInstance();  // closes the device, and its file

  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<int16_t> sound = SoundBetweenSilences(bytes.data(), bytes.size());
  ASSERT_FALSE(sound.empty()) << "no sound was written";
  const std::string trimmed =
      temp.Write("trimmed.raw", std::string(reinterpret_cast<const char*>(sound.data()), sound.size() * 2));

  const std::string command = "sox -t raw -r 8000 -e signed-integer -b 16 -c 1 " + trimmed + " -n stat 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char line[256];
  while (fgets(line, sizeof line, pipe) != nullptr) output += line;
  ASSERT_EQ(0, pclose(pipe)) << output;

  // Every frame from the first, gap-free: 2 s of the 1 kHz tone.
  EXPECT_NEAR(2.0, SoxStat(output, "Length (seconds)"), 0.03) << output;
  EXPECT_NEAR(1000, SoxStat(output, "Rough   frequency"), 50) << output;
  EXPECT_NEAR(8000 / std::sqrt(2.0) / 32768, SoxStat(output, "RMS     amplitude"), 0.01) << output;
}

}  // namespace
