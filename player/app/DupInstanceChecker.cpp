/*
 * Decides whether this process may run, by trying to take a named lock that the checker then
 * keeps.
 */
#include "player/app/DupInstanceChecker.h"

#include "platform/os/SingleInstanceLock.h"

// Defined here, where the lock class is complete, as the unique_ptr member needs for deletion.
CDupInstanceChecker::CDupInstanceChecker() = default;
CDupInstanceChecker::~CDupInstanceChecker() = default;

bool CDupInstanceChecker::IsDuplicate() {
  m_Lock = std::make_unique<os::CSingleInstanceLock>();
  switch (m_Lock->Acquire(kLockName)) {
    case os::EInstanceLock::Acquired:
      m_Refusal = "";
      return false;
    case os::EInstanceLock::HeldElsewhere:
      m_Refusal = "Reelvant is running already; this start ends here.";
      return true;
    case os::EInstanceLock::Failed:
      break;
  }
  // A lock that cannot be made refuses too, since a running instance cannot be ruled out.
  m_Refusal = "Reelvant cannot tell whether it is running already (its instance lock cannot be made); this start ends here.";
  return true;
}
