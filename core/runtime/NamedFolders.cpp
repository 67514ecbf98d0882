#include "core/runtime/NamedFolders.h"

#include <map>
#include <string>

#include "core/runtime/FileRoutines.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/TextRoutines.h"

namespace {

CSimpleLock g_FolderLock;
std::map<CStdStr, CStdStr> g_Folders;  // lower-cased name -> folder as registered

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool RegisterNamedFolder(const char* name, const char* path) {
  CStdStr folder(path);  // loads the text of a resource id
  // Refused outright, even inside a name: a registered folder must not climb out of where
  // it was put.
  if (folder.find("..") != CStdStr::npos) return false;
  if (folder.empty() || !IsSeparator(folder.front())) {
    std::string current;
    if (!os::GetCurrentDirectory(&current)) return false;
    CStdStr absolute(current);
    absolute += '/';
    absolute += folder;
    folder = std::move(absolute);
  }
  if (GetFileAttributesUtf8(folder.c_str()) == os::kInvalidFileAttributes) CreateDirectoryUtf8(folder.c_str());
  const uint32_t attributes = GetFileAttributesUtf8(folder.c_str());
  if (attributes == os::kInvalidFileAttributes || (attributes & os::kFileAttributeDirectory) == 0 ||
      (attributes & os::kFileAttributeReadOnly) != 0) {
    return false;
  }
  CSimpleLockGuard guard(g_FolderLock);
  g_Folders[ToLowerText(name)] = folder;
  return true;
}

bool GetNamedFolder(const char* name, CStdStr& path) {
  CSimpleLockGuard guard(g_FolderLock);
  const auto it = g_Folders.find(ToLowerText(name));
  if (it == g_Folders.end()) return false;
  path = it->second;
  if (path.empty() || !IsSeparator(path.back())) path += '/';
  return true;
}
