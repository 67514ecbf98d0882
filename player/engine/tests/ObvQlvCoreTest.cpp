#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/tests/support/TempFolder.h"
#include "platform/sound/VirtualSoundClock.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvIndexFile.h"
#include "player/engine/QlvMovieFile.h"
#include "player/engine/tests/FakeCore.h"
#include "player/engine/tests/PacedDevice.h"
#include "player/engine/tests/RecordingListener.h"

namespace {

using enginetest::CFakeCore;
using enginetest::CRecordingListener;
using enginetest::kRecordingStart;
using enginetest::SFakeFile;

constexpr int64_t kBeginMs = int64_t{kRecordingStart} * 1000;

SFileInformationLite Record(const std::string& path, int type, const std::string& password = "") {
  SFileInformationLite file;
  file.name = path;
  file.path = path;
  file.type = type;
  file.password = password;
  return file;
}

SFakeFile MovieFile(int frames = 25, std::vector<int> types = {}) {
  SFakeFile file;
  file.movie = true;
  file.movieScript.frames = frames;
  file.movieScript.types = std::move(types);
  return file;
}

SFakeFile AudioFile(int32_t beginSeconds, int durationMs) {
  SFakeFile file;
  file.movie = false;
  file.audioScript.beginSeconds = beginSeconds;
  file.audioScript.durationMs = durationMs;
  return file;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, m_Engine.Initialize()); }
  void TearDown() override {
    m_Engine.Uninitialize();
    CObvFilePlayerAudioPlayer::DeleteInstance();
  }

  // Prepares and waits until the prepare has ended in `state`.
  void PrepareAndWait(SFileInformationLite& file, int state = STOPED) {
    const size_t from = m_Listener.StateCount();
    m_Engine.Prepare(file);
    ASSERT_TRUE(m_Listener.WaitForState(state, from + 1));
  }
  void PrepareAndWait(SFileInformationLite&& file, int state = STOPED) { PrepareAndWait(file, state); }
  // Runs a command and waits for the state it reports.
  template <typename Command>
  void Run(Command command, int state) {
    const size_t from = m_Listener.StateCount();
    command();
    ASSERT_TRUE(m_Listener.WaitForState(state, from)) << "waiting for state " << state;
  }
  int LastPicture() {
    return m_Listener.Read([&] { return m_Listener.m_Pictures.empty() ? -1 : m_Listener.m_Pictures.back().frame; });
  }
  size_t PictureCount() {
    return m_Listener.Read([&] { return m_Listener.m_Pictures.size(); });
  }
  void WaitForPictureAtLeast(int frame) {
    ASSERT_TRUE(m_Listener.WaitFor([&] {
      return !m_Listener.m_Pictures.empty() && m_Listener.m_Pictures.back().frame >= frame;
    }));
  }
  // Puts the slider at `ms` past the recording's begin and goes there.
  void GoTo(int64_t ms, int state = PAUSED) {
    SObvCoreTime begin(kRecordingStart, 0);
    SObvCoreTime end = begin;
    end.AddMilliseconds(3600 * 1000);
    m_Engine.SetBegin(begin);
    m_Engine.SetEnd(end);
    SObvCoreTime target = begin;
    target.AddMilliseconds(ms);
    m_Engine.SetCurrent(target);
    Run([&] { m_Engine.Goto(); }, state);
  }

  sound::CVirtualSoundClock m_SoundClock;
  CFakeCore m_Core;
  CRecordingListener m_Listener{&m_Core};
  CObvQlvCore m_Engine{&m_Listener, nullptr};
};

TEST_F(EngineTest, PreparedMovieStandsStoppedAtItsFirstPicture) {
  m_Core.AddFile("a.cam", MovieFile());
  PrepareAndWait(Record("a.cam", QLV_FILE_MOVIE));
  // A movie alone reports its mode after the stopped state.
  ASSERT_TRUE(m_Listener.WaitFor([&] { return !m_Listener.m_Modes.empty(); }));
  m_Listener.Read([&] {
    EXPECT_EQ((std::vector<int>{LOADING_MIDEAFILE_MOVIE, STOPED}), m_Listener.m_States);
    EXPECT_EQ(std::vector<int>{PM_Movie_Only}, m_Listener.m_Modes);
    ASSERT_FALSE(m_Listener.m_Ranges.empty());
    EXPECT_EQ(kBeginMs, m_Listener.m_Ranges.back().first);
    EXPECT_EQ(kBeginMs + 24 * 40, m_Listener.m_Ranges.back().second);
    ASSERT_FALSE(m_Listener.m_Pictures.empty());
    EXPECT_EQ(0, m_Listener.m_Pictures.back().frame);
  });
  EXPECT_EQ(PM_Movie_Only, m_Engine.GetMode());
  EXPECT_TRUE(m_Engine.HasMovieFile());
  EXPECT_FALSE(m_Engine.IsLockedFile());
}

TEST_F(EngineTest, PlayRunsToTheEndThenStopsAtTheBeginning) {
  // A reader in step, and one that has read to the end two pictures before it hands out the
  // last (the core's file camera).
  for (const int endReadAheadMs : {0, 80}) {
    SCOPED_TRACE(endReadAheadMs);
    const std::string name = "a" + std::to_string(endReadAheadMs) + ".cam";
    SFakeFile file = MovieFile();
    file.movieScript.endReadAheadMs = endReadAheadMs;
    m_Core.AddFile(name, file);
    PrepareAndWait(Record(name, QLV_FILE_MOVIE));
    const size_t from = m_Listener.StateCount();
    const size_t pictures = PictureCount();
    m_Engine.Play();
    ASSERT_TRUE(m_Listener.WaitForState(STOPED, from));
    EXPECT_EQ(0, LastPicture()) << "a stop puts the picture back at the begin";
    m_Listener.Read([&] {
      // Pictures are decoded ahead of their time: the last one is shown too, not only decoded.
      // (The stop at the end shows the first again.)
      std::vector<int> played;
      for (size_t i = pictures; i < m_Listener.m_Pictures.size(); ++i) {
        const auto& picture = m_Listener.m_Pictures[i];
        if (picture.state != PLAYING) continue;
        if (!played.empty() && picture.frame < played.back()) break;
        played.push_back(picture.frame);
      }
      ASSERT_FALSE(played.empty());
      EXPECT_EQ(24, played.back()) << "the last frame was shown";
      EXPECT_EQ((std::vector<int>{PLAYING, STOPED}),
                std::vector<int>(m_Listener.m_States.begin() + static_cast<long>(from), m_Listener.m_States.end()));
    });
    EXPECT_EQ(1, m_Engine.GetSpeed());
    m_Engine.UnprepareMovie();
  }
}

TEST_F(EngineTest, ReversePlayShowsNoPredictedFramesAndStopsAtTheBeginning) {
  // An I-frame and four predicted frames, over and over.
  m_Core.AddFile("p.cam", MovieFile(25, {QLV_FRAME_H264_I, QLV_FRAME_H264_P, QLV_FRAME_H264_P, QLV_FRAME_H264_P,
                                         QLV_FRAME_H264_P}));
  PrepareAndWait(Record("p.cam", QLV_FILE_MOVIE));
  GoTo(20 * 40);
  EXPECT_EQ(20, LastPicture());
  const size_t shown = PictureCount();
  Run([&] { m_Engine.Reverse(); }, STOPED);
  m_Listener.Read([&] {
    int reversed = 0;
    for (size_t i = shown; i < m_Listener.m_Pictures.size(); ++i) {
      if (m_Listener.m_Pictures[i].state != REVERSING) continue;
      ++reversed;
      EXPECT_EQ(0, m_Listener.m_Pictures[i].frame % 5) << "frame " << m_Listener.m_Pictures[i].frame;
    }
    EXPECT_GE(reversed, 2);
  });
  EXPECT_EQ(0, LastPicture());
}

TEST_F(EngineTest, FastPlaySkipsFramesByItsFactor) {
  // Pictures of the fast play looked at: enough that one tick's step shows among them.
  constexpr size_t kLookedAt = 8;
  for (int speed : {2, 4, 8}) {
    SCOPED_TRACE(speed);
    const std::string path = "f" + std::to_string(speed) + ".cam";
    // A minute of wall time at each speed: a busy machine that keeps the engine's thread from
    // running for a while does not bring the play to its end before the pictures looked at.
    m_Core.AddFile(path, MovieFile(1500 * speed));
    PrepareAndWait(Record(path, QLV_FILE_MOVIE));
    const size_t before = PictureCount();
    Run([&] { m_Engine.PlayFast(speed); }, PLAYING_FAST);
    EXPECT_EQ(speed, m_Engine.GetSpeed());
    const auto fast = [&] {
      std::vector<int> frames;
      for (size_t i = before; i < m_Listener.m_Pictures.size(); ++i) {
        if (m_Listener.m_Pictures[i].state == PLAYING_FAST) frames.push_back(m_Listener.m_Pictures[i].frame);
      }
      return frames;
    };
    ASSERT_TRUE(m_Listener.WaitFor([&] { return fast().size() >= kLookedAt; }));
    const std::vector<int> shown = m_Listener.Read(fast);
    Run([&] { m_Engine.Stop(); }, STOPED);
    int largestStep = 0;
    std::string frames;
    for (size_t i = 0; i < shown.size(); ++i) {
      frames += " " + std::to_string(shown[i]);
      if (i > 0) largestStep = std::max(largestStep, shown[i] - shown[i - 1]);
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "shown:" << frames;
    // A tick comes at most every 25 ms; at 4 and 8 times that is more than one 40 ms frame.
    if (speed >= 4) {
      EXPECT_GT(largestStep, 1) << "shown:" << frames;
    }
  }
}

TEST_F(EngineTest, SlowPlayShowsEveryFrame) {
  m_Core.AddFile("a.cam", MovieFile());
  PrepareAndWait(Record("a.cam", QLV_FILE_MOVIE));
  const size_t before = m_Core.Decoded().size();
  Run([&] { m_Engine.PlaySlow(); }, PLAYING_SLOW);
  EXPECT_EQ(QLV_SPEED_SLOW, m_Engine.GetSpeed());
  WaitForPictureAtLeast(3);
  Run([&] { m_Engine.Pause(); }, PAUSED);
  const std::vector<int> decoded = m_Core.Decoded();
  for (size_t i = before + 1; i < decoded.size(); ++i) EXPECT_LE(decoded[i] - decoded[i - 1], 1);
}

TEST_F(EngineTest, FrameStepsGoOneFrameBothWays) {
  m_Core.AddFile("a.cam", MovieFile());
  PrepareAndWait(Record("a.cam", QLV_FILE_MOVIE));
  Run([&] { m_Engine.PlayFrame(); }, PAUSED);
  EXPECT_EQ(1, LastPicture());
  Run([&] { m_Engine.PlayFrame(); }, PAUSED);
  EXPECT_EQ(2, LastPicture());
  Run([&] { m_Engine.ReverseFrame(); }, PAUSED);
  EXPECT_EQ(1, LastPicture());
  m_Listener.Read([&] {
    const std::vector<int>& s = m_Listener.m_States;
    EXPECT_EQ((std::vector<int>{PLAYING_FRAME, PAUSED, PLAYING_FRAME, PAUSED, REVERSING_FRAME, PAUSED}),
              std::vector<int>(s.end() - 6, s.end()));
  });
}

TEST_F(EngineTest, ReverseFrameStepLandsOnTheFramePredictedFramesStartFrom) {
  m_Core.AddFile("p.cam", MovieFile(25, {QLV_FRAME_MPEG4_I, QLV_FRAME_MPEG4_P, QLV_FRAME_MPEG4_P, QLV_FRAME_MPEG4_P,
                                         QLV_FRAME_MPEG4_P}));
  PrepareAndWait(Record("p.cam", QLV_FILE_MOVIE));
  GoTo(10 * 40);
  for (int i = 0; i < 3; ++i) Run([&] { m_Engine.PlayFrame(); }, PAUSED);
  EXPECT_EQ(13, LastPicture());
  Run([&] { m_Engine.ReverseFrame(); }, PAUSED);
  EXPECT_EQ(10, LastPicture());
}

TEST_F(EngineTest, PauseHoldsThePictureAndPlayGoesOnFromThere) {
  m_Core.AddFile("a.cam", MovieFile(100));
  PrepareAndWait(Record("a.cam", QLV_FILE_MOVIE));
  Run([&] { m_Engine.Play(); }, PLAYING);
  WaitForPictureAtLeast(5);
  Run([&] { m_Engine.Pause(); }, PAUSED);
  const int paused = LastPicture();
  EXPECT_GE(paused, 5);
  EXPECT_EQ(1, m_Engine.GetSpeed()) << "kept for the resume";
  const size_t shown = PictureCount();
  Run([&] { m_Engine.Play(); }, PLAYING);
  ASSERT_TRUE(m_Listener.WaitFor([&] { return m_Listener.m_Pictures.size() > shown; }));
  m_Listener.Read([&] {
    EXPECT_GE(m_Listener.m_Pictures[shown].frame, paused);
  });
  Run([&] { m_Engine.Stop(); }, STOPED);
  EXPECT_EQ(0, LastPicture());
}

TEST_F(EngineTest, GotoCuesToTheSliderTime) {
  m_Core.AddFile("a.cam", MovieFile());
  PrepareAndWait(Record("a.cam", QLV_FILE_MOVIE));
  GoTo(500);
  EXPECT_EQ(12, LastPicture());
  m_Listener.Read([&] {
    EXPECT_EQ(kBeginMs + 500, m_Listener.m_MovieCodes.back());
  });
}

TEST_F(EngineTest, CommandsWithNothingPreparedOnlyChangeTheState) {
  Run([&] { m_Engine.Play(); }, PLAYING);
  EXPECT_EQ(1, m_Engine.GetSpeed());
  GoTo(0, STOPED);  // a go-to that finds nothing falls back to a stop
  EXPECT_EQ(0u, PictureCount());
}

TEST_F(EngineTest, PasswordLoop) {
  m_Core.AddFile("locked.cam", [] {
    SFakeFile file = MovieFile();
    file.password = "secret";
    return file;
  }());
  m_Core.AddFile("open.cam", MovieFile());

  // Cancel: nothing changes, nothing is prepared.
  SFileInformationLite cancelled = Record("locked.cam", QLV_FILE_MOVIE);
  m_Engine.Prepare(cancelled);
  EXPECT_EQ(0u, m_Listener.StateCount());
  Run([&] { m_Engine.Stop(); }, STOPED);
  EXPECT_FALSE(m_Engine.HasMovieFile());
  EXPECT_EQ(0, m_Engine.GetMode());

  // A wrong password, then the right one.
  m_Listener.AnswerPasswords({"wrong", "secret"});
  SFileInformationLite locked = Record("locked.cam", QLV_FILE_MOVIE, "stale");
  PrepareAndWait(locked);
  EXPECT_EQ("secret", locked.password);
  EXPECT_EQ(3, m_Listener.Read([&] { return m_Listener.m_PasswordRequests; }));
  EXPECT_TRUE(m_Engine.IsLockedFile());

  // A file that is not locked leaves no password behind.
  SFileInformationLite open = Record("open.cam", QLV_FILE_MOVIE, "stale");
  PrepareAndWait(open);
  EXPECT_EQ("", open.password);
  EXPECT_FALSE(m_Engine.IsLockedFile());
}

TEST_F(EngineTest, PrepareFailuresReportTheirFileKind) {
  SFakeFile noEnd = MovieFile();
  noEnd.movieScript.noEndTime = true;
  m_Core.AddFile("noend.cam", noEnd);
  struct Case {
    const char* path;
    int type;
    int error;
  };
  for (const Case& c : {Case{"missing.cam", QLV_FILE_MOVIE, QLV_PREPARE_ERROR_MOVIE},
                        Case{"noend.cam", QLV_FILE_MOVIE, QLV_PREPARE_ERROR_MOVIE},
                        Case{"missing.aud", QLV_FILE_AUDIO, QLV_PREPARE_ERROR_AUDIO}}) {
    SCOPED_TRACE(c.path);
    const size_t errors = m_Listener.Read([&] { return m_Listener.m_Errors.size(); });
    PrepareAndWait(Record(c.path, c.type), NO_MIDEAFILE_PRESENT);
    ASSERT_TRUE(m_Listener.WaitFor([&] { return m_Listener.m_Errors.size() > errors; }));
    EXPECT_EQ(c.error, m_Listener.Read([&] { return m_Listener.m_Errors.back(); }));
    EXPECT_FALSE(m_Engine.HasMovieFile());
    EXPECT_FALSE(m_Engine.HasAudioFile());
  }
  EXPECT_EQ(0, m_Core.LoadedCount());
}

TEST_F(EngineTest, AMovieAndItsAudioAreSynchronisedOnlyWhenTheirRangesOverlap) {
  // The movie runs from its begin second to 2.96 s later; ranges compare by their recorded times.
  struct Case {
    int32_t audioBegin;
    int durationMs;
    int mode;
  };
  for (const Case& c : {Case{kRecordingStart, 1500, PM_Movie_Audio_Synchronized},
                        Case{kRecordingStart - 1, 2500, PM_Movie_Audio_Synchronized},
                        // Within the movie's last second: the two overlap.
                        Case{kRecordingStart + 2, 1000, PM_Movie_Audio_Synchronized},
                        Case{kRecordingStart + 3, 1000, PM_Movie_Audio_Separated},
                        Case{kRecordingStart - 5, 2000, PM_Movie_Audio_Separated}}) {
    SCOPED_TRACE(c.audioBegin - kRecordingStart);
    const std::string audio = "a" + std::to_string(c.audioBegin) + ".aud";
    m_Core.AddFile("m.cam", MovieFile(75));
    m_Core.AddFile(audio, AudioFile(c.audioBegin, c.durationMs));
    PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
    PrepareAndWait(Record(audio, QLV_FILE_AUDIO));
    EXPECT_EQ(c.mode, m_Engine.GetMode());
    m_Engine.UnprepareAudio();
    Run([&] { m_Engine.Stop(); }, STOPED);
    EXPECT_EQ(PM_Movie_Only, m_Engine.GetMode());
  }
}

TEST_F(EngineTest, SynchronisedPlayKeepsTheSoundWithThePictures) {
  // A 3 s movie, with sound from its second second to 2.5 s: the sound starts late and ends
  // before the pictures do.
  m_Core.AddFile("m.cam", MovieFile(75));
  m_Core.AddFile("s.aud", AudioFile(kRecordingStart + 1, 1500));
  PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
  const size_t codes = m_Listener.Read([&] { return m_Listener.m_AudioCodes.size(); });
  const size_t from = m_Listener.StateCount();
  {
    // The audio time shown is the sound heard: a device that plays it.
    enginetest::CPacedDevice device(m_SoundClock, 1.0);
    m_Engine.Play();
    ASSERT_TRUE(m_Listener.WaitForState(STOPED, from + 1));
  }
  const std::vector<int> decoded = m_Core.Decoded();
  EXPECT_EQ(74, *std::max_element(decoded.begin(), decoded.end()))
      << "the movie played on after the sound ended, to its last picture";
  m_Listener.Read([&] {
    int sounding = 0;
    for (size_t i = codes; i < m_Listener.m_AudioCodes.size(); ++i) {
      const int64_t code = m_Listener.m_AudioCodes[i];
      if (code <= kBeginMs + 1100 || code >= kBeginMs + 2400) continue;
      ++sounding;
      // A recording is cued again once it is 300 ms from the clock; a picture lasts 40 ms.
      EXPECT_LT(std::llabs(m_Listener.m_AudioMovieOffsets[i]), 400) << "at " << code - kBeginMs;
    }
    EXPECT_GE(sounding, 10) << "the sound played while the clock was inside it";
  });
}

// The sound is heard with the first picture, from its first frame: when the engine reports
// play, the output already plays from the clock's time.
TEST_F(EngineTest, SynchronisedSoundStartsWithThePictures) {
  m_Core.AddFile("m.cam", MovieFile(75));
  m_Core.AddFile("s.aud", AudioFile(kRecordingStart, 2000));
  PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
  m_SoundClock.TakePlayed();
  Run([&] { m_Engine.Play(); }, PLAYING);
  m_SoundClock.Advance(40);
  const std::vector<uint8_t> played = m_SoundClock.TakePlayed();
  ASSERT_EQ(640u, played.size()) << "the sound plays as the pictures start";
  std::vector<int16_t> samples(played.size() / 2);
  std::memcpy(samples.data(), played.data(), played.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // The fake recording's 1 kHz tone at 8000 samples a second, from its first sample.
    const auto tone = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * double(i) / 8000.0));
    ASSERT_EQ(tone, samples[i]) << "sample " << i;
  }
  Run([&] { m_Engine.Stop(); }, STOPED);
}

TEST_F(EngineTest, AudioAlonePlaysToItsEndAndStopsAtItsBegin) {
  m_Core.AddFile("s.aud", AudioFile(kRecordingStart, 600));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_TRUE(m_Listener.WaitFor([&] { return !m_Listener.m_Modes.empty(); }));
  EXPECT_EQ(PM_Audio_Only, m_Engine.GetMode());
  m_Listener.Read([&] {
    ASSERT_FALSE(m_Listener.m_Ranges.empty());
    EXPECT_EQ(kBeginMs, m_Listener.m_Ranges.back().first);
    EXPECT_EQ(kBeginMs, m_Listener.m_AudioCodes.back());
  });
  const size_t from = m_Listener.StateCount();
  m_Engine.Play();
  ASSERT_TRUE(m_Listener.WaitForState(STOPED, from + 1));
  m_Listener.Read([&] {
    const std::vector<int64_t>& codes = m_Listener.m_AudioCodes;
    EXPECT_GE(*std::max_element(codes.begin(), codes.end()), kBeginMs + 500) << "the sound played on";
    EXPECT_EQ(kBeginMs, codes.back()) << "the stop at the end reports the begin";
  });
}

TEST_F(EngineTest, SeparatedFilesStopTogetherOnlyWhenBothReachedTheirEnd) {
  // The movie lasts 0.96 s, the sound (five seconds later) 1.5 s: the movie waits at its end.
  m_Core.AddFile("m.cam", MovieFile());
  m_Core.AddFile("s.aud", AudioFile(kRecordingStart + 5, 1500));
  PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_EQ(PM_Movie_Audio_Separated, m_Engine.GetMode());
  const size_t from = m_Listener.StateCount();
  m_Engine.Play();
  ASSERT_TRUE(m_Listener.WaitForState(STOPED, from + 1));
  m_Listener.Read([&] {
    const std::vector<int64_t>& codes = m_Listener.m_AudioCodes;
    EXPECT_GE(*std::max_element(codes.begin(), codes.end()), kBeginMs + 5000 + 1400)
        << "the stop came only after the sound had reached its end";
  });
  const std::vector<int> decoded = m_Core.Decoded();
  EXPECT_NE(decoded.end(), std::find(decoded.begin(), decoded.end(), 24));
  EXPECT_EQ(0, LastPicture()) << "both stopped at their begins";
}

TEST_F(EngineTest, UnpreparingTheFilesOfAPair) {
  m_Core.AddFile("m.cam", MovieFile(75));
  m_Core.AddFile("s.aud", AudioFile(kRecordingStart, 1500));
  PrepareAndWait(Record("m.cam", QLV_FILE_MOVIE));
  PrepareAndWait(Record("s.aud", QLV_FILE_AUDIO));
  ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
  m_Engine.UnprepareMovie();
  Run([&] { m_Engine.Stop(); }, STOPED);
  EXPECT_EQ(PM_Audio_Only, m_Engine.GetMode());
  EXPECT_TRUE(m_Engine.HasAudioFile());
  m_Engine.UnprepareAudio();
  Run([&] { m_Engine.Stop(); }, STOPED);
  EXPECT_EQ(PM_None, m_Engine.GetMode());
  EXPECT_FALSE(m_Engine.HasAudioFile());
  EXPECT_EQ(0, m_Core.LoadedCount());
}

TEST_F(EngineTest, SynchronizeWithOneFilePlaysThatFileAlone) {
  m_Core.AddFile("a.cam", MovieFile());
  PrepareAndWait(Record("a.cam", QLV_FILE_MOVIE));
  ASSERT_TRUE(m_Engine.Synchronize(true));
  const size_t from = m_Listener.StateCount();
  m_Engine.Play();
  ASSERT_TRUE(m_Listener.WaitForState(STOPED, from));
  EXPECT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
  const std::vector<int> decoded = m_Core.Decoded();
  EXPECT_NE(decoded.end(), std::find(decoded.begin(), decoded.end(), 24));
}

TEST_F(EngineTest, ReverseImageWhilePausedTurnsThePictureWithoutDecodingAgain) {
  m_Core.AddFile("a.cam", MovieFile());
  PrepareAndWait(Record("a.cam", QLV_FILE_MOVIE));
  Run([&] { m_Engine.Pause(); }, PAUSED);
  const size_t decodes = m_Core.Decoded().size();
  m_Engine.ReverseImage(true);
  Run([&] { m_Engine.Pause(); }, PAUSED);
  EXPECT_TRUE(m_Engine.IsReverseImage());
  EXPECT_EQ(1, m_Core.Rotations());
  EXPECT_EQ(decodes, m_Core.Decoded().size());

  // Paused after play the speed stays for the resume; the picture still turns at once, and
  // back again.
  Run([&] { m_Engine.Play(); }, PLAYING);
  WaitForPictureAtLeast(3);
  Run([&] { m_Engine.Pause(); }, PAUSED);
  ASSERT_NE(0, m_Engine.GetSpeed());
  for (const bool turned : {false, true}) {
    const int rotations = m_Core.Rotations();
    const size_t shown = PictureCount();
    m_Engine.ReverseImage(turned);
    Run([&] { m_Engine.Pause(); }, PAUSED);
    EXPECT_EQ(rotations + 1, m_Core.Rotations()) << "turned " << turned;
    EXPECT_LT(shown, PictureCount()) << "the turned picture is shown";
  }
}

TEST_F(EngineTest, UninitializeWhilePlayingEndsTheThreadAndClosesTheFiles) {
  m_Core.AddFile("a.cam", MovieFile(1000));
  PrepareAndWait(Record("a.cam", QLV_FILE_MOVIE));
  m_Engine.Play();
  m_Engine.Uninitialize();
  m_Engine.Uninitialize();
  EXPECT_FALSE(m_Engine.HasMovieFile());
  EXPECT_EQ(0, m_Core.LoadedCount());
}

TEST(EngineLifetimeTest, UninitializeWithoutInitializeDoesNothing) {
  CFakeCore core;
  CRecordingListener listener(&core);
  CObvQlvCore engine(&listener, nullptr);
  engine.Uninitialize();
  engine.Play();  // no thread: the command goes nowhere
  EXPECT_EQ(0u, listener.StateCount());
}


// An index file of two movie files with a one-second gap between them (0 to 0.96 s and 2 to
// 2.96 s from the header's start), and sound over the first; the header runs for 3 s.
class IndexFileTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_FALSE(m_Temp.Path().empty());
    m_Folder = m_Temp / "index";
    ASSERT_TRUE(std::filesystem::create_directories(m_Folder));
    AddMovie("m1.cam", kRecordingStart);
    AddMovie("m2.cam", kRecordingStart + 2);
    SFakeFile sound = AudioFile(kRecordingStart, 900);
    m_Core.AddFile(m_Folder + "/../data/aud/s1.aud", sound);
  }
  void AddMovie(const std::string& name, int32_t beginSeconds) {
    SFakeFile file = MovieFile();
    file.movieScript.beginSeconds = beginSeconds;
    m_Core.AddFile(m_Folder + "/../data/cam/" + name, file);
  }
  std::string WriteIndex(const std::string& files) {
    const std::string start = std::to_string(kRecordingStart);
    const std::string end = std::to_string(kRecordingStart + 3);
    CTempFolder::WriteText(m_Temp / "index/rec.qlx", "recnm:Front door\r\ncamnm:Gate\r\nstltm:" + start +
                                                         "\r\nsmstm:0\r\netltm:" + end + "\r\nemstm:0\r\n" + files);
    return m_Folder + "/rec.qlx";
  }
  std::string TwoMoviesAndSound() { return WriteIndex("camfn:m1.cam\r\n      m2.cam\r\naudfn:s1.aud\r\n"); }
  int64_t LastMovieCode() {
    return m_Listener.Read([&] { return m_Listener.m_MovieCodes.empty() ? -1 : m_Listener.m_MovieCodes.back(); });
  }

  CTempFolder m_Temp;
  std::string m_Folder;
};

TEST_F(IndexFileTest, PreparedIndexShowsTheHeadersRangeAndTheFirstPicture) {
  PrepareAndWait(Record(TwoMoviesAndSound(), QLV_FILE_INDEX));
  EXPECT_EQ(PM_Single_Index, m_Engine.GetMode());
  m_Listener.Read([&] {
    ASSERT_FALSE(m_Listener.m_Ranges.empty());
    EXPECT_EQ(kBeginMs, m_Listener.m_Ranges.back().first);
    EXPECT_EQ(kBeginMs + 3000, m_Listener.m_Ranges.back().second);
    EXPECT_EQ(kBeginMs, m_Listener.m_AudioCodes.back());
  });
  EXPECT_EQ(kBeginMs, LastMovieCode());
  EXPECT_EQ(2, m_Core.LoadedCount()) << "one movie file and one audio file at a time";
}

TEST_F(IndexFileTest, PlayCrossesTheGapIntoTheNextFileAndStopsAtTheEnd) {
  PrepareAndWait(Record(TwoMoviesAndSound(), QLV_FILE_INDEX));
  const size_t codes = m_Listener.Read([&] { return m_Listener.m_MovieCodes.size(); });
  const size_t from = m_Listener.StateCount();
  m_Engine.Play();
  ASSERT_TRUE(m_Listener.WaitForState(STOPED, from + 1));
  m_Listener.Read([&] {
    int second = 0;
    int64_t latest = 0;
    for (size_t i = codes; i < m_Listener.m_MovieCodes.size(); ++i) {
      const int64_t at = m_Listener.m_MovieCodes[i] - kBeginMs;
      EXPECT_FALSE(at > 960 && at < 2000) << "a picture in the gap at " << at;
      if (at >= 2000) ++second;
      latest = std::max(latest, at);
    }
    EXPECT_GE(second, 5) << "the second file played";
    EXPECT_EQ(2960, latest) << "the last picture was shown before the stop";
  });
  EXPECT_EQ(kBeginMs, LastMovieCode()) << "the stop returns to the first file";
  EXPECT_EQ(2, m_Core.LoadedCount());
}

TEST_F(IndexFileTest, GotoPositionsOnTheFileAroundTheTarget) {
  PrepareAndWait(Record(TwoMoviesAndSound(), QLV_FILE_INDEX));
  struct Case {
    int64_t target;
    int64_t shown;
  };
  for (const Case& c : {Case{1500, 2000},   // forward into the gap: the next file's begin
                        Case{2480, 2480},
                        Case{1500, 960},    // backward into the gap: the previous file's end
                        Case{-500, 0},      // before the first file: its begin
                        Case{5000, 2960}}) {  // after the last file: its end
    SCOPED_TRACE(c.target);
    GoTo(c.target);
    EXPECT_EQ(kBeginMs + c.shown, LastMovieCode());
  }
  // A go-to to where the clock stands shows nothing new.
  const size_t shown = PictureCount();
  GoTo(2960);
  EXPECT_EQ(shown, PictureCount());
}

TEST_F(IndexFileTest, FrameStepsOverTheEdgeOfAFileGoOnInTheNeighbouringFile) {
  PrepareAndWait(Record(TwoMoviesAndSound(), QLV_FILE_INDEX));
  // Standing on the first frame of the second file, where that file cannot step back.
  GoTo(2000);
  Run([&] { m_Engine.ReverseFrame(); }, PAUSED);
  EXPECT_EQ(kBeginMs + 960, LastMovieCode());
  Run([&] { m_Engine.PlayFrame(); }, PAUSED);
  EXPECT_EQ(kBeginMs + 2000, LastMovieCode());
}

// The index lists a file between m1 and m3 that is not there: the engine cannot pass it, so it
// holds to the file it has loaded, at once, and answers the next command.
TEST_F(IndexFileTest, AListedFileThatIsMissingHoldsTheTransportToTheLoadedFile) {
  AddMovie("m3.cam", kRecordingStart + 4);
  const std::string index = WriteIndex("camfn:m1.cam\r\n      gone.cam\r\n      m3.cam\r\naudfn:s1.aud\r\n");
  struct Case {
    int64_t target;
    int64_t shown;
  };
  for (const Case& c : {Case{2480, 960},    // where the missing file would stand: m1's end
                        Case{4480, 960},    // inside m3, beyond the missing file
                        Case{300, 300}}) {  // within m1 the go-to goes on as ever
    SCOPED_TRACE(c.target);
    PrepareAndWait(Record(index, QLV_FILE_INDEX));
    GoTo(c.target);
    EXPECT_EQ(kBeginMs + c.shown, LastMovieCode());
    // The engine answers at once, standing on the loaded file.
    Run([&] { m_Engine.Pause(); }, PAUSED);
    EXPECT_LE(LastMovieCode(), kBeginMs + 960);
    EXPECT_EQ(2, m_Core.LoadedCount()) << "one movie file and one audio file at a time";
  }

  // Play runs to m1's end and stops there; frame steps stay within m1.
  PrepareAndWait(Record(index, QLV_FILE_INDEX));
  const size_t codes = m_Listener.Read([&] { return m_Listener.m_MovieCodes.size(); });
  const size_t from = m_Listener.StateCount();
  m_Engine.Play();
  ASSERT_TRUE(m_Listener.WaitForState(STOPED, from + 1));
  m_Listener.Read([&] {
    int64_t latest = 0;
    for (size_t i = codes; i < m_Listener.m_MovieCodes.size(); ++i)
      latest = std::max(latest, m_Listener.m_MovieCodes[i] - kBeginMs);
    EXPECT_EQ(960, latest) << "nothing beyond the missing file is shown";
  });
  GoTo(960);
  Run([&] { m_Engine.PlayFrame(); }, PAUSED);
  EXPECT_EQ(kBeginMs + 960, LastMovieCode());
}

TEST_F(IndexFileTest, IndexFilesThatListNothingPlayableOrCannotBeRead) {
  // Unreadable: error 104, the engine stays as it was.
  SFileInformationLite missing = Record(m_Folder + "/missing.qlx", QLV_FILE_INDEX);
  m_Engine.Prepare(missing);
  ASSERT_TRUE(m_Listener.WaitFor([&] { return !m_Listener.m_Errors.empty(); }));
  EXPECT_EQ(QLV_PREPARE_ERROR_INDEX, m_Listener.Read([&] { return m_Listener.m_Errors.back(); }));
  EXPECT_EQ(LOADING_MIDEAFILE_MOVIE, m_Engine.GetState());
  EXPECT_EQ(PM_None, m_Engine.GetMode());
  // The failed index reports before the engine's thread lets go of it.
  EXPECT_TRUE(m_Listener.WaitUntil([&] { return m_Engine.GetIndexFile() == nullptr; }));

  // No movie file, and a name that leaves the data folder: the range is the header's, the
  // refusal is logged, and the transport has nothing to play.
  CRuntimeLogCapture log;
  PrepareAndWait(Record(WriteIndex("camfn:\r\n      ../../secret.cam\r\naudfn:\r\n"), QLV_FILE_INDEX));
  EXPECT_EQ(PM_Single_Index, m_Engine.GetMode());
  EXPECT_TRUE(m_Engine.GetIndexFile()->GetMovies().empty());
  const std::vector<SCapturedLine> lines = log.Take();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const SCapturedLine& line) {
    return line.Text.find("../../secret.cam") != std::string::npos;
  }));
  Run([&] { m_Engine.Play(); }, PLAYING);
  Run([&] { m_Engine.Stop(); }, STOPED);
  EXPECT_EQ(0u, PictureCount());
  EXPECT_EQ(0, m_Core.LoadedCount());
}

TEST_F(IndexFileTest, NamesAreReadInThePlayersCodePage) {
  PrepareAndWait(Record(WriteIndex("camfn:caf\xC3\xA9.cam\r\n      bad\xFF.cam\r\naudfn:\r\n"), QLV_FILE_INDEX));
  const CMediaFileList<CQlvMovieFile>& movies = m_Engine.GetIndexFile()->GetMovies();
  ASSERT_EQ(2u, movies.size());
  EXPECT_EQ("caf\xC3\xA9.cam", movies[0].Get()->name);
  EXPECT_EQ("bad?.cam", movies[1].Get()->name) << "a byte that is no UTF-8 becomes the default character";
}

}  // namespace
