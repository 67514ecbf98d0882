#pragma once
// A named lock that one process of the user holds at a time (the single-instance mutex):
// a locked file in the user's runtime folder. The lock ends with the object or with the
// process, however the process ends.

#include <string>

namespace os {

enum class EInstanceLock { Acquired, HeldElsewhere, Failed };

class CSingleInstanceLock {
 public:
  CSingleInstanceLock() = default;
  CSingleInstanceLock(const CSingleInstanceLock&) = delete;
  CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;
  ~CSingleInstanceLock();

  // Takes the lock of that name. HeldElsewhere when another holder has it (also another
  // CSingleInstanceLock of this process); Failed (last error set) when the lock file
  // cannot be made. The name may hold any character.
  EInstanceLock Acquire(const std::string& name);
  void Release();

  // The folder of the lock files: $XDG_RUNTIME_DIR when it is a folder, else the temp folder.
  static std::string GetLockFolder();

 private:
  int m_Fd = -1;
};

}  // namespace os
