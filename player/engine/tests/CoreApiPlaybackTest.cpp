/*
 * Makes short recordings, lets the engine prepare, play, pause and stop them, and checks what it
 * reports. Results arrive through a listener that notes them in lists, so a test acts, waits for
 * the report it needs and only then goes on. Before acting it takes the count of states so far and
 * hands it to the wait, which keeps the reports of an earlier step from counting. The last test
 * leaves the engine aside and asks the core and its audio decoder directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/DeviceId.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/tests/ReportWaiter.h"

// The engine playing real recordings through the core interface, with no stand-in between.

namespace {

// What is kept of a picture once its report is over: plain values, with no pointer into the
// picture's own memory.
struct SPicture {
  int32_t width;
  int32_t height;
  bool hasBits;
};

// Appends what the engine reports to lists, each time inside Record, the counterpart of the Read
// and WaitFor the tests look at them with. The lists grow over a whole test; a test that needs
// only the reports of one step clears the list or remembers its size first.
class CCoreListener final : public IObvQlvCoreListener, public enginetest::CReportWaiter {
 public:
  void ChangePlayState(int, int newState) override {
    Record([&] { m_States.push_back(newState); });
  }
  void UpdateImage(SObvCoreDecompressInfo* picture) override {
    // Copied here, during the call, because the pointer is not kept.
    const SPicture shown{picture->Header.biWidth, picture->Header.biHeight, picture->BitmapBits != nullptr};
    Record([&] { m_Pictures.push_back(shown); });
  }
  void ChangeTimeRange(const SObvCoreTime& begin, const SObvCoreTime& end) override {
    Record([&] { m_Ranges.emplace_back(begin.ToMilliseconds(), end.ToMilliseconds()); });
  }
  void ChangeMovieTimeCode(const SObvCoreTime& time) override {
    Record([&] { m_MovieCodes.push_back(time.ToMilliseconds()); });
  }
  void ChangeAudioTimeCode(const SObvCoreTime&) override {}
  void ChangePlayMode(int mode) override {
    Record([&] { m_Modes.push_back(mode); });
  }
  void NotifyPrepareError(int code) override {
    Record([&] { m_Errors.push_back(code); });
  }
  int RequestPassword(CStdStr*) override { return 1; }
  // Looks at the latest mode only: a mode that was reported and then left again does not satisfy
  // it, while one reported before the call and still current does.
  bool WaitForMode(int mode) {
    return WaitFor([&] { return !m_Modes.empty() && m_Modes.back() == mode; });
  }

  // Read under Read()/WaitFor() only.
  std::vector<int> m_Errors;
  std::vector<int> m_Modes;
  std::vector<SPicture> m_Pictures;
  std::vector<std::pair<int64_t, int64_t>> m_Ranges;
  std::vector<int64_t> m_MovieCodes;
};

class CoreApiPlaybackTest : public ::testing::Test {
 protected:
  // The core comes up before the engine that plays through it. TearDown goes the other way: the
  // engine ends first, then the shared audio player, and the core last.
  void SetUp() override {
    ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
    ASSERT_EQ(0, m_Engine.Initialize());
  }
  void TearDown() override {
    m_Engine.Uninitialize();
    CObvFilePlayerAudioPlayer::DeleteInstance();
    CObvCoreApiSystem::Finalize();
  }

  // Serves for sound too when given that type. The path also stands in for the name.
  static SFileInformationLite Movie(const std::string& path, int type = QLV_FILE_MOVIE) {
    SFileInformationLite file;
    file.name = path;
    file.path = path;
    file.type = type;
    return file;
  }

  // Prepares the file and waits for the engine to stand stopped with it.
  ::testing::AssertionResult PrepareAndWait(const std::string& path, int type) {
    // Taken before Prepare, so that only states reported from here on are counted.
    const size_t from = m_Listener.StateCount();
    SFileInformationLite file = Movie(path, type);
    m_Engine.Prepare(file);
    if (!m_Listener.WaitFor([&] {
          // One STOPED is not enough: at least two states must have come since the count, the last
          // of them STOPED. With 3 states before, the wait ends at the fifth at the earliest. An
          // error ends it as well, and as errors are not cleared, one from an earlier prepare in
          // the same test makes this one fail at once.
          return !m_Listener.m_Errors.empty() || (m_Listener.m_States.size() > from + 1 && m_Listener.m_States.back() == STOPED);
        })) {
      return ::testing::AssertionFailure() << "not prepared: " << path;
    }
    if (m_Listener.Read([&] { return !m_Listener.m_Errors.empty(); })) return ::testing::AssertionFailure() << "prepare error";
    return ::testing::AssertionSuccess();
  }

  CCoreListener m_Listener;
  // Declared after the listener it points to, so it is built later and destroyed earlier.
  CObvQlvCore m_Engine{&m_Listener, nullptr};
};

TEST_F(CoreApiPlaybackTest, RecordingPlaysFromItsFirstToItsLastFrame) {
  struct SCase {
    const char* name;
    std::string options;
  };
  const SCase cases[] = {
      {"JPEG", "--codec jpeg --size 64x48 --rate 10 --duration 1"},
      {"H.264", std::string(kH264Options) + " --duration 1"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> files = CRecordingFixtures::Get().Make(c.options);
    ASSERT_FALSE(files.empty()) << "the fixture maker failed";

    size_t from = m_Listener.StateCount();
    SFileInformationLite movie = Movie(files.front());
    m_Engine.Prepare(movie);
    ASSERT_TRUE(m_Listener.WaitFor([&] {
      return !m_Listener.m_Errors.empty() || (m_Listener.m_States.size() > from + 1 && m_Listener.m_States.back() == STOPED);
    }));
    // The lambda returns a value, and gtest's ASSERT macros need a void function, so the checks
    // inside are EXPECTs and go on after a failure. The errors are therefore looked at once more
    // below before play starts.
    const size_t shownAtStop = m_Listener.Read([&] {
      EXPECT_TRUE(m_Listener.m_Errors.empty());
      EXPECT_FALSE(m_Listener.m_Ranges.empty());
      if (!m_Listener.m_Ranges.empty()) {
        const auto [begin, end] = m_Listener.m_Ranges.back();
        EXPECT_GT(begin, 0);
        // Ten frames a second for one second: the last is 900 ms after the first.
        EXPECT_EQ(900, end - begin);
      }
      EXPECT_FALSE(m_Listener.m_Pictures.empty()) << "a prepared movie shows its first picture";
      // Drops the times reported while preparing, so that the order checked later is that of the
      // play alone.
      m_Listener.m_MovieCodes.clear();
      return m_Listener.m_Pictures.size();
    });
    if (HasFatalFailure() || !m_Listener.Read([&] { return m_Listener.m_Errors.empty(); })) return;

    // Counted anew: the STOPED that ended the prepare must not pass for the end of the play.
    from = m_Listener.StateCount();
    m_Engine.Play();
    // The end is reached, the file pauses there and the engine stops it at its begin.
    ASSERT_TRUE(m_Listener.WaitForState(PLAYING, from));
    ASSERT_TRUE(m_Listener.WaitForState(STOPED, from));
    // How many of the ten pictures are shown is the machine's: play keeps the recording's pace
    // and passes over a picture whose time went by while the engine waited for the processor.
    // What is shown goes forward through the recording up to its last frame.
    m_Listener.Read([&] {
      // A failed ASSERT in here leaves only the lambda; the test goes on to unprepare the movie.
      ASSERT_GT(m_Listener.m_Pictures.size(), shownAtStop) << "frames were shown while playing";
      for (size_t i = shownAtStop; i < m_Listener.m_Pictures.size(); ++i) {
        EXPECT_EQ(64, m_Listener.m_Pictures[i].width);
        // A bitmap header gives a negative height for rows stored from the top down, so only the
        // size is compared.
        EXPECT_EQ(48, std::abs(m_Listener.m_Pictures[i].height));
        EXPECT_TRUE(m_Listener.m_Pictures[i].hasBits);
      }
      ASSERT_FALSE(m_Listener.m_MovieCodes.empty());
      const auto [begin, end] = m_Listener.m_Ranges.back();
      // The order is checked up to the first report of the end time and no further, because the
      // stop afterwards takes the file back to its begin. Times of 0, 100, ... 900, 0 ms from the
      // first thus pass: the sorted part ends at 900 and the closing 0 is left out.
      const auto last = std::find(m_Listener.m_MovieCodes.begin(), m_Listener.m_MovieCodes.end(), end);
      std::string reported;
      for (int64_t code : m_Listener.m_MovieCodes) reported += " " + std::to_string(code - begin);
      ASSERT_NE(last, m_Listener.m_MovieCodes.end()) << "the last frame's time was reported; reported (ms from the first):" << reported;
      EXPECT_TRUE(std::is_sorted(m_Listener.m_MovieCodes.begin(), last + 1)) << "pictures shown out of their order";
      for (int64_t code : m_Listener.m_MovieCodes) {
        EXPECT_GE(code, begin);
        EXPECT_LE(code, end);
      }
    });
    m_Engine.UnprepareMovie();
  }
}

// A pause keeps the speed of the play it interrupts: resuming plays on at that speed (the
// main window resumes by the engine's speed).
TEST_F(CoreApiPlaybackTest, PauseKeepsTheSpeedToResumeAt) {
  // 20 s leave room for all the plays: even at eight times the speed the whole recording lasts 2.5
  // s, so a pause should come well before the end.
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 10 --duration 20");
  ASSERT_FALSE(files.empty());
  const size_t prepared = m_Listener.StateCount();
  SFileInformationLite movie = Movie(files.front());
  m_Engine.Prepare(movie);
  ASSERT_TRUE(m_Listener.WaitForState(STOPED, prepared + 1));
  // The speeds do not share one scale: a fast play gives its factor, normal play 1, slow play 200
  // and reverse play -1. Reverse comes last, when the plays before it have moved the file on from
  // its begin. Each case after the first starts from the pause of the one before, not from a stop.
  const struct {
    const char* name;
    std::function<void()> play;
    int state;
    int speed;
  } cases[] = {
      {"normal", [&] { m_Engine.Play(); }, PLAYING, 1},
      {"fast x2", [&] { m_Engine.PlayFast(2); }, PLAYING_FAST, 2},
      {"fast x8", [&] { m_Engine.PlayFast(8); }, PLAYING_FAST, 8},
      {"slow", [&] { m_Engine.PlaySlow(); }, PLAYING_SLOW, 200},
      {"reverse", [&] { m_Engine.Reverse(); }, REVERSING, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t from = m_Listener.StateCount();
    c.play();
    ASSERT_TRUE(m_Listener.WaitForState(c.state, from));
    // Without a new count the PAUSED of the case before would satisfy the wait, and the speed
    // would be read too early.
    from = m_Listener.StateCount();
    m_Engine.Pause();
    ASSERT_TRUE(m_Listener.WaitForState(PAUSED, from));
    EXPECT_EQ(c.speed, m_Engine.GetSpeed());
  }
  const size_t from = m_Listener.StateCount();
  m_Engine.Stop();
  ASSERT_TRUE(m_Listener.WaitForState(STOPED, from));
  // A stop, unlike a pause, leaves no speed to resume at.
  EXPECT_EQ(0, m_Engine.GetSpeed());
  m_Engine.UnprepareMovie();
}

// A recording cut short (a writer that stopped, a copy broken off) claims frames in its
// header that are not in the file. Played alone, with its sound or beside it, it stops with
// its last picture, not once the time its header claims has passed (or never).
TEST_F(CoreApiPlaybackTest, RecordingCutShortStopsWithItsLastPicture) {
  // 40 s claimed, about 2 s kept: a play to the claimed end outlasts the wait's guard.
  const char* const pictures = "--codec jpeg --size 64x48 --rate 10 --duration 40";
  const char* const sound = "aud --codec g711 --duration 40";
  const struct {
    const char* name;
    std::string movie;
    std::string audio;  // empty: the movie alone
    bool synchronized;
  } cases[] = {
      {"movie alone, writer stopped", std::string(pictures) + " --unclosed", "", false},
      {"movie alone, closed", pictures, "", false},
      {"with its sound, synchronised", std::string(pictures) + " --unclosed", std::string(sound) + " --unclosed", true},
      {"beside its sound", std::string(pictures) + " --unclosed", std::string(sound) + " --unclosed", false},
  };
  // Gives an empty path unless exactly one file was made, which the caller's ASSERT turns into a
  // failure. The copy is shortened, not the made file. Three cases ask for the same movie, so a
  // copy may already be there under that name, and copy_file would fail on it without the
  // overwrite option.
  const auto cut = [](const std::vector<std::string>& files) {
    if (files.size() != 1) return std::string();
    const std::string path = files.front() + ".cut";
    std::filesystem::copy_file(files.front(), path, std::filesystem::copy_options::overwrite_existing);
    // A twentieth of the 40 s claimed is about 2 s, which the bounds on the latest picture below
    // rest on.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 20 + 7);
    return path;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie = cut(CRecordingFixtures::Get().Make(c.movie));
    ASSERT_FALSE(movie.empty()) << "the fixture maker failed";
    ASSERT_TRUE(PrepareAndWait(movie, QLV_FILE_MOVIE));
    if (!c.audio.empty()) {
      const std::string audio = cut(CRecordingFixtures::Get().Make(c.audio));
      ASSERT_FALSE(audio.empty());
      ASSERT_TRUE(PrepareAndWait(audio, QLV_FILE_AUDIO));
      // With both files prepared the engine is in synchronised mode unasked; the case beside its
      // sound has to switch that off, and waits for the new mode before it plays.
      ASSERT_EQ(PM_Movie_Audio_Synchronized, m_Engine.GetMode());
      if (!c.synchronized) {
        m_Engine.Synchronize(false);
        ASSERT_TRUE(m_Listener.WaitForMode(PM_Movie_Audio_Unsynchronized));
      }
    }
    const auto [begin, claimedEnd] = m_Listener.Read([&] { return m_Listener.m_Ranges.back(); });
    // Guards the test itself: if the range already ended at the cut, stopping there would prove
    // nothing.
    ASSERT_GT(claimedEnd - begin, 30000) << "the header claims the whole recording";
    m_Listener.Read([&] { m_Listener.m_MovieCodes.clear(); });
    const size_t from = m_Listener.StateCount();
    m_Engine.Play();
    ASSERT_TRUE(m_Listener.WaitForState(PLAYING, from));
    // An EXPECT, so that an engine still playing is stopped and unprepared below and the remaining
    // cases run.
    EXPECT_TRUE(m_Listener.WaitForState(STOPED, from)) << "still playing after the last picture";
    // The begin is captured by a copy of its own, since a structured binding cannot be captured
    // directly before C++20.
    m_Listener.Read([&, begin = begin] {
      int64_t latest = 0;
      // The largest time, not the last one reported, because the stop may report the begin again.
      // With no times at all it stays 0 and the lower bound fails.
      for (int64_t code : m_Listener.m_MovieCodes) latest = std::max(latest, code);
      EXPECT_GT(latest, begin + 1000) << "the pictures there are were played";
      EXPECT_LT(latest, begin + 5000);
    });
    m_Engine.Stop();
    m_Engine.UnprepareAudio();
    m_Engine.UnprepareMovie();
    // The next case must not start preparing while files of this one are still held.
    ASSERT_TRUE(m_Listener.WaitForMode(PM_None));
  }
}

TEST_F(CoreApiPlaybackTest, MissingRecordingIsAPrepareError) {
  CTempFolder folder;
  SFileInformationLite movie = Movie(folder / "Gate 000001.cam");
  // The folder is new and empty, so the path names no file. The failure is awaited as a report to
  // the listener.
  m_Engine.Prepare(movie);
  ASSERT_TRUE(m_Listener.WaitFor([&] { return !m_Listener.m_Errors.empty(); }));
  m_Listener.Read([&] {
    EXPECT_EQ(std::vector<int>{QLV_PREPARE_ERROR_MOVIE}, m_Listener.m_Errors);
    EXPECT_TRUE(m_Listener.m_Pictures.empty());
  });
}

TEST_F(CoreApiPlaybackTest, AudioFileTellsItsFormatAndDecodes) {
  const std::vector<std::string> sound = CRecordingFixtures::Get().Make("aud --codec g711 --duration 1");
  const std::vector<std::string> pictures = CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 10 --duration 1");
  ASSERT_FALSE(sound.empty());
  ASSERT_FALSE(pictures.empty());
  IQlvCoreAccess& core = GetQlvCoreAccess();
  constexpr EQlvMediaKind kAudio = EQlvMediaKind::Audio;
  SObvCoreExtendedId id;
  ASSERT_EQ(OBV_OK, core.LoadFile(kAudio, &id, sound.front().c_str()));
  SObvCoreTime begin;
  // A loaded file need not know its start yet, so the question is repeated until it is answered;
  // the cue below needs that time.
  ASSERT_TRUE(WaitFor([&] { return core.GetStartTime(kAudio, id, &begin) == OBV_OK && begin.GetSeconds() > 0; }));
  ASSERT_EQ(OBV_OK, core.Cue(kAudio, id, begin, SObvCoreTime(), false));

  // The format is the recording's, known once its first frame was read.
  std::unique_ptr<IQlvAudioDecoder> decoder = core.CreateAudioDecoder();
  int index = -1;
  // The index stays -1 until the decoder has a frame, so this waits for the first one to be read.
  ASSERT_TRUE(WaitFor([&] {
    decoder->GetCurrentFrame(id, -1, &index);
    return index != -1;
  }));
  // Each start value differs from the answer expected below, so a call that reports success
  // without writing anything is noticed.
  int codec = 3;
  int channels = 0;
  int rate = 0;
  int type = 0;
  // Only the rate is waited for; once it is there, the other questions are asked a single time.
  ASSERT_TRUE(WaitFor([&] { return core.GetSampleRate(id, &rate) == OBV_OK && rate == 8000; }));
  EXPECT_EQ(OBV_OK, core.GetAudioCodec(id, &codec));
  EXPECT_EQ(1, codec);
  EXPECT_EQ(OBV_OK, core.GetChannels(id, &channels));
  EXPECT_EQ(1, channels);
  EXPECT_EQ(OBV_OK, core.GetDeviceType(id, &type));
  EXPECT_EQ(46, type) << "a local file microphone";

  SQlvAudioFrame frame;
  decoder->GetAudioInfo(&frame);
  EXPECT_EQ(1, frame.codec);
  EXPECT_EQ(OBV_OK, decoder->DecodeG7xx());
  // Asked again after decoding, into a fresh record, so that the output checked is not a leftover
  // of the first.
  SQlvAudioFrame decoded;
  decoder->GetAudioInfo(&decoded);
  EXPECT_NE(nullptr, decoded.output);
  EXPECT_GT(decoded.outputLength, 0);

  // A movie has no sound format: the question is refused and the answer left alone.
  SObvCoreExtendedId movie;
  ASSERT_EQ(OBV_OK, core.LoadFile(EQlvMediaKind::Movie, &movie, pictures.front().c_str()));
  // The recording's answer left 1 here. Set back to 3, the variable shows whether the refused call
  // wrote to it.
  codec = 3;
  EXPECT_EQ(OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY, core.GetAudioCodec(movie, &codec));
  EXPECT_EQ(3, codec);
  // Both files were loaded past the engine, so the test unloads them itself.
  core.UnloadFile(EQlvMediaKind::Movie, movie);
  core.UnloadFile(kAudio, id);
}

}  // namespace
