/*
 * Checks the layout of log files and their roll-over to numbered backups. Tests that write do so
 * in a temporary folder, read the files back and compare them with text built from the same
 * application and host data that the banners show. Time stamps are replaced by a mark first, as
 * they differ on each run. The log router and the application manager are shared by the whole
 * process, so callers and listeners are registered for one scope and changed settings are put
 * back. Leaving the scope also closes a listener's file, which adds the closing banner.
 */
#include "core/runtime/FileLogger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <set>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/ApplicationManager.h"
#include "core/runtime/FileLogListener.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/ObvCoreFileLogForTolvDisplayListener.h"
#include "core/runtime/ObvCoreFileLogForTolvListener.h"
#include "platform/os/tests/support/TempFolder.h"
#include "platform/os/Thread.h"

namespace {

const std::string kRule(103, '-');

// Every time stamp of a log file ("dd-mm-yyyy hh:mm:ss.mmm", with a tab or a blank
// between date and time) as "<T>".
std::string Normalised(const std::string& text) {
  // A 9 stands for any digit and the blank for a blank or a tab; the other characters must match
  // exactly.
  static constexpr std::string_view kShape = "99-99-9999 99:99:99.999";
  const auto stampAt = [&](size_t at) {
    for (size_t k = 0; k < kShape.size(); ++k) {
      const char c = text[at + k];
      const bool fits = kShape[k] == '9' ? (c >= '0' && c <= '9') : kShape[k] == ' ' ? (c == ' ' || c == '\t') : c == kShape[k];
      if (!fits) return false;
    }
    return true;
  };
  std::string result;
  for (size_t i = 0; i < text.size();) {
    // The length test must come first, because stampAt reads 23 characters from i without checking
    // the end of the text.
    if (i + kShape.size() <= text.size() && stampAt(i)) {
      result += "<T>";
      i += kShape.size();
    } else {
      result += text[i++];
    }
  }
  return result;
}

// Gives the id of the thread that calls it, so it fits only lines that the test's own thread has
// logged.
std::string ThreadColumn() {
  CStdStr thread;
  thread.Format("[0x%08x]", os::GetCurrentThreadId());
  return thread;
}

std::string OpeningBanner() {
  CApplicationManager* manager = CApplicationManager::GetInstance();
  std::vector<CStdStr> addresses;
  GetLocalIpAddresses(addresses);
  std::string joined;
  for (const CStdStr& address : addresses) {
    if (address == "127.0.0.1") continue;
    if (!joined.empty()) joined += ", ";
    joined += address;
  }
  return "\r\n" + kRule + "\r\n<T>\tLogFile Opened. Running " + std::string(manager->GetFamily()) + ", " +
         std::string(manager->GetApplication()) + " Version " + std::string(manager->GetVersion()) + ". PC Name " +
         std::string(GetLocalHostName()) + ", IP Address(es) " + joined + ". Operating system is " +
         std::string(manager->GetOsText());
}

// Uses kRule, which is initialised first because it is defined earlier in the same file.
const std::string kClosingBanner = "\r\n<T>\tLogFile Closed\r\n" + kRule + "\r\n";

// A caller of the log router for the life of the object.
class CTestCaller {
 public:
  // The router knows the caller by this object's address, so the object has to stay in place, and
  // outlive every thread that logs through it, until the destructor removes it.
  explicit CTestCaller(const char* name) { CLogRouter::GetInstance()->AddCaller(this, name, 31, true); }
  ~CTestCaller() { CLogRouter::GetInstance()->RemoveCaller(this); }
  void Log(const char* text, uint32_t level, const char* component = nullptr) {
    CLogRouter::GetInstance()->Log(this, text, level, component);
  }
};

TEST(FileLogListener, WritesBannersAndOneLinePerMessage) {
  CTempFolder temp;
  CApplicationManager* manager = CApplicationManager::GetInstance();
  manager->SetFamily("Reelvant");
  manager->SetApplication("Player");
  manager->SetVersion("1.2");
  manager->SetOsText("Linux");
  // Built while the four names are still set; they are cleared before the comparison, and a banner
  // made then would lack them.
  const std::string opening = OpeningBanner();
  {
    CFileLogListener listener;
    listener.SetFileName((temp / "Log.txt").c_str());
    listener.Open();
    CTestCaller caller("Camera 1");
    // Each line-break character becomes one underscore, so CR LF gives two and the message stays
    // on one line. The component column shows the caller's name unless the call passes its own, as
    // the next message does with "Port".
    caller.Log("a\r\nb", eLogError);
    caller.Log("w", eLogWarning, "Port");
    caller.Log("both", eLogError | eLogWarning);
    caller.Log("not taken", eLogDisplay);  // the listener's own mask is 15
    caller.Log("data", 64, "0000-0000");    // data channels are not written
  }
  // The manager outlives this test, so its names are cleared again for the tests that follow.
  manager->SetFamily(nullptr);
  manager->SetApplication(nullptr);
  manager->SetVersion(nullptr);
  manager->SetOsText(nullptr);

  EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "Log.txt")),
            opening +
                "\r\n<T>\tError\tCamera 1\ta__b"
                "\r\n<T>\tWarning\tPort\tw"
                "\r\n<T>\tError,Warning\tCamera 1\tboth" +
                kClosingBanner);
}

TEST(FileLogListener, IsRegisteredForItsLifeAndNamedAfterItsFile) {
  CLogRouter* router = CLogRouter::GetInstance();
  const int32_t before = router->GetListenerCount();
  {
    CFileLogListener listener;
    const int32_t index = router->FindListener(&listener);
    ASSERT_GE(index, 0);
    EXPECT_TRUE(router->IsListenerActive(index));
    EXPECT_FALSE(listener.IsOpen());
    EXPECT_EQ(listener.GetName(), "File Logger (Log.txt)");
    // An empty name does not replace the file name: "Log.txt" stays, and so does the listener's
    // name derived from it.
    listener.SetFileName("");
    EXPECT_EQ(listener.GetFileName(), "Log.txt");
    EXPECT_EQ(listener.GetName(), "File Logger (Log.txt)");
    listener.SetFileName("D:\\logs\\core.log");
    EXPECT_EQ(listener.GetShortName(), "core.log");
    EXPECT_EQ(listener.GetName(), "File Logger (core.log)");
    // The limit counts units of 1024 bytes, as the roll-over test with a limit of 1 shows, so the
    // default is 1024 * 1024 bytes.
    EXPECT_EQ(listener.GetSizeLimit(), 1024);
    EXPECT_EQ(listener.GetBackupCount(), 3);

    CObvCoreFileLogForTolvListener tolv;
    CObvCoreFileLogForTolvDisplayListener display;
    EXPECT_TRUE(router->IsListenerActive(router->FindListener(&tolv)));
    EXPECT_TRUE(router->IsListenerActive(router->FindListener(&display)));
  }
  EXPECT_EQ(router->GetListenerCount(), before);
}

// The level names shrink to initials, except Display. A marker at the start of the text moves its
// code into the third column, but only with all eight digits: "//TolvErrorCode0000123" has seven,
// so it stays in the text and the code is zero. A component of two letters stands as it is, one
// with a leading slash loses the slash, a longer plain name such as "Cam" gets "OT" and a tab
// before it, and an empty one stays empty.
TEST(FileLogListener, NetworkRecorderLineFormats) {
  const struct {
    const char* type;
    const char* component;
    const char* text;
    // When set, only a text with a complete "//TolvDisplayErrorCode" marker gives a line. The
    // plain error-code marker is not enough, nor is a display marker with seven digits.
    bool displayOnly;
    const char* rest;  // after the time and thread columns; null: nothing written
  } cases[] = {
      {"Error", "Camera 1", "lost", false, "E\t00000000\tOT\tCamera 1\tlost"},
      {"Error,Warning", "KQ", "x", false, "E,W\t00000000\tKQ\tx"},
      {"Error,Warning,Info,Debug,Display", "KQ", "x", false, "E,W,I,D,Display\t00000000\tKQ\tx"},
      {"Display", "", "shown", false, "Display\t00000000\t\tshown"},
      {"Info", "/AB\tx", "a\r\nb", false, "I\t00000000\tAB\tx\ta__b"},
      {"Debug", "Cam", "//TolvErrorCode00001234\tdisk full", false, "D\t00001234\tOT\tCam\tdisk full"},
      {"Error", "KQ", "//TolvErrorCode0000123", false, "E\t00000000\tKQ\t//TolvErrorCode0000123"},
      {"Warning", "KQ", "//TolvDisplayErrorCode00000042\tcheck disk", false, "W\t00000042\tKQ\tcheck disk"},
      {"Warning", "KQ", "//TolvDisplayErrorCode00000042\tcheck disk", true, "W\t00000042\tKQ\tcheck disk"},
      {"Error", "KQ", "//TolvDisplayErrorCode0000004", true, nullptr},
      {"Error", "KQ", "//TolvErrorCode00001234\tdisk full", true, nullptr},
      {"Error", "KQ", "plain", true, nullptr},
      {"", "", "", false, "\t00000000\t\t"},
  };
  const std::string thread = ThreadColumn();
  for (const auto& c : cases) {
    const CStdStr line = BuildTolvLogLine(c.type, c.component, c.text, c.displayOnly);
    if (c.rest == nullptr) {
      EXPECT_EQ(line, "") << c.text;
      continue;
    }
    EXPECT_EQ(Normalised(line), "\r\n<T>\t" + thread + "\t" + c.rest) << c.text;
  }
}

// Both listeners receive all three messages. The first file takes each of them, the second just
// the one with the display marker, and in both the marker is gone from the text.
TEST(FileLogListener, NetworkRecorderListenersWriteTheirLines) {
  CTempFolder temp;
  {
    CObvCoreFileLogForTolvListener all;
    all.SetFileName((temp / "all.log").c_str());
    all.Open();
    CObvCoreFileLogForTolvDisplayListener display;
    display.SetFileName((temp / "display.log").c_str());
    display.Open();
    CTestCaller caller("KQ");
    caller.Log("//TolvErrorCode00000007\tdisk full", eLogError);
    caller.Log("//TolvDisplayErrorCode00000009\tshown", eLogWarning);
    caller.Log("plain", eLogInfo, "/XY");
  }
  const std::string thread = ThreadColumn();
  const std::string opening = OpeningBanner();
  EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "all.log")),
            opening + "\r\n<T>\t" + thread + "\tE\t00000007\tKQ\tdisk full" + "\r\n<T>\t" + thread +
                "\tW\t00000009\tKQ\tshown" + "\r\n<T>\t" + thread + "\tI\t00000000\tXY\tplain" + kClosingBanner);
  EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "display.log")),
            opening + "\r\n<T>\t" + thread + "\tW\t00000009\tKQ\tshown" + kClosingBanner);
}

// The backups shift by one from the highest number down: "second" moves from Log2 to Log3, "first"
// from Log1 to Log2, and the full file becomes Log1. "third" is dropped, since three backups are
// kept.
TEST(FileLogger, RollsOverToNumberedBackupsAtTheSizeLimit) {
  CTempFolder temp;
  CTempFolder::WriteText(temp / "Log1.txt", "first");
  CTempFolder::WriteText(temp / "Log2.txt", "second");
  CTempFolder::WriteText(temp / "Log3.txt", "third");
  CFileLogger logger;
  logger.SetFileName((temp / "Log.txt").c_str());
  logger.SetSizeLimit(1);
  logger.SetBackupCount(3);
  logger.Open();
  const std::string opening = OpeningBanner();

  // 100-byte lines until one takes the file to 1024 bytes.
  std::string written;
  for (int i = 0; i < 20; ++i) {
    // The opening banner's length depends on the host, so the size is read from the file rather
    // than assumed. With a banner of 300 bytes the eighth line takes the file from 1000 to 1100
    // bytes and the loop ends. This needs each Write to have reached the file when it returns.
    const uintmax_t size = std::filesystem::file_size(temp / "Log.txt");
    const std::string line = "\r\n" + std::string(98, static_cast<char>('a' + i));
    logger.Write(line.c_str());
    written += line;
    if (size + line.size() >= 1024) break;
  }
  // The line that reaches the limit still belongs to the old file, followed by the closing banner;
  // the new file starts with its opening banner alone.
  ASSERT_EQ(Normalised(CTempFolder::ReadText(temp / "Log1.txt")), opening + written + kClosingBanner);
  EXPECT_EQ(CTempFolder::ReadText(temp / "Log2.txt"), "first");
  EXPECT_EQ(CTempFolder::ReadText(temp / "Log3.txt"), "second");
  EXPECT_FALSE(CTempFolder::Exists(temp / "Log4.txt"));
  EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "Log.txt")), opening);

  logger.Write("next");
  logger.Close();
  EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "Log.txt")), opening + "next" + kClosingBanner);
}

TEST(FileLogger, ZeroLimitRollsEveryLineAndZeroBackupsStartTheFileAnew) {
  CTempFolder temp;
  const std::string opening = OpeningBanner();
  {
    CFileLogger logger;
    logger.SetFileName((temp / "every.log").c_str());
    logger.SetSizeLimit(0);
    logger.SetBackupCount(1);
    logger.Open();
    logger.Write("A");
    logger.Write("B");
    // Each line fills the file at once. "A" goes to every1.log first, then "B" rolls over and
    // replaces it, as one backup is kept.
    EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "every1.log")), opening + "B" + kClosingBanner);
    EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "every.log")), opening);
  }
  {
    CFileLogger logger;
    logger.SetFileName((temp / "never.log").c_str());
    logger.SetSizeLimit(0);
    logger.SetBackupCount(0);
    logger.Open();
    logger.Write("A");
    logger.Write("B");
    // Zero for both limit and backups turns rolling off, so the lines simply collect. The closing
    // banner is absent because the logger is still open.
    EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "never.log")), opening + "AB");
  }
  {
    // Without backups the file would otherwise grow past its limit for ever.
    CFileLogger logger;
    logger.SetFileName((temp / "single.log").c_str());
    logger.SetSizeLimit(1);
    logger.SetBackupCount(0);
    logger.Open();
    // 1100 bytes pass the limit of 1024, and with no backup to hold them the file starts again
    // with just the opening banner; the long line is gone.
    logger.Write(std::string(1100, 'x').c_str());
    EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "single.log")), opening);
    logger.Write("after");
    EXPECT_EQ(Normalised(CTempFolder::ReadText(temp / "single.log")), opening + "after");
  }
  EXPECT_FALSE(CTempFolder::Exists(temp / "single1.log"));
  EXPECT_FALSE(CTempFolder::Exists(temp / "never1.log"));
}

TEST(FileLogger, BackslashPathsRollOverBesideTheFile) {
  CTempFolder temp;
  CFileLogger logger;
  // The backslash has to act as a folder separator for the backups too; otherwise core1.log and
  // core2.log would not appear in the temporary folder.
  logger.SetFileName((temp.Path() + "\\core.log").c_str());
  EXPECT_EQ(logger.GetShortName(), "core.log");
  logger.SetSizeLimit(0);
  logger.SetBackupCount(2);
  logger.Open();
  logger.Write("one");
  logger.Write("two");
  logger.Close();
  EXPECT_NE(CTempFolder::ReadText(temp / "core2.log").find("one"), std::string::npos);
  EXPECT_NE(CTempFolder::ReadText(temp / "core1.log").find("two"), std::string::npos);
}

TEST(FileLogger, AFileThatCannotBeOpenedIsIgnored) {
  CTempFolder temp;
  CFileLogger logger;
  logger.SetFileName((temp / "missing/Log.txt").c_str());
  logger.Open();
  EXPECT_FALSE(logger.IsOpen());
  // Writing and closing without an open file do nothing, and the missing folder is not created on
  // the way.
  logger.Write("dropped");
  logger.Close();
  EXPECT_FALSE(CTempFolder::Exists(temp / "missing"));
}

// Lines from many threads never mix, and none is lost across roll-overs.
TEST(FileLogListener, ConcurrentLinesStayWholeAcrossRollOvers) {
  CTempFolder temp;
  constexpr int kThreads = 4;
  constexpr int kLines = 250;
  {
    CFileLogListener listener;
    listener.SetFileName((temp / "Log.txt").c_str());
    // A line takes at most 45 bytes, so the 1000 lines need less than 45,000 bytes, at 4096 bytes
    // a file. That forces several roll-overs yet stays well below 100 backups, so no backup is
    // dropped; the check for Log100.txt confirms it.
    listener.SetSizeLimit(4);
    listener.SetBackupCount(100);
    listener.Open();
    CTestCaller caller("Worker");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&caller, t] {
        for (int i = 0; i < kLines; ++i) caller.Log(("t" + std::to_string(t) + " n" + std::to_string(i)).c_str(), eLogInfo);
      });
    }
    // The threads use caller by reference, so they must end before it and the listener are
    // destroyed.
    for (std::thread& thread : threads) thread.join();
  }
  ASSERT_FALSE(CTempFolder::Exists(temp / "Log100.txt"));
  std::set<std::pair<int, int>> seen;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
    ++files;
    std::string text = Normalised(CTempFolder::ReadText(entry.path().string()));
    ASSERT_TRUE(text.starts_with("\r\n" + kRule + "\r\n<T>\tLogFile Opened. ")) << entry.path();
    ASSERT_TRUE(text.ends_with(kClosingBanner)) << entry.path();
    // From the first message on, the loop takes each line break as the start of another message.
    // The closing banner would fail that parse, so it is cut off.
    text.erase(text.size() - kClosingBanner.size());
    size_t start = text.find("\r\n<T>\tInfo");
    while (start != std::string::npos) {
      const size_t end = text.find("\r\n", start + 2);
      const std::string one = text.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
      int thread = -1, number = -1, length = 0;
      // The "%n" stores how many characters were read and does not count in the result, hence 2.
      // Comparing it with the line's length reveals text of another line stuck to the end.
      ASSERT_EQ(std::sscanf(one.c_str(), "<T>\tInfo\tWorker\tt%d n%d%n", &thread, &number, &length), 2) << one;
      ASSERT_EQ(static_cast<size_t>(length), one.size()) << one;
      // The insertion fails if the same thread and number were seen before, so a line written
      // twice is noticed. The files may come in any order.
      EXPECT_TRUE(seen.emplace(thread, number).second) << one;
      start = end;
    }
  }
  // More than two files means at least two roll-overs happened while the threads were writing.
  EXPECT_GT(files, 2);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
