#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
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
#include "player/engine/tests/PacedDevice.h"
#include "player/engine/tests/RecordingsAhead.h"
#include "player/engine/tests/ReportWaiter.h"
#include "player/engine/tests/TransportControls.h"

// The select-file engine's sound with a device that plays in real time: what is heard across
// a pause, at the end, and the pictures' pace once the sound is over.

// Named: the tests of the area are built as one unit.
namespace soundsynctest {

using enginetest::CFakeCore;
using enginetest::ClockWentOn;
using enginetest::CountHeard;
using enginetest::CPacedDevice;
using enginetest::CReportWaiter;
using enginetest::kRecordingStart;
using enginetest::SFakeFile;
using Clock = std::chrono::steady_clock;

constexpr int64_t kBeginMs = int64_t{kRecordingStart} * 1000;
constexpr int kRate = enginetest::kCountingRate;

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

// The engine's reports: states, and when each picture was shown, by its recorded time.
class CPaceListener final : public IObvQlvCoreListener, public CReportWaiter {
 public:
  void ChangePlayState(int, int newState) override {
    const double now = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    Record([&] {
      m_States.push_back(newState);
      m_Events.push_back({true, newState, now});
    });
  }
  // Drawing a picture costs the engine's thread m_DrawMs, as a large one does on a busy machine.
  void UpdateImage(SObvCoreDecompressInfo*) override {
    if (CFakeCore* core = m_Core.load()) {
      const double now = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
      const int64_t frame = core->LastDecoded();
      Record([&] { m_Events.push_back({false, frame, now}); });
    }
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
  void ChangeAudioTimeCode(const SObvCoreTime& time) override {
    const double now = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    Record([&] { m_AudioShown.emplace_back(time.ToMilliseconds(), now); });
  }
  void ChangePlayMode(int) override {}
  void NotifyPrepareError(int) override {}
  int RequestPassword(CStdStr*) override { return 1; }

  std::map<int64_t, double> m_Shown;  // recorded ms -> wall ms when first shown; under Read()
  std::vector<std::pair<int64_t, double>> m_AudioShown;  // audio times shown (ms, wall ms); under Read()
  // With a core, each picture drawn is noted by the frame its decoder decoded last.
  std::atomic<CFakeCore*> m_Core{nullptr};
  // States and pictures (frame numbers) as they came; under Read().
  struct SEvent {
    bool state;
    int64_t value;
    double wallMs;
  };
  std::vector<SEvent> m_Events;
};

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
  // Each command is noted with its times, for a failure to tell.
  template <typename Command>
  void Run(Command command, int state, const std::string& name = "") {
    const size_t from = m_Listener.StateCount();
    m_Controls.push_back({name.empty() ? "for state " + std::to_string(state) : name, WallMs()});
    command();
    ASSERT_TRUE(m_Listener.WaitForState(state, from)) << "waiting for state " << state;
    m_Controls.back().tookMs = m_Listener.Read([&] {
      size_t seen = 0;
      for (const CPaceListener::SEvent& e : m_Listener.m_Events) {
        if (e.state && seen++ >= from && e.value == state) return e.wallMs;
      }
      return 0.0;
    });
  }
  static double WallMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }
  // When the sound was heard, told past `originMs` beside the commands given.
  enginetest::SHeardWhen When(double originMs) const { return {originMs, m_Controls}; }

  std::vector<enginetest::SControlAt> m_Controls;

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
      // 20 ms (a frame) passed over at most.
      enginetest::ExpectHeardInTurn(device.Log(), 0, kRate / 25, kRate / 50, When(m_Controls.front().pressedMs));
    }
    m_Engine.UnprepareAudio();
    if (withMovie) m_Engine.UnprepareMovie();
    Run([&] { m_Engine.Stop(); }, STOPED);
  }
}

// The audio time shown is the sound heard, never the recording read ahead of it (by more than
// a second at normal speed): while it plays, as play starts, and where a pause leaves it; in
// each mode the sound plays in.
TEST_F(SoundSyncTest, TheAudioTimeShownIsTheSoundHeard) {
  struct SCase {
    const char* name;
    bool withMovie;
    int mode;
  };
  const SCase cases[] = {
      {"sound alone", false, PM_Audio_Only},
      {"with pictures, synchronised", true, PM_Movie_Audio_Synchronized},
      {"with pictures, each on its own", true, PM_Movie_Audio_Unsynchronized},
  };
  int number = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie = "shown" + std::to_string(number) + ".cam";
    const std::string sound = "shown" + std::to_string(number++) + ".aud";
    if (c.withMovie) {
      m_Core.AddFile(movie, Movie(100, 40));
      PrepareAndWait(Record(movie, QLV_FILE_MOVIE));
    }
    m_Core.AddFile(sound, CountingSound(4000));
    PrepareAndWait(Record(sound, QLV_FILE_AUDIO));
    if (c.mode == PM_Movie_Audio_Unsynchronized) {
      m_Engine.Synchronize(false);
      ASSERT_TRUE(CPaceListener::WaitUntil([&] { return m_Engine.GetMode() == c.mode; }));
    }
    ASSERT_EQ(c.mode, m_Engine.GetMode());
    {
      CPacedDevice device(m_SoundClock, 1.0);
      const auto heardTo = [](int sample) {
        return [sample](const std::vector<int16_t>& heard, double) { return CountHeard(heard).last >= sample; };
      };
      const auto lastShown = [&] { return m_Listener.Read([&] { return m_Listener.m_AudioShown.back().first; }); };
      const auto shownCount = [&] { return m_Listener.Read([&] { return m_Listener.m_AudioShown.size(); }); };
      // (first, last) of the times shown while the sound played.
      std::vector<std::pair<size_t, size_t>> playing;
      for (const int heardToSample : {kRate, 2 * kRate}) {
        const size_t from = shownCount();
        Run([&] { m_Engine.Play(); }, PLAYING, "Play");
        ASSERT_TRUE(device.WaitFor(heardTo(heardToSample)));
        playing.emplace_back(from, shownCount());
        Run([&] { m_Engine.Pause(); }, PAUSED, "Pause");
        // What the device took before the pause is played out; then nothing is heard.
        const double pausedAt = device.PlayedMs();
        ASSERT_TRUE(device.WaitFor([&](const std::vector<int16_t>&, double ms) { return ms >= pausedAt + 300; }));
        EXPECT_NEAR(double(lastShown() - kBeginMs), device.HeardAt(WallMs()), 25)
            << "the time shown in the pause after sound heard to sample " << heardToSample;
      }
      const std::vector<std::pair<int64_t, double>> shown = m_Listener.Read([&] { return m_Listener.m_AudioShown; });
      for (const auto& [first, last] : playing) {
        for (size_t i = first; i < last; ++i) {
          // Told just after the engine read what was heard: the device may have played on since.
          EXPECT_LE(double(shown[i].first - kBeginMs), std::max(device.HeardAt(shown[i].second), 0.0) + 25)
              << "a time shown while the sound played";
        }
      }
      Run([&] { m_Engine.Stop(); }, STOPED, "Stop");
    }
    m_Engine.UnprepareAudio();
    if (c.withMovie) m_Engine.UnprepareMovie();
    Run([&] { m_Engine.Stop(); }, STOPED);
  }
}

// A device that takes the sound but plays none of it leaves the time shown where play started
// only for as long as a device may take to start: then it follows the recording.
TEST_F(SoundSyncTest, WithADeviceThatPlaysNothingTheTimeShownFollowsTheRecording) {
  m_Core.AddFile("silent.aud", CountingSound(4000));
  PrepareAndWait(Record("silent.aud", QLV_FILE_AUDIO));
  CPacedDevice device(m_SoundClock, 0.0);
  Run([&] { m_Engine.Play(); }, PLAYING, "Play");
  EXPECT_TRUE(CPaceListener::WaitUntil([&] {
    return m_Listener.Read([&] { return m_Listener.m_AudioShown.back().first >= kBeginMs + 2500; });
  })) << "the time shown stood at " << m_Listener.Read([&] { return m_Listener.m_AudioShown.back().first; }) - kBeginMs;
  Run([&] { m_Engine.Stop(); }, STOPED, "Stop");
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
  const enginetest::SHeardLog log = device.Log();
  const std::vector<int16_t>& heard = log.samples;
  const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; });
  const auto last = std::find_if(heard.rbegin(), heard.rend(), [](int16_t s) { return s != 0; }).base();
  ASSERT_LT(first, last);
  EXPECT_EQ(0, std::count(first, last, int16_t{0})) << "samples of silence within the sound";
  EXPECT_EQ(0, m_Listener.m_StallMs.load()) << "the stall came while the sound played";
  // The queue made up again by frames written a little longer or shorter.
  enginetest::ExpectHeardInTurn(log, 0, kRate / 25, kRate / 25, When(m_Controls.front().pressedMs));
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
  enginetest::ExpectHeardInTurn(device.Log(), 0, kRate / 25, kRate / 25, When(m_Controls.front().pressedMs),
                                ": the sound was moved to the pictures");
}

// Off normal speed the recording plays on the core's own clock, which may run ahead of the
// engine's: the pictures never go back against the way of play, however far it gets ahead.
TEST_F(SoundSyncTest, OffNormalSpeedARecordingAheadOfTheClockNeverShowsAnOlderPicture) {
  m_Listener.m_Core = &m_Core;
  for (const SOffNormalSpeed& row : kOffNormalSpeeds) {
    SCOPED_TRACE(row.name);
    const std::string movie = std::string(row.name) + ".cam";
    const std::string sound = std::string(row.name) + ".aud";
    SFakeFile file = Movie(100, 40);  // 25 pictures a second, 4 s
    file.movieScript.pace = 1.25;
    m_Core.AddFile(movie, file);
    m_Core.AddFile(sound, CountingSound(4000));
    PrepareAndWait(Record(movie, QLV_FILE_MOVIE));
    PrepareAndWait(Record(sound, QLV_FILE_AUDIO));
    ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
    CPacedDevice device(m_SoundClock, 1.0);
    if (row.speed < 0) {
      m_Engine.SetBegin(SObvCoreTime::FromMilliseconds(kBeginMs));
      m_Engine.SetEnd(SObvCoreTime::FromMilliseconds(kBeginMs + 4000));
      m_Engine.SetCurrent(SObvCoreTime::FromMilliseconds(kBeginMs + 3960));
      Run([&] { m_Engine.Goto(); }, PAUSED);
    }
    const size_t from = m_Listener.Read([&] { return m_Listener.m_Events.size(); });
    const size_t states = m_Listener.StateCount();
    Run([&] { row.speed < 0 ? m_Engine.Reverse() : m_Engine.PlayFast(row.speed); }, row.speed < 0 ? REVERSING : PLAYING_FAST);
    ASSERT_TRUE(m_Listener.WaitForState(STOPED, states)) << "play came to its end";
    std::vector<CPaceListener::SEvent> events = m_Listener.Read([&] { return m_Listener.m_Events; });
    // Play that came to its end stops, which shows the first picture.
    const auto stopped = std::find_if(events.begin() + long(from), events.end(),
                                      [](const CPaceListener::SEvent& e) { return e.state && e.value == STOPED; });
    if (stopped != events.begin() + long(from) && !std::prev(stopped)->state && std::prev(stopped)->value == 0) {
      events.erase(std::prev(stopped));
    }
    std::string shown;
    int64_t last = -1;
    int pictures = 0;
    for (size_t i = from; i < events.size(); ++i) {
      if (events[i].state && events[i].value == STOPED) break;
      if (events[i].state) continue;
      shown += std::to_string(events[i].value) + " ";
      if (last >= 0) {
        EXPECT_TRUE(row.speed < 0 ? events[i].value <= last : events[i].value >= last)
            << "picture " << events[i].value << " after " << last << "; pictures: " << shown;
      }
      last = events[i].value;
      ++pictures;
    }
    EXPECT_GE(pictures, 5) << "pictures shown: " << shown;
    m_Engine.UnprepareAudio();
    m_Engine.UnprepareMovie();
  }
}

class RecordingAheadTable : public SoundSyncTest, public ::testing::WithParamInterface<enginetest::SRecordingAhead> {};

TEST_P(RecordingAheadTable, EachPictureWaitsForItsTimeAndNoneIsPassedOver) {
  const enginetest::SRecordingAhead& recording = GetParam();
  const int period = recording.periodMs;
  m_Listener.m_Core = &m_Core;
  SFakeFile movie = Movie(enginetest::kAheadPlayMs / period, period);
  movie.movieScript.handOutAheadMs = recording.handOutAheadMs;
  movie.movieScript.pace = recording.pace;
  movie.movieScript.leapAtMs = enginetest::kAheadLeapAtMs;
  movie.movieScript.leapMs = recording.leapMs;
  m_Core.AddFile("m.cam", movie);
  m_Core.AddFile("s.aud", CountingSound(enginetest::kAheadPlayMs));
  PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
  CPacedDevice device(m_SoundClock, 1.0);
  const size_t from = m_Listener.StateCount();
  const size_t eventsFrom = m_Listener.Read([&] { return m_Listener.m_Events.size(); });
  Run([&] { m_Engine.Play(); }, PLAYING);
  // Play comes to its end, and stops.
  ASSERT_TRUE(m_Listener.WaitForState(STOPED, from + 1));
  const std::vector<CPaceListener::SEvent> events = m_Listener.Read([&] { return m_Listener.m_Events; });
  // The pictures drawn in play; the stop at the end draws the first again.
  std::vector<std::pair<int64_t, double>> shown;
  bool playing = false;
  for (size_t i = eventsFrom; i < events.size(); ++i) {
    const CPaceListener::SEvent& e = events[i];
    if (e.state) playing = e.value == PLAYING;
    if (!e.state && playing) shown.emplace_back(e.value * period, e.wallMs);
  }
  if (shown.size() > 1 && shown.back().first < shown[shown.size() - 2].first) shown.pop_back();
  enginetest::ExpectEachPictureAtItsTimeAndNonePassedOver(shown, device, recording);
}

INSTANTIATE_TEST_SUITE_P(EachRecording, RecordingAheadTable, ::testing::ValuesIn(enginetest::kRecordingsAhead),
                         enginetest::RecordingAheadName);
INSTANTIATE_TEST_SUITE_P(EachRecordingBehind, RecordingAheadTable, ::testing::ValuesIn(enginetest::kRecordingsBehind),
                         enginetest::RecordingAheadName);

// Every control in every state it may be pressed in, with a movie and its sound played
// together: after the press only the new state's pictures and sound come. The pictures go
// on from the one shown (none from another time, none passed over at normal speed), no
// sound is heard twice, and a control that stands the play leaves the device silent.
enum class EPressedIn { Stopped, Playing, Paused, Reversing, Fast, Slow };

struct SControl {
  EControl control;
  const char* name;
  int state;      // the state the engine reports for it
  int direction;  // of the pictures after it: 1 on, -1 back, 0 standing
  int64_t speed;  // recorded ms a wall second moving, 0 standing
};
constexpr SControl kControls[] = {
    {EControl::Play, "Play", PLAYING, 1, 1000},
    {EControl::Pause, "Pause", PAUSED, 0, 0},
    {EControl::Stop, "Stop", STOPED, 0, 0},
    {EControl::Reverse, "Reverse", REVERSING, -1, 1000},
    {EControl::Fast2, "Fast2", PLAYING_FAST, 1, 2000},
    {EControl::Fast4, "Fast4", PLAYING_FAST, 1, 4000},
    {EControl::Slow, "Slow", PLAYING_SLOW, 1, 200},
    {EControl::Frame, "Frame", PAUSED, 0, 0},
    {EControl::ReverseFrame, "ReverseFrame", PAUSED, 0, 0},
    {EControl::Goto, "Goto", PAUSED, 0, 0},
};
// Recorded ms a wall second of the state a control is pressed in.
int64_t SpeedIn(EPressedIn in) {
  switch (in) {
    case EPressedIn::Playing:
    case EPressedIn::Reversing: return 1000;
    case EPressedIn::Fast: return 2000;
    case EPressedIn::Slow: return 200;
    default: return 0;
  }
}
constexpr std::pair<EPressedIn, const char*> kPressedIn[] = {
    {EPressedIn::Stopped, "Stopped"}, {EPressedIn::Playing, "Playing"}, {EPressedIn::Paused, "Paused"},
    {EPressedIn::Reversing, "Reversing"}, {EPressedIn::Fast, "Fast"}, {EPressedIn::Slow, "Slow"},
};

struct STransportCase {
  std::pair<EPressedIn, const char*> pressedIn;
  SControl control;
};

std::vector<STransportCase> TransportCases() {
  std::vector<STransportCase> cases;
  for (const auto& in : kPressedIn) {
    for (const SControl& control : kControls) cases.push_back({in, control});
  }
  return cases;
}

constexpr int64_t kPeriodMs = 100;  // of the movie's pictures, as the recorders write them
constexpr int64_t kGotoMs = 1000;   // where a go-to goes
constexpr double kSilentAfterMs = 150;  // the old sound may still be heard this long after a control

class TransportTable : public SoundSyncTest, public ::testing::WithParamInterface<STransportCase> {
 protected:
  using SEvent = CPaceListener::SEvent;

  void Press(EControl control) {
    PressControl(m_Engine, control, [&] { GoTo(kGotoMs); }, [&] {
      SFileInformationLite movie = Record("m.cam", QLV_FILE_MOVIE);
      m_Engine.Prepare(movie);
    });
  }
  void GoTo(int64_t ms) {
    const SObvCoreTime begin = SObvCoreTime::FromMilliseconds(kBeginMs);
    m_Engine.SetBegin(begin);
    m_Engine.SetEnd(SObvCoreTime::FromMilliseconds(kBeginMs + 4000));
    m_Engine.SetCurrent(SObvCoreTime::FromMilliseconds(kBeginMs + ms));
    m_Engine.Goto();
  }
  bool WaitForPictures(size_t from, size_t count) {
    return m_Listener.WaitFor([&] {
      size_t pictures = 0;
      for (size_t i = from; i < m_Listener.m_Events.size(); ++i) {
        const SEvent& e = m_Listener.m_Events[i];
        if (e.state && e.value == STOPED) return true;  // play came to an end
        if (!e.state) ++pictures;
      }
      return pictures >= count;
    });
  }
  size_t EventCount() {
    return m_Listener.Read([&] { return m_Listener.m_Events.size(); });
  }
  // Brings the engine into the state the control is pressed in, the sound heard as it plays.
  void Enter(EPressedIn in, CPacedDevice& device) {
    const auto heardTo = [](int sample) {
      return [sample](const std::vector<int16_t>& heard, double) { return CountHeard(heard).last >= sample; };
    };
    if (in == EPressedIn::Stopped) return;
    if (in == EPressedIn::Reversing) {
      Run([&] { GoTo(2500); }, PAUSED, "Goto 2500");
      const size_t from = EventCount();
      Run([&] { m_Engine.Reverse(); }, REVERSING, "Reverse");
      ASSERT_TRUE(WaitForPictures(from, 3));
      return;
    }
    Run([&] { m_Engine.Play(); }, PLAYING, "Play");
    ASSERT_TRUE(device.WaitFor(heardTo(kRate / 2)));
    const size_t from = EventCount();
    if (in == EPressedIn::Paused) Run([&] { m_Engine.Pause(); }, PAUSED, "Pause");
    if (in == EPressedIn::Fast) Run([&] { m_Engine.PlayFast(2); }, PLAYING_FAST, "Fast2");
    if (in == EPressedIn::Slow) Run([&] { m_Engine.PlaySlow(); }, PLAYING_SLOW, "Slow");
    if (in == EPressedIn::Fast || in == EPressedIn::Slow) {
      ASSERT_TRUE(WaitForPictures(from, 2));
    }
  }
};

TEST_P(TransportTable, OnlyTheNewStatesPicturesAndSoundCome) {
  const STransportCase c = GetParam();
  const SControl& control = c.control;
  m_Listener.m_Core = &m_Core;
  m_Core.AddFile("m.cam", Movie(40, kPeriodMs));  // 4 s
  m_Core.AddFile("s.aud", CountingSound(4000));
  PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
  CPacedDevice device(m_SoundClock, 1.0);
  Enter(c.pressedIn.first, device);
  if (HasFatalFailure()) return;

  const std::vector<SEvent> before = m_Listener.Read([&] { return m_Listener.m_Events; });
  std::optional<int64_t> shownBefore;  // ms past the recording's begin
  double shownBeforeAt = 0;            // wall ms it was handed out
  for (const SEvent& e : before) {
    if (!e.state) {
      shownBefore = e.value * kPeriodMs;
      shownBeforeAt = e.wallMs;
    }
  }
  const size_t from = before.size();
  const double pressedAt = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
  Run([&] { Press(control.control); }, control.state, control.name);
  // The moment the engine took the control: its state report.
  const std::vector<SEvent> upToState = m_Listener.Read([&] { return m_Listener.m_Events; });
  size_t stateAt = from;
  while (stateAt < upToState.size() && !(upToState[stateAt].state && upToState[stateAt].value == control.state)) ++stateAt;
  ASSERT_LT(stateAt, upToState.size());
  const double tookAt = upToState[stateAt].wallMs;
  if (control.direction != 0) {
    ASSERT_TRUE(WaitForPictures(stateAt + 1, 6));
  }
  const double playedAt = device.PlayedMs();
  ASSERT_TRUE(device.WaitFor([&](const std::vector<int16_t>&, double ms) { return ms >= playedAt + 300; }));

  // The state reported last, once it is the engine's: play may come to an end meanwhile.
  const auto lastReported = [&] {
    return m_Listener.Read([&] {
      int state = 0;
      for (const SEvent& e : m_Listener.m_Events) {
        if (e.state) state = int(e.value);
      }
      return state;
    });
  };
  // Looked at together: play may come to its end between a read of the reports and one of the
  // engine.
  const bool agreed = CPaceListener::WaitUntil([&] { return lastReported() == m_Engine.GetState(); });
  const std::vector<SEvent> events = m_Listener.Read([&] { return m_Listener.m_Events; });
  const enginetest::SHeardLog heard = device.Log();
  // The buttons follow the state: the control's own, or stopped where play came to an end.
  int last = 0;
  for (const SEvent& e : events) {
    if (e.state) last = int(e.value);
  }
  EXPECT_TRUE(last == control.state || (control.direction != 0 && last == STOPED)) << "state " << last;
  EXPECT_TRUE(agreed) << "the engine stands in state " << m_Engine.GetState() << ", reported last " << last;
  const bool cameToAnEnd = control.direction != 0 && last == STOPED;

  // The pictures.
  std::vector<int64_t> after;
  std::vector<double> afterWallMs;
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].state && i > stateAt) break;  // play came to an end
    if (!events[i].state) {
      after.push_back(events[i].value * kPeriodMs);
      afterWallMs.push_back(events[i].wallMs);
    }
  }
  // Play that came to an end stops, which shows the first picture.
  if (cameToAnEnd && !after.empty() && after.back() == 0) {
    after.pop_back();
    afterWallMs.pop_back();
  }
  std::string shown;
  for (size_t i = 0; i < after.size(); ++i) {
    shown += std::to_string(after[i]) + "@" + std::to_string(std::llround(afterWallMs[i] - tookAt)) + " ";
  }
  SCOPED_TRACE("pictures@wall ms past the state report after the control: " + shown +
               (shownBefore ? "; before: " + std::to_string(*shownBefore) : ""));
  const std::optional<int64_t> onScreen = after.empty() ? shownBefore : std::optional<int64_t>(after.back());
  if (control.control == EControl::Stop || control.control == EControl::Goto) {
    const int64_t target = control.control == EControl::Stop ? 0 : kGotoMs;
    EXPECT_EQ(std::optional<int64_t>(target), onScreen);
  } else if (!after.empty() && shownBefore) {
    // The next picture is near the one on screen: no picture from another time. Play is
    // timed, so it may be as far on as the clock went at the old speed until the press and at
    // the new one until the picture was handed out (a thread kept from running hands it late).
    // Play onwards goes on from the sound heard last, which pictures that fell behind it on a
    // busy machine join.
    const double reach = 250 + ClockWentOn(device, shownBeforeAt, pressedAt, double(SpeedIn(c.pressedIn.first))) +
                         ClockWentOn(device, pressedAt, afterWallMs.front(), double(control.speed));
    const double heardBefore = device.HeardAt(pressedAt);
    double off = double(std::llabs(after.front() - *shownBefore));
    if (control.direction > 0 && heardBefore >= 0) off = std::min(off, std::abs(double(after.front()) - heardBefore));
    EXPECT_LE(off, reach) << "the first picture after the control; the sound heard last before it, of "
                          << std::llround(heardBefore) << " ms";
  }
  for (size_t i = 1; i < after.size(); ++i) {
    const int64_t step = after[i] - after[i - 1];
    if (control.direction > 0) {
      EXPECT_GE(step, 0) << "a picture older than the one before, at " << after[i];
    }
    if (control.direction < 0) {
      EXPECT_LE(step, 0) << "a picture newer than the one before, at " << after[i];
    }
    // At normal speed each picture in turn, unless the clock went past a picture between two
    // handed out: the engine's thread kept from running, or the device's clock moved on in
    // one jump (a busy machine). The pictures follow the sound: one that passed others over
    // to come to the sound heard then is not early.
    const bool late = ClockWentOn(device, afterWallMs[i - 1], afterWallMs[i], 1000) >= double(step - kPeriodMs / 2) ||
                      device.HeardAt(afterWallMs[i]) >= double(after[i] - kPeriodMs / 2);
    if (control.speed == 1000 && control.direction > 0 && !late) {
      EXPECT_LE(step, kPeriodMs) << "a picture passed over at " << after[i] << "; "
                                 << enginetest::DescribeHeard(heard, device.PlayedBy(tookAt - 500), When(tookAt), false);
    }
  }

  const bool wasForward = c.pressedIn.first == EPressedIn::Playing || c.pressedIn.first == EPressedIn::Fast ||
                          c.pressedIn.first == EPressedIn::Slow;
  enginetest::ExpectSoundAfterControl(heard, device.PlayedBy(tookAt), device.PlayedBy(tookAt + kSilentAfterMs),
                                      {control.direction >= 0, wasForward && control.direction > 0,
                                       control.direction == 0},
                                      When(tookAt));
}

std::string TransportCaseName(const ::testing::TestParamInfo<STransportCase>& info) {
  return std::string(info.param.pressedIn.second) + "_" + info.param.control.name;
}

INSTANTIATE_TEST_SUITE_P(EachControlInEachState, TransportTable, ::testing::ValuesIn(TransportCases()),
                         TransportCaseName);

}  // namespace soundsynctest
