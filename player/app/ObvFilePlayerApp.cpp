#include "player/app/ObvFilePlayerApp.h"

#include <cstdio>
#include <string>

#include "platform/ui/Dialog.h"
#include "player/app/CoreSystem.h"
#include "player/app/ObvCommonCmdLineInfo.h"
#include "player/app/ObvFilePlayerMain.h"

namespace {
CObvFilePlayerApp* g_App = nullptr;
}

CObvFilePlayerApp::CObvFilePlayerApp() { g_App = this; }

CObvFilePlayerApp::~CObvFilePlayerApp() {
  if (g_App == this) g_App = nullptr;
}

CObvFilePlayerApp* CObvFilePlayerApp::Get() { return g_App; }

int CObvFilePlayerApp::InitializeCore() {
  std::string codeName;
  const int32_t code = core_system::Initialize(&codeName);
  // The program has no console; the line serves whoever started it from a terminal.
  std::printf("CObvCoreApiSystem::Initialize() return = %s\n", codeName.c_str());
  if (code != core_system::kObvOk) std::printf("error!!\n");
  std::fflush(stdout);
  m_CoreInitialized = code == core_system::kObvOk;
  return m_CoreInitialized ? 0 : -1;
}

int CObvFilePlayerApp::FinalizeCore() { return core_system::Finalize() == core_system::kObvOk ? 0 : -1; }

bool CObvFilePlayerApp::InitInstance(int argc, const char* const* argv) {
  if (IsDuplicate()) return false;

  CObvCommonCmdLineInfo commandLine;
  commandLine.ParseCommandLine(argc, argv);
  // A folder named on the command line is a one-off look at it: the stored folders are left
  // as they are.
  const bool folderGiven = !commandLine.m_strFileName.empty();
  m_UseRegistry = commandLine.m_bNoReg == 0 && !folderGiven && IsInstalledCopy();
  if (folderGiven) SetBaseFolder(commandLine.m_strFileName);
  Initialize(m_UseRegistry);

  if (InitializeCore() != 0) return false;
  LoadAll();

  const int result = RunMainDialog();
  if (result == ui::IDOK && m_UseRegistry) Save();
  return false;
}

int CObvFilePlayerApp::RunMainDialog() {
  CObvFilePlayerMain dialog(nullptr);
  return dialog.DoModal();
}

int CObvFilePlayerApp::ExitInstance() {
  DetachFont();
  FinalizeCore();
  return 0;
}
