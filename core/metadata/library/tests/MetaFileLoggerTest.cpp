#include "core/metadata/library/MetaFileLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/metadata/library/FileUtf8.h"
#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

class MetaFileLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    m_Logger.SetLogDirectory(m_Folder.Path().c_str());
  }
  std::string Log() const { return CTempFolder::ReadText(m_Folder / "CtrlMetaDataLog.txt"); }

  CTempFolder m_Folder;
  CMetaFileLogger m_Logger;
};

TEST_F(MetaFileLoggerTest, WritesOneTabSeparatedLinePerMessage) {
  EXPECT_EQ(1, m_Logger.Log(CMetaFileLogger::eWarning, "CMetaBuffer::Parse", "[%s] Illegal time string: %s.", "Gate 1",
                            "x"));
  EXPECT_EQ(1, m_Logger.Log(CMetaFileLogger::eError, "CSaveMeta::AddRecItem", "[%s] %d", "Gate 1", 7));
  const std::string text = Log();
  std::string shape = text;
  for (char& c : shape) {
    if (c >= '0' && c <= '9') c = 'D';
  }
  EXPECT_EQ(
      "DD-DD-DDDD\tDD:DD:DD\tWarning\tCMetaBuffer::Parse\t[Gate D] Illegal time string: x.\n"
      "DD-DD-DDDD\tDD:DD:DD\tError\tCSaveMeta::AddRecItem\t[Gate D] D\n",
      shape);
  EXPECT_NE(std::string::npos, text.find("[Gate 1] 7\n"));

  // The date is the local one, day first.
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(today, sizeof(today), "%d-%m-%Y", &utc);
  EXPECT_EQ(0u, text.find(today)) << text;
}

TEST_F(MetaFileLoggerTest, LevelsOutsideTheRangeOrAboveInfoWriteNothing) {
  const struct {
    int32_t Level;
    int32_t Result;
  } cases[] = {{0, -1001}, {6, -1001}, {CMetaFileLogger::eDebug, 1}, {CMetaFileLogger::eUnknown, 1}};
  for (const auto& c : cases) EXPECT_EQ(c.Result, m_Logger.Log(c.Level, "S", "dropped")) << c.Level;
  EXPECT_EQ("", Log());

  CMetaFileLogger silent;
  EXPECT_EQ(-1013, silent.Log(CMetaFileLogger::eError, "S", "nowhere"));
  EXPECT_EQ(-1008, silent.RollOver());
}

TEST_F(MetaFileLoggerTest, RollsOverAtTheLimitIntoThreeBackups) {
  CTempFolder::WriteText(m_Folder / "CtrlMetaDataLog.txt", std::string(512 * 1024 - 100, 'a'));
  CTempFolder::WriteText(m_Folder / "CtrlMetaDataLog1.txt", "one");
  CTempFolder::WriteText(m_Folder / "CtrlMetaDataLog2.txt", "two");
  CTempFolder::WriteText(m_Folder / "CtrlMetaDataLog3.txt", "three");

  EXPECT_EQ(1, m_Logger.Log(CMetaFileLogger::eError, "S", "short"));  // stays below the limit
  EXPECT_EQ("three", CTempFolder::ReadText(m_Folder / "CtrlMetaDataLog3.txt"));
  EXPECT_EQ(1, m_Logger.Log(CMetaFileLogger::eError, "S", "over the limit %s", std::string(100, 'z').c_str()));

  EXPECT_TRUE(Log().empty());
  EXPECT_EQ("two", CTempFolder::ReadText(m_Folder / "CtrlMetaDataLog3.txt"));
  EXPECT_EQ("one", CTempFolder::ReadText(m_Folder / "CtrlMetaDataLog2.txt"));
  const std::string first = CTempFolder::ReadText(m_Folder / "CtrlMetaDataLog1.txt");
  EXPECT_GE(first.size(), 512u * 1024);
  EXPECT_NE(std::string::npos, first.find("\tS\tover the limit zzz"));

  // The reopened file takes the next line.
  EXPECT_EQ(1, m_Logger.Log(CMetaFileLogger::eInfo, "S", "fresh"));
  EXPECT_NE(std::string::npos, Log().find("\tInfo\tS\tfresh\n"));
}

TEST_F(MetaFileLoggerTest, ALongMessageIsCutToTheLineBuffer) {
  EXPECT_EQ(1, m_Logger.Log(CMetaFileLogger::eError, "S", "%s", std::string(5000, 'x').c_str()));
  const std::string text = Log();
  const size_t tab = text.rfind('\t');
  ASSERT_NE(std::string::npos, tab);
  EXPECT_EQ(std::string(1023, 'x') + "\n", text.substr(tab + 1));
}

TEST_F(MetaFileLoggerTest, LinesOfSeveralThreadsAndLoggersNeverInterleave) {
  CMetaFileLogger second;
  second.SetLogDirectory(m_Folder.Path().c_str());
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      CMetaFileLogger& logger = t % 2 == 0 ? m_Logger : second;
      for (int32_t i = 0; i < 200; ++i) logger.Log(CMetaFileLogger::eError, "S", "[%d] %s", t, std::string(60, 'a' + t).c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  m_Logger.Close();
  second.Close();
  const std::string text = Log();
  int32_t lines = 0;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
    const std::string line = text.substr(start, end - start);
    const size_t tab = line.rfind('\t');
    ASSERT_NE(std::string::npos, tab) << line;
    const char letter = line.at(tab + 2);
    EXPECT_EQ("[" + std::to_string(letter - '0') + "] " + std::string(60, 'a' + (letter - '0')), line.substr(tab + 1));
  }
  EXPECT_EQ(800, lines);
}

TEST(MetaFileLoggerDisk, DropsLinesWhileTheDiskIsNearlyFull) {
  CPrivateTmpfs disk(3072);
  if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs here: " << disk.Failure();
  CMetaFileLogger logger;
  logger.SetLogDirectory(disk.Path().c_str());
  EXPECT_EQ(1, logger.Log(CMetaFileLogger::eError, "S", "first"));

  CTempFolder::WriteText(disk / "filler", std::string(1024 * 1024, 'f'));
  EXPECT_EQ(-1015, logger.Log(CMetaFileLogger::eError, "S", "dropped"));
  std::remove((disk / "filler").c_str());
  EXPECT_EQ(1, logger.Log(CMetaFileLogger::eError, "S", "again"));

  const std::string text = CTempFolder::ReadText(disk / "CtrlMetaDataLog.txt");
  EXPECT_NE(std::string::npos, text.find("first"));
  EXPECT_EQ(std::string::npos, text.find("dropped"));
  EXPECT_NE(std::string::npos, text.find("again"));
}

TEST(FileUtf8, OpensAndMeasuresByUtf8PathsAndRefusesBrokenTexts) {
  CTempFolder folder;
  const std::string path = folder / "Caf\xC3\xA9 \xE6\x9D\xB1.mta";
  FILE* file = OpenFileUtf8(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fputs("data", file);
  std::fclose(file);
  EXPECT_EQ("data", CTempFolder::ReadText(path));

  EXPECT_EQ(nullptr, OpenFileUtf8(path.c_str(), "w\xC3"));
  EXPECT_EQ("data", CTempFolder::ReadText(path));  // untouched
  EXPECT_EQ(nullptr, OpenFileUtf8((folder / "bad\xC0\xAF.mta").c_str(), "wb"));
  EXPECT_EQ(nullptr, OpenFileUtf8((folder / "missing.mta").c_str(), "rb"));

  uint64_t available = 0;
  uint64_t total = 0;
  EXPECT_TRUE(GetDiskFreeSpaceUtf8(folder.Path().c_str(), &available, &total, nullptr));
  EXPECT_GT(total, 0u);
  EXPECT_FALSE(GetDiskFreeSpaceUtf8("/tmp/\xFF", &available, nullptr, nullptr));
}

}  // namespace
