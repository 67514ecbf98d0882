/*
 * Plays a one-second movie and its sound in two rounds, first plain and then locked, and expects
 * the captured log to hold no error. Each round hands the two files one by one to a CObvQlvCore,
 * then plays them again through a CObvQlvCore2 that loads an index file naming them. The listeners
 * record what the engines report, and the test body waits on those records instead of sleeping. A
 * count is taken before a command is given, so that an earlier report cannot satisfy the wait for
 * a later one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/engine/IndexModeListeners.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/tests/HeadlessPane.h"
#include "player/engine/tests/IndexFolder.h"
#include "player/engine/tests/ReportWaiter.h"

// Ordinary play writes no error into the operator's log: a movie with its sound, plain or
// locked and opened with its password, in select-file and in index mode, through the core.

namespace {

constexpr int64_t kPlayLogStart = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr char kPlayLogPassword[] = "secret";

class CPlayLogListener final : public IObvQlvCoreListener, public enginetest::CReportWaiter {
 public:
  void ChangePlayState(int, int newState) override {
    Record([&] { m_States.push_back(newState); });
  }
  void UpdateImage(SObvCoreDecompressInfo*) override {}
  void ChangeTimeRange(const SObvCoreTime&, const SObvCoreTime&) override {}
  void ChangeMovieTimeCode(const SObvCoreTime&) override {}
  void ChangeAudioTimeCode(const SObvCoreTime&) override {}
  void ChangePlayMode(int mode) override {
    Record([&] { m_Modes.push_back(mode); });
  }
  void NotifyPrepareError(int code) override {
    Record([&] { m_Errors.push_back(code); });
  }
  // Answers with the password the locked fixtures are made with; the plain round uses the same
  // listener.
  int RequestPassword(CStdStr* password) override {
    *password = kPlayLogPassword;
    return 0;
  }
  std::vector<int> m_Modes;   // under Read()/WaitFor()
  std::vector<int> m_Errors;  // under Read()/WaitFor()
};

class CPlayLogStates final : public IPlayerStateChangeListener, public enginetest::CReportWaiter {
 public:
  // The call names only the engine, so the state is read from it here, before Record, which keeps
  // the call into the engine out of the recording step.
  void ChangeState(CObvQlvCore2* engine) override {
    const int state = engine->GetState();
    Record([&] { m_States.push_back(state); });
  }
};

class CPlayLogPasswords final : public IPasswordRequestListener {
 public:
  intptr_t RequestPassword(char* buffer, intptr_t) override {
    std::snprintf(buffer, QLV_PASSWORD_BUFFER, "%s", kPlayLogPassword);
    return 0;
  }
};

// The full path serves as the name too; the fields not set here keep their defaults.
SFileInformationLite PlayLogRecord(const std::string& path, int type) {
  SFileInformationLite file;
  file.name = path;
  file.path = path;
  file.type = type;
  return file;
}

TEST(PlayLogTest, OrdinaryPlayLogsNoError) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "plain");
    const std::string lock = locked ? std::string(" --password ") + kPlayLogPassword : std::string();
    const std::vector<std::string> movie = CRecordingFixtures::Get().Make(
        "--codec jpeg --size 64x48 --rate 10 --duration 1 --start '2024-01-01 00:00:00'" + lock);
    const std::vector<std::string> sound =
        CRecordingFixtures::Get().Make("aud --codec g711 --duration 1 --start '2024-01-01 00:00:00'" + lock);
    ASSERT_EQ(movie.size(), 1u);
    ASSERT_EQ(sound.size(), 1u);
    ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
    // Lives across both blocks below, so the one check at the end covers both modes.
    CRuntimeLogCapture log;
    {
      CPlayLogListener listener;
      // Declared after its listener and therefore destroyed before it, so the listener outlives
      // the engine that holds its address.
      CObvQlvCore engine(&listener, nullptr);
      ASSERT_EQ(0, engine.Initialize());
      for (const auto& [path, type] : {std::pair(movie[0], QLV_FILE_MOVIE), std::pair(sound[0], QLV_FILE_AUDIO)}) {
        // Counted anew for each file: if the movie left one mode report, the sound has to bring a
        // second. An error ends the wait as well, so a failed preparation does not leave it
        // hanging; the check for errors follows after play.
        const size_t modes = listener.Read([&] { return listener.m_Modes.size(); });
        SFileInformationLite file = PlayLogRecord(path, type);
        ASSERT_TRUE(engine.Prepare(file));
        ASSERT_TRUE(listener.WaitFor([&] { return listener.m_Modes.size() > modes || !listener.m_Errors.empty(); }));
      }
      // Taken before Play, so that states reported during preparation are not taken for this
      // play's start or end.
      const size_t states = listener.StateCount();
      engine.Play();
      ASSERT_TRUE(listener.WaitForState(PLAYING, states));
      EXPECT_TRUE(listener.WaitForState(STOPED, states + 1)) << "played to its end";
      EXPECT_TRUE(listener.Read([&] { return listener.m_Errors.empty(); }));
      engine.Uninitialize();
    }
    {
      CTempFolder folder;
      const std::filesystem::path root = folder.Path();
      std::filesystem::create_directories(root / "index");
      std::filesystem::create_directories(root / "data/cam");
      std::filesystem::create_directories(root / "data/aud");
      const std::string index = (root / "index/gate.qlx").string();
      // The tool's output is thrown away, so its exit status is the only sign of a failure.
      // AddToIndexFolder's results are joined to the command, which puts the movie under cam and
      // the sound under aud.
      const std::string command =
          "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
          "/tools/fixtures/make_qlx '" + index + "' --recording Gate --camera Gate --start " +
          std::to_string(kPlayLogStart) + " --end " + std::to_string(kPlayLogStart + 60) +
          enginetest::AddToIndexFolder(root, movie[0], "cam") + enginetest::AddToIndexFolder(root, sound[0], "aud") +
          " >/dev/null 2>&1";
      ASSERT_EQ(0, std::system(command.c_str()));
      CPlayLogStates states;
      CPlayLogPasswords window;
      CObvQlvCore2 engine;
      // The index start is in seconds and the pane takes milliseconds, hence the factor of 1000.
      enginetest::CHeadlessPane pane(&engine, kPlayLogStart * 1000);
      // Both listeners are set before Load, so a password asked for while loading finds its
      // answer.
      engine.SetStateListener(&states);
      engine.SetPasswordListener(&window);
      ASSERT_EQ(1, engine.Load({PlayLogRecord(index, QLV_FILE_INDEX)}));
      ASSERT_EQ(QLV_LOAD_DONE, engine.GetEntries()[0].GetLoadState());
      pane.m_Selected = true;
      engine.AttachViews({&pane});
      // Counted again before each command: the wait for the stop must not see an older state, nor
      // the wait for the end one from before play.
      size_t from = states.StateCount();
      engine.StopIfLoaded();
      ASSERT_TRUE(states.WaitForState(QLV_INDEX_STOPPED, from));
      from = states.StateCount();
      engine.PlayIfLoaded(1);
      ASSERT_TRUE(states.WaitForState(QLV_INDEX_AT_END, from));
      engine.Unload();
    }
    // Read once both engines are gone, so errors logged while they shut down count too, and before
    // the audio player and the core are torn down.
    EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{});
    CObvFilePlayerAudioPlayer::DeleteInstance();
    CObvCoreApiSystem::Finalize();
  }
}

}  // namespace
