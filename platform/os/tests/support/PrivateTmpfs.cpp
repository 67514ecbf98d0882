#include "platform/os/tests/support/PrivateTmpfs.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

// Once per process: a mount namespace of its own whose mounts do not propagate to the
// host. The threads started afterwards share it.
bool EnterPrivateMountNamespace(std::string& failure) {
  static std::string failed = [] {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("making / private: ") + std::strerror(errno);
    return std::string();
  }();
  failure = failed;
  return failed.empty();
}

}  // namespace

CPrivateTmpfs::CPrivateTmpfs(uint32_t kilobytes) {
  if (m_Folder.Path().empty()) {
    m_Failure = "no folder to mount on";
    return;
  }
  if (!EnterPrivateMountNamespace(m_Failure)) return;
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  if (mount("reelvant-test", m_Folder.Path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
    m_Failure = std::string("mount: ") + std::strerror(errno);
    return;
  }
  m_Mounted = true;
}

CPrivateTmpfs::~CPrivateTmpfs() {
  if (m_Mounted) umount2(m_Folder.Path().c_str(), MNT_DETACH);
}
