#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/DeviceId.h"
#include "platform/os/TickCount.h"
#include "platform/os/tests/support/TempFolder.h"
#include "platform/sound/VirtualSoundClock.h"
#include "platform/sound/tests/RawSamples.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvCoreApiAccess.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/tests/ForwardingCore.h"
#include "player/engine/tests/HeadlessPane.h"
#include "player/engine/tests/IndexFolder.h"
#include "player/engine/tests/ReportWaiter.h"
#include "player/engine/tests/ScopedEnvironment.h"

// Recorded sound played by the engine through the core to a sound device that keeps what it
// played: a virtual device whose time is moved on with the wall clock, as a sound card's.

namespace {

class CSoundListener final : public IObvQlvCoreListener, public enginetest::CReportWaiter {
 public:
  void ChangePlayState(int, int newState) override {
    const int64_t now = WallMs();
    Record([&] {
      m_States.push_back(newState);
      m_StateWallMs.push_back(now);
    });
  }
  void UpdateImage(SObvCoreDecompressInfo*) override {}
  void ChangeTimeRange(const SObvCoreTime&, const SObvCoreTime&) override {}
  void ChangeMovieTimeCode(const SObvCoreTime& time) override {
    const int64_t now = WallMs();
    Record([&] {
      if (m_PlayedZeroWallMs != nullptr) m_Pictures.emplace_back(time.ToMilliseconds(), now - m_PlayedZeroWallMs->load());
      m_PictureWallMs.emplace_back(time.ToMilliseconds(), now);
    });
  }
  static int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void ChangeAudioTimeCode(const SObvCoreTime& time) override {
    Record([&] { m_AudioCodes.push_back(time.ToMilliseconds()); });
  }
  void ChangePlayMode(int) override {}
  void NotifyPrepareError(int code) override {
    Record([&] { m_Errors.push_back(code); });
  }
  int RequestPassword(CStdStr*) override { return 1; }

  // Notes each picture shown with the ms a card would have played by then, from now on: the
  // wall clock's ms since `playedZeroWallMs`, when it would have begun. Taken when the picture
  // comes, not from what the test's device last caught up to: that thread may sleep long.
  void TimePicturesBy(std::atomic<int64_t>* playedZeroWallMs) {
    Record([&] { m_PlayedZeroWallMs = playedZeroWallMs; });
  }

  bool Saw(int state, size_t from) {
    return Read([&] {
      for (size_t i = from; i < m_States.size(); ++i) {
        if (m_States[i] == state) return true;
      }
      return false;
    });
  }

  // Read under Read()/WaitFor() only.
  std::vector<int> m_Errors;
  std::vector<int64_t> m_AudioCodes;
  std::vector<std::pair<int64_t, int64_t>> m_Pictures;  // (picture ms, device ms played at the wall clock's pace)
  std::vector<int64_t> m_StateWallMs;                   // when each state came, steady-clock ms
  std::vector<std::pair<int64_t, int64_t>> m_PictureWallMs;  // (picture ms, when it came)

 private:
  std::atomic<int64_t>* m_PlayedZeroWallMs = nullptr;
};

std::string Run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    if (pclose(pipe) != 0) output = "failed: " + command + "\n" + output;
  }
  return output;
}

// ffmpeg's decode of every frame of the recording, from the first, as 16-bit samples.
std::vector<int16_t> ReferenceDecode(const std::string& recording, const std::string& format, const CTempFolder& temp) {
  const std::string coded = temp / "coded";
  const std::string decoded = temp / "decoded.raw";
  const std::string dump = Run("/usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                               "/tools/fixtures/dump_recording '" + recording + "' --extract " + coded);
  const std::string ffmpeg = Run("ffmpeg -nostdin -hide_banner -loglevel error -y " + format + " -i " + coded +
                                 " -f s16le " + decoded);
  if (dump.rfind("failed", 0) == 0 || ffmpeg.rfind("failed", 0) == 0) return {};
  return ReadSamples(decoded);
}

// Whether `played` holds `reference` whole, within `tolerance` a sample, with silence before
// and after it. The two are lined up at their first sample louder than a whisper.
::testing::AssertionResult PlayedWhole(const std::vector<int16_t>& played, const std::vector<int16_t>& reference,
                                       int tolerance, size_t frameSamples) {
  const auto loud = [](int16_t s) { return std::abs(int{s}) > 64; };
  const auto firstLoud = [&](const std::vector<int16_t>& v) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (loud(v[i])) return i;
    }
    return v.size();
  };
  const size_t r0 = firstLoud(reference);
  const size_t c0 = firstLoud(played);
  if (r0 == reference.size()) return ::testing::AssertionFailure() << "the reference is silent";
  if (c0 == played.size()) return ::testing::AssertionFailure() << "nothing was heard";
  if (c0 < r0) {
    return ::testing::AssertionFailure() << "the sound starts too early to hold its first frame (at sample " << c0
                                         << ", the recording's first loud sample is " << r0 << ")";
  }
  const size_t offset = c0 - r0;
  for (size_t i = 0; i < offset; ++i) {
    if (played[i] != 0) return ::testing::AssertionFailure() << "sound before the first frame, at sample " << i;
  }
  if (played.size() < offset + reference.size()) {
    const size_t heard = played.size() - offset;
    return ::testing::AssertionFailure() << "only " << heard << " of " << reference.size()
                                         << " samples were heard: the last is in frame " << heard / frameSamples
                                         << " of " << (reference.size() + frameSamples - 1) / frameSamples;
  }
  for (size_t i = 0; i < reference.size(); ++i) {
    if (std::abs(int{played[offset + i]} - int{reference[i]}) > tolerance) {
      return ::testing::AssertionFailure() << "sample " << i << " (frame " << i / frameSamples << ") is "
                                           << played[offset + i] << ", recorded " << reference[i];
    }
  }
  for (size_t i = offset + reference.size(); i < played.size(); ++i) {
    if (played[i] != 0) return ::testing::AssertionFailure() << "sound after the last frame, at sample " << i;
  }
  return ::testing::AssertionSuccess();
}

// The core as it is, but slow as on a busy machine, counted in the sound the device plays
// meanwhile rather than in wall time. Once armed, an audio recording opened is ready only
// after `openingMs` have played (until then it answers as a recording not ready yet, and
// its decoder finds no frame), each step of an audio recording lets `stepMs` play, and one
// step, half a second into the play, lets `stallMs` play (the thread not run for a while).
// Or the first look at an audio recording's time half a second into the play answers
// `lateMs` late, while the core's own clock and the device run on (a timer's thread not run).
class CSlowCore final : public enginetest::CForwardingCore {
 public:
  CSlowCore(std::function<void(uint32_t)> play, const std::atomic<int64_t>& playedMs, int64_t openingMs,
            uint32_t stepMs, uint32_t stallMs, uint32_t lateMs = 0)
      : m_Play(std::move(play)),
        m_PlayedMs(playedMs),
        m_OpeningMs(openingMs),
        m_StepMs(stepMs),
        m_StallMs(stallMs),
        m_LateMs(lateMs) {}
  void Arm() {
    m_StallFromMs = m_PlayedMs.load();
    m_Armed = true;
  }
  // The most audio recordings open at once.
  bool Stalled() const { return m_Stalled; }
  size_t MostOpen() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_MostOpen;
  }

  int LoadFile(EQlvMediaKind kind, SObvCoreExtendedId* id, const char* utf8Path) override {
    const int result = m_Core.LoadFile(kind, id, utf8Path);
    if (result == OBV_OK && kind == kQlvAudio) {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_ReadyAt[id->AudioFileId] = m_Armed ? m_PlayedMs + m_OpeningMs : 0;
      m_MostOpen = std::max(m_MostOpen, m_ReadyAt.size());
    }
    return result;
  }
  int UnloadFile(EQlvMediaKind kind, const SObvCoreExtendedId& id) override {
    const int result = m_Core.UnloadFile(kind, id);
    if (kind == kQlvAudio) {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_ReadyAt.erase(id.AudioFileId);
      m_Closed.notify_all();
    }
    return result;
  }
  // Until no audio recording is open (an engine's unprepare is done with this core); false
  // after a long guard time.
  bool WaitForAudioClosed() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Closed.wait_for(lock, std::chrono::seconds(30), [&] { return m_ReadyAt.empty(); });
  }
  // The time range is polled, as through an access that cannot tell when it is read.
  int WaitForTimeRange(EQlvMediaKind kind, const SObvCoreExtendedId& id, int milliseconds) override {
    return IQlvCoreAccess::WaitForTimeRange(kind, id, milliseconds);
  }
  int ReadTimeRange(EQlvMediaKind kind, const char* utf8Path, SObvCoreTime* begin, SObvCoreTime* end) override {
    return IQlvCoreAccess::ReadTimeRange(kind, utf8Path, begin, end);
  }
  int Cue(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& time, const SObvCoreTime& speed,
          bool clearBuffer) override {
    return Held(kind, id) ? OBV_ERR_PLAY_NOT_READY_RECORDING : m_Core.Cue(kind, id, time, speed, clearBuffer);
  }
  int GetCueStatus(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* status) override {
    return Held(kind, id) ? OBV_ERR_PLAY_NOT_READY_RECORDING : m_Core.GetCueStatus(kind, id, status);
  }
  int PlayAtSpeed(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& speed) override {
    return Held(kind, id) ? OBV_ERR_PLAY_NOT_READY_RECORDING : m_Core.PlayAtSpeed(kind, id, speed);
  }
  int StepFrames(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* frames) override {
    if (kind == kQlvAudio && m_Armed && m_StepMs > 0) m_Play(m_StepMs);
    if (kind == kQlvAudio && m_Armed && m_StallMs > 0 && m_PlayedMs >= m_StallFromMs + 500 && !m_Stalled.exchange(true))
      m_Play(m_StallMs);
    return Held(kind, id) ? OBV_ERR_PLAY_NOT_READY_RECORDING : m_Core.StepFrames(kind, id, frames);
  }
  int GetCurrentTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    if (kind == kQlvAudio && m_Armed && m_LateMs > 0 && m_PlayedMs >= m_StallFromMs + 500 && !m_Stalled.exchange(true))
      os::Sleep(m_LateMs);
    return Held(kind, id) ? OBV_ERR_PLAY_NOT_READY_RECORDING : m_Core.GetCurrentTime(kind, id, time);
  }
  int GetCurrentFrameTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    return Held(kind, id) ? OBV_ERR_PLAY_NOT_READY_RECORDING : m_Core.GetCurrentFrameTime(kind, id, time);
  }
  int IsReachedBegin(EQlvMediaKind kind, const SObvCoreExtendedId& id) override {
    return !Held(kind, id) && m_Core.IsReachedBegin(kind, id) == 1 ? 1 : 0;
  }
  int IsReachedEnd(EQlvMediaKind kind, const SObvCoreExtendedId& id) override {
    return !Held(kind, id) && m_Core.IsReachedEnd(kind, id) == 1 ? 1 : 0;
  }
  std::unique_ptr<IQlvAudioDecoder> CreateAudioDecoder() override {
    return std::make_unique<CDecoder>(*this, m_Core.CreateAudioDecoder());
  }

 private:
  class CDecoder final : public IQlvAudioDecoder {
   public:
    CDecoder(CSlowCore& core, std::unique_ptr<IQlvAudioDecoder> decoder)
        : m_Core(core), m_Decoder(std::move(decoder)) {}
    int GetCurrentFrame(const SObvCoreExtendedId& id, int lastIndex, int* index) override {
      if (!m_Core.Held(kQlvAudio, id)) return m_Decoder->GetCurrentFrame(id, lastIndex, index);
      *index = -1;
      return OBV_ERR_PLAY_NOT_READY_RECORDING;
    }
    int GetAudioInfo(SQlvAudioFrame* frame) override { return m_Decoder->GetAudioInfo(frame); }
    int DecodeG7xx() override { return m_Decoder->DecodeG7xx(); }
    int DecodeAac() override { return m_Decoder->DecodeAac(); }

   private:
    CSlowCore& m_Core;
    std::unique_ptr<IQlvAudioDecoder> m_Decoder;
  };

  bool Held(EQlvMediaKind kind, const SObvCoreExtendedId& id) {
    if (kind != kQlvAudio) return false;
    std::lock_guard<std::mutex> guard(m_Mutex);
    const auto found = m_ReadyAt.find(id.AudioFileId);
    return found != m_ReadyAt.end() && m_PlayedMs < found->second;
  }

  const std::function<void(uint32_t)> m_Play;
  const std::atomic<int64_t>& m_PlayedMs;
  const int64_t m_OpeningMs;
  const uint32_t m_StepMs;
  const uint32_t m_StallMs;
  const uint32_t m_LateMs;
  std::atomic<int64_t> m_StallFromMs{0};
  std::atomic<bool> m_Stalled{false};
  std::atomic<bool> m_Armed{false};
  std::mutex m_Mutex;
  std::condition_variable m_Closed;
  std::map<int32_t, int64_t> m_ReadyAt;  // of the open audio files, by number: the sound played when it is ready
  size_t m_MostOpen = 0;
};

class RecordedSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
    ASSERT_EQ(0, m_Engine.Initialize());
  }
  void TearDown() override {
    m_Engine.Uninitialize();
    CObvFilePlayerAudioPlayer::DeleteInstance();
    CObvCoreApiSystem::Finalize();
  }

  // Moves the device's time on with the wall clock until the engine reports `state` (from
  // report `from` on); false when it never does. A card keeps the wall clock's pace, also
  // when this thread wakes late on a busy machine: the time overslept is played too, but
  // two periods at most per wake, not all at once, since a card never plays more at once
  // than an engine could have queued at its pace.
  bool PlayUntil(int state, size_t from) { return PlayUntil([&] { return m_Listener.Saw(state, from); }); }
  template <typename Done>
  bool PlayUntil(Done done) {
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    m_PlayedZeroWallMs = ToWallMs(last) - m_PlayedMs;
    while (!done()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
      const auto slept = std::chrono::steady_clock::now();
      os::Sleep(2);  // the device's period
      const auto now = std::chrono::steady_clock::now();
      m_LongestSleepMs =
          std::max<int64_t>(m_LongestSleepMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - slept).count());
      const auto ms = std::min<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count(), 20);
      if (ms > 0) {
        Play(static_cast<uint32_t>(ms));
        last += std::chrono::milliseconds(ms);
      }
      m_PlayedZeroWallMs = ToWallMs(last) - m_PlayedMs;
    }
    return true;
  }

  // Plays the index engine on to its end while the device plays; false when it never ends.
  template <typename States>
  bool PlayIndexToItsEnd(CObvQlvCore2& engine, States& states, uint32_t deviceLateMs = 0) {
    const size_t from = states.StateCount();
    engine.PlayIfLoaded(1);
    // The wall's time, and the engine's clock, run on while the device has not started.
    if (deviceLateMs > 0) os::Sleep(deviceLateMs);
    return PlayUntil([&] {
      return states.Read([&] {
        return std::find(states.m_States.begin() + static_cast<long>(from), states.m_States.end(), QLV_INDEX_AT_END) !=
               states.m_States.end();
      });
    });
  }

  // Prepares the recording at `path` as one of `type` and waits until the engine stands.
  void PrepareAndWait(const std::string& path, int type) {
    const size_t from = m_Listener.StateCount();
    SFileInformationLite file;
    file.name = path;
    file.path = path;
    file.type = type;
    m_Engine.Prepare(file);
    ASSERT_TRUE(m_Listener.WaitForState(STOPED, from));
  }
  // Unprepares the sound and waits until the engine's thread has unloaded it: the core a next
  // case puts in place must not be swapped under that unload.
  void UnprepareAudioAndWait() {
    m_Engine.UnprepareAudio();
    const size_t from = m_Listener.StateCount();
    m_Engine.Stop();
    ASSERT_TRUE(m_Listener.WaitForState(STOPED, from));
  }
  // Two seconds of G.711 sound and of pictures at 10 a second, recorded together.
  static bool MakeSoundAndPictures(std::string* sound, std::string* movie) {
    const std::vector<std::string> sounds = CRecordingFixtures::Get().Make("aud --codec g711 --duration 2");
    const std::vector<std::string> movies =
        CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 10 --duration 2");
    if (sounds.size() != 1 || movies.size() != 1) return false;
    *sound = sounds.front();
    *movie = movies.front();
    return true;
  }

  static int64_t ToWallMs(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  }

  // The device plays on by `ms`; from any thread.
  void Play(uint32_t ms) {
    m_Clock.Advance(ms);
    m_PlayedMs += ms;
  }

  // How it went with the device on a busy machine: a card plays on while the test's thread sleeps.
  std::string DeviceWakes() const {
    return "the test's thread that moves the device on slept up to " + std::to_string(m_LongestSleepMs) +
           " ms at a time, the device playing at most 20 ms of it at each wake";
  }

  sound::CVirtualSoundClock m_Clock;
  int64_t m_LongestSleepMs = 0;  // of the 2 ms sleeps in PlayUntil
  std::atomic<int64_t> m_PlayedMs{0};  // by the device, all told
  // When a card that played what the device did at the wall clock's pace would have begun,
  // steady-clock ms: what it owes after a late wake of the test's thread counted in.
  std::atomic<int64_t> m_PlayedZeroWallMs{0};
  CSoundListener m_Listener;
  CObvQlvCore m_Engine{&m_Listener, nullptr};
};

// Every recorded sample reaches the device, from the first frame to the last, before the
// engine reports the end.
TEST_F(RecordedSoundTest, AudioRecordingPlaysFromItsFirstToItsLastFrame) {
  struct SCase {
    const char* name;
    const char* options;
    const char* format;  // ffmpeg's input options for the recorded bytes
    size_t frameSamples;  // of all channels
    int tolerance;
    uint32_t lateMs = 0;  // the engine's look at the recording, half a second into the play, comes so late
  };
  const SCase cases[] = {
      {"G.711", "aud --codec g711 --duration 1", "-f mulaw -ar 8000 -ac 1", 512, 0},
      {"G.726", "aud --codec g726-32 --duration 1", "-f g726 -code_size 4", 512, 0},
      // Both decode with libavcodec; the float samples may round apart by one.
      {"AAC", "aud --codec aac --duration 1", "-f aac", 2048, 1},
      // Late by less than the sound queued ahead: nothing is passed over.
      {"G.711, a late timer", "aud --codec g711 --duration 2", "-f mulaw -ar 8000 -ac 1", 512, 0, 900},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CSlowCore> slowCore;
    if (c.lateMs > 0) slowCore.emplace([&](uint32_t ms) { Play(ms); }, m_PlayedMs, 0, 0, 0, c.lateMs);
    const std::vector<std::string> files = CRecordingFixtures::Get().Make(c.options);
    ASSERT_EQ(1u, files.size()) << "the fixture maker failed";
    CTempFolder temp;
    const std::vector<int16_t> reference = ReferenceDecode(files.front(), c.format, temp);
    ASSERT_FALSE(reference.empty()) << "no reference decode";

    ASSERT_NO_FATAL_FAILURE(PrepareAndWait(files.front(), QLV_FILE_AUDIO));
    ASSERT_TRUE(m_Listener.Read([&] { return m_Listener.m_Errors.empty(); }));

    m_Clock.TakePlayed();
    if (slowCore) slowCore->Arm();
    const size_t from = m_Listener.StateCount();
    m_Engine.Play();
    ASSERT_TRUE(PlayUntil(STOPED, from)) << "the play did not end; states " << ::testing::PrintToString(m_Listener.Read([&] { return m_Listener.m_States; })) << " audio times " << ::testing::PrintToString(m_Listener.Read([&] { return m_Listener.m_AudioCodes; }));
    // What the device played up to the report of the end.
    const std::vector<uint8_t> bytes = m_Clock.TakePlayed();
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    EXPECT_TRUE(PlayedWhole(played, reference, c.tolerance, c.frameSamples)) << DeviceWakes();
    ASSERT_NO_FATAL_FAILURE(UnprepareAudioAndWait());
    if (slowCore) {
      EXPECT_TRUE(slowCore->Stalled()) << "the engine never looked late";
      ASSERT_TRUE(slowCore->WaitForAudioClosed());
    }
  }
}

// The samples with every run of silence taken out: what a pause leaves between them.
std::vector<int16_t> WithoutSilence(const std::vector<int16_t>& samples) {
  std::vector<int16_t> sound;
  for (size_t i = 0; i < samples.size();) {
    size_t quiet = i;
    while (quiet < samples.size() && samples[quiet] == 0) ++quiet;
    if (quiet - i >= 8) {
      i = quiet;
      continue;
    }
    sound.insert(sound.end(), samples.begin() + static_cast<std::ptrdiff_t>(i),
                 samples.begin() + static_cast<std::ptrdiff_t>(std::max(quiet, i + 1)));
    i = std::max(quiet, i + 1);
  }
  return sound;
}

// A pause keeps what was heard: play goes on with the next sample, none skipped and none
// twice, however far the recording was read ahead of the sound heard; alone and with its
// pictures.
TEST_F(RecordedSoundTest, PlayGoesOnAfterAPauseWithTheNextSampleHeard) {
  std::string sound;
  std::string movie;
  ASSERT_TRUE(MakeSoundAndPictures(&sound, &movie)) << "the fixture maker failed";
  CTempFolder temp;
  const std::vector<int16_t> reference = ReferenceDecode(sound, "-f mulaw -ar 8000 -ac 1", temp);
  ASSERT_FALSE(reference.empty()) << "no reference decode";

  for (const bool withMovie : {false, true}) {
    SCOPED_TRACE(withMovie ? "with its pictures" : "sound alone");
    if (withMovie) {
      ASSERT_NO_FATAL_FAILURE(PrepareAndWait(movie, QLV_FILE_MOVIE));
    }
    ASSERT_NO_FATAL_FAILURE(PrepareAndWait(sound, QLV_FILE_AUDIO));
    m_Clock.TakePlayed();
    for (const int64_t pauseAfterMs : {350, 650}) {
      size_t from = m_Listener.StateCount();
      m_Engine.Play();
      ASSERT_TRUE(m_Listener.WaitForState(PLAYING, from));
      const int64_t played = m_PlayedMs;
      ASSERT_TRUE(PlayUntil([&] { return m_PlayedMs >= played + pauseAfterMs; }));
      from = m_Listener.StateCount();
      m_Engine.Pause();
      ASSERT_TRUE(m_Listener.WaitForState(PAUSED, from));
    }
    const size_t from = m_Listener.StateCount();
    m_Engine.Play();
    ASSERT_TRUE(PlayUntil(STOPED, from));
    const std::vector<uint8_t> bytes = m_Clock.TakePlayed();
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    if (!withMovie) {
      EXPECT_TRUE(PlayedWhole(WithoutSilence(played), WithoutSilence(reference), 0, 512));
    } else {
      // With pictures the sound keeps its queue by frames written up to 2 % shorter or
      // longer: no longer the same samples, but as many, give or take that share. A
      // resume from where the recording was read to passes a few frames over each time.
      const double heard = static_cast<double>(WithoutSilence(played).size());
      const double recorded = static_cast<double>(WithoutSilence(reference).size());
      EXPECT_NEAR(recorded, heard, recorded * 0.03);
    }
    m_Engine.UnprepareAudio();
    if (withMovie) m_Engine.UnprepareMovie();
  }
}

// Play starts with the picture shown and the sound of its time heard; from there each picture
// comes with the sound of its time, the first after the start too, which the recording hands
// out at once, a period before its time.
TEST_F(RecordedSoundTest, EachPictureComesWithTheSoundOfItsTimeFromTheStart) {
  std::string sound;
  std::string movie;
  ASSERT_TRUE(MakeSoundAndPictures(&sound, &movie)) << "the fixture maker failed";
  ASSERT_NO_FATAL_FAILURE(PrepareAndWait(movie, QLV_FILE_MOVIE));
  ASSERT_NO_FATAL_FAILURE(PrepareAndWait(sound, QLV_FILE_AUDIO));
  m_Clock.TakePlayed();
  m_PlayedZeroWallMs = CSoundListener::WallMs() - m_PlayedMs;
  m_Listener.TimePicturesBy(&m_PlayedZeroWallMs);
  m_Engine.Play();
  // When the device played the first sound, in its ms played.
  int64_t soundFromMs = -1;
  const auto pictures = [&] { return m_Listener.Read([&] { return m_Listener.m_Pictures; }); };
  ASSERT_TRUE(PlayUntil([&] {
    const std::vector<uint8_t> bytes = m_Clock.TakePlayed();
    for (size_t i = 0; soundFromMs < 0 && i + 1 < bytes.size(); i += 2) {
      if (bytes[i] != 0 || bytes[i + 1] != 0) soundFromMs = m_PlayedMs - int64_t(bytes.size() - i) / 16;
    }
    return pictures().size() >= 8;
  }));
  ASSERT_GE(soundFromMs, 0) << "no sound was heard";
  const std::vector<std::pair<int64_t, int64_t>> shown = pictures();
  const int64_t first = shown.front().first;
  for (const auto& [picture, played] : shown) {
    if (picture == first) continue;
    // Before its sound by no more than a busy machine's late wake of the device: the one
    // handed out at the start came nearly a period early.
    EXPECT_GE(played - soundFromMs, picture - first - 60) << "the picture of " << picture - first << " ms";
  }
  m_Listener.TimePicturesBy(nullptr);
  m_Engine.Stop();
}

class CIndexStates final : public IPlayerStateChangeListener, public enginetest::CReportWaiter {
 public:
  void ChangeState(CObvQlvCore2* engine) override {
    const int state = engine->GetState();
    const bool timed = state == QLV_INDEX_AT_END && m_TimedEngine == engine;
    const int64_t clock = timed ? engine->GetCurrentTime().ToMilliseconds() : 0;
    CQlvIndexFile2* entry = timed ? engine->GetActiveEntry() : nullptr;
    const int64_t picture = entry != nullptr ? entry->GetMovieList().ShownPictureTime().ToMilliseconds() : 0;
    Record([&] {
      m_States.push_back(state);
      if (clock != 0) m_EndClockMs = clock;
      if (picture != 0) m_EndPictureMs = picture;
    });
  }
  // Notes the clock of `engine`, and the picture its selected pane shows, when it reports the end.
  void ClockAtEndOf(CObvQlvCore2* engine) { m_TimedEngine = engine; }

  int64_t m_EndClockMs = 0;    // under Read()
  int64_t m_EndPictureMs = 0;  // under Read()

 private:
  CObvQlvCore2* m_TimedEngine = nullptr;
};

// Loads the index file into the engine, its entry shown in the selected pane, and waits for
// the stop that readies it for play.
void LoadIndexStopped(CObvQlvCore2& engine, CIndexStates& states, enginetest::CHeadlessPane& pane,
                      const std::string& index) {
  engine.SetStateListener(&states);
  SFileInformationLite record;
  record.path = index;
  record.type = QLV_FILE_INDEX;
  ASSERT_EQ(1, engine.Load({record}));
  pane.m_Selected = true;
  engine.AttachViews({&pane});
  const size_t from = states.StateCount();
  engine.StopIfLoaded();
  ASSERT_TRUE(states.WaitForState(QLV_INDEX_STOPPED, from));
}

// Index mode sounds the selected entry's audio files one after the other as one recording:
// from the first frame of the first to the last frame of the last, each file's sound right
// after the one before and a pause between two recordings as long as it was, all of it
// heard before the end is reported; also where the core is slow, as on a busy machine: to
// make a file ready, or in every step of the recording.
struct SIndexSoundCase {
  const char* name;
  std::vector<const char*> recordings;  // make_aud options, in playing order
  int pauseSamples;                     // of silence between two recordings (of all channels)
  const char* format;
  size_t frameSamples;
  int tolerance;
  int64_t openingMs = 0;  // sound played before a file the core opens during play is ready
  uint32_t stepMs = 0;    // sound played while the core steps a recording by a frame
  const char* movie = nullptr;  // make_cam options; by default pictures for 3 s, longer than the sound
  std::vector<int64_t> pauses = {};  // paused and played on after the device played so much more (ms)
  const char* rangeEnd = "1704067203";  // of the index file
  uint32_t stallMs = 0;                 // sound played while one step of the feeding thread is held up
  uint32_t deviceLateMs = 0;            // wall ms the device starts after play did (a busy machine's)
};

const SIndexSoundCase kIndexSoundCases[] = {
    // 50 ms frames: from 0 to 1 s in two files, a pause of 0.5 s, then 0.5 s more.
    {"G.711",
     {"aud --codec g711 --frame-samples 400 --frequency 1010 --frames-per-file 10 --duration 1 --start '2024-01-01 00:00:00'",
      "aud --codec g711 --frame-samples 400 --frequency 670 --duration 0.5 --start '2024-01-01 00:00:01.5'"},
     4000, "-f mulaw -ar 8000 -ac 1", 400, 0},
    // Two files of 0.8 s, a pause of 0.5 s, a third file.
    {"G.711, files slow to open",
     {"aud --codec g711 --frame-samples 400 --frequency 1010 --frames-per-file 16 --duration 1.6 --start '2024-01-01 00:00:00'",
      "aud --codec g711 --frame-samples 400 --frequency 670 --duration 0.5 --start '2024-01-01 00:00:02.1'"},
     4000, "-f mulaw -ar 8000 -ac 1", 400, 0, 500},
    {"AAC", {"aud --codec aac --frames-per-file 30 --duration 2 --start '2024-01-01 00:00:00'"}, 0, "-f aac", 2048, 1},
    // Frames of 21 ms, stepped at 4 ms each.
    {"AAC, slow steps", {"aud --codec aac --frames-per-file 30 --duration 2 --start '2024-01-01 00:00:00'"}, 0,
     "-f aac", 2048, 1, 0, 4},
    // The last picture, at 1.9 s, ends the range short of the 2 s the index file claims: the
    // sound recorded with it, to 2 s, is heard too.
    {"G.711, pictures end first",
     {"aud --codec g711 --frame-samples 400 --frames-per-file 20 --duration 2 --start '2024-01-01 00:00:00'"}, 0,
     "-f mulaw -ar 8000 -ac 1", 400, 0, 0, 0,
     "--codec jpeg --size 64x48 --rate 10 --duration 2 --start '2024-01-01 00:00:00'"},
    // Play goes on after each pause with the next sample heard, from within a frame.
    {"G.711, paused twice",
     {"aud --codec g711 --frame-samples 512 --frames-per-file 20 --duration 2 --start '2024-01-01 00:00:00'"}, 0,
     "-f mulaw -ar 8000 -ac 1", 512, 0, 0, 0, nullptr, {350, 650}},
    // The range ends with the last frame's time, as the recorder writes it, the pictures going
    // on past it: that frame, 64 ms, is heard whole before the end is reported.
    {"G.711, the range ends at the last frame",
     {"aud --codec g711 --frame-samples 512 --frames-per-file 16 --duration 2 --start '2024-01-01 00:00:00'"}, 0,
     "-f mulaw -ar 8000 -ac 1", 512, 0, 0, 0, nullptr, {}, "1704067201.920"},
    // The thread that feeds the device not run for 400 ms: what was queued ahead plays on.
    {"G.711, the feeding held up once",
     {"aud --codec g711 --frame-samples 400 --frames-per-file 20 --duration 2 --start '2024-01-01 00:00:00'"}, 0,
     "-f mulaw -ar 8000 -ac 1", 400, 0, 0, 0, nullptr, {}, "1704067203", 400},
    // Held up for longer than most frames a busy machine's thread waits: still no hole.
    {"G.711, the feeding held up for 900 ms",
     {"aud --codec g711 --frame-samples 400 --frames-per-file 20 --duration 2 --start '2024-01-01 00:00:00'"}, 0,
     "-f mulaw -ar 8000 -ac 1", 400, 0, 0, 0, nullptr, {}, "1704067203", 900},
    // The pictures wait for the sound, which is heard whole from its first frame.
    {"AAC, the device starts 700 ms late",
     {"aud --codec aac --frames-per-file 30 --duration 2 --start '2024-01-01 00:00:00'"}, 0, "-f aac", 2048, 1, 0, 0,
     nullptr, {}, "1704067203", 0, 700},
};
void PrintTo(const SIndexSoundCase& c, std::ostream* out) { *out << c.name; }

// The case's name with its letters and digits only, each word capitalised.
std::string IndexSoundCaseName(const ::testing::TestParamInfo<SIndexSoundCase>& info) {
  std::string name;
  bool wordStart = true;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p)) == 0) {
      wordStart = *p == ' ';
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
    wordStart = false;
  }
  return name;
}

// A case a test: the shards play them side by side.
class IndexEntrySound : public RecordedSoundTest, public ::testing::WithParamInterface<SIndexSoundCase> {};

TEST_P(IndexEntrySound, SoundsItsFilesFromTheFirstToTheLastFrame) {
  const SIndexSoundCase& c = GetParam();
  const char* const longerMovie = "--codec jpeg --size 64x48 --rate 25 --duration 3 --start '2024-01-01 00:00:00'";
  const std::vector<std::string> movies = CRecordingFixtures::Get().Make(c.movie != nullptr ? c.movie : longerMovie);
  ASSERT_FALSE(movies.empty()) << "the fixture maker failed";
  CTempFolder folder;
  const std::filesystem::path root = folder.Path();
  std::filesystem::create_directories(root / "index");
  std::filesystem::create_directories(root / "data/cam");
  std::filesystem::create_directories(root / "data/aud");
  std::string names;
  for (const std::string& file : movies) names += enginetest::AddToIndexFolder(root, file, "cam");
  // What the files hold, each decoded from its own start, with the pause as silence.
  std::vector<int16_t> reference;
  size_t files = 0;
  for (const char* options : c.recordings) {
    if (!reference.empty()) reference.resize(reference.size() + static_cast<size_t>(c.pauseSamples), 0);
    for (const std::string& file : CRecordingFixtures::Get().Make(options)) {
      names += enginetest::AddToIndexFolder(root, file, "aud");
      const std::vector<int16_t> decoded = ReferenceDecode(file, c.format, folder);
      ASSERT_FALSE(decoded.empty()) << "no reference decode of " << file;
      reference.insert(reference.end(), decoded.begin(), decoded.end());
      ++files;
    }
  }
  ASSERT_GE(files, 2u) << "the fixture maker failed";
  const std::string index = (root / "index/gate.qlx").string();
  const std::string made = ::Run("TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                                 "/tools/fixtures/make_qlx '" + index +
                                 "' --recording Gate --camera Gate --start 1704067200 --end " + c.rangeEnd + names);
  ASSERT_EQ(std::string::npos, made.find("failed")) << made;

  std::optional<CSlowCore> slowCore;
  if (c.openingMs > 0 || c.stepMs > 0 || c.stallMs > 0) {
    slowCore.emplace([&](uint32_t ms) { Play(ms); }, m_PlayedMs, c.openingMs, c.stepMs, c.stallMs);
  }
  CIndexStates states;
  CObvQlvCore2 engine;
  enginetest::CHeadlessPane pane(&engine, 0);
  ASSERT_NO_FATAL_FAILURE(LoadIndexStopped(engine, states, pane, index));

  m_Clock.TakePlayed();
  if (slowCore) slowCore->Arm();
  for (const int64_t pauseAfterMs : c.pauses) {
    size_t from = states.StateCount();
    engine.PlayIfLoaded(1);
    ASSERT_TRUE(states.WaitForState(QLV_INDEX_PLAYING, from));
    const int64_t played = m_PlayedMs;
    ASSERT_TRUE(PlayUntil([&] { return m_PlayedMs >= played + pauseAfterMs; }));
    from = states.StateCount();
    engine.PauseIfLoaded();
    ASSERT_TRUE(states.WaitForState(QLV_INDEX_PAUSED, from));
  }
  ASSERT_TRUE(PlayIndexToItsEnd(engine, states, c.deviceLateMs)) << "the play did not end";
  const std::vector<uint8_t> bytes = m_Clock.TakePlayed();
  std::vector<int16_t> played(bytes.size() / 2);
  std::memcpy(played.data(), bytes.data(), played.size() * 2);
  if (c.pauses.empty()) {
    EXPECT_TRUE(PlayedWhole(played, reference, c.tolerance, c.frameSamples)) << DeviceWakes();
  } else {
    // The clock, where play goes on, is a few milliseconds off the sound heard (it follows
    // the sound): that much may be heard twice or not at all, not the frames read ahead.
    const double heard = static_cast<double>(WithoutSilence(played).size());
    const double recorded = static_cast<double>(WithoutSilence(reference).size());
    EXPECT_NEAR(recorded, heard, 8.0 * 15 * static_cast<double>(c.pauses.size()))
        << "samples of 8 kHz sound, 15 ms a pause";
  }
  if (slowCore) {
    EXPECT_LE(slowCore->MostOpen(), 2u) << "the file sounding and the one that follows";
  }
  engine.StopIfLoaded();
  engine.Unload();
}

INSTANTIATE_TEST_SUITE_P(Table, IndexEntrySound, ::testing::ValuesIn(kIndexSoundCases), IndexSoundCaseName);

// The core as it is, but a look at whether a movie is at its end, made while it plays one of
// the pictures from `fromMs` to before `lastMs`, is answered only once the core has come to the
// last: the thread that looked not run for a while right before, as on a busy machine. Until
// the engine's clock passes `untilMs`, after which nothing is late (a core standing before the
// last picture would hold every look).
class CLateMovieEnd final : public enginetest::CForwardingCore {
 public:
  CLateMovieEnd(int64_t fromMs, int64_t lastMs, int64_t untilMs)
      : m_FromMs(fromMs), m_LastMs(lastMs), m_UntilMs(untilMs) {}
  void Watch(CObvQlvCore2* engine) { m_Engine.store(engine); }
  int LateLooks() const { return m_LateLooks.load(); }

  int IsReachedEnd(EQlvMediaKind kind, const SObvCoreExtendedId& id) override {
    if (kind == kQlvMovie && !Over() && BeforeLast(id)) {
      ++m_LateLooks;
      enginetest::CReportWaiter::WaitUntil([&] { return Over() || !BeforeLast(id); });
    }
    return m_Core.IsReachedEnd(kind, id);
  }

 private:
  bool BeforeLast(const SObvCoreExtendedId& id) {
    SObvCoreTime time;
    if (m_Core.GetCurrentFrameTime(kQlvMovie, id, &time) != OBV_OK) return false;
    return time.ToMilliseconds() >= m_FromMs && time.ToMilliseconds() < m_LastMs;
  }
  bool Over() {
    CObvQlvCore2* engine = m_Engine.load();
    return engine == nullptr || engine->GetCurrentTime().ToMilliseconds() > m_UntilMs;
  }

  const int64_t m_FromMs;
  const int64_t m_LastMs;
  const int64_t m_UntilMs;
  std::atomic<CObvQlvCore2*> m_Engine{nullptr};
  std::atomic<int> m_LateLooks{0};
};

// The last picture stays on screen for its period, as every other picture does, before the
// play ends (and goes back to the start), also where the sound ends sooner: in select-file mode
// (pictures every 500 ms, the sound ending 36 ms past the last) and in index mode (with and
// without sound, measured on the engine's clock), whether the movie is whole or cut short.
TEST_F(RecordedSoundTest, TheLastPictureStaysForItsPeriodBeforeThePlayEnds) {
  {
    SCOPED_TRACE("select-file mode");
    const std::vector<std::string> movies =
        CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 2 --duration 2 --start '2024-01-01 00:00:00'");
    // 24 frames of 64 ms: to 1.536 s; the last picture is at 1.5 s.
    const std::vector<std::string> sounds =
        CRecordingFixtures::Get().Make("aud --codec g711 --duration 1.55 --start '2024-01-01 00:00:00'");
    ASSERT_EQ(1u, movies.size()) << "the fixture maker failed";
    ASSERT_EQ(1u, sounds.size()) << "the fixture maker failed";
    ASSERT_NO_FATAL_FAILURE(PrepareAndWait(movies.front(), QLV_FILE_MOVIE));
    ASSERT_NO_FATAL_FAILURE(PrepareAndWait(sounds.front(), QLV_FILE_AUDIO));
    const size_t pictureFrom = m_Listener.Read([&] { return m_Listener.m_PictureWallMs.size(); });
    const size_t from = m_Listener.StateCount();
    m_Engine.Play();
    ASSERT_TRUE(PlayUntil(STOPED, from));
    const auto [pictures, states, stateTimes] = m_Listener.Read([&] {
      return std::tuple(m_Listener.m_PictureWallMs, m_Listener.m_States, m_Listener.m_StateWallMs);
    });
    int64_t lastShownAt = -1;
    int64_t last = 0;
    for (size_t i = pictureFrom; i < pictures.size(); ++i) {
      if (pictures[i].first > last) {
        last = pictures[i].first;
        lastShownAt = pictures[i].second;
      }
    }
    int64_t endAt = -1;
    for (size_t i = from; i < states.size(); ++i) {
      if (states[i] == STOPED) endAt = stateTimes[i];
    }
    ASSERT_GE(lastShownAt, 0) << "no picture was shown";
    ASSERT_GE(endAt, 0) << "the end was not timed";
    // Its period is 500 ms; a late tick shortens it by no more than a busy machine's delay.
    // Ended with the sound, it stood for less than 100 ms.
    EXPECT_GE(endAt - lastShownAt, 300) << "the last picture, of " << last % 100000 << " ms";
    m_Engine.UnprepareAudio();
    m_Engine.UnprepareMovie();
  }

  // Index mode: a movie of 10 pictures a second to 1.9 s, whole or cut short, alone or with
  // sound, its core on time or looked at late (CLateMovieEnd).
  struct SMovie {
    const char* name;
    const char* options;  // make_cam's, beside those of every case
    int64_t lastMs;       // the last picture there is
  };
  const SMovie kMovies[] = {
      {"a file whole", "", 1900},
      {"a file whose header claims a picture that never reached it", "--lost-last-frame", 1900},
      {"a file its writer left open, its last picture cut in half", "--unclosed --partial-last", 1800},
  };
  constexpr int64_t kPeriodMs = 100;
  // 30 frames of 64 ms: to 1.92 s.
  const std::vector<std::string> sounds =
      CRecordingFixtures::Get().Make("aud --codec g711 --duration 1.95 --start '2024-01-01 00:00:00'");
  ASSERT_EQ(1u, sounds.size()) << "the fixture maker failed";
  // A busy machine may step past the pictures before the last in one go: one late look will do.
  int lateLooks = 0;
  for (const SMovie& movie : kMovies) {
    const std::vector<std::string> movies = CRecordingFixtures::Get().Make(
        std::string("--codec jpeg --size 64x48 --rate 10 --duration 2 --start '2024-01-01 00:00:00' ") + movie.options);
    ASSERT_EQ(1u, movies.size()) << "the fixture maker failed";
    for (const bool withSound : {false, true}) {
      for (const bool late : {false, true}) {
        SCOPED_TRACE(std::string("index mode, ") + movie.name + (withSound ? ", with sound" : ", pictures alone") +
                     (late ? ", its end looked at late" : ""));
        CTempFolder folder;
        const std::filesystem::path root = folder.Path();
        std::filesystem::create_directories(root / "index");
        std::filesystem::create_directories(root / "data/cam");
        std::filesystem::create_directories(root / "data/aud");
        std::string names = enginetest::AddToIndexFolder(root, movies.front(), "cam");
        if (withSound) names += enginetest::AddToIndexFolder(root, sounds.front(), "aud");
        const std::string index = (root / "index/gate.qlx").string();
        const std::string made = ::Run("TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                                       "/tools/fixtures/make_qlx '" + index +
                                       "' --recording Gate --camera Gate --start 1704067200 --end 1704067202" + names);
        ASSERT_EQ(std::string::npos, made.find("failed")) << made;
        constexpr int64_t kOrigin = int64_t{1704067200} * 1000;
        std::optional<CLateMovieEnd> lateCore;
        if (late) {
          lateCore.emplace(kOrigin + movie.lastMs - 2 * kPeriodMs, kOrigin + movie.lastMs,
                           kOrigin + movie.lastMs + kPeriodMs);
        }
        CIndexStates states;
        CObvQlvCore2 engine;
        enginetest::CHeadlessPane pane(&engine, kOrigin);
        states.ClockAtEndOf(&engine);
        if (lateCore) lateCore->Watch(&engine);
        ASSERT_NO_FATAL_FAILURE(LoadIndexStopped(engine, states, pane, index));
        ASSERT_TRUE(PlayIndexToItsEnd(engine, states)) << "the play did not end";
        const auto [endClock, endPicture] =
            states.Read([&] { return std::pair(states.m_EndClockMs - kOrigin, states.m_EndPictureMs - kOrigin); });
        EXPECT_EQ(movie.lastMs, endPicture) << "the picture shown as the play ends";
        // The clock that ends the play: the last picture's time and its period.
        EXPECT_GE(endClock, movie.lastMs + kPeriodMs);
        if (lateCore) lateLooks += lateCore->LateLooks();
        engine.StopIfLoaded();
        engine.Unload();
      }
    }
  }
  EXPECT_GT(lateLooks, 0) << "no look at the end was late";
}

// The samples SDL's disk device wrote so far that are not silence.
size_t SoundSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t count = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) count += bytes[i] != 0 || bytes[i + 1] != 0 ? 1 : 0;
  return count;
}

// Waits until the device has taken `samples` more sound than `from`; false after a long guard time.
bool WaitForDeviceSound(const std::string& path, size_t from, size_t samples) {
  const uint32_t start = os::GetTickCount();
  while (SoundSamples(path) < from + samples) {
    if (os::GetTickCount() - start > 60000) return false;
    os::Sleep(5);
  }
  return true;
}

// Whether `played` holds `reference` from its first sound to its last in runs between
// silences, each run going on exactly where the one before ended: none repeated, none skipped.
// A run is found in the reference by its first samples, which a recording of a tone whose
// period is a second or longer places at one point only.
::testing::AssertionResult PlayedInTurn(const std::vector<int16_t>& played, const std::vector<int16_t>& reference) {
  constexpr size_t kQuiet = 8;   // zero samples that part two runs
  constexpr size_t kFound = 24;  // samples a run is found by
  const auto firstSound = std::find_if(reference.begin(), reference.end(), [](int16_t s) { return s != 0; });
  const auto lastSound = std::find_if(reference.rbegin(), reference.rend(), [](int16_t s) { return s != 0; }).base();
  size_t expected = static_cast<size_t>(firstSound - reference.begin());
  const size_t end = static_cast<size_t>(lastSound - reference.begin());
  size_t runs = 0;
  for (size_t i = 0; i < played.size();) {
    while (i < played.size() && played[i] == 0) ++i;
    if (i == played.size()) break;
    size_t runEnd = i;
    for (size_t zeros = 0; runEnd < played.size() && zeros < kQuiet; ++runEnd) zeros = played[runEnd] == 0 ? zeros + 1 : 0;
    while (runEnd > i && played[runEnd - 1] == 0) --runEnd;
    const size_t length = runEnd - i;
    // A run may begin with the zero samples of the sound itself, taken for silence.
    size_t at = reference.size();
    if (length >= kFound) {
      for (size_t j = expected >= 8000 ? expected - 8000 : 0; j + kFound <= reference.size() && j < expected + 8000; ++j) {
        if (std::equal(played.begin() + static_cast<long>(i), played.begin() + static_cast<long>(i + kFound),
                       reference.begin() + static_cast<long>(j))) {
          if (at == reference.size() || std::llabs(int64_t(j) - int64_t(expected)) < std::llabs(int64_t(at) - int64_t(expected))) at = j;
        }
      }
    }
    if (at == reference.size()) {
      return ::testing::AssertionFailure() << "run " << runs << " (" << length << " samples at " << i
                                           << " of what was played) is not in the recording";
    }
    size_t zerosBefore = 0;
    while (at > zerosBefore && expected < at - zerosBefore && reference[at - zerosBefore - 1] == 0) ++zerosBefore;
    if (at - zerosBefore != expected) {
      return ::testing::AssertionFailure() << "run " << runs << " starts at sample " << at << " of the recording, "
                                           << (at > expected ? "skipping " : "repeating ")
                                           << (at > expected ? at - expected : expected - at) << " after the one before";
    }
    for (size_t k = 0; k < length; ++k) {
      if (at + k >= reference.size() || played[i + k] != reference[at + k]) {
        return ::testing::AssertionFailure() << "run " << runs << " leaves the recording at its sample " << k;
      }
    }
    expected = at + length;
    ++runs;
    i = runEnd;
  }
  if (expected != end) {
    return ::testing::AssertionFailure() << "the sound heard ends at sample " << expected << " of the recording, not at "
                                         << end;
  }
  return ::testing::AssertionSuccess() << runs << " runs";
}

// A real device (SDL's disk driver, which writes what it takes to a file at the pace it
// would play it) takes sound ahead of what it plays and plays out what it took when it is
// stopped: play goes on after a pause with the sample after the last one the device took,
// none twice and none skipped, in index mode (whose clock follows the sound heard, behind
// what the device took) as in select-file mode.
TEST(RecordedSoundDeviceTest, APauseGoesOnWithTheSampleAfterTheLastOneTheDeviceTook) {
  // Two files of sound, 31 frames of 64 ms from 0 to 1.984 s, and pictures to 1.9 s; the
  // index file's range ends with the last frame's time, as the recorder writes it.
  const std::vector<std::string> sounds = CRecordingFixtures::Get().Make(
      "aud --codec g711 --frequency 1001 --frames-per-file 16 --duration 2 --start '2024-01-01 00:00:00'");
  const std::vector<std::string> movies =
      CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 10 --duration 2 --start '2024-01-01 00:00:00'");
  ASSERT_EQ(2u, sounds.size()) << "the fixture maker failed";
  ASSERT_EQ(1u, movies.size()) << "the fixture maker failed";
  CTempFolder folder;
  std::vector<int16_t> reference;
  const std::filesystem::path root = folder.Path();
  std::filesystem::create_directories(root / "index");
  std::filesystem::create_directories(root / "data/cam");
  std::filesystem::create_directories(root / "data/aud");
  std::string names = enginetest::AddToIndexFolder(root, movies.front(), "cam");
  for (const std::string& sound : sounds) {
    const std::vector<int16_t> decoded = ReferenceDecode(sound, "-f mulaw -ar 8000 -ac 1", folder);
    ASSERT_FALSE(decoded.empty()) << "no reference decode of " << sound;
    reference.insert(reference.end(), decoded.begin(), decoded.end());
    names += enginetest::AddToIndexFolder(root, sound, "aud");
  }
  const std::string index = (root / "index/gate.qlx").string();
  const std::string made = ::Run("TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                                 "/tools/fixtures/make_qlx '" + index +
                                 "' --recording Gate --camera Gate --start 1704067200 --end 1704067201.920" + names);
  ASSERT_EQ(std::string::npos, made.find("failed")) << made;
  // Select-file mode plays one file.
  const std::vector<std::string> single = CRecordingFixtures::Get().Make("aud --codec g711 --frequency 1001 --duration 2");
  ASSERT_EQ(1u, single.size()) << "the fixture maker failed";
  const std::vector<int16_t> singleReference = ReferenceDecode(single.front(), "-f mulaw -ar 8000 -ac 1", folder);
  ASSERT_FALSE(singleReference.empty()) << "no reference decode";

  ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
  for (const bool indexMode : {true, false}) {
    SCOPED_TRACE(indexMode ? "index mode" : "select-file mode");
    const std::string raw = folder / (indexMode ? "index.raw" : "file.raw");
    enginetest::CScopedEnvironment environment;
    environment.Set("SDL_AUDIODRIVER", "disk");
    environment.Set("SDL_DISKAUDIOFILE", raw.c_str());
    // Paused after the device took so much more sound, then played to the end.
    const std::vector<size_t> pauses = {300 * 8, 450 * 8};  // samples
    if (indexMode) {
      CIndexStates states;
      CObvQlvCore2 engine;
      enginetest::CHeadlessPane pane(&engine, 0);
      ASSERT_NO_FATAL_FAILURE(LoadIndexStopped(engine, states, pane, index));
      size_t from = 0;
      for (const size_t samples : pauses) {
        from = states.StateCount();
        const size_t taken = SoundSamples(raw);
        engine.PlayIfLoaded(1);
        ASSERT_TRUE(states.WaitForState(QLV_INDEX_PLAYING, from));
        ASSERT_TRUE(WaitForDeviceSound(raw, taken, samples));
        from = states.StateCount();
        engine.PauseIfLoaded();
        ASSERT_TRUE(states.WaitForState(QLV_INDEX_PAUSED, from));
      }
      from = states.StateCount();
      engine.PlayIfLoaded(1);
      ASSERT_TRUE(states.WaitForState(QLV_INDEX_AT_END, from));
      engine.StopIfLoaded();
      engine.Unload();
    } else {
      CSoundListener listener;
      CObvQlvCore engine(&listener, nullptr);
      ASSERT_EQ(0, engine.Initialize());
      size_t from = listener.StateCount();
      SFileInformationLite file;
      file.name = single.front();
      file.path = single.front();
      file.type = QLV_FILE_AUDIO;
      engine.Prepare(file);
      ASSERT_TRUE(listener.WaitForState(STOPED, from));
      for (const size_t samples : pauses) {
        from = listener.StateCount();
        const size_t taken = SoundSamples(raw);
        engine.Play();
        ASSERT_TRUE(listener.WaitForState(PLAYING, from));
        ASSERT_TRUE(WaitForDeviceSound(raw, taken, samples));
        from = listener.StateCount();
        engine.Pause();
        ASSERT_TRUE(listener.WaitForState(PAUSED, from));
      }
      from = listener.StateCount();
      engine.Play();
      ASSERT_TRUE(listener.WaitForState(STOPED, from));
      engine.UnprepareAudio();
      engine.Uninitialize();
    }
    // The device is closed, and its file with it.
    CObvFilePlayerAudioPlayer::DeleteInstance();
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    EXPECT_TRUE(PlayedInTurn(played, indexMode ? reference : singleReference));
  }
  CObvCoreApiSystem::Finalize();
}

}  // namespace
