#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/tests/ProcessLives.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// The player started on a folder with a recording and closed by its window's close button:
// the core's objects go after the application object, in the reverse of their start-up, and
// the exit has nothing to report (the sanitizers' reports would change status and text).
TEST(PlayerExitTest, ClosedPlayerEndsCleanly) {
  CTempFolder home;
  setenv("XDG_RUNTIME_DIR", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::vector<std::string> movie =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 1");
  ASSERT_EQ(movie.size(), 1u);
  const std::string folder = movie[0].substr(0, movie[0].rfind('/'));

  const SProgramRun run =
      RunProgram(std::string("timeout 120 ") + REELVANT_PLAYER_EXIT_PROGRAM + " -noreg '" + folder + "'");
  const std::string& output = run.Output;
  const std::vector<std::string>& lines = run.Lines;
  ASSERT_TRUE(WIFEXITED(run.Status)) << output;
  EXPECT_EQ(WEXITSTATUS(run.Status), 0) << output;
  ASSERT_FALSE(lines.empty()) << output;
  EXPECT_EQ(lines.front(), "CObvCoreApiSystem::Initialize() return = OBV_OK") << output;
  // Nothing but the lives after the core's start-up line: each object built and destroyed
  // once, in mirrored order, the shared text table first and last.
  const std::vector<std::string> lives(lines.begin() + 1, lines.end());
  ASSERT_GE(lives.size(), 2u) << output;
  ASSERT_EQ(lives.size() % 2, 0u) << output;
  const size_t half = lives.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    ASSERT_EQ(lives[i].substr(0, 1), "+") << output;
    EXPECT_EQ("-" + lives[i].substr(1), lives[lives.size() - 1 - i]) << output;
  }
  EXPECT_EQ(lives.front(), "+CTextTable") << output;
  EXPECT_EQ(lives[half - 1], "+running devices stopped") << output;
}

}  // namespace
