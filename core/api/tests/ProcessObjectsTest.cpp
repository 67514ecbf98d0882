#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/recordings/tests/RecordingFixtures.h"
#include "platform/os/tests/support/TempFolder.h"
#include "core/runtime/tests/ProcessLives.h"

namespace {

SProgramRun RunExitProgram(const std::string& arguments) {
  return RunProgram(std::string(REELVANT_CORE_EXIT_PROGRAM) + " " + arguments);
}

// The objects in the order of their construction.
const std::vector<std::string> kStartUpOrder = {
    "CTextTable",
    "CObvCoreNotifyRouter",
    "CLogRouter",
    "CApplicationManager",
    "CObvCoreDecoderMovie",
    "CObvCoreMovieFile",
    "CObvCoreAudioFile",
    "CObvCoreNotifyHandlerManager",
    "CPrivilegeManager",
    "device-manager list",
    "CCameraManager",
    "CIoManager",
    "CAudioManager",
    "CExternalControlManager",
    "CStorageLocationManager",
    "CRemotePcManager",
    "CAlarmDispatcher",
    "CEncoderManager",
    "device-library module list",
    "named folders",
    "archive processor holder, folder and lock",
    "CDUQXMLProcessor",
    "running devices stopped",
    "application object",
};

std::vector<std::string> Lives(const std::vector<std::string>& middle) {
  std::vector<std::string> lines;
  for (const std::string& name : kStartUpOrder) lines.push_back("+" + name);
  lines.insert(lines.end(), middle.begin(), middle.end());
  for (auto it = kStartUpOrder.rbegin(); it != kStartUpOrder.rend(); ++it) lines.push_back("-" + *it);
  return lines;
}

// Built in the fixed order before main, destroyed in the reverse order after it.
TEST(ProcessObjects, BuiltInOrderAndDestroyedInReverse) {
  const SProgramRun run = RunExitProgram("");
  ASSERT_TRUE(WIFEXITED(run.Status)) << run.Output;
  EXPECT_EQ(WEXITSTATUS(run.Status), 0) << run.Output;
  EXPECT_EQ(run.Lines, Lives({})) << run.Output;
}

// Recordings playing and a device working when main returns: their threads are stopped
// before the first of the core's objects goes, and the exit has nothing to report (the
// sanitizers' reports would end the program with another status and text).
TEST(ProcessObjects, EndsCleanlyWithDevicesRunning) {
  const std::vector<std::string> movie = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 5");
  const std::vector<std::string> sound = CRecordingFixtures::Get().Make("aud --codec g711 --duration 5");
  ASSERT_EQ(movie.size(), 1u);
  ASSERT_EQ(sound.size(), 1u);

  const SProgramRun run = RunExitProgram("run '" + movie[0] + "' '" + sound[0] + "'");
  ASSERT_TRUE(WIFEXITED(run.Status)) << run.Output;
  EXPECT_EQ(WEXITSTATUS(run.Status), 0) << run.Output;
  // "running" is printed during main, the lives at the very end.
  std::vector<std::string> expected = Lives({"+encoder thread"});
  expected.insert(expected.begin(), "running");
  // The encoder's thread ends with the first exit action of the core, well before its
  // manager goes.
  const auto stop = std::find(expected.begin(), expected.end(), "-running devices stopped");
  expected.insert(stop + 1, "-encoder thread");
  EXPECT_EQ(run.Lines, expected) << run.Output;
}

// A program that does not include the header gets the core's objects all the same, also when
// it is linked by hand from the static libraries: its storage location is kept, the core
// answers for its managers, and a camera added before Initialize is there to be set up.
TEST(ProcessObjects, AProgramWithoutTheirHeaderHasThemAll) {
  for (const char* program : {REELVANT_CORE_START_PROGRAM, REELVANT_CORE_HAND_LINKED_PROGRAM}) {
    SCOPED_TRACE(program);
    const CTempFolder folder;
    const SProgramRun run =
        RunProgram("XDG_CONFIG_HOME='" + folder.Path() + "' " + program + " '" + folder.Path() + "'");
    ASSERT_TRUE(WIFEXITED(run.Status)) << run.Output;
    EXPECT_EQ(WEXITSTATUS(run.Status), 0) << run.Output;
    std::vector<std::string> held;
    for (const std::string& line : run.Lines) {
      for (const char* prefix : {"add ", "rename ", "initialize ", "camera ", "location ", "finalize "}) {
        if (line.rfind(prefix, 0) == 0) {
          held.push_back(line);
          break;
        }
      }
    }
    EXPECT_EQ(held, (std::vector<std::string>{"add camera 1", "rename camera 1", "initialize 1", "camera 1 Door",
                                              "camera manager yes", "add 1 at 0", "location Store", "finalize 1"}))
        << run.Output;
  }
}

}  // namespace
