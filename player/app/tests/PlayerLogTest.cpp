#include <gtest/gtest.h>

#include "core/runtime/LogRouter.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/ObvCommonLog.h"

namespace {

// The player's lines and the core's errors and warnings (a file camera's reason for refusing
// a recording, say) land in "Log.txt" of the log folder, made when missing; nothing is
// written before the log is opened or after it is closed.
TEST(PlayerLog, ThePlayersLinesAndTheCoresReasonsGoToItsFile) {
  CTempFolder folder;
  CObvCommonLog log;
  log.Write("before\n", 4);
  ASSERT_TRUE(log.Open(folder / "Log"));
  EXPECT_EQ(log.GetPath(), folder / "Log/Log.txt");
  log.Write("[WaitConvert] Update timer end.\n", 4);
  CLogRouter::GetInstance()->Log(nullptr, "OnIdleCommand: Unsupported recording file version", eLogError,
                                 "File Camera");
  CLogRouter::GetInstance()->Log(nullptr, "OnIdleCommand: a debugging line", eLogDebug, "File Camera");
  log.Close();
  log.Write("after\n", 4);

  const std::string text = CTempFolder::ReadText(folder / "Log/Log.txt");
  EXPECT_NE(text.find("File Player\t[WaitConvert] Update timer end."), std::string::npos) << text;
  EXPECT_NE(text.find("File Camera\tOnIdleCommand: Unsupported recording file version"), std::string::npos) << text;
  EXPECT_EQ(text.find("debugging"), std::string::npos) << text;
  EXPECT_EQ(text.find("before"), std::string::npos) << text;
  EXPECT_EQ(text.find("after"), std::string::npos) << text;

  // A folder that cannot be made leaves the log closed.
  CTempFolder::WriteText(folder / "file", "x");
  EXPECT_FALSE(log.Open(folder / "file/Log"));
  EXPECT_TRUE(log.GetPath().empty());
}

}  // namespace
