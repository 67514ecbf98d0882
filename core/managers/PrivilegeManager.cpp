/*
 * Keeps the users in a plain vector and finds one by a linear search in IndexOfUser. The name
 * look-ups, the removal and the logged-in check call that search while they already hold m_Lock,
 * so the lock has to let its own thread enter again. Positions shift when a user is removed.
 */
#include "core/managers/PrivilegeManager.h"

CPrivilegeManager::CPrivilegeManager() {
  CLogRouter::GetInstance()->AddCaller(this, "Privilege Manager", eLogError, true);
}

CPrivilegeManager::~CPrivilegeManager() { CLogRouter::GetInstance()->RemoveCaller(this); }

int32_t CPrivilegeManager::IndexOfUser(int32_t userId) {
  CSimpleLockGuard guard(m_Lock);
  for (size_t index = 0; index < m_Users.size(); ++index) {
    if (m_Users[index].Id == userId) return static_cast<int32_t>(index);
  }
  return -1;
}

int32_t CPrivilegeManager::GetLoggedInUserId() {
  CSimpleLockGuard guard(m_Lock);
  // The id is checked at each call because RemoveUser leaves m_LoggedInUserId alone: with 7 logged
  // in, removing user 7 gives 0 here, and adding a 7 again gives 7.
  return IndexOfUser(m_LoggedInUserId) >= 0 ? m_LoggedInUserId : 0;
}

CStdStr CPrivilegeManager::GetUserName(int32_t userId) {
  CSimpleLockGuard guard(m_Lock);
  const int32_t index = IndexOfUser(userId);
  return index >= 0 ? m_Users[static_cast<size_t>(index)].Name : CStdStr();
}

CStdStr CPrivilegeManager::GetUserFullName(int32_t userId) {
  CSimpleLockGuard guard(m_Lock);
  const int32_t index = IndexOfUser(userId);
  return index >= 0 ? m_Users[static_cast<size_t>(index)].FullName : CStdStr();
}

void CPrivilegeManager::AddUser(int32_t userId, const char* name, const char* fullName) {
  CSimpleLockGuard guard(m_Lock);
  m_Users.push_back(SUser{userId, CStdStr(name), CStdStr(fullName)});
}

bool CPrivilegeManager::RemoveUser(int32_t userId) {
  CSimpleLockGuard guard(m_Lock);
  const int32_t index = IndexOfUser(userId);
  if (index < 0) return false;
  m_Users.erase(m_Users.begin() + index);
  return true;
}

void CPrivilegeManager::SetLoggedInUserId(int32_t userId) {
  CSimpleLockGuard guard(m_Lock);
  m_LoggedInUserId = userId;
}
