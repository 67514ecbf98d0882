#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

  EXPECT_TRUE(PlayAt(7 * 20));  // frames 1 to 7
  EXPECT_EQ(7 * kFrameBytes, output.GetQueued());
  EXPECT_FALSE(output.IsPlaying());
  EXPECT_TRUE(PlayAt(8 * 20));  // 2560 bytes
  EXPECT_TRUE(output.IsPlaying());

  m_Clock.Advance(100);
  const std::vector<uint8_t> played = m_Clock.TakePlayed();
  ASSERT_EQ(1600u, played.size());
  std::vector<int16_t> samples(played.size() / 2);
  std::memcpy(samples.data(), played.data(), played.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(ToneSample(160 + i), samples[i]) << "sample " << i << " (frame 0 is never taken)";
  }
}

TEST_F(AudioOutputTest, SoundStopsWhenThePlaybackTimeDriftsMoreThanASecond) {
  ASSERT_TRUE(m_Player->Open(&m_Id, true));
  ASSERT_TRUE(PlayAt(400));
  ASSERT_TRUE(m_Player->GetOutput().IsPlaying());
  // Nothing new to decode; the time the engine gives is far from the last frame's.
  EXPECT_TRUE(m_Player->PlayAt(m_Id, At(400 + 1001)));
  EXPECT_FALSE(m_Player->GetOutput().IsPlaying());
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

TEST_F(AudioOutputTest, AWriteWhileHalfTheBufferIsQueuedWritesNothing) {
  CDirectSoundOutput output;
  ASSERT_TRUE(output.Create(&m_Id, true));
  const uint32_t half = output.GetBufferBytes() / 2;
  std::vector<uint8_t> bytes(half + 1000, 1);
  output.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(static_cast<int>(half), output.GetQueued());
  EXPECT_EQ(0, output.Flush()) << "the rest waits";
  output.Write(bytes.data(), 100);
  EXPECT_EQ(static_cast<int>(half), output.GetQueued());
  // Once the device has taken some, the pending bytes go in behind the queued ones.
  output.Play();
  m_Clock.Advance(100);
  EXPECT_EQ(1, output.Flush());
  EXPECT_EQ(static_cast<int>(half - 1600 + 100), output.GetQueued());
}

// Sets environment variables for one test and puts the old values back.
class CEnvironment {
 public:
  ~CEnvironment() {
    for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    m_Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value, 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

// sox's reading of a named value of "stat", e.g. "Length (seconds)".
double SoxStat(const std::string& output, const std::string& name) {
  const size_t at = output.find(name + ":");
  if (at == std::string::npos) return -1;
  return std::atof(output.c_str() + at + name.size() + 1);
}

TEST(AudioOutputDiskTest, ARecordingPlayedInRealTimeComesOutWithItsLengthAndTone) {
  // It paces itself by the wall clock, so its result depends on the machine's load: run by hand.
  if (std::getenv("REELVANT_REALTIME_TESTS") == nullptr) GTEST_SKIP() << "set REELVANT_REALTIME_TESTS=1 to run";
  CTempFolder temp;
  const std::string raw = temp / "sound.raw";
  CEnvironment environment;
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

  // The engine's audio pacing: the recording plays at normal speed, the output is told its
  // time every 20 ms, and after the end the queued sound plays out.
  core.Cue(EQlvMediaKind::Audio, id, At(0), SObvCoreTime::FromSpan(0, 0, 0, 0, 1, 0), false);
  const uint32_t start = os::GetTickCount();
  while (os::GetTickCount() - start < 2000 + 1700) {
    SObvCoreTime now;
    core.GetCurrentTime(EQlvMediaKind::Audio, id, &now);
    player->PlayAt(id, now);
    os::Sleep(20);
  }
  CObvFilePlayerAudioPlayer::DeleteInstance();  // closes the device, and its file

  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  size_t end = samples.size();
  while (end > first && samples[end - 1] == 0) --end;
  ASSERT_GT(end, first) << "no sound was written";
  const std::string trimmed = temp.Write(
      "trimmed.raw", std::string(reinterpret_cast<const char*>(samples.data() + first), (end - first) * 2));

  const std::string command = "sox -t raw -r 8000 -e signed-integer -b 16 -c 1 " + trimmed + " -n stat 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char line[256];
  while (fgets(line, sizeof line, pipe) != nullptr) output += line;
  ASSERT_EQ(0, pclose(pipe)) << output;

  // Every frame but the first, gap-free: 1.98 s of the 1 kHz tone.
  EXPECT_NEAR(1.98, SoxStat(output, "Length (seconds)"), 0.03) << output;
  EXPECT_NEAR(1000, SoxStat(output, "Rough   frequency"), 50) << output;
  EXPECT_NEAR(8000 / std::sqrt(2.0) / 32768, SoxStat(output, "RMS     amplitude"), 0.01) << output;
}

}  // namespace
