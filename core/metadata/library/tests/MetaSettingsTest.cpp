/*
 * Checks how LoadSettings, GetMyProfile and GetMyProfileString turn an INI file into settings,
 * defaults, result codes and log lines. Load clears the log, writes the INI text to a temporary
 * folder and reads it into a new SMetaSettings; Field then picks out one value and Log returns
 * what was reported. The logger is shared by the whole process, so a test that counts or excludes
 * log lines has to start from a fresh log.
 */
#include "core/metadata/library/MetaSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/metadata/library/MetaFileLogger.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

constexpr const char* kDefaultGetMeta = "/metadata.cgi?format=binary&package=obj&time=on&ptzpos=on&sinterval=";

// Each test reads the process-wide metadata log, pointed at a folder of its own.
class MetaSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str()); }
  // Runs before the fixture's members are destroyed, so the shared logger's directory is replaced
  // while the folder of m_Logs still exists.
  void TearDown() override { GetMetaFileLogger()->SetLogDirectory(nullptr); }

  // Closes the log before removing it, so the next line starts a new file.
  void FreshLog() {
    GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str());
    std::remove((m_Logs / "CtrlMetaDataLog.txt").c_str());
  }
  SMetaSettings Load(const std::string& ini) {
    FreshLog();
    const std::string path = m_Folder.Write("CtrlMetaData.ini", ini);
    SMetaSettings settings;
    LoadSettings(settings, path.c_str());
    return settings;
  }
  std::string Log() const { return CTempFolder::ReadText(m_Logs / "CtrlMetaDataLog.txt"); }
  static int32_t Count(const std::string& text, const std::string& part) {
    int32_t count = 0;
    // Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  CTempFolder m_Folder;
  CTempFolder m_Logs;
};

// An unknown key gives "?", which no row expects, so a mistyped key in the table fails its row.
std::string Field(const SMetaSettings& s, const std::string& key) {
  if (key == "SocketBufSize") return std::to_string(s.SocketBufSize);
  if (key == "DataTimeType") return std::to_string(s.DataTimeType);
  if (key == "GetMetaCommand") return s.GetMetaCommand;
  if (key == "GetVersionCommand") return s.GetVersionCommand;
  return "?";
}

TEST_F(MetaSettingsTest, ReadsKeysByTheReadersOwnRules) {
  // Lengths around the limit: 258 characters are accepted, 259 give the default without a
  // default-value warning, and 260 give the default with one.
  const std::string long258(258, 'p');
  // The rows fix the reader's rules: the key must stand directly before the equals sign, a number
  // ends at the first character that does not fit (12abc gives 12), and the first of two equal
  // keys wins. Text after a section's closing bracket is ignored, and a later header does not end
  // the search, so DataTimeType is found under [Other].
  const struct {
    std::string Ini;
    std::string Key;
    std::string Value;
    std::string Warning;  // a part of the log, or empty when the key gave no warning
  } cases[] = {
      {"[MetaBuffer]\nSocketBufSize=4096\n", "SocketBufSize", "4096", ""},
      {"[MetaBuffer]\nSocketBufSize = 4096\n", "SocketBufSize", "8192",
       "Warning\tCCtrlMetaData::GetMyProfileInt\tReturn default value for [MetaBuffer]SocketBufSize=8192."},
      {"[MetaBuffer]\nSocketBufSize=12abc\n", "SocketBufSize", "12", ""},
      {"[MetaBuffer]\nSocketBufSize=-7\n", "SocketBufSize", "-7", ""},
      {"[MetaBuffer]\nSocketBufSize=abc\n", "SocketBufSize", "8192", "\tCCtrlMetaData::GetMyProfileInt\tNot digit: abc."},
      {"[MetaBuffer]\nSocketBufSize=1234567890123456\n", "SocketBufSize", "8192",
       "Error\tCCtrlMetaData::GetMyProfile\tToo long data."},
      {"[MetaBufferX]\nSocketBufSize=1\n", "SocketBufSize", "8192", "Return default value for [MetaBuffer]SocketBufSize"},
      {"[MetaBuffer] more\nSocketBufSize=1\n", "SocketBufSize", "1", ""},
      {"[MetaBuffer]\n[Other]\nDataTimeType=2\n", "DataTimeType", "2", ""},
      {"DataTimeType=2\n[MetaBuffer]\n", "DataTimeType", "0", "Return default value for [MetaBuffer]DataTimeType=0."},
      {"[MetaBuffer]\nDataTimeType=1\nDataTimeType=2\n", "DataTimeType", "1", ""},
      {"[MetaBuffer]\r\nDataTimeType=2\r\nGetVersionCommand=/v x\r\n", "GetVersionCommand", "/v x", ""},
      // A line longer than 511 characters is read as several lines.
      {"[MetaBuffer]\n" + std::string(511, 'x') + "DataTimeType=2\n", "DataTimeType", "2", ""},
      {"[MetaBuffer]\nGetMetaCommand=" + long258 + "\n", "GetMetaCommand", long258, ""},
      {"[MetaBuffer]\nGetMetaCommand=" + long258 + "p\n", "GetMetaCommand", kDefaultGetMeta, ""},
      {"[MetaBuffer]\nGetMetaCommand=" + long258 + "pp\n", "GetMetaCommand", kDefaultGetMeta,
       "Return default value for [MetaBuffer]GetMetaCommand=/metadata.cgi?"},
      {"[MetaBuffer]\nGetMetaCommand=\n", "GetMetaCommand", kDefaultGetMeta,
       "Warning\tCCtrlMetaData::GetMyProfileString\tReturn default value for [MetaBuffer]GetMetaCommand="},
  };
  for (const auto& c : cases) {
    const SMetaSettings settings = Load(c.Ini);
    EXPECT_EQ(c.Value, Field(settings, c.Key)) << c.Ini.substr(0, 60);
    const std::string log = Log();
    if (c.Warning.empty()) {
      // Each INI text leaves out other keys, which log defaults of their own, so the search is
      // limited to this key's "[MetaBuffer]Key=" form.
      EXPECT_EQ(std::string::npos, log.find("]" + c.Key + "=")) << c.Ini.substr(0, 60) << "\n" << log;
    } else {
      EXPECT_NE(std::string::npos, log.find(c.Warning)) << c.Ini.substr(0, 60) << "\n" << log;
    }
  }
}

TEST_F(MetaSettingsTest, MissingFileOrSectionGivesEveryDefaultWithWarnings) {
  SMetaSettings settings = Load("[MetaBuffer]\n");
  EXPECT_EQ(8192, settings.SocketBufSize);
  EXPECT_STREQ(kDefaultGetMeta, settings.GetMetaCommand);
  EXPECT_STREQ("/command/inquiry.cgi?inq=metadata", settings.GetVersionCommand);
  EXPECT_STREQ("/command/inquiry.cgi?inq=system", settings.GetDateFormatCommand);
  EXPECT_NE(nullptr, std::strstr(settings.SetDmoCommand, "Od99Mode=mod&"));
  EXPECT_NE(nullptr, std::strstr(settings.SetDsoCommand, "DetectionTime=000040&ReleaseTime=025959"));
  EXPECT_EQ(0, settings.DataTimeType);
  EXPECT_EQ(7, Count(Log(), "\tReturn default value for [MetaBuffer]"));

  // Without this the seven warnings of the first load would still be in the log, and the last
  // count would give 14.
  FreshLog();
  const std::string missing = m_Folder / "none.ini";
  LoadSettings(settings, missing.c_str());
  EXPECT_EQ(8192, settings.SocketBufSize);
  // Each lookup reports the missing file for itself, so there are seven lines, one per setting.
  EXPECT_EQ(7, Count(Log(), "Warning\tCCtrlMetaData::GetMyProfile\tNo INI file: " + missing + ".\n"));
  EXPECT_EQ(7, Count(Log(), "\tReturn default value for [MetaBuffer]"));
}

TEST_F(MetaSettingsTest, RefusesMissingNamesAndReportsEachOutcome) {
  const std::string path = m_Folder.Write("a.ini", "[S]\nk=v\nempty=\n");
  char out[8] = "keep";
  // The log is not cleared between rows, so each message must be unique in the table. Size counts
  // the terminator: "v" needs 2, so 1 is refused and 2 returns the length 1.
  const struct {
    const char* Section;
    const char* Key;
    int32_t Size;
    int32_t Result;
    const char* Warning;
  } cases[] = {
      {nullptr, "k", 8, -1001, "pAppName is NULL."},
      {"S", nullptr, 8, -1001, "pKeyName is NULL."},
      {"", "k", 8, -1001, "pAppName is empty."},
      {"S", "", 8, -1001, "pKeyName is empty."},
      {"S", "other", 8, -1007, nullptr},
      {"S", "empty", 8, -1028, nullptr},
      {"S", "k", 1, -1002, "Too long data."},
      {"S", "k", 2, 1, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Result, GetMyProfile(c.Section, c.Key, "", out, c.Size, path.c_str())) << c.Result;
    if (c.Warning != nullptr) {
      EXPECT_NE(std::string::npos, Log().find(c.Warning)) << c.Warning;
    }
  }
  // Holds the value of the last row, so the successful lookup has to stay at the end of the table.
  EXPECT_STREQ("v", out);
  EXPECT_EQ(-1004, GetMyProfile("S", "k", "", out, 8, (m_Folder / "none.ini").c_str()));
  // GetMyProfile answers a missing file with a code, while GetMyProfileString hands out the
  // default and returns its length; 7 characters and the terminator just fill the 8 bytes.
  EXPECT_EQ(7, GetMyProfileString("S", "k", "default", out, 8, (m_Folder / "none.ini").c_str()));
  EXPECT_STREQ("default", out);
}

TEST(MetaSettingsPath, LiesBesideTheProgram) {
  const std::string path = GetMetaSettingsPath();
  EXPECT_NE(std::string::npos, path.find("/core/metadata/library/CtrlMetaData.ini")) << path;
}

}  // namespace
