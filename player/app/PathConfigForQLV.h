#pragma once
// The player's four working folders and where they come from: defaults beside the program
// and in the user's documents, or the user's registry key when the registry is in use.

#include "core/runtime/StdStr.h"
#include "player/app/ObvCommonRegistry.h"

namespace os {
class CRegistryStore;
}

class CPathConfigForQLV {
 public:
  // The installer's product code, naming its uninstall entry.
  static constexpr char kUninstallKey[] =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F3C2A94-7E1B-4D8A-9C25-3B7E0F1A4D62}";

  virtual ~CPathConfigForQLV() = default;

  // Fills the four folders from the defaults and, with useRegistry, from the key, creating it
  // with the defaults when it is missing.
  void Initialize(bool useRegistry);
  // Writes the four folders back; each result is ignored.
  void Save();

  // True when the program runs from the folder that the installer recorded machine-wide
  // ("InstallLocation", compared ignoring case). The entry must open with all access, so a
  // user who may not change the machine's store runs without the registry.
  bool IsInstalledCopy();

  // The program's folder with its trailing separator (at most 260 characters).
  void GetExeFolder(char* buffer);
  // The user's documents folder without a trailing separator; unchanged when unknown.
  void GetMyDocuments(char* buffer);

  // Where the defaults of Movie, Audio and IndexFile lie instead of the program's folder
  // (a folder named on the command line, relative to the working folder); empty for the
  // program's folder.
  void SetBaseFolder(const CStdStr& folder);
  // Tests replace the program's path and the machine store.
  void SetProgramPath(const CStdStr& path) { m_ProgramPath = path; }
  void SetMachineStore(os::CRegistryStore* store) { m_MachineStore = store; }

  CStdStr Movie;
  CStdStr Audio;
  CStdStr IndexFile;
  CStdStr FileSave;
  CObvCommonRegistry registry;

 private:
  CStdStr ProgramPath() const;

  CStdStr m_BaseFolder;
  CStdStr m_ProgramPath;
  os::CRegistryStore* m_MachineStore = nullptr;
};
