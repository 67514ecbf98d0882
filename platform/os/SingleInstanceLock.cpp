/*
 * Allows one holder at a time for a user and lock name, by an exclusive flock on a file named
 * after both. Acquire opens the file, checks it and tries the lock without waiting; m_Fd then
 * keeps the descriptor open, and Release or the destructor closes it. The system drops the lock
 * when the process ends, so a file left behind does not block the next start.
 */
#include "platform/os/SingleInstanceLock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/Error.h"
#include "platform/os/SpecialFolders.h"

namespace os {
namespace {

// A file name from any lock name: characters outside [A-Za-z0-9._-] become "_XX".
std::string FileNameFor(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string file = "Reelvant-" + std::to_string(getuid()) + "-";
  for (unsigned char c : name) {
    // The underscore is escaped too, as "_5F", so that two different names cannot give the same
    // file.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
      file += static_cast<char>(c);
    } else {
      file += '_';
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
  }
  return file + ".lock";
}

}  // namespace

CSingleInstanceLock::~CSingleInstanceLock() { Release(); }

std::string CSingleInstanceLock::GetLockFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
  std::string temp;
  GetSpecialFolder(ESpecialFolder::Temp, &temp);
  return temp;
}

EInstanceLock CSingleInstanceLock::Acquire(const std::string& name) {
  // An earlier lock is given up first, so after a failed call this object holds none.
  Release();
  const std::string path = GetLockFolder() + "/" + FileNameFor(name);
  // No link following: in a shared temp folder the name could have been planted.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return EInstanceLock::Failed;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
    close(fd);
    SetLastError(kErrorAccessDenied);
    return EInstanceLock::Failed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved because close may change errno.
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      SetLastError(kErrorAlreadyExists);
      return EInstanceLock::HeldElsewhere;
    }
    SetLastErrorFromErrno(error);
    return EInstanceLock::Failed;
  }
  m_Fd = fd;
  return EInstanceLock::Acquired;
}

void CSingleInstanceLock::Release() {
  if (m_Fd < 0) return;
  close(m_Fd);  // the file stays: removing it would race with a newcomer's lock
  m_Fd = -1;
}

}  // namespace os
