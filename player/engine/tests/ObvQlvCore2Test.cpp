#include "player/engine/ObvQlvCore2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/MessageQueue.h"
#include "platform/os/TickCount.h"
#include "platform/sound/VirtualSoundClock.h"
#include "platform/os/Waitable.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/tests/FakeCore.h"
#include "player/engine/tests/HeadlessPane.h"
#include "player/engine/tests/PacedDevice.h"
#include "player/engine/tests/PictureTimes.h"
#include "player/engine/tests/RecordingsAhead.h"
#include "player/engine/tests/ReportWaiter.h"
#include "player/engine/tests/TransportControls.h"
#include "platform/os/tests/support/PollUntil.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

using enginetest::CFakeCore;
using enginetest::CReportWaiter;
using enginetest::kRecordingStart;
using enginetest::SFakeFile;
using enginetest::CHeadlessPane;

constexpr int64_t kT = int64_t{kRecordingStart} * 1000;
constexpr int kFrames = 25;  // 40 ms apart: a file lasts 960 ms

SObvCoreTime CoreAt(int64_t msPastStart) { return SObvCoreTime::FromMilliseconds(kT + msPastStart); }

class CStates final : public IPlayerStateChangeListener, public CReportWaiter {
 public:
  void ChangeState(CObvQlvCore2* engine) override {
    const int state = engine->GetState();
    const double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    Record([&] {
      m_States.push_back(state);
      m_WallMs.push_back(now);
    });
  }
  std::vector<double> m_WallMs;  // when each state came, steady-clock ms; under Read()
  size_t CountOf(int state) {
    return Read([&] { return static_cast<size_t>(std::count(m_States.begin(), m_States.end(), state)); });
  }
};

// The main window's answers to password requests: the password typed last, a skip flag for
// the batch, and what the user types into the dialog (nothing: cancel).
class CPasswordWindow final : public IPasswordRequestListener {
 public:
  intptr_t RequestPassword(char* buffer, intptr_t code) override {
    const auto copy = [&] { std::snprintf(buffer, QLV_PASSWORD_BUFFER, "%s", m_Last.c_str()); };
    switch (code) {
      case QLV_PASSWORD_FIRST:
        copy();
        return 0;
      case QLV_PASSWORD_BATCH_SKIP:
        m_Skip = true;
        return 0;
      case QLV_PASSWORD_BATCH_END:
        m_Skip = false;
        return 0;
      default:
        break;
    }
    if (m_Skip) return 1;
    ++m_Dialogs;
    std::optional<std::string> typed;
    if (!m_Typed.empty()) {
      typed = m_Typed.front();
      m_Typed.pop_front();
    }
    if (!typed) return 2;
    m_Last = *typed;
    copy();
    return 0;
  }
  std::deque<std::optional<std::string>> m_Typed;
  std::string m_Last;
  bool m_Skip = false;
  int m_Dialogs = 0;
};

struct SMovie {
  SMovie(std::string file, int second, bool loadable = true, std::string locked = "")
      : name(std::move(file)), beginSecond(second), loads(loadable), password(std::move(locked)) {}
  std::string name;
  int beginSecond;  // past the start
  bool loads;       // false: the file is there but the core cannot load it
  std::string password;
  int periodMs = 40;  // between its frames
  int frames = kFrames;
  int offsetMs = 0;  // past beginSecond
  int missesAfterOpen = 0;  // the core has not read a frame yet for this many fetches
  // The recording's own clock, as the core keeps it (SFakeMovie).
  int handOutAheadMs = 0;
  double pace = 1;
  int leapAtMs = 0;
  int leapMs = 0;
  int keptRingFetches = 0;
};

// The clock and the recorded time of the picture in the pane, each time the time code is
// told (on every step of play), in ms past the start; -1: no picture.
struct CTimeCodes final : IMovieTimeCodeListener, CReportWaiter {
  void ChangeTimeCode(const SObvCoreTime& clock, const SObvCoreTime& picture) override {
    const int64_t shown = picture.IsZero() ? -1 : picture.ToMilliseconds() - kT;
    Record([&] { m_Codes.emplace_back(clock.ToMilliseconds() - kT, shown); });
  }
  std::pair<int64_t, int64_t> Last() {
    return Read([&] { return m_Codes.empty() ? std::pair<int64_t, int64_t>(-1, -1) : m_Codes.back(); });
  }
  size_t Count() {
    return Read([&] { return m_Codes.size(); });
  }
  // The core's answer to an ask for the current picture (through CFakeCore's hand-out listener).
  void HandOut(const SObvCoreTime* picture) {
    const int64_t ms = picture != nullptr ? picture->ToMilliseconds() - kT : -1;
    Record([&] { m_HandedOut.emplace_back(m_Codes.size(), ms); });
  }
  std::vector<std::pair<int64_t, int64_t>> m_Codes;
  HandOuts m_HandedOut;  // the core's answers, -1 for none
};

class IndexModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"rec/index", "rec/data/cam", "rec/data/aud"}) {
      std::filesystem::create_directories(m_Temp / folder);
    }
    m_Engine.SetStateListener(&m_States);
    m_Engine.SetPasswordListener(&m_Window);
  }
  void TearDown() override {
    m_Engine.Unload();
    CObvFilePlayerAudioPlayer::DeleteInstance();
  }

  // An index file over its movie files (and audio files: name, begin second, length in ms)
  // with the header's range in ms past the start.
  SFileInformationLite Index(const std::string& name, int64_t headerBegin, int64_t headerEnd,
                             const std::vector<SMovie>& movies,
                             const std::vector<std::tuple<std::string, int, int>>& audios = {},
                             const std::string& audioPassword = "") {
    const std::string root = m_Temp / "rec";
    std::string text = "recnm:" + name + "\r\ncamnm:" + name + "\r\n";
    const auto time = [](int64_t ms) { return std::to_string((kT + ms) / 1000) + "\r\n"; };
    text += "stltm:" + time(headerBegin) + "smstm:" + std::to_string((kT + headerBegin) % 1000 * 1000) + "\r\n";
    text += "etltm:" + time(headerEnd) + "emstm:" + std::to_string((kT + headerEnd) % 1000 * 1000) + "\r\n";
    for (size_t i = 0; i < movies.size(); ++i) {
      const SMovie& movie = movies[i];
      CTempFolder::WriteText(root + "/data/cam/" + movie.name, "x");
      text += (i == 0 ? "camfn:" : "      ") + movie.name + "\r\n";
      if (!movie.loads) continue;
      SFakeFile file;
      file.movieScript.frames = movie.frames;
      file.movieScript.periodMs = movie.periodMs;
      file.movieScript.beginSeconds = kRecordingStart + movie.beginSecond;
      file.movieScript.beginMs = movie.offsetMs;
      file.movieScript.missesAfterOpen = movie.missesAfterOpen;
      file.movieScript.handOutAheadMs = movie.handOutAheadMs;
      file.movieScript.pace = movie.pace;
      file.movieScript.leapAtMs = movie.leapAtMs;
      file.movieScript.leapMs = movie.leapMs;
      file.movieScript.keptRingFetches = movie.keptRingFetches;
      file.password = movie.password;
      m_Core.AddFile(root + "/data/cam/" + movie.name, file);
    }
    text += "audfn:";
    for (size_t i = 0; i < audios.size(); ++i) {
      const auto& [audio, beginSecond, durationMs] = audios[i];
      CTempFolder::WriteText(root + "/data/aud/" + audio, "x");
      text += (i == 0 ? "" : "\r\n") + audio;
      SFakeFile file;
      file.movie = false;
      file.audioScript.beginSeconds = kRecordingStart + beginSecond;
      file.audioScript.durationMs = durationMs;
      file.audioScript.counting = m_CountingSound;
      file.password = audioPassword;
      m_Core.AddFile(root + "/data/aud/" + audio, file);
    }
    text += "\r\n";
    const std::string path = root + "/index/" + name + ".qlx";
    CTempFolder::WriteText(path, text);
    SFileInformationLite record;
    record.name = name;
    record.path = path;
    record.type = QLV_FILE_INDEX;
    return record;
  }

  // Runs a command; the engine has reported `state` when it returns. Each is noted with its
  // times, for a failure to tell.
  template <typename Command>
  void Run(Command command, int state, const std::string& name = "") {
    const size_t from = m_States.StateCount();
    m_Controls.push_back({name.empty() ? "for state " + std::to_string(state) : name, WallMs()});
    command();
    ASSERT_TRUE(m_States.WaitForState(state, from)) << "state " << state;
    m_Controls.back().tookMs = m_States.Read([&] {
      size_t i = from;
      while (m_States.m_States[i] != state) ++i;
      return m_States.m_WallMs[i];
    });
  }
  static double WallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void GoToAndPause(int64_t ms) {
    m_Engine.GotoIfLoaded(CoreAt(ms));
    Run([&] { m_Engine.PauseIfLoaded(); }, QLV_INDEX_PAUSED, "Goto " + std::to_string(ms) + "+Pause");
  }
  int EntryState(size_t entry) { return m_Engine.GetEntries()[entry].GetLoadState(); }

  bool m_CountingSound = false;  // the audio files' samples count up from 1
  std::vector<enginetest::SControlAt> m_Controls;  // those Run gave the engine
  // Destroyed last: the engine closes its files through it.
  CFakeCore m_Core;
  CTempFolder m_Temp;
  CStates m_States;
  CPasswordWindow m_Window;
  CObvQlvCore2 m_Engine;
  CHeadlessPane m_Panes[3] = {CHeadlessPane(&m_Engine, kT), CHeadlessPane(&m_Engine, kT), CHeadlessPane(&m_Engine, kT)};
};

TEST_F(IndexModeTest, TheRangeComesFromTheMovieFilesAndTheIndexFilesHeaders) {
  struct SCase {
    const char* what;
    int64_t headerBegin;
    int64_t headerEnd;
    std::vector<SMovie> movies;
    int64_t begin;  // expected, past the start
    int64_t end;
  };
  const SCase cases[] = {
      {"the header within the files narrows the range", 500, 3500, {{"a.cam", 0}, {"b.cam", 3}}, 500, 3500},
      {"a header outside the files is ignored", -10000, 10000, {{"a.cam", 0}, {"b.cam", 3}}, 0, 3960},
      {"a first file that failed gives way to the header's begin", 1000, 3960,
       {{"a.cam", 0, false}, {"b.cam", 3}}, 1000, 3960},
      {"a last file that failed gives way to the header's end", 0, 2500, {{"a.cam", 0}, {"b.cam", 3, false}}, 0,
       2500},
  };
  // Nothing chosen: nothing loaded, and no scheduler runs.
  EXPECT_EQ(1, m_Engine.Load({}));
  EXPECT_EQ(0, m_Engine.GetLoadMode());
  EXPECT_EQ(QLV_INDEX_NOTHING_LOADED, m_Engine.GetState());
  EXPECT_FALSE(m_Engine.GetEntries().IsRunning());

  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SFileInformationLite record = Index("range", c.headerBegin, c.headerEnd, c.movies);
    ASSERT_EQ(1, m_Engine.Load({record}));
    EXPECT_EQ(QLV_INDEX_LOAD_MODE, m_Engine.GetLoadMode());
    EXPECT_EQ(QLV_INDEX_LOADED, m_Engine.GetState());
    EXPECT_EQ(kT + c.begin, m_Engine.GetBeginTime().ToMilliseconds());
    EXPECT_EQ(kT + c.end, m_Engine.GetEndTime().ToMilliseconds());
  }

  // No entry loads: nothing is loaded, so nothing can be commanded; the entry stays to tell why.
  const SFileInformationLite broken = Index("broken", 0, 960, {{"x.cam", 0, false}});
  ASSERT_EQ(1, m_Engine.Load({broken}));
  EXPECT_EQ(QLV_LOAD_RESULT_5, EntryState(0));
  EXPECT_EQ(0, m_Engine.GetLoadMode());
  EXPECT_EQ(QLV_INDEX_NOTHING_LOADED, m_Engine.GetState());
  const size_t states = m_States.StateCount();
  m_Engine.StopIfLoaded();
  m_Engine.PlayIfLoaded(1);
  EXPECT_EQ(states, m_States.StateCount());
  EXPECT_EQ(0, m_Engine.GetMissedConfirmations());
}

// Three entries: one with a gap between its files, one whose middle file fails to load, one
// with no loadable file at all.
TEST_F(IndexModeTest, ThreePanesPlayAcrossTheGapToOneEnd) {
  const std::vector<SFileInformationLite> records = {
      Index("gap", 0, 3960, {{"a1.cam", 0}, {"a2.cam", 3}}, {{"a.aud", 0, 4000}}),
      Index("failing", 0, 3960, {{"b1.cam", 0}, {"b2.cam", 1, false}, {"b3.cam", 3}}),
      Index("dead", 0, 3960, {{"c1.cam", 0, false}}),
  };
  ASSERT_EQ(1, m_Engine.Load(records));
  EXPECT_EQ((std::vector<int>{QLV_LOAD_DONE, QLV_LOAD_DONE, QLV_LOAD_RESULT_5}),
            (std::vector<int>{EntryState(0), EntryState(1), EntryState(2)}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0], &m_Panes[1], &m_Panes[2]});
  EXPECT_EQ(0u, m_Panes[2].Last().rfind(std::string(QLV_TEXT_ALL_FAILED) + "\ndead.qlx: ", 0)) << m_Panes[2].Last();
  EXPECT_EQ(m_Engine.GetEntries()[0].Get(), m_Panes[0].GetEntry());
  EXPECT_EQ(m_Engine.GetEntries()[0].Get(), m_Engine.GetActiveEntry());

  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  EXPECT_EQ("#0", m_Panes[0].Last());
  EXPECT_EQ("#0", m_Panes[1].Last());

  // In the gap the earlier file keeps its last frame; where a file failed, the pane says so.
  GoToAndPause(2000);
  EXPECT_EQ("#24", m_Panes[0].Last());
  EXPECT_EQ(QLV_TEXT_LOAD_FAILED, m_Panes[1].Last());
  const size_t shown = m_Panes[2].Count();
  GoToAndPause(5000);
  EXPECT_EQ(QLV_TEXT_NO_RECORD, m_Panes[0].Last());
  EXPECT_EQ(QLV_TEXT_NO_RECORD, m_Panes[1].Last());
  EXPECT_EQ(shown, m_Panes[2].Count()) << "an entry that did not load takes no part";

  // Fast play from before the gap: the clock crosses it and every pane arrives at the end.
  GoToAndPause(600);
  const size_t framesBefore = m_Panes[0].Read([&] { return m_Panes[0].m_FrameClocks.size(); });
  Run([&] { m_Engine.PlayIfLoaded(4); }, QLV_INDEX_PLAYING);
  ASSERT_TRUE(m_States.WaitForState(QLV_INDEX_AT_END));
  EXPECT_EQ(1u, m_States.CountOf(QLV_INDEX_AT_END)) << "one change for all panes";
  for (CHeadlessPane* pane : {&m_Panes[0], &m_Panes[1]}) {
    pane->Read([&] {
      const std::vector<int64_t>& clocks = pane->m_FrameClocks;
      EXPECT_TRUE(std::any_of(clocks.begin() + static_cast<long>(pane == &m_Panes[0] ? framesBefore : 0),
                              clocks.end(), [](int64_t clock) { return clock >= 3000; }))
          << "frames of the file after the gap were shown";
    });
  }
  EXPECT_TRUE(m_Panes[1].Read([&] {
    return std::find(m_Panes[1].m_Shown.begin(), m_Panes[1].m_Shown.end(), QLV_TEXT_LOAD_FAILED) !=
           m_Panes[1].m_Shown.end();
  }));
  // The dialog answers the end with a stop.
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  EXPECT_EQ(kT, m_Engine.GetCurrentTime().ToMilliseconds());
  EXPECT_EQ(0, m_Engine.GetMissedConfirmations());
}

TEST_F(IndexModeTest, ReversePlayArrivesAtTheBeginOnce) {
  ASSERT_EQ(1, m_Engine.Load({Index("one", 0, 960, {{"a.cam", 0}}, {{"a.aud", 0, 1000}}),
                              Index("two", 0, 960, {{"b.cam", 0}})}));
  m_Panes[1].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0], &m_Panes[1]});
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);

  // A step moves the clock with the selected pane's file.
  Run([&] { m_Engine.PlayFrameIfLoaded(1); }, QLV_INDEX_PAUSED);
  Run([&] { m_Engine.PlayFrameIfLoaded(1); }, QLV_INDEX_PAUSED);
  EXPECT_GT(m_Engine.GetCurrentTime().ToMilliseconds(), kT);

  // Goto alone changes the time, not the state.
  m_Engine.GotoIfLoaded(CoreAt(500));
  EXPECT_EQ(QLV_INDEX_PAUSED, m_Engine.GetState());
  EXPECT_EQ(kT + 500, m_Engine.GetCurrentTime().ToMilliseconds());
  Run([&] { m_Engine.PlayIfLoaded(-1); }, QLV_INDEX_PLAYING);
  ASSERT_TRUE(m_States.WaitForState(QLV_INDEX_AT_BEGIN));
  EXPECT_EQ(1u, m_States.CountOf(QLV_INDEX_AT_BEGIN));
}

// The password of a batch: asked for once, on the first locked entry; the others must open
// with it. An entry whose password the user does not give leaves the batch.
TEST_F(IndexModeTest, LockedEntriesOfOneBatchShareOnePassword) {
  constexpr int kLeftOut = -1;
  struct SCase {
    const char* what;
    std::string firstPassword;   // of the first entry's files; empty: not locked
    std::string secondPassword;
    std::vector<std::optional<std::string>> typed;
    std::string typedBefore;     // the password typed at an earlier load
    int result;
    int firstState;
    int secondState;
    int dialogs;
  };
  const SCase cases[] = {
      {"the first is asked for until it opens; the second opens with it", "gate", "gate", {"wrong", "gate"}, "",
       1, QLV_LOAD_DONE, QLV_LOAD_DONE, 2},
      {"a different password is declined without asking", "gate", "yard", {"gate"}, "", 0, QLV_LOAD_DONE,
       QLV_LOAD_FAILED, 1},
      {"a locked later entry opens only with the password typed last", "", "yard", {}, "yard", 1, QLV_LOAD_DONE,
       QLV_LOAD_DONE, 0},
      {"and is declined otherwise", "", "yard", {"yard"}, "gate", 0, QLV_LOAD_DONE, QLV_LOAD_FAILED, 0},
      {"a cancelled dialog leaves the entry out", "gate", "", {std::nullopt}, "", 1, kLeftOut, QLV_LOAD_DONE, 1},
      {"the password of the last load opens without a dialog", "gate", "", {}, "gate", 1, QLV_LOAD_DONE,
       QLV_LOAD_DONE, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_Window.m_Typed.assign(c.typed.begin(), c.typed.end());
    m_Window.m_Last = c.typedBefore;
    m_Window.m_Dialogs = 0;
    const SFileInformationLite first =
        Index("first", 0, 960, {{"a.cam", 0, true, c.firstPassword}}, {{"a.aud", 0, 1000}}, c.firstPassword);
    const SFileInformationLite second = Index("second", 0, 960, {{"b.cam", 0, true, c.secondPassword}});
    EXPECT_EQ(c.result, m_Engine.Load({first, second}));
    std::vector<int> states;
    for (size_t entry = 0; entry < m_Engine.GetEntries().size(); ++entry) states.push_back(EntryState(entry));
    std::vector<int> expected;
    for (int state : {c.firstState, c.secondState}) {
      if (state != kLeftOut) expected.push_back(state);
    }
    EXPECT_EQ(expected, states);
    ASSERT_EQ(c.firstState == kLeftOut ? 1u : 0u, m_Engine.GetLeftOut().size());
    if (c.firstState == kLeftOut) {
      EXPECT_EQ(first.path, m_Engine.GetLeftOut()[0].Record.path);
      EXPECT_EQ("first.qlx: no password was given for the locked recording", m_Engine.GetLeftOut()[0].Reason);
    }
    EXPECT_EQ(c.dialogs, m_Window.m_Dialogs);
    EXPECT_FALSE(m_Window.m_Skip) << "asking is allowed again after the batch";
    // Any locked file of any entry locks the selection.
    const bool locked = (c.firstState == QLV_LOAD_DONE && !c.firstPassword.empty()) ||
                        (c.secondState == QLV_LOAD_DONE && !c.secondPassword.empty());
    EXPECT_EQ(locked, m_Engine.IsLockedSelection());
  }
}

TEST_F(IndexModeTest, ACommandDoesNotWaitForeverOnAHangingScheduler) {
  ASSERT_EQ(1, m_Engine.Load({Index("one", 0, 960, {{"a.cam", 0}}), Index("two", 0, 960, {{"b.cam", 0}})}));
  m_Engine.AttachViews({&m_Panes[0], &m_Panes[1]});
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);

  os::CEvent gate(os::EResetPolicy::Manual);
  m_Core.SetCueGate(&gate);
  m_Engine.SetConfirmTimeout(100);
  // The movie schedulers hang in the core; the command still returns and says so.
  Run([&] { m_Engine.PauseIfLoaded(); }, QLV_INDEX_PAUSED);
  EXPECT_EQ(1, m_Engine.GetMissedConfirmations());
  m_Core.SetCueGate(nullptr);
  gate.Set();
  m_Engine.SetConfirmTimeout(5000);
  // The late confirmations do not answer the next command early; the schedulers carry on.
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  EXPECT_EQ("#0", m_Panes[0].Last());
  m_Engine.Unload();
  EXPECT_TRUE(m_Engine.GetEntries().empty());
}

// Holds a movie scheduler at its first move of a recording in a command until the next
// command has been posted to it, so that it confirms the first after the engine gave up on
// it and posted the next; then at its first move in that next command, until the test lets
// it go. The hook of the fake core calls OnMove on the scheduler's thread.
class CLateScheduler {
 public:
  static constexpr uint32_t kGuardMs = 30000;  // a hang, never a speed check

  // While the scheduler does nothing. `shared`: the event of the late confirmation, when the
  // next command's confirmation is given by the same one.
  void Arm(os::CEvent* shared) {
    m_NextHeld.Reset();
    m_Release.Reset();
    m_Shared = shared;
    m_Phase = EPhase::Late;
  }
  void OnMove() {
    os::SMessage queued;
    switch (m_Phase.load()) {
      case EPhase::Late:
        m_Phase = EPhase::Next;
        // The message waits in the queue for the handler of this command to return.
        os::MsgWaitForMultipleObjects(std::span<os::CWaitable* const>(), kGuardMs);
        return;
      case EPhase::Next:
        // Moves of the late command still see the next one queued.
        if (os::PeekMessage(&queued, os::EPeekMessage::NoRemove)) return;
        m_Phase = EPhase::Done;
        if (m_Shared != nullptr) {
          // The engine, waiting for the next command, has woken on the late confirmation;
          // one that still waits wakes on the event once more. One that took the late
          // confirmation for the next command's has returned and leaves it.
          PollUntil([&] { return !IsSet(*m_Shared); });
          m_Shared->Set();
          PollUntil([&] { return !IsSet(*m_Shared); });
        }
        m_NextHeld.Set();
        os::WaitForSingleObject(m_Release, kGuardMs);
        return;
      case EPhase::Done:
        return;
    }
  }
  os::CEvent m_NextHeld{os::EResetPolicy::Manual};  // the scheduler is held in the next command
  os::CEvent m_Release{os::EResetPolicy::Manual};

 private:
  enum class EPhase { Late, Next, Done };
  // Looks at an automatic event without taking it from the engine.
  static bool IsSet(os::CEvent& event) {
    if (os::WaitForSingleObject(event, 0) != 0) return false;
    event.Set();
    return true;
  }
  std::atomic<EPhase> m_Phase{EPhase::Done};
  os::CEvent* m_Shared = nullptr;
};

// A scheduler that confirms a command after the engine gave up waiting for it: the next
// command still waits for its own confirmation, whichever commands the two are.
TEST_F(IndexModeTest, ALateConfirmationDoesNotAnswerTheNextCommand) {
  SMovie movie("a.cam", 0);
  movie.frames = 250;  // no play of the cases comes to its end
  ASSERT_EQ(1, m_Engine.Load({Index("one", 0, 10000, {movie})}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  CMovieFileList2& movies = m_Engine.GetEntries()[0].Get()->GetMovieList();
  CLateScheduler scheduler;
  m_Core.SetMoveHook([&] { scheduler.OnMove(); });

  struct SCommand {
    const char* name;
    void (*issue)(CObvQlvCore2& engine);
    os::CEvent CMediaStateEvents::*confirmation;
  };
  const SCommand commands[] = {
      {"play", [](CObvQlvCore2& engine) { engine.PlayIfLoaded(1); }, &CMediaStateEvents::m_Play},
      {"pause", [](CObvQlvCore2& engine) { engine.PauseIfLoaded(); }, &CMediaStateEvents::m_Pause},
      {"stop", [](CObvQlvCore2& engine) { engine.StopIfLoaded(); }, &CMediaStateEvents::m_Stop},
      {"frame step", [](CObvQlvCore2& engine) { engine.PlayFrameIfLoaded(1); }, &CMediaStateEvents::m_Pause},
  };
  for (const SCommand& late : commands) {
    for (const SCommand& next : commands) {
      SCOPED_TRACE(std::string(late.name) + " confirmed late, then " + next.name);
      m_Engine.SetConfirmTimeout(CLateScheduler::kGuardMs);
      Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
      const int missed = m_Engine.GetMissedConfirmations();
      scheduler.Arm(late.confirmation == next.confirmation ? &(movies.*late.confirmation) : nullptr);
      m_Engine.SetConfirmTimeout(20);
      late.issue(m_Engine);
      EXPECT_EQ(missed + 1, m_Engine.GetMissedConfirmations()) << "the engine gave up on the late command";

      m_Engine.SetConfirmTimeout(CLateScheduler::kGuardMs);
      std::atomic<bool> released{false};
      bool returnedReleased = false;
      std::thread command([&] {
        next.issue(m_Engine);
        returnedReleased = released.load();
      });
      EXPECT_EQ(0u, os::WaitForSingleObject(scheduler.m_NextHeld, CLateScheduler::kGuardMs));
      released = true;
      scheduler.m_Release.Set();
      command.join();
      EXPECT_TRUE(returnedReleased) << "the next command returned before its scheduler had done it";
      EXPECT_EQ(missed + 1, m_Engine.GetMissedConfirmations()) << "the next command was confirmed";
    }
  }
  // The scheduler threads end before the hook goes.
  m_Engine.Unload();
  m_Core.SetMoveHook(nullptr);
}

// The schedulers may take a while to cue their files when play starts; the clock waits for
// them, so the first pictures of the play are shown, not passed over.
TEST_F(IndexModeTest, TheClockRunsOnlyOnceTheSchedulersPlay) {
  ASSERT_EQ(1, m_Engine.Load({Index("one", 0, 960, {{"a.cam", 0}})}));
  m_Engine.AttachViews({&m_Panes[0]});
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  // The file stands at 600 ms, the clock at the begin: the play has to cue the file first.
  GoToAndPause(600);
  m_Engine.GotoIfLoaded(CoreAt(0));

  os::CEvent gate(os::EResetPolicy::Manual);
  os::CEvent held(os::EResetPolicy::Manual);
  m_Core.SetCueGate(&gate, &held);
  const size_t from = m_States.StateCount();
  std::thread play([&] { m_Engine.PlayIfLoaded(1); });
  ASSERT_EQ(0u, os::WaitForSingleObject(held, 10000));
  // The scheduler is held in the core for a noticeable while.
  const uint32_t heldAt = os::GetTickCount();
  while (os::GetTickCount() - heldAt < 200) std::this_thread::yield();
  EXPECT_EQ(kT, m_Engine.GetCurrentTime().ToMilliseconds()) << "the clock stands while the play is not confirmed";
  m_Core.SetCueGate(nullptr);
  gate.Set();
  play.join();
  ASSERT_TRUE(m_States.WaitForState(QLV_INDEX_PLAYING, from));
  Run([&] { m_Engine.PauseIfLoaded(); }, QLV_INDEX_PAUSED);
  EXPECT_EQ(0, m_Engine.GetMissedConfirmations());
}

// The sound scheduler may take a while to cue its sound when play starts, and the clock stands
// meanwhile: the pictures' recording stands with it, at the clock's picture, and plays once
// the clock runs, so that the pictures start on the clock, not ahead of it.
TEST_F(IndexModeTest, ThePicturesStartWithTheClock) {
  ASSERT_EQ(1, m_Engine.Load({Index("one", 0, 960, {{"a.cam", 0}}, {{"a.aud", 0, 960}})}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  CTimeCodes codes;
  CMovieFileList2& list = m_Engine.GetEntries()[0].Get()->GetMovieList();
  list.SetTimeCodeListener(&codes);

  os::CEvent gate(os::EResetPolicy::Manual);
  os::CEvent held(os::EResetPolicy::Manual);
  m_Core.SetCueGate(&gate, &held, true);
  const size_t from = m_States.StateCount();
  const size_t steps = codes.Count();
  std::thread play([&] { m_Engine.PlayIfLoaded(1); });
  ASSERT_EQ(0u, os::WaitForSingleObject(held, 10000));
  // The movie scheduler has taken the play and shown the picture at the clock.
  ASSERT_TRUE(codes.WaitFor([&] { return codes.m_Codes.size() > steps; }));
  EXPECT_EQ(std::vector<double>{0.0}, m_Core.MovieRatios()) << "the recording stands while the clock does";
  EXPECT_EQ(std::make_pair(int64_t{0}, int64_t{0}), codes.Last());
  m_Core.SetCueGate(nullptr);
  gate.Set();
  play.join();
  ASSERT_TRUE(m_States.WaitForState(QLV_INDEX_PLAYING, from));
  EXPECT_TRUE(codes.WaitFor([&] {
    const std::vector<double> ratios = m_Core.MovieRatios();
    return ratios.size() == 1 && ratios[0] > 0;
  })) << "the recording plays with the clock";
  list.SetTimeCodeListener(nullptr);
  Run([&] { m_Engine.PauseIfLoaded(); }, QLV_INDEX_PAUSED);
}

// Every picture of each file is shown at 1x: the first ones after the play starts, and the
// first ones of a file the clock enters, stood still before (paused, or just opened). A
// picture may be passed over only when no step came in its time, as on a busy machine whose
// scheduler threads do not run for a while.
TEST_F(IndexModeTest, PlayShowsEveryPictureOfEachFileFromItsFirst) {
  constexpr int kPeriodMs = 100;  // long enough for the 10 ms steps to meet every picture
  SMovie first("a.cam", 0);
  SMovie second("b.cam", 3);
  first.periodMs = second.periodMs = kPeriodMs;
  ASSERT_EQ(1, m_Engine.Load({Index("pair", 0, 5400, {first, second})}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  // Each step of the play: the clock and the picture shown after it, in ms past the start.
  struct CSteps final : IMovieTimeCodeListener, CReportWaiter {
    void ChangeTimeCode(const SObvCoreTime& clock, const SObvCoreTime& picture) override {
      Record([&] { m_Steps.emplace_back(clock.ToMilliseconds() - kT, picture.IsZero() ? -1 : picture.ToMilliseconds() - kT); });
    }
    std::vector<std::pair<int64_t, int64_t>> m_Steps;
  } steps;
  CMovieFileList2& list = m_Engine.GetEntries()[0].Get()->GetMovieList();
  list.SetTimeCodeListener(&steps);
  Run([&] { m_Engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING);
  ASSERT_TRUE(m_States.WaitForState(QLV_INDEX_AT_END));
  list.SetTimeCodeListener(nullptr);

  // The pictures' times, both files in order.
  std::vector<int64_t> times;
  for (int64_t begin : {0, 3000}) {
    for (int i = 0; i < kFrames; ++i) times.push_back(begin + int64_t{i} * kPeriodMs);
  }
  const auto ordinal = [&](int64_t time) {
    return static_cast<size_t>(std::find(times.begin(), times.end(), time) - times.begin());
  };
  const std::vector<std::pair<int64_t, int64_t>> seen = steps.Read([&] { return steps.m_Steps; });
  std::set<int64_t> shown = {0};  // the stop's picture, the first of the first file; the play goes on from it
  // Between the steps around a change of picture, the clock moved at least from the first
  // picture passed over to the one shown; so nothing is passed over while the steps run.
  size_t last = 0;
  int64_t before = 0;  // the clock at the last step that showed the last picture
  for (size_t j = 0; j < seen.size(); ++j) {
    const auto [clock, picture] = seen[j];
    if (picture < 0 || picture == times[last]) {
      before = clock;
      continue;
    }
    const size_t now = ordinal(picture);
    ASSERT_LT(now, times.size()) << picture << " ms is no picture's time";
    shown.insert(picture);
    if (now > last + 1) {
      const int64_t after = j + 1 < seen.size() ? seen[j + 1].first : clock;
      EXPECT_GE(after - before, times[now] - times[last + 1])
          << "the pictures from " << times[last + 1] << " ms to the one at " << picture
          << " ms passed over while the steps ran, at " << before << " and " << after << " ms";
    }
    last = now;
    before = clock;
  }
  // The first picture of the file after the gap stands ready when the clock enters it, and
  // the range ends at the time of the last picture: both are shown whatever the load.
  EXPECT_EQ(1u, shown.count(3000)) << "the first picture of the file after the gap";
  EXPECT_EQ(1u, shown.count(5400)) << "the last picture";
  EXPECT_EQ(0, m_Engine.GetMissedConfirmations());
}

TEST_F(IndexModeTest, NamesThatLeaveTheDataFolderAreRefusedWithAReason) {
  const SFileInformationLite record = Index("escape", 0, 960, {{"a.cam", 0}});
  std::string text = CTempFolder::ReadText(record.path);
  text.insert(text.find("audfn:"), "      ..\\..\\secret.cam\r\n      /etc/hostname\r\n");
  CTempFolder::WriteText(record.path, text);
  ASSERT_EQ(1, m_Engine.Load({record}));
  ASSERT_EQ(QLV_LOAD_DONE, EntryState(0));
  const CQlvIndexFile2* entry = m_Engine.GetEntries()[0].Get();
  ASSERT_EQ(2u, entry->GetRefusedNames().size());
  EXPECT_NE(std::string::npos, entry->GetRefusedNames()[0].find("secret.cam"));
  EXPECT_NE(std::string::npos, entry->GetRefusedNames()[0].find("outside its data folder"));
}

// A frame step goes from the picture the pane shows to the next one: also the first step
// after a stop, and the first one into a file the steps have not been on.
TEST_F(IndexModeTest, FrameStepsGoOnFromThePictureShown) {
  ASSERT_EQ(1, m_Engine.Load({Index("one", 0, 960, {{"a.cam", 0}}), Index("two", 0, 960, {{"b.cam", 0}})}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0], &m_Panes[1]});
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  ASSERT_EQ("#0", m_Panes[0].Last());
  const struct {
    const char* what;
    int frames;      // the step; 0: a seek to `seekMs` and a pause
    int64_t seekMs;
    const char* shown;
    int64_t clockMs;  // past the start
  } steps[] = {
      {"the first step after the stop", 1, 0, "#1", 40},
      {"the next", 1, 0, "#2", 80},
      {"back", -1, 0, "#1", 40},
      {"a seek", 0, 500, "#12", 500},
      {"forward from the picture of the seek", 1, 0, "#13", 520},
      {"back from there", -1, 0, "#12", 480},
      {"a seek to the begin", 0, 0, "#0", 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.frames == 0) {
      GoToAndPause(step.seekMs);
    } else {
      Run([&] { m_Engine.PlayFrameIfLoaded(step.frames); }, QLV_INDEX_PAUSED);
    }
    EXPECT_EQ(step.shown, m_Panes[0].Last());
    EXPECT_EQ(step.shown, m_Panes[1].Last()) << "every pane steps its own file";
    EXPECT_EQ(kT + step.clockMs, m_Engine.GetCurrentTime().ToMilliseconds());
  }
  // Back from the first picture: nothing before it.
  Run([&] { m_Engine.PlayFrameIfLoaded(-1); }, QLV_INDEX_PAUSED);
  EXPECT_EQ("#0", m_Panes[0].Last());
  EXPECT_EQ(kT, m_Engine.GetCurrentTime().ToMilliseconds());
  EXPECT_EQ(0, m_Engine.GetMissedConfirmations());
}

// A still picture (a stop, a pause after a go-to) is the one at the clock, also from a core
// whose cue that keeps what it read hands out the picture of the place play left first.
TEST_F(IndexModeTest, AStillPictureIsNeverOneOfThePlacePlayLeft) {
  SMovie movie("a.cam", 0);
  SMovie next("b.cam", 1);
  for (SMovie* m : {&movie, &next}) {
    m->periodMs = 100;
    m->frames = 10;
    m->keptRingFetches = 1;
  }
  ASSERT_EQ(1, m_Engine.Load({Index("kept", 0, 1900, {movie, next})}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  CTimeCodes codes;
  CMovieFileList2& list = m_Engine.GetEntries()[0].Get()->GetMovieList();
  list.SetTimeCodeListener(&codes);
  const struct {
    const char* what;
    int64_t fromMs;     // a go-to and a pause there first
    int64_t playToMs;   // then play until this picture shows; 0 none
    int64_t stillMs;    // then a go-to here and a pause; -1 a stop
  } cases[] = {
      {"a stop after a pause", 700, 0, -1},
      {"a go-to back and a pause", 700, 0, 300},
      {"a go-to on and a pause", 200, 0, 800},
      {"a stop while playing", 200, 500, -1},
      {"a go-to and a pause while playing", 100, 400, 100},
      {"a stop from the next file", 1500, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
    GoToAndPause(c.fromMs);
    EXPECT_EQ(c.fromMs, codes.Last().second);
    if (c.playToMs > 0) {
      Run([&] { m_Engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING);
      ASSERT_TRUE(codes.WaitFor([&] { return !codes.m_Codes.empty() && codes.m_Codes.back().second >= c.playToMs; }));
    }
    if (c.stillMs < 0) {
      Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
    } else {
      GoToAndPause(c.stillMs);
    }
    const int64_t expected = std::max<int64_t>(c.stillMs, 0);
    EXPECT_EQ(expected, codes.Last().second);
    EXPECT_EQ("#" + std::to_string(expected % 1000 / movie.periodMs), m_Panes[0].Last());
  }
  list.SetTimeCodeListener(nullptr);
  EXPECT_EQ(0, m_Engine.GetMissedConfirmations());
}

// What the time code tells after each command: the clock, and the recorded time of the
// picture in the pane, which stays on the last picture before a gap while the clock runs on.
TEST_F(IndexModeTest, TheTimeCodeTellsThePictureShownBesideTheClock) {
  CTimeCodes codes;
  ASSERT_EQ(1, m_Engine.Load({Index("gap", 0, 3960, {{"a1.cam", 0}, {"a2.cam", 3}})}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(&codes);
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  EXPECT_EQ(std::make_pair(int64_t{0}, int64_t{0}), codes.Last());
  GoToAndPause(400);
  EXPECT_EQ(std::make_pair(int64_t{400}, int64_t{400}), codes.Last());
  GoToAndPause(2000);
  EXPECT_EQ("#24", m_Panes[0].Last());
  EXPECT_EQ(std::make_pair(int64_t{2000}, int64_t{960}), codes.Last()) << "the gap: the last picture before it";
  Run([&] { m_Engine.PlayFrameIfLoaded(1); }, QLV_INDEX_PAUSED);
  EXPECT_EQ(std::make_pair(int64_t{2100}, int64_t{960}), codes.Last());
  GoToAndPause(5000);
  EXPECT_EQ(QLV_TEXT_NO_RECORD, m_Panes[0].Last());
  EXPECT_EQ(std::make_pair(int64_t{5000}, int64_t{-1}), codes.Last()) << "no picture: the clock alone";
  m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(nullptr);
}

// An index of files that hold one picture each (a file begins and ends at its picture),
// 100 ms apart. Play shows every picture in order, each in the first step whose clock has
// come to it. A step held up in the core makes the pictures due meanwhile come one a step
// after it, none passed over, and the end waits for them. Backwards the same. Only the file
// shown and the one opened ahead of it are open at a time, each opened once a play. Frame
// steps go from one file's picture to the next.
TEST_F(IndexModeTest, OnePictureFilesShowEachPictureInTheStepItIsDue) {
  constexpr int kFiles = 12;
  constexpr int64_t kGapMs = 100;
  constexpr int64_t kEndMs = (kFiles - 1) * kGapMs;
  std::vector<SMovie> movies;
  for (int i = 0; i < kFiles; ++i) {
    SMovie movie("p" + std::to_string(i) + ".cam", 0);
    movie.frames = 1;
    movie.offsetMs = static_cast<int>(i * kGapMs);
    movies.push_back(movie);
  }
  ASSERT_EQ(1, m_Engine.Load({Index("pictures", 0, kEndMs, movies)}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  CTimeCodes codes;
  m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(&codes);
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  // Between two pictures the one before is shown, not the one the list had open.
  GoToAndPause(450);
  EXPECT_EQ(std::make_pair(int64_t{450}, int64_t{400}), codes.Last());
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);

  const std::map<std::string, int> opensBefore = m_Core.Opens();
  os::CEvent gate(os::EResetPolicy::Manual);
  os::CEvent held(os::EResetPolicy::Manual);
  // Plays to the end at `speed`; from the picture at `holdAfter` on, the next call into the
  // core hangs until the clock has passed three more pictures. Checks the steps' pictures.
  const auto play = [&](int speed, int arrival, int64_t holdAfter) {
    const size_t from = codes.Count();
    const size_t states = m_States.StateCount();
    Run([&] { m_Engine.PlayIfLoaded(speed); }, QLV_INDEX_PLAYING);
    if (holdAfter >= 0) {
      ASSERT_TRUE(codes.WaitFor([&] {
        return std::any_of(codes.m_Codes.begin() + static_cast<long>(from), codes.m_Codes.end(),
                           [&](const auto& code) { return code.second == holdAfter; });
      }));
      m_Core.SetCueGate(&gate, &held);
      ASSERT_EQ(0u, os::WaitForSingleObject(held, 10000));
      const int64_t heldAt = m_Engine.GetCurrentTime().ToMilliseconds();
      const uint32_t guard = os::GetTickCount();
      while (std::abs(m_Engine.GetCurrentTime().ToMilliseconds() - heldAt) < 3 * kGapMs + kGapMs / 2 &&
             os::GetTickCount() - guard < 10000) {
        std::this_thread::yield();
      }
      m_Core.SetCueGate(nullptr);
      gate.Set();
    }
    ASSERT_TRUE(m_States.WaitForState(arrival, states));
    const auto steps =
        codes.Read([&] { return std::vector(codes.m_Codes.begin() + static_cast<long>(from), codes.m_Codes.end()); });
    std::vector<int64_t> shown;
    for (const auto& step : steps) {
      if (step.second >= 0 && (shown.empty() || shown.back() != step.second)) shown.push_back(step.second);
    }
    std::vector<int64_t> all;
    for (int i = 0; i < kFiles; ++i) all.push_back(speed > 0 ? i * kGapMs : kEndMs - i * kGapMs);
    EXPECT_EQ(all, shown) << "every picture, in order";
    for (size_t s = 1; s < steps.size(); ++s) {
      const auto [clock, picture] = steps[s];
      const int64_t next = steps[s - 1].second + (speed > 0 ? kGapMs : -kGapMs);
      const bool due = next >= 0 && next <= kEndMs && (speed > 0 ? clock >= next : clock <= next);
      EXPECT_EQ(due ? next : steps[s - 1].second, picture) << "the step at " << clock << " ms";
    }
  };
  play(1, QLV_INDEX_AT_END, 200);
  // The clock runs on past the end until the dialog stops the engine, as it does there; a
  // seek from a running clock would land where it has run to by the pause.
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  GoToAndPause(kEndMs);
  ASSERT_EQ(std::make_pair(kEndMs, kEndMs), codes.Last());
  play(-1, QLV_INDEX_AT_BEGIN, -1);
  for (const auto& [path, opens] : m_Core.Opens()) {
    const auto before = opensBefore.find(path);
    EXPECT_LE(opens - (before == opensBefore.end() ? 0 : before->second), 2) << path;
  }

  // Frame steps go from picture to picture, from file to file.
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  for (const int64_t picture : {100, 200, 300, 200, 100, 0}) {
    const int frames = picture > codes.Last().second ? 1 : -1;
    Run([&] { m_Engine.PlayFrameIfLoaded(frames); }, QLV_INDEX_PAUSED);
    EXPECT_EQ(std::make_pair(picture, picture), codes.Last()) << "a step by " << frames;
  }
  m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(nullptr);
  EXPECT_LE(m_Core.MostOpen(), 2u) << "the file shown and the one opened ahead";
  EXPECT_EQ(0, m_Engine.GetMissedConfirmations());
}

// A file whose picture the core has not read yet when play comes to it, while the next one
// is due already: its picture comes once read, before the next one's.
TEST_F(IndexModeTest, APictureReadLateIsShownBeforePlayGoesOn) {
  std::vector<SMovie> movies;
  for (int i = 0; i < 6; ++i) {
    SMovie movie("p" + std::to_string(i) + ".cam", 0);
    movie.frames = 1;
    movie.offsetMs = i * 20;
    // More fetches than one showing tries, which take longer than the 20 ms to the next.
    if (i == 2) movie.missesAfterOpen = 60;
    movies.push_back(movie);
  }
  ASSERT_EQ(1, m_Engine.Load({Index("late", 0, 100, movies)}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  CTimeCodes codes;
  m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(&codes);
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  const size_t states = m_States.StateCount();
  Run([&] { m_Engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING);
  ASSERT_TRUE(m_States.WaitForState(QLV_INDEX_AT_END, states));
  m_Engine.GetEntries()[0].Get()->GetMovieList().SetTimeCodeListener(nullptr);
  std::vector<int64_t> shown;
  codes.Read([&] {
    for (const auto& code : codes.m_Codes) {
      if (code.second >= 0 && (shown.empty() || shown.back() != code.second)) shown.push_back(code.second);
    }
  });
  EXPECT_EQ((std::vector<int64_t>{0, 20, 40, 60, 80, 100}), shown);
}

// Files of 8 pictures, 100 ms apart; the second begins `gapMs` after the first one's last
// picture is due to give way (0: right after it).
std::vector<SMovie> EightPictureFiles(int files, int gapMs) {
  std::vector<SMovie> movies;
  for (int i = 0; i < files; ++i) {
    SMovie movie("f" + std::to_string(i) + ".cam", 0);
    movie.frames = 8;
    movie.periodMs = 100;
    movie.offsetMs = i * (800 + gapMs);
    movies.push_back(movie);
  }
  return movies;
}

// Play at 1x and slow across the joint of two files and across a gap between files: at each
// step the pane shows the picture due at the clock (the last one before it), a step late at
// most; none is held past its time, none passed over, and play never goes back.
TEST_F(IndexModeTest, PlayShowsEachPictureForItsTimeAcrossJointsAndGaps) {
  const struct {
    const char* what;
    int speed;
    int gapMs;
    int64_t fromMs;
  } cases[] = {
      {"slow over a joint", QLV_INDEX_SPEED_SLOW, 0, 500},
      {"1x over a joint", 1, 0, 300},
      {"1x over a gap", 1, 1000, 300},
      {"slow over a gap", QLV_INDEX_SPEED_SLOW, 1000, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<SMovie> movies = EightPictureFiles(2, c.gapMs);
    const int64_t endMs = 800 + c.gapMs + 700;
    ASSERT_EQ(1, m_Engine.Load({Index("joint", 0, endMs, movies)}));
    m_Panes[0].m_Selected = true;
    m_Engine.AttachViews({&m_Panes[0]});
    CTimeCodes codes;
    CMovieFileList2& list = m_Engine.GetEntries()[0].Get()->GetMovieList();
    list.SetTimeCodeListener(&codes);
    m_Core.SetHandOutListener([&](const SObvCoreTime* picture) { codes.HandOut(picture); });
    const std::unique_ptr<CFakeCore, void (*)(CFakeCore*)> untold(&m_Core, [](CFakeCore* core) {
      core->SetHandOutListener(nullptr);
    });
    Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
    GoToAndPause(c.fromMs);
    const size_t from = codes.Count();
    const size_t states = m_States.StateCount();
    Run([&] { m_Engine.PlayIfLoaded(c.speed); }, QLV_INDEX_PLAYING);
    ASSERT_TRUE(m_States.WaitForState(QLV_INDEX_AT_END, states));
    list.SetTimeCodeListener(nullptr);
    Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);

    std::vector<int64_t> pictures;
    for (const SMovie& movie : movies) {
      for (int i = 0; i < movie.frames; ++i) pictures.push_back(movie.offsetMs + int64_t{i} * movie.periodMs);
    }
    // A step's worth of the recording late, and a little more for the file's own start; none
    // early, also where the steps are timed to the first picture of a file. A busy machine's
    // core that hands a picture out late is told from the engine by the core's answers.
    const auto steps = codes.Read([&] { return std::vector(codes.m_Codes.begin() + static_cast<long>(from), codes.m_Codes.end()); });
    const HandOuts handedOut = codes.Read([&] { return HandOutsSince(codes.m_HandedOut, from); });
    ExpectEachPictureInItsTime(pictures, steps, c.fromMs, endMs, {c.speed == 1 ? 40 : 10, 0, 0}, &handedOut);
    m_Engine.Unload();
  }
}

// Frame steps go one picture a step, over the joints of files both ways: back from a file's
// first picture to the last one of the file before it. Also right after a stop and forward
// steps, and after a pause in play.
TEST_F(IndexModeTest, FrameStepsGoOnePictureAStepAcrossFiles) {
  ASSERT_EQ(1, m_Engine.Load({Index("three", 0, 2300, EightPictureFiles(3, 0)),
                              Index("long", 0, 2400, {SMovie("long.cam", 0)})}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0], &m_Panes[1]});
  CTimeCodes codes;
  CMovieFileList2& list = m_Engine.GetEntries()[0].Get()->GetMovieList();
  list.SetTimeCodeListener(&codes);
  const auto step = [&](int frames) {
    Run([&] { m_Engine.PlayFrameIfLoaded(frames); }, QLV_INDEX_PAUSED);
    return codes.Last().second;
  };
  const auto steps = [&](int frames, int count) {
    std::vector<int64_t> shown;
    for (int i = 0; i < count; ++i) shown.push_back(step(frames));
    return shown;
  };
  const auto run = [](int64_t from, int64_t by, int count) {
    std::vector<int64_t> pictures;
    for (int i = 1; i <= count; ++i) pictures.push_back(std::clamp<int64_t>(from + by * i, 0, 2300));
    return pictures;
  };

  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  EXPECT_EQ(run(0, 100, 5), steps(1, 5)) << "forward from the stop";
  EXPECT_EQ(run(500, -100, 3), steps(-1, 3)) << "and back";

  GoToAndPause(2000);
  ASSERT_EQ(2000, codes.Last().second);
  EXPECT_EQ(run(2000, -100, 21), steps(-1, 21)) << "back from the third file's middle to the first picture";
  EXPECT_EQ(run(0, 100, 24), steps(1, 24)) << "forward to the last picture";
  EXPECT_EQ(2300, m_Engine.GetCurrentTime().ToMilliseconds() - kT);

  // Paused after play: the first step back shows the picture before the one the pause shows.
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  GoToAndPause(1000);
  Run([&] { m_Engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING);
  ASSERT_TRUE(codes.WaitFor([&] { return !codes.m_Codes.empty() && codes.m_Codes.back().second >= 1900; }));
  Run([&] { m_Engine.PauseIfLoaded(); }, QLV_INDEX_PAUSED);
  const int64_t paused = codes.Last().second;
  EXPECT_EQ(run(paused, -100, 3), steps(-1, 3)) << "paused at " << paused;
  list.SetTimeCodeListener(nullptr);
  EXPECT_EQ(0, m_Engine.GetMissedConfirmations());
}

// The lines the player logs for itself (under the null key, which reaches its log file).
class CPlayerLog final : public CObvCoreLogListener {
 public:
  CPlayerLog() {
    SetLevelMask(eLogError | eLogWarning);
    CLogRouter::GetInstance()->AddListener(this);
    CLogRouter::GetInstance()->SetLevels(nullptr, this, eLogError | eLogWarning);
  }
  ~CPlayerLog() override { CLogRouter::GetInstance()->RemoveListener(this); }
  void OnLog(const void*, const SObvCoreTime&, const char*, const char* component, const char* text) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(std::string(component ? component : "") + ": " + (text ? text : ""));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Lines;
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

// An entry that does not load says which index file and why, in its pane and in the log.
TEST_F(IndexModeTest, AFailedEntrySaysWhichIndexFileAndWhy) {
  CPlayerLog log;
  const std::string root = m_Temp / "rec";
  const auto written = [&](const std::string& name, const std::string& text) {
    SFileInformationLite record = Index(name, 0, 960, {{"a.cam", 0}});
    CTempFolder::WriteText(record.path, text);
    return record;
  };
  const std::string header = "recnm:x\r\ncamnm:x\r\nstltm:1700000000\r\nsmstm:0\r\netltm:1700000001\r\nemstm:0\r\n";
  SFileInformationLite missing = Index("missing", 0, 960, {{"a.cam", 0}});
  missing.path = root + "/index/gone.qlx";
  const struct {
    SFileInformationLite record;
    const char* pane;
    std::string reason;
  } cases[] = {
      {missing, QLV_TEXT_INDEX_FAILED, "gone.qlx: it cannot be opened ("},
      {written("misspelt", "recnm:x\r\ncamnm:x\r\nsltm:1700000000\r\n"), QLV_TEXT_INDEX_FAILED,
       "misspelt.qlx: line 3 does not begin with \"stltm:\""},
      {written("short", "recnm:x\r\ncamnm:x\r\n"), QLV_TEXT_INDEX_FAILED,
       "short.qlx: it ends before its \"stltm:\" line"},
      {written("silent", header + "camfn:a.cam\r\n"), QLV_TEXT_INDEX_FAILED, "silent.qlx: it has no \"audfn:\" line"},
      {written("elsewhere", header + "camfn:nowhere.cam\r\naudfn:\r\n"), QLV_TEXT_INDEX_FAILED,
       "elsewhere.qlx: its movie file \"nowhere.cam\" is not in \"" + root + "/data/cam\""},
      {Index("broken", 0, 960, {{"x.cam", 0, false}}), QLV_TEXT_ALL_FAILED,
       "broken.qlx: none of its movie files could be loaded; the first, \"x.cam\", is not a readable recording"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_EQ(1, m_Engine.Load({c.record}));
    const std::string failure = m_Engine.GetEntries()[0].Get()->GetFailure();
    EXPECT_EQ(0u, failure.rfind(c.reason, 0)) << failure;
    m_Engine.AttachViews({&m_Panes[0]});
    EXPECT_EQ(std::string(c.pane) + "\n" + failure, m_Panes[0].Last());
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind("Player: ", 0) == 0 && line.find(c.record.path) != std::string::npos &&
             line.find(failure.substr(failure.find(": ") + 2)) != std::string::npos;
    })) << "the log names the index file and the reason";
  }
}

// A sound that runs ahead of the clock further than steering makes up for (as after a joint
// the pictures' clock came to late on a busy machine): the clock, and the pictures with it,
// go to the sound; the sound plays on and is never moved back to the clock.
TEST_F(IndexModeTest, AClockBehindTheSoundIsPulledToItAndTheSoundPlaysOn) {
  sound::CVirtualSoundClock device;  // before any sound output is opened
  m_CountingSound = true;
  const SFileInformationLite record =
      Index("ahead", 0, 3960, {{"a1.cam", 0}, {"a2.cam", 1}, {"a3.cam", 2}, {"a4.cam", 3}}, {{"a.aud", 0, 4000}});
  ASSERT_EQ(1, m_Engine.Load({record}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  // The device plays twice as fast as the clock runs: steering the clock by half at most
  // leaves it further behind every second. At each of its periods it notes how far the clock
  // is behind what it played, from a second into the sound on.
  std::mutex mutex;
  std::condition_variable changed;
  int last = 0;  // the last sample heard
  enginetest::SHeardLog heard;
  int64_t worst = 0;
  int compared = 0;
  bool quit = false;
  std::thread player([&] {
    auto then = std::chrono::steady_clock::now();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the device's period
      const auto now = std::chrono::steady_clock::now();
      const auto ms = std::min<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count(), 20);
      if (ms > 0) {
        then += std::chrono::milliseconds(ms);
        device.Advance(static_cast<uint32_t>(2 * ms));
      }
      const std::vector<uint8_t> bytes = device.TakePlayed();
      const int64_t clock = m_Engine.GetCurrentTime().ToMilliseconds() - kT;
      std::lock_guard<std::mutex> guard(mutex);
      if (quit) return;
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + i, 2);
        heard.samples.push_back(sample);
        if (sample != 0) last = sample;
      }
      heard.counts.emplace_back(WallMs(), heard.samples.size());
      if (last / 8 >= 1000) {
        worst = std::max<int64_t>(worst, last / 8 - clock);
        ++compared;
      }
      changed.notify_all();
    }
  });
  Run([&] { m_Engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING);
  int reached = 0;
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return last / 8 >= 3000; });
    reached = last / 8;
    quit = true;
  }
  player.join();
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  EXPECT_GE(reached, 3000) << "ms of sound heard";
  EXPECT_GT(compared, 0);
  EXPECT_LE(worst, 450) << "ms the clock was behind the sound heard";
  enginetest::ExpectHeardInTurn(heard, 0, enginetest::kCountingRate / 25, -1, {m_Controls.front().pressedMs, m_Controls},
                                ": the sound was moved back to the clock");
}


// Each new picture drawn in the pane, when it was drawn (steady-clock ms).
struct CPictureWallTimes final : IMovieTimeCodeListener, CReportWaiter {
  void ChangeTimeCode(const SObvCoreTime&, const SObvCoreTime& picture) override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const double now = std::chrono::duration<double, std::milli>(since).count();
    if (picture.IsZero()) return;
    const int64_t shown = picture.ToMilliseconds() - kT;
    Record([&] {
      if (m_Shown.empty() || m_Shown.back().first != shown) m_Shown.emplace_back(shown, now);
    });
  }
  std::vector<std::pair<int64_t, double>> m_Shown;
};

class IndexRecordingAheadTable : public IndexModeTest,
                                 public ::testing::WithParamInterface<enginetest::SRecordingAhead> {};

TEST_P(IndexRecordingAheadTable, EachPictureWaitsForItsTimeAndNoneIsPassedOver) {
  const enginetest::SRecordingAhead& recording = GetParam();
  sound::CVirtualSoundClock sound;  // before any sound output is opened
  m_CountingSound = true;
  SMovie movie("a.cam", 0);
  movie.periodMs = recording.periodMs;
  movie.frames = enginetest::kAheadPlayMs / recording.periodMs;
  movie.handOutAheadMs = recording.handOutAheadMs;
  movie.pace = recording.pace;
  movie.leapAtMs = enginetest::kAheadLeapAtMs;
  movie.leapMs = recording.leapMs;
  const SFileInformationLite record = Index("ahead", 0, enginetest::kAheadPlayMs - recording.periodMs, {movie},
                                            {{"a.aud", 0, enginetest::kAheadPlayMs}});
  ASSERT_EQ(1, m_Engine.Load({record}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  CPictureWallTimes pictures;
  CMovieFileList2& list = m_Engine.GetEntries()[0].Get()->GetMovieList();
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  {
    enginetest::CPacedDevice device(sound, 1.0);
    const size_t states = m_States.StateCount();
    list.SetTimeCodeListener(&pictures);
    Run([&] { m_Engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING);
    const bool cameToTheEnd = m_States.WaitForState(QLV_INDEX_AT_END, states);
    list.SetTimeCodeListener(nullptr);
    EXPECT_TRUE(cameToTheEnd);
    const std::vector<std::pair<int64_t, double>> shown = pictures.Read([&] { return pictures.m_Shown; });
    enginetest::ExpectEachPictureAtItsTimeAndNonePassedOver(shown, device, recording);
  }
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
}

INSTANTIATE_TEST_SUITE_P(EachRecording, IndexRecordingAheadTable, ::testing::ValuesIn(enginetest::kRecordingsAhead),
                         enginetest::RecordingAheadName);
INSTANTIATE_TEST_SUITE_P(EachRecordingBehind, IndexRecordingAheadTable, ::testing::ValuesIn(enginetest::kRecordingsBehind),
                         enginetest::RecordingAheadName);

// Off normal speed a file plays on the core's own clock, which may run ahead of the engine's:
// the pictures never go back against the way of play, however far it gets ahead.
TEST_F(IndexModeTest, OffNormalSpeedAFileAheadOfTheClockNeverShowsAnOlderPicture) {
  sound::CVirtualSoundClock sound;  // before any sound output is opened
  SMovie movie("a.cam", 0);
  movie.frames = 100;  // 25 pictures a second, 4 s
  movie.pace = 1.25;
  const SFileInformationLite record = Index("ahead", 0, 3960, {movie}, {{"a.aud", 0, 4000}});
  ASSERT_EQ(1, m_Engine.Load({record}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  CMovieFileList2& list = m_Engine.GetEntries()[0].Get()->GetMovieList();
  enginetest::CPacedDevice device(sound, 1.0);
  for (const SOffNormalSpeed& row : kOffNormalSpeeds) {
    SCOPED_TRACE(row.name);
    Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
    if (row.speed < 0) GoToAndPause(3960);
    CPictureWallTimes pictures;
    const size_t states = m_States.StateCount();
    list.SetTimeCodeListener(&pictures);
    Run([&] { m_Engine.PlayIfLoaded(row.speed); }, QLV_INDEX_PLAYING, row.name);
    const bool cameToAnEnd = m_States.WaitForState(row.speed < 0 ? QLV_INDEX_AT_BEGIN : QLV_INDEX_AT_END, states);
    list.SetTimeCodeListener(nullptr);
    EXPECT_TRUE(cameToAnEnd);
    const std::vector<std::pair<int64_t, double>> shown = pictures.Read([&] { return pictures.m_Shown; });
    std::string text;
    for (const auto& picture : shown) text += std::to_string(picture.first) + " ";
    for (size_t i = 1; i < shown.size(); ++i) {
      EXPECT_TRUE(row.speed < 0 ? shown[i].first <= shown[i - 1].first : shown[i].first >= shown[i - 1].first)
          << "picture " << shown[i].first << " after " << shown[i - 1].first << "; pictures: " << text;
    }
    EXPECT_GE(shown.size(), size_t{5}) << "pictures: " << text;
  }
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
}

// Every control in every state it may be pressed in, with the sound of the selected entry
// heard on a device that plays in real time: after the press only the new state's pictures
// and sound come. Four files of pictures one after the other (joints at 1, 2 and 3 s), and
// the same with the second file listed but missing.
enum class EIndexPressedIn { Stopped, Playing, BehindTheSound, Paused, Reversing, Fast, Slow, AtJoint, AtMissing };
enum class EIndexControl { Play, Pause, Stop, Reverse, Fast2, Fast4, Slow, Frame, ReverseFrame, Goto };

struct SIndexControl {
  EIndexControl control;
  const char* name;
  int state;      // the state the engine reports for it
  int direction;  // of the pictures after it: 1 on, -1 back, 0 standing
  int speed;      // the engine's speed for a play
};
constexpr SIndexControl kIndexControls[] = {
    {EIndexControl::Play, "Play", QLV_INDEX_PLAYING, 1, 1},
    {EIndexControl::Pause, "Pause", QLV_INDEX_PAUSED, 0, 0},
    {EIndexControl::Stop, "Stop", QLV_INDEX_STOPPED, 0, 0},
    {EIndexControl::Reverse, "Reverse", QLV_INDEX_PLAYING, -1, -1},
    {EIndexControl::Fast2, "Fast2", QLV_INDEX_PLAYING, 1, 2},
    {EIndexControl::Fast4, "Fast4", QLV_INDEX_PLAYING, 1, 4},
    {EIndexControl::Slow, "Slow", QLV_INDEX_PLAYING, 1, QLV_INDEX_SPEED_SLOW},
    {EIndexControl::Frame, "Frame", QLV_INDEX_PAUSED, 0, 0},
    {EIndexControl::ReverseFrame, "ReverseFrame", QLV_INDEX_PAUSED, 0, 0},
    {EIndexControl::Goto, "Goto", QLV_INDEX_PAUSED, 0, 0},
};
constexpr std::pair<EIndexPressedIn, const char*> kIndexPressedIn[] = {
    {EIndexPressedIn::Stopped, "Stopped"},     {EIndexPressedIn::Playing, "Playing"},
    {EIndexPressedIn::BehindTheSound, "BehindTheSound"},
    {EIndexPressedIn::Paused, "Paused"},       {EIndexPressedIn::Reversing, "Reversing"},
    {EIndexPressedIn::Fast, "Fast"},           {EIndexPressedIn::Slow, "Slow"},
    {EIndexPressedIn::AtJoint, "AtJoint"},     {EIndexPressedIn::AtMissing, "AtMissing"},
};

struct SIndexTransportCase {
  std::pair<EIndexPressedIn, const char*> pressedIn;
  SIndexControl control;
};

std::vector<SIndexTransportCase> IndexTransportCases() {
  std::vector<SIndexTransportCase> cases;
  for (const auto& in : kIndexPressedIn) {
    for (const SIndexControl& control : kIndexControls) cases.push_back({in, control});
  }
  return cases;
}

constexpr int kIndexPeriodMs = 100;  // of the pictures
constexpr int64_t kIndexGotoMs = 2000;
constexpr double kIndexSilentAfterMs = 150;  // the old sound may still be heard this long after a control

// The clock and the picture in the pane at each step of play, in ms past the start (-1 no
// picture), each picture kept once in a row. The clock is the engine's as the step tells the
// picture: a thread held within the step leaves the time the step read behind it.
struct CTimedPictures final : IMovieTimeCodeListener, CReportWaiter {
  explicit CTimedPictures(CObvQlvCore2& engine) : m_Engine(engine) {}
  struct SStep {
    int64_t picture;
    int64_t clock;      // as the step that showed it told it
    int64_t lastClock;  // as the last step that still showed it told it
  };
  void ChangeTimeCode(const SObvCoreTime&, const SObvCoreTime& picture) override {
    const int64_t shown = picture.IsZero() ? -1 : picture.ToMilliseconds() - kT;
    const int64_t at = m_Engine.GetCurrentTime().ToMilliseconds() - kT;
    Record([&] {
      if (m_Pictures.empty() || m_Pictures.back().picture != shown) {
        m_Pictures.push_back({shown, at, at});
      } else {
        m_Pictures.back().lastClock = at;
      }
    });
  }
  size_t Count() {
    return Read([&] { return m_Pictures.size(); });
  }
  std::vector<SStep> m_Pictures;

 private:
  CObvQlvCore2& m_Engine;
};

class IndexTransportTable : public IndexModeTest, public ::testing::WithParamInterface<SIndexTransportCase> {
 protected:
  void Press(const SIndexControl& control) {
    switch (control.control) {
      case EIndexControl::Pause: m_Engine.PauseIfLoaded(); break;
      case EIndexControl::Stop: m_Engine.StopIfLoaded(); break;
      case EIndexControl::Frame: m_Engine.PlayFrameIfLoaded(1); break;
      case EIndexControl::ReverseFrame: m_Engine.PlayFrameIfLoaded(-1); break;
      case EIndexControl::Goto:
        m_Engine.GotoIfLoaded(CoreAt(kIndexGotoMs));
        m_Engine.PauseIfLoaded();
        break;
      default: m_Engine.PlayIfLoaded(control.speed); break;
    }
  }
  // Over two listeners, so looked at again every few ms: a wait on the pictures' alone slept
  // through an end that came with no picture after it.
  bool WaitForPictures(size_t from, size_t count, size_t states) {
    return CReportWaiter::WaitUntil([&] {
      if (m_States.Read([&] {
            return std::any_of(m_States.m_States.begin() + long(states), m_States.m_States.end(),
                               [](int s) { return s == QLV_INDEX_AT_BEGIN || s == QLV_INDEX_AT_END; });
          }))
        return true;  // play came to an end
      return m_Pictures.Count() >= from + count;
    });
  }
  void Enter(EIndexPressedIn in, enginetest::CPacedDevice& device) {
    if (in == EIndexPressedIn::Stopped) return;
    if (in == EIndexPressedIn::AtJoint || in == EIndexPressedIn::AtMissing) {
      GoToAndPause(1000 - 2 * kIndexPeriodMs);  // the last but one picture before the next file
      return;
    }
    if (in == EIndexPressedIn::Reversing) {
      GoToAndPause(2500);
      const size_t from = m_Pictures.Count();
      Run([&] { m_Engine.PlayIfLoaded(-1); }, QLV_INDEX_PLAYING, "Reverse");
      ASSERT_TRUE(WaitForPictures(from, 3, m_States.StateCount()));
      return;
    }
    if (in == EIndexPressedIn::BehindTheSound) {
      // Playing, its clock fallen behind the sound the device played, as where the device
      // played on while a busy machine kept the engine's sound thread from running: a device
      // faster than the clock may be steered. Short of where the clock would be pulled to the
      // sound, so that the pictures have not fallen behind it too.
      device.SetPace(2.0);
      Run([&] { m_Engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING, "Play");
      ASSERT_TRUE(device.WaitFor([&](const std::vector<int16_t>& heard, double) {
        const int64_t heardMs = int64_t{enginetest::CountHeard(heard).last} * 1000 / enginetest::kCountingRate;
        return heardMs - (m_Engine.GetCurrentTime().ToMilliseconds() - kT) >= CObvQlvCore2::PULL_BACK_MS / 2;
      }));
      device.SetPace(1.0);
      return;
    }
    Run([&] { m_Engine.PlayIfLoaded(1); }, QLV_INDEX_PLAYING, "Play");
    ASSERT_TRUE(device.WaitFor([](const std::vector<int16_t>& heard, double) {
      return enginetest::CountHeard(heard).last >= enginetest::kCountingRate / 2;
    }));
    const size_t from = m_Pictures.Count();
    if (in == EIndexPressedIn::Paused) Run([&] { m_Engine.PauseIfLoaded(); }, QLV_INDEX_PAUSED, "Pause");
    if (in == EIndexPressedIn::Fast) Run([&] { m_Engine.PlayIfLoaded(2); }, QLV_INDEX_PLAYING, "Fast2");
    if (in == EIndexPressedIn::Slow) Run([&] { m_Engine.PlayIfLoaded(QLV_INDEX_SPEED_SLOW); }, QLV_INDEX_PLAYING, "Slow");
    if (in == EIndexPressedIn::Fast || in == EIndexPressedIn::Slow) {
      ASSERT_TRUE(WaitForPictures(from, 2, m_States.StateCount()));
    }
  }

  CTimedPictures m_Pictures{m_Engine};
};

TEST_P(IndexTransportTable, OnlyTheNewStatesPicturesAndSoundCome) {
  using enginetest::CountHeard;
  using enginetest::kCountingRate;
  const SIndexTransportCase c = GetParam();
  const SIndexControl& control = c.control;
  sound::CVirtualSoundClock sound;  // before any sound output is opened
  m_CountingSound = true;
  const bool missing = c.pressedIn.first == EIndexPressedIn::AtMissing;
  std::vector<SMovie> movies = {{"a1.cam", 0}, {"a2.cam", 1, !missing}, {"a3.cam", 2}, {"a4.cam", 3}};
  for (SMovie& movie : movies) {
    // Long enough for the 10 ms steps to meet every picture.
    movie.periodMs = kIndexPeriodMs;
    movie.frames = 1000 / kIndexPeriodMs;
  }
  const SFileInformationLite record = Index("table", 0, 3900, movies, {{"a.aud", 0, 4000}});
  ASSERT_EQ(1, m_Engine.Load({record}));
  m_Panes[0].m_Selected = true;
  m_Engine.AttachViews({&m_Panes[0]});
  CMovieFileList2& list = m_Engine.GetEntries()[0].Get()->GetMovieList();
  list.SetTimeCodeListener(&m_Pictures);
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
  enginetest::CPacedDevice device(sound, 1.0);
  Enter(c.pressedIn.first, device);
  if (HasFatalFailure()) {
    list.SetTimeCodeListener(nullptr);
    return;
  }

  const std::vector<CTimedPictures::SStep> before = m_Pictures.Read([&] { return m_Pictures.m_Pictures; });
  std::optional<int64_t> shownBefore;
  for (const CTimedPictures::SStep& step : before) {
    if (step.picture >= 0) shownBefore = step.picture;
  }
  const size_t from = before.size();
  const size_t states = m_States.StateCount();
  Run([&] { Press(control); }, control.state, control.name);
  const double tookAt = m_States.Read([&] {
    size_t i = states;
    while (i < m_States.m_States.size() && m_States.m_States[i] != control.state) ++i;
    return m_States.m_WallMs[std::min(i, m_States.m_WallMs.size() - 1)];
  });
  if (control.direction != 0) {
    ASSERT_TRUE(WaitForPictures(from, 8, states));
  }
  const double playedAt = device.PlayedMs();
  ASSERT_TRUE(device.WaitFor([&](const std::vector<int16_t>&, double ms) { return ms >= playedAt + 300; }));
  list.SetTimeCodeListener(nullptr);
  const std::vector<CTimedPictures::SStep> pictures = m_Pictures.Read([&] { return m_Pictures.m_Pictures; });
  const enginetest::SHeardLog heard = device.Log();

  // The buttons follow the state: the control's own, or at an end where play came to one.
  const int last = m_States.Read([&] { return m_States.m_States.back(); });
  EXPECT_TRUE(last == control.state ||
              (control.direction != 0 && (last == QLV_INDEX_AT_BEGIN || last == QLV_INDEX_AT_END)))
      << "state " << last;
  // The engine's state is the one it reported last, once the report of a change has come:
  // looked at together, as play may come to an end between a read of the reports and one of
  // the engine.
  const auto reportedLast = [&] { return m_States.Read([&] { return m_States.m_States.back(); }); };
  EXPECT_TRUE(CReportWaiter::WaitUntil([&] { return reportedLast() == m_Engine.GetState(); }))
      << "the engine stands in state " << m_Engine.GetState() << ", reported last " << last;

  // The pictures after the press, those of the time of no file (-1) left out. A picture is
  // passed over, or one from another time shown, only where the clock went past it before
  // the pane's scheduler could step (a busy machine): the clock at each step tells.
  std::vector<CTimedPictures::SStep> after;
  for (size_t i = from; i < pictures.size(); ++i) {
    if (pictures[i].picture >= 0) after.push_back(pictures[i]);
  }
  std::string shown;
  for (const CTimedPictures::SStep& step : after) {
    shown += std::to_string(step.picture) + "@" + std::to_string(step.clock) + " ";
  }
  SCOPED_TRACE("pictures@clock after the control: " + shown +
               (shownBefore ? "; before: " + std::to_string(*shownBefore) : ""));
  const std::optional<int64_t> onScreen = after.empty() ? shownBefore : std::optional<int64_t>(after.back().picture);
  if (control.control == EIndexControl::Stop) {
    EXPECT_EQ(std::optional<int64_t>(0), onScreen);
  } else if (control.control == EIndexControl::Goto) {
    // The go-to comes before the pause: a moving play may step once
    // from the new place before it pauses, to the picture of its clock then.
    const int64_t clock = after.empty() ? kIndexGotoMs : after.back().clock;
    ASSERT_TRUE(onScreen.has_value());
    // Backwards, the picture of the clock's time began before it.
    const int64_t before = clock < kIndexGotoMs ? kIndexPeriodMs : 0;
    EXPECT_TRUE(*onScreen >= std::min<int64_t>(kIndexGotoMs, clock) - before &&
                *onScreen <= std::max<int64_t>(kIndexGotoMs, clock))
        << "the picture shown after the go-to, " << *onScreen;
  } else if (!after.empty() && shownBefore && control.direction != 0) {
    // The first picture lies between the one on screen and the clock. Play that turned may find
    // the clock on the other side of the picture on screen: a busy machine's play had fallen
    // behind its clock before the press.
    const int64_t first = after.front().picture;
    const int64_t lo = std::min(*shownBefore, after.front().clock);
    const int64_t hi = std::max(*shownBefore, after.front().clock);
    EXPECT_TRUE(first >= lo - kIndexPeriodMs && first <= hi + kIndexPeriodMs)
        << "the first picture after the control, " << first;
  }
  for (size_t i = 1; i < after.size(); ++i) {
    const int64_t step = after[i].picture - after[i - 1].picture;
    if (control.direction > 0) {
      EXPECT_GE(step, 0) << "a picture older than the one before, at " << after[i].picture;
    }
    if (control.direction < 0) {
      EXPECT_LE(step, 0) << "a picture newer than the one before, at " << after[i].picture;
    }
    // At normal speed each picture in turn, unless the clock passed them between two steps, or
    // the pictures had fallen behind the clock (a step came in the next picture's time and found
    // it not decoded yet, on a busy machine) and caught up with it.
    const int64_t passed = step - kIndexPeriodMs;
    if (control.speed == 1 && passed > 0) {
      if (after[i - 1].lastClock >= after[i - 1].picture + kIndexPeriodMs) {
        EXPECT_LE(after[i].picture, after[i].clock) << "pictures behind the clock caught up past it";
      } else {
        EXPECT_GE(after[i].clock - after[i - 1].lastClock, passed)
            << "pictures passed over before " << after[i].picture << " while the steps ran";
      }
    }
  }

  // The sound after the engine took the control: forwards at any speed none heard twice (the
  // sound of reverse play runs back frame by frame).
  const bool wasForward = c.pressedIn.first == EIndexPressedIn::Playing ||
                          c.pressedIn.first == EIndexPressedIn::BehindTheSound ||
                          c.pressedIn.first == EIndexPressedIn::Fast || c.pressedIn.first == EIndexPressedIn::Slow;
  enginetest::ExpectSoundAfterControl(heard, device.PlayedBy(tookAt), device.PlayedBy(tookAt + kIndexSilentAfterMs),
                                      {control.direction > 0, wasForward && control.direction > 0,
                                       control.direction == 0},
                                      {tookAt, m_Controls});
  Run([&] { m_Engine.StopIfLoaded(); }, QLV_INDEX_STOPPED);
}

std::string IndexTransportCaseName(const ::testing::TestParamInfo<SIndexTransportCase>& info) {
  return std::string(info.param.pressedIn.second) + "_" + info.param.control.name;
}

INSTANTIATE_TEST_SUITE_P(EachControlInEachState, IndexTransportTable, ::testing::ValuesIn(IndexTransportCases()),
                         IndexTransportCaseName);

}  // namespace
