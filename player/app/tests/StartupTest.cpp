#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/os/RegistryStore.h"
#include "platform/os/SingleInstanceLock.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/ObvCommonCmdLineInfo.h"
#include "player/app/ObvCommonRegistry.h"
#include "player/app/PathConfigForQLV.h"
#include "player/app/PlayerTextRoutines.h"

namespace {

constexpr char kKey[] = "Software\\Corvell\\Corvell Reelvant";

// A program installed in /opt/reelvant/bin, a user store and a machine store of its own.
struct SInstall {
  CTempFolder Folder;
  os::CRegistryStore User{Folder / "user-registry"};
  os::CRegistryStore Machine{Folder / "machine-registry", 0644};

  void Configure(CPathConfigForQLV& config, const std::string& programPath) {
    config.registry.SetStore(&User);
    config.SetMachineStore(&Machine);
    config.SetProgramPath(programPath);
  }
  void RecordInstallLocation(const std::string& location) {
    Machine.CreateKey(CPathConfigForQLV::kUninstallKey);
    Machine.WriteString(CPathConfigForQLV::kUninstallKey, "InstallLocation", location);
  }
};

std::string Documents() {
  char buffer[260] = {};
  CPathConfigForQLV().GetMyDocuments(buffer);
  return buffer;
}

TEST(StartupTest, InstalledCopyIsRecognisedByTheRecordedLocationIgnoringCase) {
  const struct {
    const char* location;
    const char* program;
    bool installed;
  } cases[] = {
      {"/opt/reelvant/bin", "/opt/reelvant/bin/reelvant", true},
      {"/OPT/Reelvant/BIN", "/opt/reelvant/bin/reelvant", true},
      {"/opt/reelvant/bin/", "/opt/reelvant/bin/reelvant", false},  // trailing separator
      {"/opt/reelvant/bin", "/home/me/copy/reelvant", false},       // a copy elsewhere
      {nullptr, "/opt/reelvant/bin/reelvant", false},               // no uninstall entry
  };
  for (const auto& c : cases) {
    SInstall install;
    CPathConfigForQLV config;
    install.Configure(config, c.program);
    if (c.location != nullptr) install.RecordInstallLocation(c.location);
    EXPECT_EQ(config.IsInstalledCopy(), c.installed) << (c.location ? c.location : "(none)") << " " << c.program;
  }
}

TEST(StartupTest, FoldersComeFromDefaultsOrTheUsersKey) {
  SInstall install;
  const std::string documents = Documents();
  {
    // Without the registry: the defaults, and no key is made.
    CPathConfigForQLV config;
    install.Configure(config, "/opt/reelvant/bin/reelvant");
    config.Initialize(false);
    EXPECT_EQ(config.Movie, "/opt/reelvant/bin/");
    EXPECT_EQ(config.Audio, "/opt/reelvant/bin/");
    EXPECT_EQ(config.IndexFile, "/opt/reelvant/bin/index/");
    EXPECT_EQ(config.FileSave, documents);
    EXPECT_FALSE(install.User.KeyExists(kKey));
  }
  {
    // First run with the registry: the key is made with the defaults.
    CPathConfigForQLV config;
    install.Configure(config, "/opt/reelvant/bin/reelvant");
    config.Initialize(true);
    std::string value;
    ASSERT_TRUE(install.User.ReadString(kKey, "IndexFile", &value));
    EXPECT_EQ(value, "/opt/reelvant/bin/index/");
    ASSERT_TRUE(install.User.ReadString(kKey, "FileSave", &value));
    EXPECT_EQ(value, documents);
  }
  {
    // Stored folders win; a value removed or too long for its buffer falls back to its default.
    install.User.WriteString(kKey, "Movie", "/srv/movies/");
    install.User.WriteString(kKey, "Audio", std::string(260, 'a'));
    install.User.DeleteValue(kKey, "IndexFile");
    install.User.WriteString(kKey, "FileSave", std::string(259, 's'));
    CPathConfigForQLV config;
    install.Configure(config, "/opt/reelvant/bin/reelvant");
    config.Initialize(true);
    EXPECT_EQ(config.Movie, "/srv/movies/");
    EXPECT_EQ(config.Audio, "/opt/reelvant/bin/");
    EXPECT_EQ(config.IndexFile, "/opt/reelvant/bin/index/");
    EXPECT_EQ(config.FileSave, std::string(259, 's'));
  }
}

TEST(StartupTest, BaseFolderNamedRelativelyIsMadeWhole) {
  SInstall install;
  CPathConfigForQLV config;
  install.Configure(config, "/opt/reelvant/bin/reelvant");
  // An earlier test of the process may have left a removed folder the working one.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  config.SetBaseFolder("samples");
  config.Initialize(false);
  const std::string whole = std::filesystem::current_path().string() + "/samples/";
  EXPECT_EQ(config.Movie, whole);
  EXPECT_EQ(config.IndexFile, whole + "index/");
}

TEST(StartupTest, RegistryReadNeverLeavesAnUnterminatedBuffer) {
  SInstall install;
  CObvCommonRegistry registry;
  registry.SetStore(&install.User);
  char buffer[CObvCommonRegistry::kValueCapacity];
  memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(registry.ReadString("Movie", buffer), 1) << "no key";
  ASSERT_EQ(registry.CreateKey(), 0);
  ASSERT_EQ(registry.WriteString("Movie", std::string(260, 'm').c_str()), 0);
  EXPECT_EQ(registry.ReadString("Movie", buffer), 1);
  EXPECT_EQ(buffer[0], 'x') << "a failed read leaves the caller's buffer";
  ASSERT_EQ(registry.WriteString("Movie", "/data/"), 0);
  EXPECT_EQ(registry.ReadString("Movie", buffer), 0);
  EXPECT_STREQ(buffer, "/data/");
  EXPECT_EQ(buffer[259], '\0');
}

TEST(StartupTest, CommandLineTellsTheNoregSwitchFromAFolder) {
  const struct {
    std::vector<const char*> arguments;
    int noReg;
    const char* fileName;
  } cases[] = {
      {{"reelvant", "/noreg"}, 1, ""},
      {{"reelvant", "-noreg"}, 1, ""},
      {{"reelvant", "/NOREG"}, 0, ""},
      {{"reelvant", "noreg"}, 0, "noreg"},
      {{"reelvant", "/home/me/samples", "-noreg"}, 1, "/home/me/samples"},
      {{"reelvant"}, 0, ""},
      // A folder one level below the root is a folder, given with or without its separator.
      {{"reelvant", "/tmp"}, 0, "/tmp"},
      {{"reelvant", "/usr", "/noreg"}, 1, "/usr"},
      {{"reelvant", "/noreg", "/tmp/"}, 1, "/tmp/"},
      {{"reelvant", "/no-such-folder-here"}, 0, ""},  // neither a folder nor a known switch
  };
  for (const auto& c : cases) {
    CObvCommonCmdLineInfo commandLine;
    commandLine.ParseCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data());
    EXPECT_EQ(commandLine.m_bNoReg, c.noReg) << c.arguments.back();
    EXPECT_EQ(commandLine.m_strFileName, c.fileName) << c.arguments.back();
  }
}

TEST(StartupTest, TextAndPathHelpers) {
  const struct {
    const char* path;
    const char* parent;
  } parents[] = {
      {"C:\\a\\b\\", "C:\\a"}, {"C:\\a\\b.exe", "C:\\a"}, {"/data/cam/x.cam", "/data/cam"}, {"name", "name"}, {"dir/", "dir"},
  };
  for (const auto& c : parents) EXPECT_EQ(GetParentFolder(c.path), c.parent) << c.path;

  CStdStr empty;
  EXPECT_FALSE(ConvertAnsiToUtf8(empty));
  EXPECT_TRUE(empty.empty());
  CStdStr path = "/data/K\xC3\xBC" "che.cam";
  EXPECT_TRUE(ConvertAnsiToUtf8(path));
  EXPECT_EQ(path, "/data/K\xC3\xBC" "che.cam");
  CStdStr broken = "a\xFF" "b";
  EXPECT_FALSE(ConvertAnsiToUtf8(broken));
  EXPECT_EQ(broken, "a\xFF" "b");
  EXPECT_EQ(ConvertUtf8ToAnsi("Gate \xE2\x82\xAC \xC3(x"), "Gate \xE2\x82\xAC ?(x");
}

// The program itself: a second instance ends at once, before the core starts, and the first
// goes on.
TEST(StartupTest, SecondInstanceEndsAtOnce) {
  CTempFolder home;
  setenv("XDG_RUNTIME_DIR", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  CPeerProcess first;
  ASSERT_TRUE(first.Start({REELVANT_PLAYER, "-noreg"}));
  std::string line;
  ASSERT_TRUE(first.ReadLine(line, 60000));
  EXPECT_EQ(line, "CObvCoreApiSystem::Initialize() return = OBV_OK");

  // Ends by itself (timeout would answer 124) with a status that says it did not run, and
  // says why on standard error and in the log; the core never starts.
  const std::string program = REELVANT_PLAYER;
  const std::string logPath = program.substr(0, program.rfind('/')) + "/Log/Log.txt";
  const auto logSize = [&] {
    std::error_code error;
    const auto size = std::filesystem::file_size(logPath, error);
    return error ? 0 : static_cast<size_t>(size);
  };
  const size_t logBefore = logSize();
  const std::string output = home / "second.txt";
  const std::string errors = home / "second-errors.txt";
  const std::string command = std::string("timeout 60 ") + REELVANT_PLAYER + " -noreg > " + output + " 2> " + errors;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(CTempFolder::ReadText(output), "");
  const std::string refusal = "Reelvant is running already; this start ends here.";
  EXPECT_NE(CTempFolder::ReadText(errors).find(refusal), std::string::npos) << CTempFolder::ReadText(errors);
  const std::string log = CTempFolder::ReadText(logPath);
  ASSERT_LE(logBefore, log.size());
  EXPECT_NE(log.find("File Player\t" + refusal, logBefore), std::string::npos) << log.substr(logBefore);
  // The log's opening line names the program, its version and the system.
  const std::string opened = log.substr(logBefore);
  EXPECT_TRUE(std::regex_search(opened, std::regex("LogFile Opened\\. Running Corvell Reelvant, File Player Version "
                                                   "[0-9][0-9.]*\\. PC Name .*Operating system is \\S")))
      << opened;

  // The first one still holds the instance lock.
  os::CSingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire("OBV File Player old"), os::EInstanceLock::HeldElsewhere);
  first.Stop();
}

}  // namespace
