#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "platform/sound/VirtualSoundClock.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/tests/FakeCore.h"
#include "player/engine/tests/ReportWaiter.h"

// The select-file engine's sound with a device that plays in real time: what is heard across
// a pause, at the end, and the pictures' pace once the sound is over.

// Named: the tests of the area are built as one unit.
namespace soundsynctest {

using enginetest::CFakeCore;
using enginetest::CReportWaiter;
using enginetest::kRecordingStart;
using enginetest::SFakeFile;
using Clock = std::chrono::steady_clock;

constexpr int64_t kBeginMs = int64_t{kRecordingStart} * 1000;
constexpr int kRate = 8000;

SFileInformationLite Record(const std::string& path, int type) {
  SFileInformationLite file;
  file.name = path;
  file.path = path;
  file.type = type;
  return file;
}

SFakeFile Movie(int frames, int periodMs) {
  SFakeFile file;
  file.movie = true;
  file.movieScript.frames = frames;
  file.movieScript.periodMs = periodMs;
  return file;
}

// Sound whose samples count up from 1: what was heard tells which part of the recording it was.
SFakeFile CountingSound(int durationMs) {
  SFakeFile file;
  file.movie = false;
  file.audioScript.durationMs = durationMs;
  file.audioScript.counting = true;
  return file;
}

// The virtual sound device, played at `pace` times real time (a device a little slow on its
// rate plays at less than 1), keeping every sample heard.
class CPacedDevice {
 public:
  CPacedDevice(sound::CVirtualSoundClock& clock, double pace) : m_Clock(clock), m_Pace(pace) {
    m_Thread = std::thread([this] { Run(); });
  }
  ~CPacedDevice() {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Quit = true;
    }
    m_Thread.join();
  }
  // Waits until `done` holds for the samples heard (under the lock); false after a guard time.
  bool WaitFor(const std::function<bool(const std::vector<int16_t>&, double)>& done) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(m_Heard, m_PlayedMs); });
  }
  std::vector<int16_t> Heard() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Heard;
  }
  double PlayedMs() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_PlayedMs;
  }
  // The recorded ms (past the recording's begin) of a counting sound heard last at wall `ms`;
  // -1 before any.
  double HeardAt(double ms) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    const auto after = std::upper_bound(m_HeardAt.begin(), m_HeardAt.end(), std::pair{ms, int16_t{32767}});
    return after == m_HeardAt.begin() ? -1 : double(std::prev(after)->second) * 1000 / kRate;
  }

 private:
  void Run() {
    Clock::time_point last = Clock::now();
    double owed = 0;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (m_Quit) return;
      }
      // The device's own period: it plays what the time that passed asks for.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const Clock::time_point now = Clock::now();
      owed += m_Pace * std::chrono::duration<double, std::milli>(now - last).count();
      last = now;
      const auto ms = static_cast<uint32_t>(owed);
      owed -= ms;
      m_Clock.Advance(ms);
      const std::vector<uint8_t> bytes = m_Clock.TakePlayed();
      {
        std::lock_guard<std::mutex> guard(m_Mutex);
        const size_t from = m_Heard.size();
        m_Heard.resize(from + bytes.size() / 2);
        std::memcpy(m_Heard.data() + from, bytes.data(), bytes.size() / 2 * 2);
        m_PlayedMs += ms;
        for (size_t i = m_Heard.size(); i-- > from;) {
          if (m_Heard[i] == 0) continue;
          m_HeardAt.emplace_back(std::chrono::duration<double, std::milli>(now.time_since_epoch()).count(), m_Heard[i]);
          break;
        }
      }
      m_Changed.notify_all();
    }
  }

  sound::CVirtualSoundClock& m_Clock;
  const double m_Pace;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_Quit = false;
  std::vector<int16_t> m_Heard;  // silence included
  std::vector<std::pair<double, int16_t>> m_HeardAt;  // wall ms, the last sample of sound played by then
  double m_PlayedMs = 0;
  std::thread m_Thread;
};

// The engine's reports: states, and when each picture was shown, by its recorded time.
class CPaceListener final : public IObvQlvCoreListener, public CReportWaiter {
 public:
  void ChangePlayState(int, int newState) override {
    Record([&] { m_States.push_back(newState); });
  }
  // Drawing a picture costs the engine's thread m_DrawMs, as a large one does on a busy machine.
  void UpdateImage(SObvCoreDecompressInfo*) override {
    if (const int ms = m_DrawMs.load() + m_StallMs.exchange(0); ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }
  std::atomic<int> m_DrawMs{0};
  std::atomic<int> m_StallMs{0};  // once, on the next picture: the machine keeps the thread from running
  void ChangeTimeRange(const SObvCoreTime&, const SObvCoreTime&) override {}
  void ChangeMovieTimeCode(const SObvCoreTime& time) override {
    const double now = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    Record([&] { m_Shown.emplace(time.ToMilliseconds(), now); });
  }
  void ChangeAudioTimeCode(const SObvCoreTime&) override {}
  void ChangePlayMode(int) override {}
  void NotifyPrepareError(int) override {}
  int RequestPassword(CStdStr*) override { return 1; }

  std::map<int64_t, double> m_Shown;  // recorded ms -> wall ms when first shown; under Read()
};

// What was heard of a counting recording: samples passed over and samples heard twice.
struct SHeardCount {
  int64_t skipped = 0;
  int64_t repeated = 0;
  int last = 0;  // the last sample heard
};

SHeardCount CountHeard(const std::vector<int16_t>& heard) {
  SHeardCount count;
  int previous = 0;
  for (const int16_t sample : heard) {
    if (sample == 0) continue;  // silence
    if (previous != 0 && sample != previous + 1) {
      if (sample > previous) {
        count.skipped += sample - previous - 1;
      } else {
        count.repeated += previous - sample + 1;
      }
    }
    previous = sample;
  }
  count.last = previous;
  return count;
}

class SoundSyncTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, m_Engine.Initialize()); }
  void TearDown() override {
    m_Engine.Uninitialize();
    CObvFilePlayerAudioPlayer::DeleteInstance();
  }

  void PrepareAndWait(SFileInformationLite&& file) {
    const size_t from = m_Listener.StateCount();
    m_Engine.Prepare(file);
    ASSERT_TRUE(m_Listener.WaitForState(STOPED, from + 1));
  }
  template <typename Command>
  void Run(Command command, int state) {
    const size_t from = m_Listener.StateCount();
    command();
    ASSERT_TRUE(m_Listener.WaitForState(state, from)) << "waiting for state " << state;
  }

  sound::CVirtualSoundClock m_SoundClock;
  CFakeCore m_Core;
  CPaceListener m_Listener;
  CObvQlvCore m_Engine{&m_Listener, nullptr};
};

// A pause keeps the place in the sound: play goes on where the sound was heard to, alone and
// with pictures.
TEST_F(SoundSyncTest, PlayAfterAPauseGoesOnWhereTheSoundWasPaused) {
  for (const bool withMovie : {false, true}) {
    SCOPED_TRACE(withMovie ? "with pictures" : "sound alone");
    const std::string movie = withMovie ? "m1.cam" : "";
    const std::string sound = withMovie ? "s1.aud" : "s0.aud";
    if (withMovie) m_Core.AddFile(movie, Movie(100, 40));
    m_Core.AddFile(sound, CountingSound(4000));
    if (withMovie) PrepareAndWait(Record(movie, QLV_FILE_MOVIE));
    PrepareAndWait(Record(sound, QLV_FILE_AUDIO));
    ASSERT_EQ(withMovie ? PM_Movie_Audio_Synchronized : PM_Audio_Only, m_Engine.GetMode());
    {
      CPacedDevice device(m_SoundClock, 1.0);
      const auto heardTo = [](int sample) {
        return [sample](const std::vector<int16_t>& heard, double) { return CountHeard(heard).last >= sample; };
      };
      Run([&] { m_Engine.Play(); }, PLAYING);
      ASSERT_TRUE(device.WaitFor(heardTo(kRate)));  // a second in
      Run([&] { m_Engine.Pause(); }, PAUSED);
      Run([&] { m_Engine.Play(); }, PLAYING);
      ASSERT_TRUE(device.WaitFor(heardTo(2 * kRate)));
      Run([&] { m_Engine.Stop(); }, STOPED);
      const SHeardCount count = CountHeard(device.Heard());
      EXPECT_LE(count.skipped, kRate / 50) << "samples passed over (20 ms is one frame)";
      EXPECT_LE(count.repeated, kRate / 25) << "samples heard twice";
    }
    m_Engine.UnprepareAudio();
    if (withMovie) m_Engine.UnprepareMovie();
    Run([&] { m_Engine.Stop(); }, STOPED);
  }
}

// The sound of a device that holds what it takes for a while (a sound server) is heard to its
// last sample before play ends, whether the sound or the pictures end it.
TEST_F(SoundSyncTest, TheSoundIsHeardToItsEnd) {
  m_SoundClock.SetServerLike(0, 10, 40);
  for (const bool withMovie : {false, true}) {
    SCOPED_TRACE(withMovie ? "pictures as long as the sound" : "sound alone");
    const std::string movie = withMovie ? "m1.cam" : "";
    const std::string sound = withMovie ? "s1.aud" : "s0.aud";
    if (withMovie) m_Core.AddFile(movie, Movie(25, 40));
    m_Core.AddFile(sound, CountingSound(1000));
    if (withMovie) PrepareAndWait(Record(movie, QLV_FILE_MOVIE));
    PrepareAndWait(Record(sound, QLV_FILE_AUDIO));
    {
      CPacedDevice device(m_SoundClock, 1.0);
      const size_t from = m_Listener.StateCount();
      Run([&] { m_Engine.Play(); }, PLAYING);
      ASSERT_TRUE(m_Listener.WaitFor([&] {
        for (size_t i = from; i < m_Listener.m_States.size(); ++i) {
          if (m_Listener.m_States[i] == PLAYING) {
            for (size_t j = i + 1; j < m_Listener.m_States.size(); ++j) {
              if (m_Listener.m_States[j] == STOPED) return true;
            }
          }
        }
        return false;
      }));
      // What the device still held is heard within its hold.
      const double stoppedAt = device.PlayedMs();
      ASSERT_TRUE(device.WaitFor([&](const std::vector<int16_t>&, double ms) { return ms >= stoppedAt + 200; }));
      EXPECT_EQ(kRate, CountHeard(device.Heard()).last) << "the last sample heard";
    }
    m_Engine.UnprepareAudio();
    if (withMovie) m_Engine.UnprepareMovie();
    Run([&] { m_Engine.Stop(); }, STOPED);
  }
}

// The engine's thread feeds the sound and draws the pictures: kept from running for a while (a
// large picture, a busy machine), it must leave no hole in the sound of a device that holds what
// it takes (a sound server), and none of the sound may be passed over.
TEST_F(SoundSyncTest, TheSoundPlaysOnThroughAStallOfTheEnginesThread) {
  m_SoundClock.SetServerLike(0, 30, 60);
  m_Core.AddFile("m.cam", Movie(100, 40));
  m_Core.AddFile("s.aud", CountingSound(4000));
  PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
  CPacedDevice device(m_SoundClock, 1.0);
  const auto heardTo = [](int sample) {
    return [sample](const std::vector<int16_t>& heard, double) { return CountHeard(heard).last >= sample; };
  };
  Run([&] { m_Engine.Play(); }, PLAYING);
  ASSERT_TRUE(device.WaitFor(heardTo(kRate)));
  m_Listener.m_StallMs = 400;
  ASSERT_TRUE(device.WaitFor(heardTo(3 * kRate)));
  Run([&] { m_Engine.Stop(); }, STOPED);
  const std::vector<int16_t> heard = device.Heard();
  const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; });
  const auto last = std::find_if(heard.rbegin(), heard.rend(), [](int16_t s) { return s != 0; }).base();
  ASSERT_LT(first, last);
  EXPECT_EQ(0, std::count(first, last, int16_t{0})) << "samples of silence within the sound";
  EXPECT_EQ(0, m_Listener.m_StallMs.load()) << "the stall came while the sound played";
  const SHeardCount count = CountHeard(heard);
  // The queue made up again by frames written a little longer: samples heard twice there.
  EXPECT_LE(count.skipped, kRate / 25) << "samples passed over";
  EXPECT_LE(count.repeated, kRate / 25) << "samples heard twice";
}

// How far behind its recorded time the least late picture shown between the two times (ms
// from the recording's begin) came, in wall ms. A late tick of a busy machine makes one
// picture later; a picture clock that loses time makes all of them later.
std::optional<double> LeastLate(const std::map<int64_t, double>& shown, int64_t fromMs, int64_t toMs) {
  std::optional<double> least;
  for (auto it = shown.lower_bound(kBeginMs + fromMs); it != shown.end() && it->first < kBeginMs + toMs; ++it) {
    const double late = it->second - double(it->first);
    if (!least || late < *least) least = late;
  }
  return least;
}

// A device far slow on its rate: the pictures follow its sound while it lasts, then keep their
// own time to the end of the movie.
TEST_F(SoundSyncTest, PicturesKeepTheirOwnTimeOnceTheSoundHasEnded) {
  m_Core.AddFile("m.cam", Movie(30, 100));  // 10 pictures a second, 3 s
  m_Core.AddFile("s.aud", CountingSound(1000));
  PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
  CPacedDevice device(m_SoundClock, 0.85);
  const size_t from = m_Listener.StateCount();
  Run([&] { m_Engine.Play(); }, PLAYING);
  ASSERT_TRUE(m_Listener.WaitForState(STOPED, from + 1));
  const std::map<int64_t, double> shown = m_Listener.Read([&] { return m_Listener.m_Shown; });
  // From 0.5 s after the sound's end to the last picture: a second apart.
  const std::optional<double> early = LeastLate(shown, 1500, 1900);
  const std::optional<double> late = LeastLate(shown, 2500, 2900);
  ASSERT_TRUE(early && late) << "no picture was shown in a window";
  EXPECT_NEAR(0.0, *late - *early, 50.0) << "wall ms the pictures lost in a recorded second after the sound";
}

// Each picture is due at its own time on the clock, not at the time the one before was shown:
// where drawing each picture takes longer than a period, every tick comes late, and the
// pictures in between are passed over, the shown ones keeping their time; with the sound
// steering the clock and where none is heard (a device that takes nothing).
TEST_F(SoundSyncTest, PicturesKeepTheirTimeWhenEachTickIsLate) {
  m_Listener.m_DrawMs = 50;
  for (const bool heard : {false, true}) {
    SCOPED_TRACE(heard ? "the sound heard" : "no sound heard");
    const std::string movie = heard ? "m1.cam" : "m0.cam";
    const std::string sound = heard ? "s1.aud" : "s0.aud";
    m_Core.AddFile(movie, Movie(250, 40));  // 25 pictures a second, 10 s
    m_Core.AddFile(sound, CountingSound(10000));
    PrepareAndWait(Record(movie, QLV_FILE_MOVIE));
    PrepareAndWait(Record(sound, QLV_FILE_AUDIO));
    ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
    // The pictures of this play only: both recordings have the same times.
    m_Listener.Read([&] { m_Listener.m_Shown.clear(); });
    {
      std::optional<CPacedDevice> device;
      if (heard) device.emplace(m_SoundClock, 1.0);
      const size_t from = m_Listener.StateCount();
      Run([&] { m_Engine.Play(); }, PLAYING);
      ASSERT_TRUE(m_Listener.WaitForState(STOPED, from + 1));
    }
    const std::map<int64_t, double> shown = m_Listener.Read([&] { return m_Listener.m_Shown; });
    // A picture timed from the one before would add each tick's lateness, a quarter of its
    // period here: seconds over the 7.5 s between the windows.
    const std::optional<double> early = LeastLate(shown, 1000, 2000);
    const std::optional<double> late = LeastLate(shown, 8500, 9500);
    ASSERT_TRUE(early && late) << "no picture was shown in a window";
    EXPECT_NEAR(0.0, *late - *early, 0.03 * 7500) << "wall ms the pictures lost in 7.5 recorded seconds";
    m_Engine.UnprepareAudio();
    m_Engine.UnprepareMovie();
    Run([&] { m_Engine.Stop(); }, STOPED);
  }
  m_Listener.m_DrawMs = 0;
}

// A recording whose pictures come slower than the sound plays, far beyond what steering makes
// up for (a machine that cannot keep up): the pictures stay near the sound, passing over
// some, and the sound plays on unmoved.
TEST_F(SoundSyncTest, PicturesThatCannotKeepUpArePulledBackToTheSound) {
  SFakeFile movie = Movie(100, 40);  // 25 pictures a second, 4 s
  movie.movieScript.pace = 0.4;
  m_Core.AddFile("m.cam", movie);
  m_Core.AddFile("s.aud", CountingSound(4000));
  PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
  CPacedDevice device(m_SoundClock, 1.0);
  Run([&] { m_Engine.Play(); }, PLAYING);
  ASSERT_TRUE(device.WaitFor([](const std::vector<int16_t>& heard, double) { return CountHeard(heard).last >= 3500 * kRate / 1000; }));
  const std::map<int64_t, double> shown = m_Listener.Read([&] { return m_Listener.m_Shown; });
  Run([&] { m_Engine.Stop(); }, STOPED);
  // Each picture against the sound heard when it was shown, from a second into the sound.
  double worst = 0;
  int counted = 0;
  for (const auto& [recorded, wall] : shown) {
    const double heard = device.HeardAt(wall);
    if (heard < 1000) continue;
    worst = std::max(worst, heard - double(recorded - kBeginMs));
    ++counted;
  }
  EXPECT_GE(counted, 5) << "pictures shown while the sound played";
  EXPECT_LE(worst, 450.0) << "ms the sound heard was ahead of a picture on screen";
  const SHeardCount count = CountHeard(device.Heard());
  EXPECT_LE(count.repeated, kRate / 25) << "samples heard twice: the sound was moved to the pictures";
  EXPECT_LE(count.skipped, kRate / 25) << "samples passed over";
}

}  // namespace soundsynctest
