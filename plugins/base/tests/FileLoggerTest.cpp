/*
 * Drives CFileLogger objects and compares what they leave on disk, byte for byte. ReadStamped puts
 * a fixed mark in place of the changing time stamps, so the contents can be matched against the
 * banners kOpened and kClosed. Tests that write declare their CTempFolder before the loggers, so
 * the loggers are destroyed before the folder. Loggers given one path are expected to share one
 * open file and one pair of banners.
 */
#include "plugins/base/FileLogger.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os/tests/support/TempFolder.h"

namespace {

using plugins::CFileLogger;

const std::string kRule(103, '-');
// Neither banner ends where an entry begins: the opening one has no line break at its end, so an
// entry has to bring its own leading "\r\n".
const std::string kOpened = "\r\n" + kRule + "\r\n<T>\tLogFile Opened.";
const std::string kClosed = "\r\n<T>\tLogFile Closed\r\n" + kRule + "\r\n";

// The file with every time stamp ("dd-mm-yyyy\thh:mm:ss.mmm") as "<T>".
std::string ReadStamped(const std::string& path) {
  // A '0' stands for any digit, and the other characters must match themselves.
  static constexpr std::string_view kShape = "00-00-0000\t00:00:00.000";
  const std::string text = CTempFolder::ReadText(path);
  const auto isStamp = [&](size_t at) {
    if (at + kShape.size() > text.size()) return false;
    for (size_t k = 0; k < kShape.size(); ++k) {
      const char c = text[at + k];
      // The cast matters because std::isdigit is undefined for negative values, which a plain char
      // may hold.
      if (kShape[k] == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kShape[k]) return false;
    }
    return true;
  };
  std::string result;
  // The loop header has no step, since a stamp moves on by 23 characters and anything else by one.
  for (size_t at = 0; at < text.size();) {
    if (isStamp(at)) {
      result += "<T>";
      at += kShape.size();
    } else {
      result += text[at++];
    }
  }
  return result;
}

// Counts without overlap. `what` must not be empty, because the search moves on by its length.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(PluginFileLogger, WritesBannersAroundTheEntries) {
  CTempFolder folder;
  const std::string path = folder / "Log.txt";
  {
    CFileLogger logger;
    logger.SetFileName(path.c_str());
    EXPECT_FALSE(logger.IsOpen());
    logger.Open();
    EXPECT_TRUE(logger.IsOpen());
    // Read while the logger still holds the file, so the banner must reach the disk without
    // waiting for Close.
    EXPECT_EQ(ReadStamped(path), kOpened);
    logger.Write("\r\nentry one");
    logger.Close();
    EXPECT_FALSE(logger.IsOpen());
    logger.Write("\r\ndropped while closed");
  }
  // The logger is destroyed by now, so the exact match also shows that its destructor adds no
  // second closing banner.
  EXPECT_EQ(ReadStamped(path), kOpened + "\r\nentry one" + kClosed);
}

TEST(PluginFileLogger, NamesTheFileAfterItsLibraryUntilGivenOne) {
  CFileLogger logger;
  EXPECT_EQ(logger.GetFileName(), "plugins_base_testsLog.txt");
  EXPECT_EQ(CFileLogger::GetDefaultFileName(), "plugins_base_testsLog.txt");
  logger.SetFileName("");
  // Null leaves the name as it was.
  logger.SetFileName(nullptr);
  EXPECT_EQ(logger.GetFileName(), "plugins_base_testsLog.txt");
  logger.SetFileName("Other.txt");
  EXPECT_EQ(logger.GetFileName(), "Other.txt");
}

TEST(PluginFileLogger, LoggersOfOneNameShareTheFile) {
  CTempFolder folder;
  const std::string path = folder / "Log.txt";
  CFileLogger first, second;
  first.SetFileName(path.c_str());
  second.SetFileName(path.c_str());
  first.Open();
  second.Open();
  first.Write("\r\nfrom first");
  second.Write("\r\nfrom second");
  first.Close();
  // No closing banner yet, because the second logger still holds the file.
  EXPECT_EQ(ReadStamped(path), kOpened + "\r\nfrom first\r\nfrom second");
  second.Write("\r\nstill open");
  second.Close();
  EXPECT_EQ(ReadStamped(path), kOpened + "\r\nfrom first\r\nfrom second\r\nstill open" + kClosed);

  // Opening again lets go of the file first: the only holder closes it and opens it anew.
  first.Open();
  first.Open();
  first.Close();
  // One opening from the shared session and two from the calls above. The closings are the shared
  // one, the one inside the repeated Open, and the last Close.
  EXPECT_EQ(Count(ReadStamped(path), "LogFile Opened."), 3u);
  EXPECT_EQ(Count(ReadStamped(path), "LogFile Closed"), 3u);
}

// Needs a file system that tells the two names apart, otherwise both loggers would write into one
// file.
TEST(PluginFileLogger, NamesAreComparedWithCase) {
  CTempFolder folder;
  CFileLogger upper, lower;
  upper.SetFileName((folder / "Log.txt").c_str());
  lower.SetFileName((folder / "log.txt").c_str());
  upper.Open();
  lower.Open();
  upper.Write("\r\nupper");
  lower.Write("\r\nlower");
  EXPECT_EQ(ReadStamped(folder / "Log.txt"), kOpened + "\r\nupper");
  EXPECT_EQ(ReadStamped(folder / "log.txt"), kOpened + "\r\nlower");
}

TEST(PluginFileLogger, FileThatCannotBeOpenedStaysSilent) {
  CTempFolder folder;
  // The folder "missing" is not created, so opening fails, and IsOpen is how the caller learns of
  // it.
  const std::string path = folder / "missing/Log.txt";
  CFileLogger logger;
  logger.SetFileName(path.c_str());
  logger.Open();
  EXPECT_FALSE(logger.IsOpen());
  logger.Write("\r\nnowhere");
  logger.Close();
  EXPECT_FALSE(CTempFolder::Exists(path));
}

TEST(PluginFileLogger, RollsOverToOneBackupAtOneMegabyte) {
  CTempFolder folder;
  const std::string path = folder / "Log.txt";
  const std::string backup = folder / "Log1.txt";
  CTempFolder::WriteText(backup, "an older backup");
  CFileLogger writer, sharer;
  writer.SetFileName(path.c_str());
  sharer.SetFileName(path.c_str());
  writer.Open();
  sharer.Open();
  const std::string line = "\r\n" + std::string(1022, 'x');
  const size_t full = 1024 * 1024;
  // Swapping the 3-character mark for the stamp gives 126 - 3 + 23 = 146 bytes. With 1024 bytes a
  // line, the loop stops after 1023 lines at 1047698, and the next line reaches 1048722, past the
  // limit of 1048576.
  size_t size = kOpened.size() - 3 + 23;  // the stamp is 23 characters
  while (size + line.size() < full) {
    writer.Write(line.c_str());
    size += line.size();
  }
  EXPECT_EQ(CTempFolder::ReadText(backup), "an older backup");
  writer.Write(line.c_str());  // reaches the limit

  const std::string rolled = ReadStamped(backup);
  EXPECT_EQ(rolled.find(kOpened), 0u);
  EXPECT_EQ(rolled.substr(rolled.size() - kClosed.size()), kClosed);
  // The line that reaches the limit still goes into the old file, followed by the closing banner.
  EXPECT_EQ(CTempFolder::ReadText(backup).size(), size + line.size() + kClosed.size() - 3 + 23);
  EXPECT_EQ(ReadStamped(path), kOpened);

  // Both loggers go on writing into the new file.
  sharer.Write("\r\nafter");
  EXPECT_EQ(ReadStamped(path), kOpened + "\r\nafter");
}

// Entries of several objects sharing one file never interleave.
TEST(PluginFileLogger, EntriesFromManyThreadsStayWhole) {
  CTempFolder folder;
  const std::string path = folder / "Log.txt";
  constexpr int kThreads = 4;
  constexpr int kEntries = 200;
  {
    std::vector<std::unique_ptr<CFileLogger>> loggers;
    for (int t = 0; t < kThreads; ++t) {
      loggers.push_back(std::make_unique<CFileLogger>());
      loggers.back()->SetFileName(path.c_str());
      loggers.back()->Open();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is captured by value because the loop changes it while the threads run.
      threads.emplace_back([&, t] {
        const std::string entry = "\r\n[" + std::string(300, static_cast<char>('a' + t)) + "]";
        for (int i = 0; i < kEntries; ++i) loggers[t]->Write(entry.c_str());
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  const std::string text = ReadStamped(path);
  for (int t = 0; t < kThreads; ++t) {
    // Each thread has its own letter, so an entry broken up by another thread would not be
    // counted.
    EXPECT_EQ(Count(text, "\r\n[" + std::string(300, static_cast<char>('a' + t)) + "]"), static_cast<size_t>(kEntries));
  }
  // 800 entries of 304 bytes make 243200 bytes, well below the rollover size, so no further
  // banners can appear.
  EXPECT_EQ(Count(text, "LogFile Opened."), 1u);
  EXPECT_EQ(Count(text, "LogFile Closed"), 1u);
}

}  // namespace
