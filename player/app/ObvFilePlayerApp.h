#pragma once
// The player's application object: from static construction to process end. Its start-up
// refuses a second instance, decides whether the registry is used, fixes the four working
// folders, starts the recording core, loads the skin and runs the main dialog modally; its
// shutdown ends the core. Everything runs on the user-interface thread.

#include "player/app/DupInstanceChecker.h"
#include "player/app/ObvCommonLog.h"
#include "player/app/PathConfigForQLV.h"
#include "player/app/QlvGlobalGdiObjects.h"

class CObvFilePlayerApp : public CDupInstanceChecker, public CPathConfigForQLV, public CQlvGlobalGdiObjects {
 public:
  CObvFilePlayerApp();
  ~CObvFilePlayerApp() override;
  CObvFilePlayerApp(const CObvFilePlayerApp&) = delete;
  CObvFilePlayerApp& operator=(const CObvFilePlayerApp&) = delete;

  // The application object of the process (the last one constructed), or null.
  static CObvFilePlayerApp* Get();

  // Start-up, the main dialog's run and the saving of the folders. Always false: the
  // program ends after it whichever way it went.
  bool InitInstance(int argc, const char* const* argv);
  // The process's exit status: 0, or 1 when a second start was refused.
  int ExitInstance();
  // Tells the core the program's name, version and system, which the log's opening line shows.
  static void DescribeApplication();

  // 0 when the core answered OBV_OK, else -1.
  int InitializeCore();
  int FinalizeCore();
  // The log in its folder (see CObvCommonLog).
  void OpenLog();

  // Whether this run reads and writes the registry (known after InitInstance's checks).
  bool UsesRegistry() const { return m_UseRegistry; }
  // Whether the core was started (InitInstance reached it and it succeeded).
  bool CoreInitialized() const { return m_CoreInitialized; }

  CObvCommonLog m_Log;

 protected:
  // Runs the main dialog modally; its result.
  virtual int RunMainDialog();

 private:
  bool m_UseRegistry = false;
  bool m_CoreInitialized = false;
  int m_ExitCode = 0;
};
