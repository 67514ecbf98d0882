#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/tests/HandOutCore.h"
#include "player/engine/tests/HeadlessPane.h"
#include "player/engine/tests/IndexFolder.h"
#include "player/engine/tests/PictureTimes.h"
#include "player/engine/tests/ReportWaiter.h"

// Index mode over recordings and index files made by the independent fixture makers, played
// through the core interface with no stand-in between.

namespace {

using enginetest::CHeadlessPane;

constexpr int64_t kStartSeconds = 1704067200;  // 2024-01-01 00:00:00 UTC, the recordings' start

class CStateLog final : public IPlayerStateChangeListener, public enginetest::CReportWaiter {
 public:
  void ChangeState(CObvQlvCore2* engine) override {
    const int state = engine->GetState();
    Record([&] { m_States.push_back(state); });
  }
};

bool RunMaker(const std::string& arguments) {
  const std::string command = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                              "/tools/fixtures/" + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(IndexModeRecordingTest, IndexEntriesOfRealRecordingsPlayAcrossTheirGapToTheEnd) {
  // One second of pictures, two seconds of pause, one more second.
  const std::vector<std::string> series = CRecordingFixtures::Get().Make(
      "--codec jpeg --size 64x48 --rate 10 --duration 2 --frames-per-file 10 --gap 2 --start '2024-01-01 00:00:00'");
  ASSERT_EQ(2u, series.size()) << "the fixture maker failed";
  CTempFolder folder;
  const std::filesystem::path root = folder.Path();
  std::filesystem::create_directories(root / "index");
  std::filesystem::create_directories(root / "data/cam");
  std::vector<std::string> names;
  for (const std::string& file : series) {
    names.push_back(std::filesystem::path(file).filename().string());
    std::filesystem::copy_file(file, root / "data/cam" / names.back());
  }
  CTempFolder::WriteText((root / "data/cam/broken.cam").string(), "not a recording");
  const std::string range = " --start " + std::to_string(kStartSeconds) + " --end " + std::to_string(kStartSeconds + 60);
  const std::string whole = (root / "index/whole.qlx").string();
  const std::string broken = (root / "index/broken.qlx").string();
  ASSERT_TRUE(RunMaker("make_qlx '" + whole + "' --recording Gate --camera Gate" + range + " --cam '" + names[0] +
                       "' --cam '" + names[1] + "'"));
  ASSERT_TRUE(RunMaker("make_qlx '" + broken + "' --recording Yard --camera Yard" + range + " --cam '" + names[0] +
                       "' --cam broken.cam --cam '" + names[1] + "'"));

  ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
  {
    CStateLog states;
    CObvQlvCore2 engine;
    CHeadlessPane panes[2] = {CHeadlessPane(&engine, kStartSeconds * 1000), CHeadlessPane(&engine, kStartSeconds * 1000)};
    engine.SetStateListener(&states);
    std::vector<SFileInformationLite> records(2);
    records[0].path = whole;
    records[1].path = broken;
    for (SFileInformationLite& record : records) record.type = QLV_FILE_INDEX;
    ASSERT_EQ(1, engine.Load(records));
    ASSERT_EQ(QLV_LOAD_DONE, engine.GetEntries()[0].GetLoadState());
    ASSERT_EQ(QLV_LOAD_DONE, engine.GetEntries()[1].GetLoadState());
    // The index files' end lies past the recordings: the last file's end counts.
    EXPECT_EQ(kStartSeconds * 1000, engine.GetBeginTime().ToMilliseconds());
    const int64_t endMs = engine.GetEndTime().ToMilliseconds() - kStartSeconds * 1000;
    EXPECT_GE(endMs, 3000);
    EXPECT_LT(endMs, 5000);

    panes[0].m_Selected = true;
    engine.AttachViews({&panes[0], &panes[1]});
    const auto run = [&](auto command, int state) {
      const size_t from = states.StateCount();
      command();
      return states.WaitForState(state, from);
    };
    ASSERT_TRUE(run([&] { engine.StopIfLoaded(); }, QLV_INDEX_STOPPED));
    ASSERT_FALSE(panes[0].Last().empty());
    EXPECT_EQ('#', panes[0].Last()[0]);
    EXPECT_EQ(64, panes[0].Width()) << "the first picture is shown at the begin";

    ASSERT_TRUE(run([&] { engine.PlayIfLoaded(4); }, QLV_INDEX_PLAYING));
    ASSERT_TRUE(states.WaitForState(QLV_INDEX_AT_END));
    for (CHeadlessPane* pane : {&panes[0], &panes[1]}) {
      pane->Read([&] {
        EXPECT_TRUE(std::any_of(pane->m_FrameClocks.begin(), pane->m_FrameClocks.end(),
                                [](int64_t clock) { return clock >= 3000; }))
            << "pictures of the file after the pause were shown";
      });
    }
    EXPECT_TRUE(panes[1].Read([&] {
      return std::find(panes[1].m_Shown.begin(), panes[1].m_Shown.end(), QLV_TEXT_LOAD_FAILED) != panes[1].m_Shown.end();
    })) << "the pause is where the broken file would be";
    ASSERT_TRUE(run([&] { engine.StopIfLoaded(); }, QLV_INDEX_STOPPED));
    EXPECT_EQ(0, engine.GetMissedConfirmations());
    engine.Unload();
  }
  CObvFilePlayerAudioPlayer::DeleteInstance();
  CObvCoreApiSystem::Finalize();
}

// The pictures a movie list shows, by their recorded times (ms past the start), in order.
class CPictureTimes final : public IMovieTimeCodeListener, public enginetest::CReportWaiter {
 public:
  void ChangeTimeCode(const SObvCoreTime&, const SObvCoreTime& picture) override {
    if (picture.IsZero()) return;
    const int64_t ms = picture.ToMilliseconds() - kStartSeconds * 1000;
    Record([&] {
      if (m_Times.empty() || m_Times.back() != ms) m_Times.push_back(ms);
    });
  }
  std::vector<int64_t> m_Times;  // under Read()
};

// Played at normal speed across the boundaries of files that follow each other without a
// pause, the pictures are shown in order, and the first picture of each following file too:
// the switch to a file must not pass over it. (Whether every picture is met depends on how
// busy the machine is; the first ones of a file did not depend on it.)
TEST(IndexModeRecordingTest, PlayShowsTheFirstPictureOfEachFollowingFile) {
  const std::vector<std::string> series = CRecordingFixtures::Get().Make(
      "--codec jpeg --size 64x48 --rate 25 --duration 2 --frames-per-file 10 --start '2024-01-01 00:00:00'");
  ASSERT_EQ(5u, series.size()) << "the fixture maker failed";
  CTempFolder folder;
  const std::filesystem::path root = folder.Path();
  std::filesystem::create_directories(root / "index");
  std::filesystem::create_directories(root / "data/cam");
  std::string cams;
  for (const std::string& file : series) cams += enginetest::AddToIndexFolder(root, file, "cam");
  const std::string index = (root / "index/gate.qlx").string();
  ASSERT_TRUE(RunMaker("make_qlx '" + index + "' --recording Gate --camera Gate --start " +
                       std::to_string(kStartSeconds) + " --end " + std::to_string(kStartSeconds + 2) + cams));

  ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
  {
    CStateLog states;
    CPictureTimes pictures;
    CObvQlvCore2 engine;
    CHeadlessPane pane(&engine, kStartSeconds * 1000);
    engine.SetStateListener(&states);
    SFileInformationLite record;
    record.path = index;
    record.type = QLV_FILE_INDEX;
    ASSERT_EQ(1, engine.Load({record}));
    pane.m_Selected = true;
    engine.AttachViews({&pane});
    engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(&pictures);
    size_t from = states.StateCount();
    engine.StopIfLoaded();
    ASSERT_TRUE(states.WaitForState(QLV_INDEX_STOPPED, from));
    from = states.StateCount();
    engine.PlayIfLoaded(1);
    ASSERT_TRUE(states.WaitForState(QLV_INDEX_AT_END, from));
    engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(nullptr);

    const std::vector<int64_t> shown = pictures.Read([&] { return pictures.m_Times; });
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // The first picture of each file, every 400 ms, and the last picture.
    for (const int64_t first : {0, 400, 800, 1200, 1600, 1960}) {
      EXPECT_NE(std::find(shown.begin(), shown.end(), first), shown.end()) << "the picture at " << first << " ms";
    }
    EXPECT_EQ(0, engine.GetMissedConfirmations());
    engine.Unload();
  }
  CObvFilePlayerAudioPlayer::DeleteInstance();
  CObvCoreApiSystem::Finalize();
}

}  // namespace

namespace {

// Makes in `folder` an index over a series made by the fixture maker with `options`, and the
// sound made with `soundOptions` if any; the index file's path, empty when a maker failed.
std::string MakeIndexFolder(const CTempFolder& folder, const std::string& options, const std::string& soundOptions) {
  const std::vector<std::string> series = CRecordingFixtures::Get().Make(options);
  bool made = !series.empty();
  const std::filesystem::path root = folder.Path();
  std::filesystem::create_directories(root / "index");
  std::filesystem::create_directories(root / "data/cam");
  std::string cams;
  for (const std::string& file : series) cams += enginetest::AddToIndexFolder(root, file, "cam");
  if (!soundOptions.empty()) {
    const std::vector<std::string> sounds = CRecordingFixtures::Get().Make(soundOptions);
    made = made && !sounds.empty();
    std::filesystem::create_directories(root / "data/aud");
    for (const std::string& file : sounds) cams += enginetest::AddToIndexFolder(root, file, "aud");
  }
  const std::string index = (root / "index/steps.qlx").string();
  made = made && RunMaker("make_qlx '" + index + "' --recording Gate --camera Gate --start " +
                          std::to_string(kStartSeconds) + " --end " + std::to_string(kStartSeconds + 60) + cams);
  return made ? index : std::string();
}

// An index over a series made by the fixture maker, loaded into an engine with one selected
// pane whose pictures are told by their recorded times.
class CRecordedIndex {
 public:
  // A guard against a hang, as long as the waits on the reports.
  static constexpr uint32_t kConfirmGuardMs = 30000;

  // `soundOptions`: the make_aud options of a sound recorded with the pictures, if any.
  explicit CRecordedIndex(const std::string& options, const std::string& soundOptions = "") {
    m_Index = MakeIndexFolder(m_Folder, options, soundOptions);
    m_Made = !m_Index.empty();
  }
  bool Load() {
    if (!m_Made || CObvCoreApiSystem::Initialize() != OBV_OK) return false;
    m_Initialized = true;
    // The checks read what a command showed once the panes confirmed it. The engine waits on a
    // confirmation only as long as a user should wait; a step on a busy machine under
    // ThreadSanitizer took longer, and the next step's wait was then answered by the late one.
    m_Engine.SetConfirmTimeout(kConfirmGuardMs);
    m_Engine.SetStateListener(&m_States);
    SFileInformationLite record;
    record.path = m_Index;
    record.type = QLV_FILE_INDEX;
    if (m_Engine.Load({record}) != 1 || m_Engine.GetEntries()[0].GetLoadState() != QLV_LOAD_DONE) return false;
    m_Pane.m_Selected = true;
    m_Engine.AttachViews({&m_Pane});
    m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(&m_Codes);
    return Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  }
  ~CRecordedIndex() {
    if (!m_Initialized) return;
    m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(nullptr);
    m_Engine.Unload();
    CObvFilePlayerAudioPlayer::DeleteInstance();
    CObvCoreApiSystem::Finalize();
  }
  template <typename Command>
  bool Run(Command command, int state) {
    const size_t from = m_States.StateCount();
    command();
    return m_States.WaitForState(state, from) && m_Engine.GetMissedConfirmations() == 0;
  }
  // The recorded time of the picture shown after the last command, ms past the start.
  int64_t Shown() {
    return m_Codes.Read([&] { return m_Codes.m_Last; });
  }
  // One frame step; the picture shown after it.
  int64_t Step(int frames) {
    if (!Run([&] { m_Engine.PlayFrameIfLoaded(frames); }, QLV_INDEX_PAUSED)) return -2;
    return Shown();
  }

  struct CCodes final : IMovieTimeCodeListener, enginetest::CReportWaiter {
    void ChangeTimeCode(const SObvCoreTime& clock, const SObvCoreTime& picture) override {
      const int64_t ms = picture.IsZero() ? -1 : picture.ToMilliseconds() - kStartSeconds * 1000;
      const int64_t at = clock.ToMilliseconds() - kStartSeconds * 1000;
      Record([&] {
        m_Last = ms;
        m_Steps.emplace_back(at, ms);
      });
    }
    void HandOut(const SObvCoreTime* picture) {
      const int64_t ms = picture != nullptr ? picture->ToMilliseconds() - kStartSeconds * 1000 : -1;
      Record([&] { m_HandedOut.emplace_back(m_Steps.size(), ms); });
    }
    // The steps and hand-outs after the first `from` steps.
    std::pair<std::vector<std::pair<int64_t, int64_t>>, HandOuts> Since(size_t from) {
      return Read([&] {
        return std::pair(std::vector(m_Steps.begin() + static_cast<long>(from), m_Steps.end()),
                         HandOutsSince(m_HandedOut, from));
      });
    }
    int64_t m_Last = -1;
    std::vector<std::pair<int64_t, int64_t>> m_Steps;  // the clock and the picture at each report
    HandOuts m_HandedOut;                              // the core's answers, -1 for none
  };

  // Installed before the engine makes its decoders, gone after it.
  enginetest::CHandOutCore m_Core{[this](const SObvCoreTime* picture) { m_Codes.HandOut(picture); }};

  CTempFolder m_Folder;
  bool m_Made = false;
  bool m_Initialized = false;
  std::string m_Index;
  CStateLog m_States;
  CCodes m_Codes;
  CObvQlvCore2 m_Engine;
  CHeadlessPane m_Pane{&m_Engine, kStartSeconds * 1000};
};

// Frame steps back go one picture a step, from a file's first picture on to the last of the
// file before it, down to the first picture of all; forward the same way up again.
TEST(IndexModeRecordingTest, FrameStepsCrossTheJointsOfFilesOnePictureAStep) {
  struct SCase {
    const char* what;
    const char* options;
    int64_t fromMs;
  };
  const SCase cases[] = {
      {"JPEG, three files of 8 pictures",
       "--codec jpeg --size 64x48 --rate 10 --duration 2.4 --frames-per-file 8 --start '2024-01-01 00:00:00'", 2000},
      {"H.264 with a key picture every 5, files of 10",
       "--codec h264 --size 64x48 --rate 10 --duration 3 --gop 5 --frames-per-file 10 --start '2024-01-01 00:00:00'",
       2500},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CRecordedIndex index(c.options);
    ASSERT_TRUE(index.Load());
    index.m_Engine.GotoIfLoaded(SObvCoreTime::FromMilliseconds(kStartSeconds * 1000 + c.fromMs));
    ASSERT_TRUE(index.Run([&] { index.m_Engine.PauseIfLoaded(); }, QLV_INDEX_PAUSED));
    ASSERT_EQ(c.fromMs, index.Shown());
    std::vector<int64_t> back;
    std::vector<int64_t> expected;
    for (int64_t ms = c.fromMs - 100; ms >= -100; ms -= 100) {
      back.push_back(index.Step(-1));
      expected.push_back(std::max<int64_t>(ms, 0));
    }
    EXPECT_EQ(expected, back);
    std::vector<int64_t> forward;
    expected.clear();
    for (int64_t ms = 100; ms <= c.fromMs; ms += 100) {
      forward.push_back(index.Step(1));
      expected.push_back(ms);
    }
    EXPECT_EQ(expected, forward);

    // Right after a stop: forward steps, then back ones.
    ASSERT_TRUE(index.Run([&] { index.m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED));
    std::vector<int64_t> fromStop;
    for (int i = 0; i < 5; ++i) fromStop.push_back(index.Step(1));
    for (int i = 0; i < 3; ++i) fromStop.push_back(index.Step(-1));
    EXPECT_EQ((std::vector<int64_t>{100, 200, 300, 400, 500, 400, 300, 200}), fromStop);
  }
}

// Play at 1x and slow over the joints of files that follow each other and over a gap between
// files: every picture is shown, in order, none before its time nor held past it. The file
// camera hands out the picture at or after the recording's position, up to a picture before
// the clock comes to it: above all the second picture of a file play has just entered.
TEST(IndexModeRecordingTest, PlayShowsEachPictureForItsTimeAcrossJointsAndGaps) {
  const struct {
    const char* what;
    const char* options;
    int speed;
    int64_t fromMs;
  } cases[] = {
      {"1x over joints", "--codec jpeg --size 64x48 --rate 10 --duration 2.4 --frames-per-file 8", 1, 300},
      {"slow over a joint", "--codec jpeg --size 64x48 --rate 10 --duration 1.6 --frames-per-file 8",
       QLV_INDEX_SPEED_SLOW, 400},
      {"1x over a gap", "--codec jpeg --size 64x48 --rate 10 --duration 1.6 --frames-per-file 8 --gap 2", 1, 300},
      {"slow over a gap, H.264", "--codec h264 --size 64x48 --rate 10 --duration 1.6 --gop 4 --frames-per-file 8 --gap 0.4",
       QLV_INDEX_SPEED_SLOW, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CRecordedIndex index(std::string(c.options) + " --start '2024-01-01 00:00:00'");
    ASSERT_TRUE(index.Load());
    CObvQlvCore2& engine = index.m_Engine;
    engine.GotoIfLoaded(SObvCoreTime::FromMilliseconds(kStartSeconds * 1000 + c.fromMs));
    ASSERT_TRUE(index.Run([&] { engine.PauseIfLoaded(); }, QLV_INDEX_PAUSED));
    const size_t from = index.m_Codes.Read([&] { return index.m_Codes.m_Steps.size(); });
    const size_t states = index.m_States.StateCount();
    ASSERT_TRUE(index.Run([&] { engine.PlayIfLoaded(c.speed); }, QLV_INDEX_PLAYING));
    ASSERT_TRUE(index.m_States.WaitForState(QLV_INDEX_AT_END, states));
    const auto [steps, handedOut] = index.m_Codes.Since(from);
    const int64_t endMs = engine.GetEndTime().ToMilliseconds() - kStartSeconds * 1000;
    // The pictures' times: every 100 ms, none in the gap.
    const std::string options = c.options;
    const size_t gapAt = options.find("--gap ");
    const int64_t gapMs = gapAt == std::string::npos ? 0 : std::llround(std::stod(options.substr(gapAt + 6)) * 1000);
    std::vector<int64_t> pictures;
    for (int64_t ms = 0; ms <= endMs; ms += 100) {
      if (ms < 800 || ms >= 800 + gapMs) pictures.push_back(ms);
    }
    ExpectEachPictureInItsTime(pictures, steps, c.fromMs, endMs, {c.speed == 1 ? 40 : 10, 0, 0}, &handedOut);
    ASSERT_TRUE(index.Run([&] { engine.StopIfLoaded(); }, QLV_INDEX_STOPPED));
  }
}

// A sound shorter than the pictures: the clock follows the sound while it plays and runs on
// alone after it; every picture is shown in its time, also after the sound has ended.
TEST(IndexModeRecordingTest, PicturesPlayOnInTheirTimeAfterAShorterSoundEnds) {
  CRecordedIndex index("--codec jpeg --size 64x48 --rate 10 --duration 3 --start '2024-01-01 00:00:00'",
                       "aud --codec g711 --duration 1 --start '2024-01-01 00:00:00'");
  ASSERT_TRUE(index.Load());
  CObvQlvCore2& engine = index.m_Engine;
  const size_t from = index.m_Codes.Read([&] { return index.m_Codes.m_Steps.size(); });
  const size_t states = index.m_States.StateCount();
  ASSERT_TRUE(index.Run([&] { engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING));
  ASSERT_TRUE(index.m_States.WaitForState(QLV_INDEX_AT_END, states));
  const auto [steps, handedOut] = index.m_Codes.Since(from);
  const int64_t endMs = engine.GetEndTime().ToMilliseconds() - kStartSeconds * 1000;
  std::vector<int64_t> pictures;
  for (int64_t ms = 0; ms <= endMs; ms += 100) pictures.push_back(ms);
  ExpectEachPictureInItsTime(pictures, steps, 0, endMs, {40, 0, 0}, &handedOut);
  ASSERT_TRUE(index.Run([&] { engine.StopIfLoaded(); }, QLV_INDEX_STOPPED));
}

// What the independent dumper reads in a recording.
std::string DumpRecording(const std::string& path) {
  const std::string command = "/usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/dump_recording '" +
                              path + "' 2>&1";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// A recording damaged in its middle plays up to its last good frame, and the log says which
// frame of which file could not be read, numbered from 0 as the file's frames are everywhere.
// A movie cut short (its writer stopped; 40 s claimed, about 2 s in the file) ends the play
// with its last picture, not when the time its header claims has passed.
TEST(IndexModeRecordingTest, AMovieCutShortEndsPlayWithItsLastPicture) {
  CRecordedIndex index("--codec jpeg --size 64x48 --rate 10 --duration 40 --unclosed --start '2024-01-01 00:00:00'");
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(index.m_Folder.Path()) / "data/cam")) {
    std::filesystem::resize_file(entry.path(), std::filesystem::file_size(entry.path()) / 20 + 7);
  }
  ASSERT_TRUE(index.Load());
  ASSERT_GT(index.m_Engine.GetEndTime().ToMilliseconds() - kStartSeconds * 1000, 30000) << "the claimed end counts";
  const size_t states = index.m_States.StateCount();
  ASSERT_TRUE(index.Run([&] { index.m_Engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING));
  EXPECT_TRUE(index.m_States.WaitForState(QLV_INDEX_AT_END, states)) << "still playing after the last picture";
  const int64_t last = index.Shown();
  EXPECT_GT(last, 1000) << "the pictures there are were played";
  EXPECT_LT(last, 5000);
}

// The last picture of a movie cut short, found in one selection's play, is not the end of the
// next selection, which plays to its own last picture: also where its pictures find the end
// only as it was found last, the entries being held (by the sound scheduler on a busy machine).
TEST(IndexModeRecordingTest, TheNextSelectionPlaysToItsOwnEndAfterOneCutShort) {
  // Its writer stopped in the middle of the picture of 1.9 s: 1.8 s is the last there is.
  CRecordedIndex index(
      "--codec jpeg --size 64x48 --rate 10 --duration 2 --unclosed --partial-last --start '2024-01-01 00:00:00'");
  CTempFolder laterFolder;
  const std::string later =
      MakeIndexFolder(laterFolder, "--codec jpeg --size 64x48 --rate 10 --duration 2 --start '2024-01-01 00:00:05'", "");
  ASSERT_FALSE(later.empty()) << "the fixture maker failed";
  ASSERT_TRUE(index.Load());
  CObvQlvCore2& engine = index.m_Engine;
  size_t states = index.m_States.StateCount();
  ASSERT_TRUE(index.Run([&] { engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING));
  ASSERT_TRUE(index.m_States.WaitForState(QLV_INDEX_AT_END, states));
  ASSERT_EQ(1800, index.Shown()) << "the first selection ends at its last picture";

  engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(nullptr);
  SFileInformationLite record;
  record.path = later;
  record.type = QLV_FILE_INDEX;
  ASSERT_EQ(1, engine.Load({record}));
  engine.AttachViews({&index.m_Pane});
  engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(&index.m_Codes);
  ASSERT_TRUE(index.Run([&] { engine.StopIfLoaded(); }, QLV_INDEX_STOPPED));
  const size_t from = index.m_Codes.Read([&] { return index.m_Codes.m_Steps.size(); });
  states = index.m_States.StateCount();
  {
    // Held until the pictures have made their first step of the play.
    std::unique_lock<std::recursive_mutex> entries(engine.GetEntries().EntriesLock());
    std::thread play([&] { engine.PlayIfLoaded(1); });
    const bool stepped = index.m_Codes.WaitFor([&] { return index.m_Codes.m_Steps.size() > from; });
    entries.unlock();
    play.join();
    ASSERT_TRUE(stepped) << "the pictures made no step";
  }
  ASSERT_TRUE(index.m_States.WaitForState(QLV_INDEX_AT_END, states));
  EXPECT_EQ(6900, index.Shown()) << "the picture shown as the play ends";
  ASSERT_TRUE(index.Run([&] { engine.StopIfLoaded(); }, QLV_INDEX_STOPPED));
}

TEST(IndexModeRecordingTest, TheLogNamesTheDamagedFrameFromZero) {
  class CCoreLog final : public CObvCoreLogListener {
   public:
    CCoreLog() {
      SetLevelMask(eLogError | eLogWarning);
      CLogRouter::GetInstance()->AddListener(this);
    }
    ~CCoreLog() override { CLogRouter::GetInstance()->RemoveListener(this); }
    // The core's devices log under keys of their own, made as they start.
    void Listen() {
      CLogRouter* router = CLogRouter::GetInstance();
      for (int32_t k = 0; k < router->GetCallerCount(); ++k) {
        router->SetLevels(router->GetCaller(k), this, eLogError | eLogWarning);
      }
    }
    void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char* text) override {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Lines.push_back(text != nullptr ? text : "");
    }
    std::vector<std::string> Lines() {
      std::lock_guard<std::mutex> guard(m_Mutex);
      return m_Lines;
    }

   private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
  } log;
  // Twenty frames; the tenth from 0 overwritten in the middle of its package.
  CRecordedIndex index("--codec jpeg --size 64x48 --rate 5 --duration 4 --start '2024-01-01 00:00:00'");
  std::string cam;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(index.m_Folder.Path()) / "data/cam")) {
    cam = entry.path().string();
  }
  ASSERT_FALSE(cam.empty());
  const std::string dump = DumpRecording(cam);
  const size_t at = dump.find("\nframe 10 at ");
  ASSERT_NE(at, std::string::npos) << dump;
  {
    std::fstream file(cam, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(std::stoull(dump.substr(at + 13)) + 63));
    const std::string garbage(64, '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
  }
  ASSERT_TRUE(index.Load());
  log.Listen();
  const size_t states = index.m_States.StateCount();
  ASSERT_TRUE(index.Run([&] { index.m_Engine.PlayIfLoaded(4); }, QLV_INDEX_PLAYING));
  ASSERT_TRUE(index.m_States.WaitForState(QLV_INDEX_AT_END, states));
  const std::vector<std::string> lines = log.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find("Frame 10 of " + cam + " cannot be read") != std::string::npos;
  })) << ::testing::PrintToString(lines);
}

}  // namespace
