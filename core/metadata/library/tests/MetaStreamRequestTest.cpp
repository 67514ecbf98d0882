/*
 * Checks the preparation of a metadata request: parameters are tested, the request text is put
 * together with an interval and an optional proxy prefix, and detection commands are derived from
 * their templates. Each test starts from the default settings, and the texts are compared exactly,
 * so a changed default command or character position shows up here.
 */
#include "core/metadata/library/MetaStreamRequest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

class MetaStreamRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str());
    LoadSettings(m_Settings, (m_Logs / "CtrlMetaData.ini").c_str());  // none: the defaults
  }
  void TearDown() override { GetMetaFileLogger()->SetLogDirectory(nullptr); }
  std::string Log() const { return CTempFolder::ReadText(m_Logs / "CtrlMetaDataLog.txt"); }

  CTempFolder m_Logs;
  SMetaSettings m_Settings;
};

TEST_F(MetaStreamRequestTest, ParameterChecks) {
  const std::string longName(512, 'n');
  SMetaSettings noBuffer = m_Settings;
  noBuffer.SocketBufSize = 0;
  SMetaSettings noCommand = m_Settings;
  noCommand.GetMetaCommand[0] = '\0';
  // Each refused row breaks one parameter only, so its message shows which check fired. The
  // accepted timeouts 2 and 7200 are set against the refused 1 and 8000.
  const struct {
    const SMetaSettings* Settings;
    const char* Name;
    const char* Host;
    int32_t Port;
    int32_t Timeout;
    int32_t Result;
    const char* Message;
  } cases[] = {
      {&m_Settings, "cam", "127.0.0.1", 80, 2, kMetaOk, nullptr},
      {&m_Settings, "cam", "127.0.0.1", 80, 7200, kMetaOk, nullptr},
      {&m_Settings, "cam", "127.0.0.1", 80, 1, kMetaErrParameter, "Too short Timeout:1"},
      {&m_Settings, "cam", "127.0.0.1", 80, 8000, kMetaErrParameter, "Too long Timeout:8000"},
      {&m_Settings, nullptr, "127.0.0.1", 80, 10, kMetaErrParameter, "DeviceName is NULL."},
      {&m_Settings, "", "127.0.0.1", 80, 10, kMetaErrParameter, "Empty DeviceName."},
      {&m_Settings, longName.c_str(), "127.0.0.1", 80, 10, kMetaErrParameter, "Too long DeviceName."},
      {&m_Settings, "cam", "", 80, 10, kMetaErrParameter, "Empty IP."},
      {&m_Settings, "cam", "127.0.0.1", 0, 10, kMetaErrParameter, "Illegal port:0"},
      {&noBuffer, "cam", "127.0.0.1", 80, 10, kMetaErrParameter, "Too small socket Buffer:0B"},
      {&noCommand, "cam", "127.0.0.1", 80, 10, kMetaErrParameter, "Empty CmdLine."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckMetaInitializeParam(*c.Settings, 0, c.Name, c.Host, c.Port, c.Timeout), c.Result) << c.Timeout;
    if (c.Message != nullptr) {
      EXPECT_NE(Log().find(c.Message), std::string::npos) << c.Message;
    }
  }
  // With 1 as the second argument a null name and port 0 pass, though both are refused above,
  // where it is 0.
  EXPECT_EQ(CheckMetaInitializeParam(m_Settings, 1, nullptr, nullptr, 0, 0), kMetaOk);
}

TEST_F(MetaStreamRequestTest, RequestTextAndOnePrefixThroughAProxy) {
  // The pairs fit half the timeout in whole seconds, held at 7: 3000 ms gives 3 / 2 = 1, 10000 ms
  // gives 5, and 30000 ms would give 15 but stays at 7.
  const struct {
    int32_t TimeoutMs;
    const char* Interval;
  } intervals[] = {{3000, "1"}, {10000, "5"}, {14000, "7"}, {30000, "7"}};
  for (const auto& c : intervals) {
    EXPECT_EQ(MetaRequestText("", m_Settings.GetMetaCommand, m_Settings.GetMetaCommand, true, c.TimeoutMs),
              std::string(m_Settings.GetMetaCommand) + c.Interval);
  }
  EXPECT_EQ(MetaRequestText("", "/x", "/preview.cgi", false, 10000), "/preview.cgi");
  EXPECT_EQ(MetaRequestText("", "x", "x", false, 10000), "/x");

  // Proxy port 0 gives an empty prefix. With a proxy the prefix names the camera's host and port;
  // the proxy's own 3128 does not appear in it.
  EXPECT_EQ(MetaUrlPrefix("cam.local", 8080, 0), "");
  const std::string prefix = MetaUrlPrefix("cam.local", 8080, 3128);
  EXPECT_EQ(prefix, "http://cam.local:8080");
  EXPECT_EQ(MetaRequestText(prefix, m_Settings.GetMetaCommand, m_Settings.GetMetaCommand, false, 10000),
            prefix + m_Settings.GetMetaCommand);
  // The command is changed in place, so the second call meets a path that already has the prefix.
  // What stands before "/command" is replaced, not added to; otherwise three calls would leave
  // three prefixes.
  for (int request = 0; request < 3; ++request) PrefixCommandPath(m_Settings.GetVersionCommand, prefix);
  EXPECT_STREQ(m_Settings.GetVersionCommand, "http://cam.local:8080/command/inquiry.cgi?inq=metadata");
  // A path without "/command" is prefixed whole, and a prefix too long for it is cut.
  char other[kMetaCommandSize] = "/inq.cgi";
  PrefixCommandPath(other, prefix);
  EXPECT_STREQ(other, "http://cam.local:8080/inq.cgi");
  PrefixCommandPath(other, std::string(300, 'p'));
  EXPECT_EQ(std::string(other), std::string(kMetaCommandSize - 1, 'p'));
}

TEST_F(MetaStreamRequestTest, DetectionCommands) {
  const std::string dso = m_Settings.SetDsoCommand;
  const std::vector<std::string> stationary = DetectingCommands(m_Settings, false, "8,8");
  ASSERT_EQ(stationary.size(), 2u);
  std::string patched = dso;
  // Only the last digit changes, 025959 to 025950, so the length and the later positions stay the
  // same.
  patched.replace(patched.find("ReleaseTime=025959"), 18, "ReleaseTime=025950");
  // With false the result is two texts, the changed one with "8,8" appended and then the plain
  // template; with true it is one text from SetDmoCommand.
  EXPECT_EQ(stationary[0], patched + "8,8");
  EXPECT_EQ(stationary[1], dso);
  EXPECT_EQ(DetectingCommands(m_Settings, true, "8,8"),
            std::vector<std::string>{std::string(m_Settings.SetDmoCommand) + "8,8"});

  // A text of 155 characters or fewer has nothing at the release digit.
  for (size_t length : {155u, 156u}) {
    SMetaSettings shorter = m_Settings;
    std::snprintf(shorter.SetDsoCommand, kMetaCommandSize, "%s", std::string(length, 'c').c_str());
    const std::vector<std::string> commands = DetectingCommands(shorter, false, "1,2");
    const std::string expected = length == 155 ? std::string(155, 'c') : std::string(155, 'c') + "0";
    EXPECT_EQ(commands[0], expected + "1,2") << length;
  }
}

}  // namespace
