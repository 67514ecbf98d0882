#pragma once
// A small tmpfs, for tests of a full disk. It is mounted in a mount namespace of this
// process's own (entered on first use, with every mount below "/" made private), so the
// host never sees it and a test that crashes leaves no mount behind. Mounting needs root
// (or CAP_SYS_ADMIN); without it the object is simply not mounted and the test skips.

#include <cstdint>
#include <string>

#include "platform/os/tests/support/TempFolder.h"

class CPrivateTmpfs {
 public:
  explicit CPrivateTmpfs(uint32_t kilobytes);
  ~CPrivateTmpfs();
  CPrivateTmpfs(const CPrivateTmpfs&) = delete;
  CPrivateTmpfs& operator=(const CPrivateTmpfs&) = delete;

  bool IsMounted() const { return m_Mounted; }
  // Why it is not mounted.
  const std::string& Failure() const { return m_Failure; }
  const std::string& Path() const { return m_Folder.Path(); }
  std::string operator/(const std::string& name) const { return m_Folder / name; }

 private:
  CTempFolder m_Folder;
  bool m_Mounted = false;
  std::string m_Failure;
};
