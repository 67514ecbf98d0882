#include "core/runtime/NamedFolders.h"

#include <map>
#include <string>

#include "core/runtime/FileRoutines.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/TextRoutines.h"

namespace {

struct SNamedFolders {
  CSimpleLock Lock{"SNamedFolders::Lock"};
  std::map<CStdStr, CStdStr> Folders;  // lower-cased name -> folder as registered
};

// Built at its first use, which may come from another unit's static initialiser before this
// unit's turn; it goes at exit in the reverse order of that first use.
SNamedFolders& NamedFolders() {
  static SNamedFolders folders;
  return folders;
}

}  // namespace

bool RegisterNamedFolder(const char* name, const char* path) {
  CStdStr folder(path);  // loads the text of a resource id
  // Refused outright, even inside a name: a registered folder must not climb out of where
  // it was put.
  if (folder.find("..") != CStdStr::npos) return false;
  if (folder.empty() || !IsPathSeparator(folder.front())) {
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
  SNamedFolders& folders = NamedFolders();
  CSimpleLockGuard guard(folders.Lock);
  folders.Folders[ToLowerText(name)] = folder;
  return true;
}

bool GetNamedFolder(const char* name, CStdStr& path) {
  SNamedFolders& folders = NamedFolders();
  CSimpleLockGuard guard(folders.Lock);
  const auto it = folders.Folders.find(ToLowerText(name));
  if (it == folders.Folders.end()) return false;
  path = it->second;
  if (path.empty() || !IsPathSeparator(path.back())) path += '/';
  return true;
}
