/*
 * Works out the folders for movies, audio, the index and saved files. Initialize first sets
 * defaults from the base or program folder and the documents folder, then, with the registry in
 * use, replaces each one for which a value can be read. SetBaseFolder and SetProgramPath therefore
 * have to come before it. Paths pass through fixed buffers of kPathCapacity bytes on the way.
 */
#include "player/app/PathConfigForQLV.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/RegistryStore.h"
#include "platform/os/SpecialFolders.h"

namespace {

constexpr int kPathCapacity = 260;

// The buffer must hold kPathCapacity bytes. One is kept for the terminator, so a path of 300 bytes
// is cut to its first 259.
void CopyPath(const std::string& path, char* buffer) {
  const size_t length = std::min(path.size(), size_t{kPathCapacity - 1});
  memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
}

}  // namespace

CStdStr CPathConfigForQLV::ProgramPath() const {
  if (!m_ProgramPath.empty()) return m_ProgramPath;
  std::string path;
  os::GetProgramPath(&path);
  return path;
}

void CPathConfigForQLV::GetExeFolder(char* buffer) {
  CStdStr path = ProgramPath();
  const size_t last = path.find_last_of('/');
  // Keeps the slash: "/opt/player/bin" gives "/opt/player/". A path without any slash gives an
  // empty string.
  path.resize(last == std::string::npos ? 0 : last + 1);
  CopyPath(path, buffer);
}

void CPathConfigForQLV::GetMyDocuments(char* buffer) {
  std::string documents;
  if (os::GetSpecialFolder(os::ESpecialFolder::Documents, &documents)) CopyPath(documents, buffer);
}

bool CPathConfigForQLV::IsInstalledCopy() {
  os::CRegistryStore& store = m_MachineStore != nullptr ? *m_MachineStore : os::CRegistryStore::Get(os::ERegistryRoot::LocalMachine);
  if (!store.OpenForAllAccess(kUninstallKey)) return false;
  std::string location;
  store.ReadString(kUninstallKey, "InstallLocation", &location);
  location.resize(std::min(location.size(), size_t{kPathCapacity - 1}));
  CStdStr folder = ProgramPath();
  const size_t last = folder.find_last_of('/');
  // Unlike GetExeFolder, this drops the slash, so "/opt/player/bin" is compared as "/opt/player".
  // A recorded location that ends in a slash does not match.
  folder.resize(last == std::string::npos ? 0 : last);
  return strcasecmp(location.c_str(), folder.c_str()) == 0;
}

void CPathConfigForQLV::Initialize(bool useRegistry) {
  char exeFolder[kPathCapacity] = {};
  if (m_BaseFolder.empty()) {
    GetExeFolder(exeFolder);
  } else {
    // The slash is added when missing because "index/" is appended directly below: "/data" gives
    // "/data/" and "/data/index/".
    CopyPath(m_BaseFolder.back() == '/' ? m_BaseFolder : m_BaseFolder + "/", exeFolder);
  }
  // Zeroed first, since GetMyDocuments leaves the buffer alone when the folder is unknown;
  // FileSave is then empty.
  char documents[kPathCapacity] = {};
  GetMyDocuments(documents);
  Movie = exeFolder;
  Audio = exeFolder;
  IndexFile = CStdStr(exeFolder) + "index/";
  FileSave = documents;
  if (!useRegistry) return;

  if (!registry.KeyExists()) {
    registry.CreateKey();
    // Save writes the current members, so the defaults must already be set at this point.
    Save();
  }
  // The two arrays are paired by index, so their order must agree, and the names must be those
  // that Save writes.
  CStdStr* const fields[] = {&Movie, &Audio, &IndexFile, &FileSave};
  const char* const names[] = {"Movie", "Audio", "IndexFile", "FileSave"};
  for (int i = 0; i < 4; ++i) {
    char value[kPathCapacity] = {};
    // A value that cannot be read leaves its default in place, so a partly filled key works.
    if (registry.ReadString(names[i], value) == 0) *fields[i] = value;
  }
}

void CPathConfigForQLV::Save() {
  registry.WriteString("Movie", Movie.c_str());
  registry.WriteString("Audio", Audio.c_str());
  registry.WriteString("IndexFile", IndexFile.c_str());
  registry.WriteString("FileSave", FileSave.c_str());
}

void CPathConfigForQLV::SetBaseFolder(const CStdStr& folder) {
  // The lists keep whole paths, so a relative folder is made whole once, here.
  std::error_code failed;
  // An empty folder skips absolute() and stays empty, which makes Initialize use the program's
  // folder. If absolute() fails, the folder is kept as it was given.
  const std::filesystem::path whole =
      folder.empty() ? std::filesystem::path() : std::filesystem::absolute(folder.c_str(), failed);
  m_BaseFolder = failed || whole.empty() ? folder : CStdStr(whole.string().c_str());
}
