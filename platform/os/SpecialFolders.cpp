/*
 * Builds folder paths from environment variables, the password database and the XDG user-dirs
 * file, and finds the file of the running program or of the module that holds an address.
 * GetSpecialFolder settles the home folder before the configuration or documents folder, as either
 * may hang off it; the temp folder needs no home. GetModulePath walks the loaded ELF objects and
 * falls back to GetProgramPath for the main program. Where no path can be given, the last error is
 * set and the result is false.
 */
#include "platform/os/SpecialFolders.h"

#include <link.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/os/Error.h"

namespace os {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The size test keeps the root: "/" stays "/", while "/srv/data//" becomes "/srv/data".
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home != nullptr && *home != '\0') return StripTrailingSlashes(home);
  // The strings of the entry, pw_dir among them, lie in this buffer, so the result must be copied
  // out before it is destroyed.
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* result = nullptr;
  // A user without an entry gives return value 0 and a null result, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr) {
    return StripTrailingSlashes(result->pw_dir);
  }
  return std::string();
}

std::string ConfigFolder(const std::string& home) {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return StripTrailingSlashes(config);
  return home + "/.config";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string XdgDocuments(const std::string& home) {
  std::ifstream file(ConfigFolder(home) + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    const size_t end = value.find('"');
    if (end == std::string::npos) return std::string();
    value.resize(end);
    if (value.compare(0, 5, "$HOME") == 0) return home + value.substr(5);
    // An empty value is fine here: index 0 then reads the terminating '\0', and the result is
    // empty.
    return value[0] == '/' ? value : std::string();
  }
  return std::string();
}

struct SModuleSearch {
  uintptr_t Address = 0;
  bool Found = false;
  std::string Name;
};

// Runs once per loaded object; a nonzero return ends the walk, so the first segment that holds the
// address decides.
int FindModule(dl_phdr_info* info, size_t, void* parameter) {
  auto* search = static_cast<SModuleSearch*>(parameter);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    // A load address of 0x70000 and p_vaddr 0x1000 with p_memsz 0x500 cover 0x71000 to 0x714ff.
    // The memory size, unlike the file size, includes zero-initialised data.
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (search->Address >= start && search->Address < start + segment.p_memsz) {
      search->Found = true;
      search->Name = info->dlpi_name != nullptr ? info->dlpi_name : "";
      return 1;
    }
  }
  return 0;
}

}  // namespace

bool GetSpecialFolder(ESpecialFolder folder, std::string* path) {
  if (folder == ESpecialFolder::Temp) {
    const char* temp = getenv("TMPDIR");
    *path = (temp != nullptr && temp[0] == '/') ? StripTrailingSlashes(temp) : "/tmp";
    return true;
  }
  const std::string home = HomeFolder();
  if (home.empty()) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  if (folder == ESpecialFolder::AppData) {
    *path = ConfigFolder(home);
    return true;
  }
  const std::string documents = StripTrailingSlashes(XdgDocuments(home));
  if (IsDirectory(documents)) {
    *path = documents;
  } else if (IsDirectory(home + "/Documents")) {
    *path = home + "/Documents";
  } else {
    *path = home;
  }
  return true;
}

bool GetProgramPath(std::string* path) {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
  // counts as too small: 4095 bytes is the longest path accepted.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
    SetLastError(length <= 0 ? ErrorFromErrno(errno) : kErrorInsufficientBuffer);
    return false;
  }
  path->assign(buffer.data(), static_cast<size_t>(length));
  return true;
}

bool GetModulePath(const void* address, std::string* path) {
  SModuleSearch search;
  search.Address = reinterpret_cast<uintptr_t>(address);
  dl_iterate_phdr(FindModule, &search);
  if (!search.Found) {
    SetLastError(kErrorModNotFound);
    return false;
  }
  if (search.Name.empty()) return GetProgramPath(path);  // the program itself
  // With a null buffer realpath allocates the result, which is freed below; if it fails, the name
  // the loader reported is used.
  char* resolved = realpath(search.Name.c_str(), nullptr);
  *path = resolved != nullptr ? resolved : search.Name;
  free(resolved);
  return true;
}

}  // namespace os
