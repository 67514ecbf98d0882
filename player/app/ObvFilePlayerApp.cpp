#include "player/app/ObvFilePlayerApp.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/runtime/LogRouter.h"
#include "platform/ui/Dialog.h"
#include "player/app/ObvCommonCmdLineInfo.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/IndexModeEngine.h"
#include "player/app/SelectFileEngine.h"

namespace {
CObvFilePlayerApp* g_App = nullptr;

// The system's name as its release file gives it, with the kernel's: "Debian GNU/Linux 12
// (bookworm), Linux 6.1.0-13-amd64 x86_64".
std::string OperatingSystemText() {
  std::string text;
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    text = line.substr(12);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'')) text = text.substr(1, text.size() - 2);
  }
  utsname names{};
  if (uname(&names) == 0) {
    if (!text.empty()) text += ", ";
    text += std::string(names.sysname) + " " + names.release + " " + names.machine;
  }
  return text;
}
}  // namespace

CObvFilePlayerApp::CObvFilePlayerApp() { g_App = this; }

CObvFilePlayerApp::~CObvFilePlayerApp() {
  if (g_App == this) g_App = nullptr;
}

CObvFilePlayerApp* CObvFilePlayerApp::Get() { return g_App; }

int CObvFilePlayerApp::InitializeCore() {
  const int code = CObvCoreApiSystem::Initialize();
  // The program has no console; the line serves whoever started it from a terminal.
  std::printf("CObvCoreApiSystem::Initialize() return = %s\n", CObvCoreApiSystem::GetReturnCodeText(code));
  if (code != OBV_OK) std::printf("error!!\n");
  std::fflush(stdout);
  m_CoreInitialized = code == OBV_OK;
  return m_CoreInitialized ? 0 : -1;
}

int CObvFilePlayerApp::FinalizeCore() { return CObvCoreApiSystem::Finalize() == OBV_OK ? 0 : -1; }

void CObvFilePlayerApp::DescribeApplication() {
  // The log's opening line names the program from these.
#ifdef REELVANT_VERSION
  const char* version = REELVANT_VERSION;
#else
  const char* version = "";
#endif
  CObvCoreApiSystem::SetApplicationInfo("Corvell Reelvant", "File Player", version, OperatingSystemText().c_str());
}

bool CObvFilePlayerApp::InitInstance(int argc, const char* const* argv) {
  DescribeApplication();
  if (IsDuplicate()) {
    // Started from a terminal or a script, a silent end would look like nothing happened.
    m_ExitCode = 1;
    std::fprintf(stderr, "%s\n", RefusalText());
    std::fflush(stderr);
    OpenLog();
    m_Log.Write(RefusalText(), eLogWarning);
    m_Log.Close();
    return false;
  }

  CObvCommonCmdLineInfo commandLine;
  commandLine.ParseCommandLine(argc, argv);
  // A folder named on the command line is a one-off look at it: the stored folders are left
  // as they are.
  const bool folderGiven = !commandLine.m_strFileName.empty();
  m_UseRegistry = commandLine.m_bNoReg == 0 && !folderGiven && IsInstalledCopy();
  if (folderGiven) SetBaseFolder(commandLine.m_strFileName);
  Initialize(m_UseRegistry);

  if (InitializeCore() != 0) return false;
  OpenLog();
  LoadAll();

  const int result = RunMainDialog();
  if (result == ui::IDOK && m_UseRegistry) Save();
  return false;
}

void CObvFilePlayerApp::OpenLog() {
  // Beside the program, or in the saved files' folder when the program's is not writable.
  char exeFolder[261] = {};
  GetExeFolder(exeFolder);
  if (!m_Log.Open(CStdStr(exeFolder) + "Log")) m_Log.Open(FileSave + "/Log");
}

int CObvFilePlayerApp::RunMainDialog() {
  auto engine = std::make_unique<CSelectFileEngine>(&m_Log);
  CSelectFileEngine* listener = engine.get();
  auto indexEngine = std::make_unique<CIndexModeEngine>();
  CIndexModeEngine* indexListener = indexEngine.get();
  CObvFilePlayerMain dialog(nullptr, std::move(engine), std::move(indexEngine));
  listener->AttachDialog(&dialog);
  indexListener->AttachDialog(&dialog);
  return dialog.DoModal();
}

int CObvFilePlayerApp::ExitInstance() {
  DetachFont();
  m_Log.Close();
  FinalizeCore();
  return m_ExitCode;
}
