#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "platform/sound/VirtualSoundClock.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/tests/HandOutCore.h"
#include "player/engine/tests/HeadlessPane.h"
#include "player/engine/tests/IndexFolder.h"
#include "player/engine/tests/PacedDevice.h"
#include "player/engine/tests/ReportWaiter.h"
#include "player/engine/tests/TransportControls.h"

// Every control in every state it may be pressed in, in both engines, on recordings the core
// decodes and a sound device that plays in real time: after the press only the new state's
// pictures and sound come. The pictures are told by their recorded times, the sound by its
// clicks, one every 100 ms, each a tone 50 Hz above the one before: a click heard tells which.

// Named: the tests of the area are built as one unit.
namespace realtransport {

using Clock = std::chrono::steady_clock;
using enginetest::ClockWentOn;
using enginetest::CPacedDevice;

constexpr int64_t kStartSeconds = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr int64_t kT = kStartSeconds * 1000;
constexpr int64_t kPeriodMs = 100;  // of the pictures
constexpr int64_t kLengthMs = 4000;
constexpr int64_t kGotoMs = 2000;
constexpr double kSilentAfterMs = 150;  // the old sound may still be heard this long after a control
constexpr int64_t kClickMs = 100;
constexpr double kFirstClickHz = 300;
constexpr double kClickStepHz = 50;
// How far a sound heard may stand off the picture on screen on a busy machine.
constexpr double kSyncReachMs = 450;

double WallMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

enum class EMode { SelectFile, Index };
enum class EPressedIn { Stopped, Playing, Paused, Reversing, Fast, Slow, AtJoint, AtMissing, AtDamaged };

struct SControl {
  EControl control;
  const char* name;
  int selectState;  // the state each engine reports for it
  int indexState;
  int direction;  // of the pictures after it: 1 on, -1 back, 0 standing
  int speed;      // recorded ms a wall second moving, 0 standing
};
// Besides the old sound's end, the sound of a play at any speed is held to its clicks heard
// once each, in the way of play, each with the picture of its time.
constexpr SControl kControls[] = {
    {EControl::Play, "Play", PLAYING, QLV_INDEX_PLAYING, 1, 1000},
    {EControl::Pause, "Pause", PAUSED, QLV_INDEX_PAUSED, 0, 0},
    {EControl::Stop, "Stop", STOPED, QLV_INDEX_STOPPED, 0, 0},
    {EControl::Reverse, "Reverse", REVERSING, QLV_INDEX_PLAYING, -1, 1000},
    {EControl::Fast2, "Fast2", PLAYING_FAST, QLV_INDEX_PLAYING, 1, 2000},
    {EControl::Fast4, "Fast4", PLAYING_FAST, QLV_INDEX_PLAYING, 1, 4000},
    {EControl::Fast8, "Fast8", PLAYING_FAST, QLV_INDEX_PLAYING, 1, 8000},
    {EControl::Slow, "Slow", PLAYING_SLOW, QLV_INDEX_PLAYING, 1, 200},
    {EControl::Frame, "Frame", PAUSED, QLV_INDEX_PAUSED, 0, 0},
    {EControl::ReverseFrame, "ReverseFrame", PAUSED, QLV_INDEX_PAUSED, 0, 0},
    {EControl::Goto, "Goto", PAUSED, QLV_INDEX_PAUSED, 0, 0},
    {EControl::Open, "Open", STOPED, QLV_INDEX_STOPPED, 0, 0},
};
struct SPressedIn {
  EPressedIn in;
  const char* name;
  int speed;  // recorded ms a wall second of the play it is, 0 standing
  bool forward;
};
constexpr SPressedIn kPressedIn[] = {
    {EPressedIn::Stopped, "Stopped", 0, false},     {EPressedIn::Playing, "Playing", 1000, true},
    {EPressedIn::Paused, "Paused", 0, false},       {EPressedIn::Reversing, "Reversing", 1000, false},
    {EPressedIn::Fast, "Fast", 2000, true},         {EPressedIn::Slow, "Slow", 200, true},
    {EPressedIn::AtJoint, "AtJoint", 1000, true},   {EPressedIn::AtMissing, "AtMissing", 1000, true},
    {EPressedIn::AtDamaged, "AtDamaged", 1000, true},
};
constexpr std::pair<EMode, const char*> kModes[] = {{EMode::SelectFile, "SelectFile"}, {EMode::Index, "Index"}};

struct SCase {
  std::pair<EMode, const char*> mode;
  SPressedIn pressedIn;
  SControl control;
};

std::vector<SCase> Cases() {
  std::vector<SCase> cases;
  for (const auto& mode : kModes) {
    for (const SPressedIn& in : kPressedIn) {
      for (const SControl& control : kControls) cases.push_back({mode, in, control});
    }
  }
  return cases;
}

// Four seconds of pictures in four files of a second (joints at 1, 2 and 3 s) or in one, and
// their sound in one file; `second`: what becomes of the second movie file.
enum class ESecond { Kept, Missing, Damaged };
struct SRecordings {
  std::vector<std::string> movies;
  std::string sound;
};
bool MakeRecordings(bool oneMovieFile, SRecordings* made) {
  const std::string start = " --start '2024-01-01 00:00:00'";
  made->movies = CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 10 --duration 4" +
                                                std::string(oneMovieFile ? "" : " --frames-per-file 10") + start);
  const std::vector<std::string> sounds = CRecordingFixtures::Get().Make(
      "aud --codec g711 --duration 4 --clicks 0.1 --click-step 50 --frequency 300" + start);
  if (made->movies.size() != (oneMovieFile ? 1u : 4u) || sounds.size() != 1) return false;
  made->sound = sounds.front();
  return true;
}

// An index file over the four movie files and the sound, in a folder of its own.
bool MakeIndex(const CTempFolder& folder, const SRecordings& recordings, ESecond second, std::string* index) {
  const std::filesystem::path root = folder.Path();
  std::filesystem::create_directories(root / "index");
  std::filesystem::create_directories(root / "data/cam");
  std::filesystem::create_directories(root / "data/aud");
  std::string listed;
  for (size_t i = 0; i < recordings.movies.size(); ++i) {
    listed += enginetest::AddToIndexFolder(root, recordings.movies[i], "cam");
    const std::filesystem::path copy = root / "data/cam" / std::filesystem::path(recordings.movies[i]).filename();
    if (i == 1 && second == ESecond::Missing) std::filesystem::remove(copy);
    if (i == 1 && second == ESecond::Damaged) CTempFolder::WriteText(copy.string(), "not a recording");
  }
  listed += enginetest::AddToIndexFolder(root, recordings.sound, "aud");
  *index = (root / "index/table.qlx").string();
  const std::string command = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                              "/tools/fixtures/make_qlx '" + *index + "' --recording Gate --camera Gate --start " +
                              std::to_string(kStartSeconds) + " --end " + std::to_string(kStartSeconds + 4) + listed +
                              " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A click heard: where it began among the samples the device played, and its number.
// Away from normal speed the sound goes in frames sounded apart or passed over: a click cut
// by a frame's edge is heard in two parts, each too short to tell its tone for sure, or
// next to a part of another click, the two heard as one with a tone of neither.
constexpr size_t kWholeClickSamples = 64;  // of its 80 (10 ms), its quiet edges aside
constexpr size_t kLongestClickSamples = 88;
struct SClick {
  size_t sample;
  int64_t number;
  bool whole;
};
std::vector<SClick> Clicks(const std::vector<int16_t>& heard) {
  constexpr int kLoud = 2000;
  constexpr size_t kGap = 8;  // quiet samples that end a click
  std::vector<SClick> clicks;
  for (size_t i = 0; i < heard.size();) {
    if (std::abs(int{heard[i]}) <= kLoud) {
      ++i;
      continue;
    }
    size_t last = i;
    size_t j = i;
    for (; j < heard.size() && j - last < kGap; ++j) {
      if (std::abs(int{heard[j]}) > kLoud) last = j;
    }
    // The tone's frequency from its zero crossings, each placed between its two samples.
    std::vector<double> crossings;
    for (size_t k = i == 0 ? 1 : i; k <= std::min(last + 2, heard.size() - 1); ++k) {
      const double a = heard[k - 1];
      const double b = heard[k];
      if ((a < 0) != (b < 0) && a != b) crossings.push_back(double(k - 1) + a / (a - b));
    }
    if (crossings.size() >= 3) {
      const double hz = double(crossings.size() - 1) / 2 / ((crossings.back() - crossings.front()) / 8000);
      const double steps = (hz - kFirstClickHz) / kClickStepHz;
      const size_t length = last + 1 - i;
      const bool whole = length >= kWholeClickSamples && length <= kLongestClickSamples &&
                         std::abs(steps - std::round(steps)) < 0.25;
      clicks.push_back({i, std::llround(steps), whole});
    }
    i = j;
  }
  return clicks;
}

// What either engine offers the table, and what it reported.
class CPlayer {
 public:
  virtual ~CPlayer() = default;
  virtual void Press(EControl control) = 0;
  virtual int State() = 0;
  struct SReport {
    bool state;
    int64_t value;  // the state, or the picture's recorded ms past the start (-1 none)
    double wallMs;
    // The clock at the first and the last step that showed the picture, where the engine
    // tells it (index mode), else -1.
    int64_t clock = -1;
    int64_t lastClock = -1;
    double lastWallMs = 0;  // of the last report that told the picture
  };
  // Waits until `done` holds for the reports (under the lock).
  template <typename Done>
  bool WaitFor(Done done) {
    return m_Reports.WaitFor([&] { return done(m_Reports.m_Events); });
  }
  std::vector<SReport> Reports() {
    return m_Reports.Read([&] { return m_Reports.m_Events; });
  }

 protected:
  struct CReports final : enginetest::CReportWaiter {
    void State(int state) {
      const double now = WallMs();
      Record([&] {
        m_States.push_back(state);
        m_Events.push_back({true, state, now});
      });
    }
    void Picture(int64_t ms, int64_t clock = -1) {
      const double now = WallMs();
      Record([&] {
        for (auto it = m_Events.rbegin(); it != m_Events.rend(); ++it) {
          if (it->state) continue;
          if (it->value == ms) {  // the same picture told again
            it->lastClock = clock;
            it->lastWallMs = now;
            return;
          }
          break;
        }
        m_Events.push_back({false, ms, now, clock, clock, now});
      });
    }
    std::vector<SReport> m_Events;
  };
  CReports m_Reports;
};

// The select-file engine, with the movie and its sound prepared together (synchronized), or
// with the index file prepared.
class CSelectFilePlayer final : public CPlayer, private IObvQlvCoreListener {
 public:
  bool Open(const std::vector<std::string>& paths, const std::vector<int>& types) {
    if (m_Engine.Initialize() != 0) return false;
    m_Initialized = true;
    m_First.name = paths[0];
    m_First.path = paths[0];
    m_First.type = types[0];
    for (size_t i = 0; i < paths.size(); ++i) {
      SFileInformationLite file;
      file.name = paths[i];
      file.path = paths[i];
      file.type = types[i];
      const size_t from = m_Reports.StateCount();
      m_Engine.Prepare(file);
      if (!m_Reports.WaitForState(STOPED, from)) return false;
    }
    return m_Engine.GetMode() == (paths.size() == 2 ? PM_Movie_Audio_Synchronized : PM_Single_Index);
  }
  ~CSelectFilePlayer() override {
    if (m_Initialized) m_Engine.Uninitialize();
  }
  void Press(EControl control) override {
    // Another file: the movie (or the index file) anew, in place of the one that plays.
    PressControl(m_Engine, control, [&] { GoTo(kGotoMs); }, [&] {
      SFileInformationLite file = m_First;
      m_Engine.Prepare(file);
    });
  }
  void GoTo(int64_t ms) {
    m_Engine.SetBegin(SObvCoreTime::FromMilliseconds(kT));
    m_Engine.SetEnd(SObvCoreTime::FromMilliseconds(kT + kLengthMs));
    m_Engine.SetCurrent(SObvCoreTime::FromMilliseconds(kT + ms));
    m_Engine.Goto();
  }
  int State() override { return m_Engine.GetState(); }

 private:
  void ChangePlayState(int, int newState) override { m_Reports.State(newState); }
  void UpdateImage(SObvCoreDecompressInfo*) override {}
  void ChangeTimeRange(const SObvCoreTime&, const SObvCoreTime&) override {}
  void ChangeMovieTimeCode(const SObvCoreTime& time) override {
    if (!time.IsZero()) m_Reports.Picture(time.ToMilliseconds() - kT);
  }
  void ChangeAudioTimeCode(const SObvCoreTime&) override {}
  void ChangePlayMode(int) override {}
  void NotifyPrepareError(int) override {}
  int RequestPassword(CStdStr*) override { return 1; }

  CObvQlvCore m_Engine{this, nullptr};
  SFileInformationLite m_First;
  bool m_Initialized = false;
};

// The index-mode engine with the index file loaded as its one entry, in the selected pane.
class CIndexPlayer final : public CPlayer, private IPlayerStateChangeListener, private IMovieTimeCodeListener {
 public:
  bool Open(const std::string& index) {
    m_Engine.SetStateListener(this);
    m_Index = index;
    if (!Load()) return false;
    const size_t from = m_Reports.StateCount();
    m_Engine.StopIfLoaded();
    return m_Reports.WaitForState(QLV_INDEX_STOPPED, from);
  }
  // The index file as the one entry, shown in the selected pane.
  bool Load() {
    SFileInformationLite record;
    record.path = m_Index;
    record.type = QLV_FILE_INDEX;
    if (m_Engine.Load({record}) != 1 || m_Engine.GetEntries()[0].GetLoadState() != QLV_LOAD_DONE) return false;
    m_Pane.m_Selected = true;
    m_Engine.AttachViews({&m_Pane});
    m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(this);
    m_Listening = true;
    return true;
  }
  ~CIndexPlayer() override {
    if (m_Listening) m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(nullptr);
    m_Engine.Unload();
  }
  void Press(EControl control) override {
    switch (control) {
      case EControl::Play: m_Engine.PlayIfLoaded(1); break;
      case EControl::Pause: m_Engine.PauseIfLoaded(); break;
      case EControl::Stop: m_Engine.StopIfLoaded(); break;
      case EControl::Reverse: m_Engine.PlayIfLoaded(-1); break;
      case EControl::Fast2: m_Engine.PlayIfLoaded(2); break;
      case EControl::Fast4: m_Engine.PlayIfLoaded(4); break;
      case EControl::Fast8: m_Engine.PlayIfLoaded(8); break;
      case EControl::Slow: m_Engine.PlayIfLoaded(QLV_INDEX_SPEED_SLOW); break;
      case EControl::Frame: m_Engine.PlayFrameIfLoaded(1); break;
      case EControl::ReverseFrame: m_Engine.PlayFrameIfLoaded(-1); break;
      case EControl::Goto: GoTo(kGotoMs); break;
      case EControl::Open:
        // Another entry: the index file anew, in place of the one that plays.
        m_Listening = false;
        if (Load()) m_Engine.StopIfLoaded();
        break;
    }
  }
  void GoTo(int64_t ms) {
    m_Engine.GotoIfLoaded(SObvCoreTime::FromMilliseconds(kT + ms));
    m_Engine.PauseIfLoaded();
  }
  int State() override { return m_Engine.GetState(); }

 private:
  void ChangeState(CObvQlvCore2* engine) override { m_Reports.State(engine->GetState()); }
  void ChangeTimeCode(const SObvCoreTime& clock, const SObvCoreTime& picture) override {
    m_Reports.Picture(picture.IsZero() ? -1 : picture.ToMilliseconds() - kT, clock.ToMilliseconds() - kT);
  }

  std::string m_Index;
  CObvQlvCore2 m_Engine;
  enginetest::CHeadlessPane m_Pane{&m_Engine, kT};
  bool m_Listening = false;
};

class RealCoreTransportTable : public ::testing::TestWithParam<SCase> {
 protected:
  void SetUp() override { ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize()); }
  void TearDown() override {
    m_Player.reset();
    CObvFilePlayerAudioPlayer::DeleteInstance();
    CObvCoreApiSystem::Finalize();
  }

  int StateFor(const SControl& control) const {
    return GetParam().mode.first == EMode::Index ? control.indexState : control.selectState;
  }
  bool AtAnEnd(int state) const {
    return GetParam().mode.first == EMode::Index ? state == QLV_INDEX_AT_BEGIN || state == QLV_INDEX_AT_END
                                                 : state == STOPED;
  }
  // Presses the control and waits for its state, from report `from` on.
  bool Run(EControl control, size_t* stateAt = nullptr) {
    const SControl& c = *std::find_if(std::begin(kControls), std::end(kControls),
                                      [&](const SControl& k) { return k.control == control; });
    const size_t from = m_Player->Reports().size();
    m_Player->Press(control);
    const int state = StateFor(c);
    return m_Player->WaitFor([&](const std::vector<CPlayer::SReport>& reports) {
      for (size_t i = from; i < reports.size(); ++i) {
        if (reports[i].state && reports[i].value == state) {
          if (stateAt != nullptr) *stateAt = i;
          return true;
        }
      }
      return false;
    });
  }
  // Waits for `count` pictures from report `from` on, or for play to come to an end.
  bool WaitForPictures(size_t from, size_t count) {
    return m_Player->WaitFor([&](const std::vector<CPlayer::SReport>& reports) {
      size_t pictures = 0;
      for (size_t i = from; i < reports.size(); ++i) {
        if (reports[i].state && AtAnEnd(int(reports[i].value))) return true;
        if (!reports[i].state && reports[i].value >= 0) ++pictures;
      }
      return pictures >= count;
    });
  }
  bool HeardTo(CPacedDevice& device, int64_t clickNumber) {
    return device.WaitFor([&](const std::vector<int16_t>& heard, double) {
      const std::vector<SClick> clicks = Clicks(heard);
      return !clicks.empty() && clicks.back().number >= clickNumber;
    });
  }
  // Brings the engine into the state the control is pressed in, the sound heard as it plays.
  void Enter(EPressedIn in, CPacedDevice& device) {
    switch (in) {
      case EPressedIn::Stopped: return;
      case EPressedIn::AtJoint:
      case EPressedIn::AtMissing:
      case EPressedIn::AtDamaged: {
        // Playing, a picture before the next file.
        ASSERT_NO_FATAL_FAILURE(GoToAndPause(1000 - 3 * kPeriodMs));
        ASSERT_TRUE(Run(EControl::Play));
        ASSERT_TRUE(WaitForPictures(m_Player->Reports().size(), 1));
        return;
      }
      case EPressedIn::Reversing: {
        ASSERT_NO_FATAL_FAILURE(GoToAndPause(2500));
        const size_t from = m_Player->Reports().size();
        ASSERT_TRUE(Run(EControl::Reverse));
        ASSERT_TRUE(WaitForPictures(from, 3));
        return;
      }
      default: break;
    }
    ASSERT_TRUE(Run(EControl::Play));
    ASSERT_TRUE(HeardTo(device, 5)) << "the sound of half a second";
    const size_t from = m_Player->Reports().size();
    if (in == EPressedIn::Paused) {
      ASSERT_TRUE(Run(EControl::Pause));
    }
    if (in == EPressedIn::Fast) {
      ASSERT_TRUE(Run(EControl::Fast2));
    }
    if (in == EPressedIn::Slow) {
      ASSERT_TRUE(Run(EControl::Slow));
    }
    if (in == EPressedIn::Fast || in == EPressedIn::Slow) {
      ASSERT_TRUE(WaitForPictures(from, 2));
    }
  }
  void GoToAndPause(int64_t ms) {
    if (auto* select = dynamic_cast<CSelectFilePlayer*>(m_Player.get())) {
      const size_t from = m_Player->Reports().size();
      select->GoTo(ms);
      ASSERT_TRUE(m_Player->WaitFor([&](const std::vector<CPlayer::SReport>& reports) {
        return std::any_of(reports.begin() + long(from), reports.end(),
                           [](const CPlayer::SReport& r) { return r.state && r.value == PAUSED; });
      }));
    } else {
      const size_t from = m_Player->Reports().size();
      static_cast<CIndexPlayer*>(m_Player.get())->GoTo(ms);
      ASSERT_TRUE(m_Player->WaitFor([&](const std::vector<CPlayer::SReport>& reports) {
        return std::any_of(reports.begin() + long(from), reports.end(),
                           [](const CPlayer::SReport& r) { return r.state && r.value == QLV_INDEX_PAUSED; });
      }));
    }
  }

  // Whether the core handed the picture of `ms` out after wall `fromMs`.
  bool HandedOut(int64_t ms, double fromMs) {
    std::lock_guard<std::mutex> guard(m_HandOutMutex);
    return std::any_of(m_HandedOut.begin(), m_HandedOut.end(),
                       [&](const std::pair<int64_t, double>& out) { return out.first == ms && out.second >= fromMs; });
  }

  // The pictures the core handed out after wall `fromMs`, each as "picture@ms after it".
  std::string HandOutsText(double fromMs) {
    std::lock_guard<std::mutex> guard(m_HandOutMutex);
    std::string text;
    for (const auto& [ms, wall] : m_HandedOut) {
      if (wall >= fromMs) text += std::to_string(ms) + "@" + std::to_string(std::llround(wall - fromMs)) + " ";
    }
    return text;
  }

  sound::CVirtualSoundClock m_Sound;  // before any sound output is opened
  CTempFolder m_Folder;
  std::mutex m_HandOutMutex;
  std::vector<std::pair<int64_t, double>> m_HandedOut;  // picture ms, wall ms
  // The core as it is, telling each picture its decoders hand out; before the engine.
  enginetest::CHandOutCore m_Core{[this](const SObvCoreTime* picture) {
    if (picture == nullptr) return;
    const double now = WallMs();
    std::lock_guard<std::mutex> guard(m_HandOutMutex);
    m_HandedOut.emplace_back(picture->ToMilliseconds() - kT, now);
  }};
  std::unique_ptr<CPlayer> m_Player;
};

TEST_P(RealCoreTransportTable, OnlyTheNewStatesPicturesAndSoundCome) {
  const SCase& c = GetParam();
  const SControl& control = c.control;
  const EPressedIn in = c.pressedIn.in;
  const bool overFiles = in == EPressedIn::AtJoint || in == EPressedIn::AtMissing || in == EPressedIn::AtDamaged;
  const ESecond second = in == EPressedIn::AtMissing   ? ESecond::Missing
                         : in == EPressedIn::AtDamaged ? ESecond::Damaged
                                                       : ESecond::Kept;
  SRecordings recordings;
  // The select-file engine plays a movie and its sound from one clock, and files one after
  // the other through an index file.
  const bool selectPair = c.mode.first == EMode::SelectFile && !overFiles;
  ASSERT_TRUE(MakeRecordings(selectPair, &recordings)) << "the fixture maker failed";
  if (selectPair) {
    auto player = std::make_unique<CSelectFilePlayer>();
    ASSERT_TRUE(player->Open({recordings.movies.front(), recordings.sound}, {QLV_FILE_MOVIE, QLV_FILE_AUDIO}));
    m_Player = std::move(player);
  } else {
    std::string index;
    ASSERT_TRUE(MakeIndex(m_Folder, recordings, second, &index));
    if (c.mode.first == EMode::SelectFile) {
      auto player = std::make_unique<CSelectFilePlayer>();
      ASSERT_TRUE(player->Open({index}, {QLV_FILE_INDEX}));
      m_Player = std::move(player);
    } else {
      auto player = std::make_unique<CIndexPlayer>();
      ASSERT_TRUE(player->Open(index));
      m_Player = std::move(player);
    }
  }
  CPacedDevice device(m_Sound, 1.0);
  ASSERT_NO_FATAL_FAILURE(Enter(in, device));

  const std::vector<CPlayer::SReport> before = m_Player->Reports();
  std::optional<int64_t> shownBefore;
  double shownBeforeAt = 0;
  CPlayer::SReport shownBeforeReport{};
  double stateBeforeAt = 0;
  for (const CPlayer::SReport& r : before) {
    if (!r.state && r.value >= 0) {
      shownBefore = r.value;
      shownBeforeAt = r.wallMs;
      shownBeforeReport = r;
    }
    if (r.state) stateBeforeAt = r.wallMs;
  }
  const size_t from = before.size();
  const double pressedAt = WallMs();
  size_t stateAt = from;
  ASSERT_TRUE(Run(control.control, &stateAt)) << "waiting for the control's state";
  const double tookAt = m_Player->Reports()[stateAt].wallMs;
  if (control.direction != 0) {
    ASSERT_TRUE(WaitForPictures(stateAt + 1, 8));
  }
  const double playedAt = device.PlayedMs();
  ASSERT_TRUE(device.WaitFor([&](const std::vector<int16_t>&, double ms) { return ms >= playedAt + 400; }));
  const std::vector<CPlayer::SReport> reports = m_Player->Reports();
  const std::vector<int16_t> heard = device.Heard();

  // The buttons follow the state: the control's own, or at an end where play came to one.
  int last = 0;
  for (const CPlayer::SReport& r : reports) {
    if (r.state) last = int(r.value);
  }
  EXPECT_TRUE(last == StateFor(control) || (control.direction != 0 && AtAnEnd(last))) << "state " << last;
  // The engine's state is the one it reported last, once the report of a change has come.
  EXPECT_TRUE(m_Player->WaitFor([&](const std::vector<CPlayer::SReport>& all) {
    const auto told = std::find_if(all.rbegin(), all.rend(), [](const CPlayer::SReport& r) { return r.state; });
    return told != all.rend() && told->value == m_Player->State();
  })) << "the engine stands in state " << m_Player->State() << ", reported last " << last;
  const bool cameToAnEnd = last != StateFor(control);

  // The pictures after the press, up to an end play came to.
  std::vector<CPlayer::SReport> after;
  for (size_t i = from; i < reports.size(); ++i) {
    if (reports[i].state && i > stateAt) break;
    if (!reports[i].state && reports[i].value >= 0) after.push_back(reports[i]);
  }
  // The select-file engine shows the first picture as play that came to an end stops.
  if (cameToAnEnd && c.mode.first == EMode::SelectFile && !after.empty() && after.back().value == 0) after.pop_back();
  std::string shown;
  for (const CPlayer::SReport& r : after) {
    shown += std::to_string(r.value) +
             (r.clock >= 0 ? "@" + std::to_string(r.clock) + ".." + std::to_string(r.lastClock) : std::string()) + " ";
  }
  const std::string beforeClock = shownBeforeReport.clock >= 0 ? "@" + std::to_string(shownBeforeReport.clock) + ".." +
                                                                    std::to_string(shownBeforeReport.lastClock)
                                                              : std::string();
  SCOPED_TRACE("pictures after the control (@ the clock from the first to the last step showing it): " + shown +
               (shownBefore ? "; before: " + std::to_string(*shownBefore) + beforeClock : "") + "; the engine took the control " +
               std::to_string(std::llround(tookAt - pressedAt)) + " ms after the press");
  const std::optional<int64_t> onScreen = after.empty() ? shownBefore : std::optional<int64_t>(after.back().value);
  if (control.control == EControl::Stop || control.control == EControl::Goto || control.control == EControl::Open) {
    // The select-file engine holds a go-to to the file loaded where the next one does not load:
    // it lands at that file's last picture. The index engine's go-to plays on from the new
    // place, as it played before, until the pause that follows it.
    const int64_t gotoMs = c.mode.first == EMode::SelectFile && second != ESecond::Kept ? 1000 - kPeriodMs : kGotoMs;
    const int64_t target = control.control == EControl::Goto ? gotoMs : 0;
    const double playedOn = control.control == EControl::Goto && c.mode.first == EMode::Index
                                ? ClockWentOn(device, pressedAt, tookAt, double(c.pressedIn.speed)) + kPeriodMs
                                : 0;
    // Backwards, on to the picture before the clock's time.
    const bool back = c.pressedIn.speed > 0 && !c.pressedIn.forward;
    ASSERT_TRUE(onScreen.has_value());
    EXPECT_GE(double(*onScreen), double(target) - (back ? playedOn : 0)) << "the picture shown after the control";
    EXPECT_LE(double(*onScreen), double(target) + (back ? 0 : playedOn)) << "the picture shown after the control";
  } else if (!after.empty() && shownBefore) {
    // Near the one on screen: as far on as the clock went at the old speed up to the press and
    // at the new one up to the first picture, and a picture's period either way. A pause keeps
    // the picture on screen, which a busy machine's play may have left behind the clock: up to
    // the pause the clock went on at normal speed. Where the engine tells its clock, the clock
    // when the picture was last shown is where the play stood then: at the joint of two files a
    // busy machine's pictures may have fallen behind it. Up to the engine's taking the control,
    // the clock may still go at the old speed. A clock that follows the sound goes as far as
    // the device went, which a busy machine may move on in one jump.
    const double oldSpeed = double(c.pressedIn.speed);
    const double newSpeed = double(control.speed);
    double ranBefore = ClockWentOn(device, shownBeforeAt, pressedAt, oldSpeed);
    if (in == EPressedIn::Paused) {
      ranBefore = std::max(0.0, stateBeforeAt - shownBeforeAt);
    } else if (shownBeforeReport.clock >= 0) {
      ranBefore = double(std::llabs(shownBeforeReport.lastClock - *shownBefore)) +
                  ClockWentOn(device, shownBeforeReport.lastWallMs, pressedAt, oldSpeed);
    }
    const double firstAt = after.front().wallMs;
    const double ranAfter = ClockWentOn(device, pressedAt, std::min(tookAt, firstAt), std::max(oldSpeed, newSpeed)) +
                            ClockWentOn(device, tookAt, firstAt, newSpeed);
    const double reach = 250 + ranBefore + ranAfter;
    const double lastShownAt = shownBeforeReport.clock >= 0 ? shownBeforeReport.lastWallMs : shownBeforeAt;
    // Play onwards goes on from the sound heard last, which pictures that fell behind it on a
    // busy machine join.
    std::optional<int64_t> heardBefore;
    const size_t pressedSample = device.PlayedBy(pressedAt);
    for (const SClick& click : Clicks(heard)) {
      if (click.sample < pressedSample && click.whole) heardBefore = click.number * kClickMs;
    }
    int64_t off = std::abs(after.front().value - *shownBefore);
    if (control.direction > 0 && heardBefore) off = std::min(off, std::abs(after.front().value - *heardBefore));
    EXPECT_LE(double(off), reach)
        << "the first picture after the control, " << std::llround(firstAt - lastShownAt)
        << " ms after the one before was shown last, while the device's clock went on "
        << std::llround(device.ClockMovedMs(lastShownAt, firstAt)) << " ms; the click heard last before it, of "
        << (heardBefore ? std::to_string(*heardBefore) : std::string("none")) << " ms";
  }
  for (size_t i = 1; i < after.size(); ++i) {
    const int64_t step = after[i].value - after[i - 1].value;
    if (control.direction > 0) {
      EXPECT_GE(step, 0) << "a picture older than the one before, at " << after[i].value
                         << "; the core's hand-outs since the press: " << HandOutsText(pressedAt);
    }
    if (control.direction < 0) {
      EXPECT_LE(step, 0) << "a picture newer than the one before, at " << after[i].value
                         << "; the core's hand-outs since the press: " << HandOutsText(pressedAt);
    }
    // At normal speed each picture in turn, unless the clock (the wall's, or the device's that
    // the sound follows) went past one between two (the engine's thread kept from running), or
    // no file holds the pictures in between.
    // Where the engine tells its clock at each step, the clock tells it.
    const bool late = after[i].clock >= 0 ? after[i].clock - after[i - 1].lastClock >= step - kPeriodMs
                                          : ClockWentOn(device, after[i - 1].wallMs, after[i].wallMs, 1000) >=
                                                double(step - kPeriodMs / 2);
    const bool acrossAHole = second != ESecond::Kept && after[i - 1].value < 1000 && after[i].value >= 2000;
    if (control.speed == 1000 && control.direction > 0 && !late && !acrossAHole) {
      // A picture the core never handed out (its recording a picture ahead of the clock) is
      // not one the engine passed over.
      for (int64_t ms = after[i - 1].value + kPeriodMs; ms < after[i].value; ms += kPeriodMs) {
        EXPECT_FALSE(HandedOut(ms, pressedAt)) << "the picture of " << ms << " ms was handed out and passed over";
      }
    }
  }

  // The sound: each click from the engine's taking the control on, by its number.
  const size_t tookSample = device.PlayedBy(tookAt);
  const size_t quietSample = device.PlayedBy(tookAt + kSilentAfterMs);
  const std::vector<SClick> clicks = Clicks(heard);
  std::optional<int64_t> lastBefore;
  std::string told;
  for (const SClick& click : clicks) {
    if (click.sample < tookSample) {
      if (click.whole) lastBefore = click.number;
    } else {
      // Its time past the press on the device, in ms.
      told += std::to_string(click.number * kClickMs) + "@" + std::to_string(std::llround(device.WallAtSample(click.sample) - tookAt)) +
              (click.whole ? "" : "(part)") + (click.sample < quietSample ? "(old) " : " ");
    }
  }
  SCOPED_TRACE("clicks heard after the control (recorded ms@wall ms past the state report): " + told);
  if (control.direction == 0) {
    const auto loud = std::find_if(heard.begin() + long(std::min(quietSample, heard.size())), heard.end(),
                                   [](int16_t s) { return std::abs(int{s}) > 64; });
    EXPECT_EQ(loud, heard.end()) << "sound heard after the control stood the play";
  }
  std::optional<int64_t> previous;
  for (const SClick& click : clicks) {
    if (click.sample < quietSample || !click.whole) continue;
    // Nothing heard twice, in the way of play.
    if (previous && control.direction > 0) {
      EXPECT_GT(click.number, *previous) << "a click heard again or back";
    }
    if (previous && control.direction < 0) {
      EXPECT_LT(click.number, *previous) << "a click heard out of turn back";
    }
    if (!previous && lastBefore && control.direction > 0 && c.pressedIn.forward) {
      EXPECT_GE(click.number, *lastBefore - 1) << "the sound went back to what was heard already";
    }
    previous = click.number;
    // Of the time the play stood at when it was heard, not of the old state: between the times
    // told last before and first after (the clock where the engine tells it, else the picture),
    // since a busy machine may keep either the engine's or the device's thread from running.
    const double at = device.WallAtSample(click.sample);
    std::optional<int64_t> told;
    std::optional<int64_t> next;
    for (const CPlayer::SReport& r : reports) {
      if (r.state || r.wallMs < tookAt || (r.value < 0 && r.clock < 0)) continue;
      const int64_t first = r.clock >= 0 ? r.clock : r.value;
      const int64_t last = r.clock >= 0 ? r.lastClock : r.value;
      if (r.wallMs <= at) told = r.lastWallMs <= at ? last : first;
      if (r.lastWallMs > at && !next) next = r.wallMs > at ? first : last;
    }
    if (told && next && !cameToAnEnd) {
      const double reach = kSyncReachMs + double(control.speed) * 0.1;
      const double heardMs = double(click.number * kClickMs);
      EXPECT_TRUE(heardMs >= double(std::min(*told, *next)) - reach && heardMs <= double(std::max(*told, *next)) + reach)
          << "the click of " << heardMs << " ms heard while the play stood between " << *told << " and " << *next
          << " ms";
    }
  }
}

void PrintTo(const SCase& c, std::ostream* out) {
  *out << c.mode.second << ", " << c.pressedIn.name << ", " << c.control.name;
}

std::string CaseName(const ::testing::TestParamInfo<SCase>& info) {
  return std::string(info.param.mode.second) + "_" + info.param.pressedIn.name + "_" + info.param.control.name;
}

INSTANTIATE_TEST_SUITE_P(EachControlInEachStateAndMode, RealCoreTransportTable, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace realtransport
