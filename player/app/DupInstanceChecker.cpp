#include "player/app/DupInstanceChecker.h"

#include "platform/os/SingleInstanceLock.h"

CDupInstanceChecker::CDupInstanceChecker() = default;
CDupInstanceChecker::~CDupInstanceChecker() = default;

bool CDupInstanceChecker::IsDuplicate() {
  m_Lock = std::make_unique<os::CSingleInstanceLock>();
  return m_Lock->Acquire(kLockName) != os::EInstanceLock::Acquired;
}
