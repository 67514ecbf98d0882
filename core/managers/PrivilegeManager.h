#pragma once
// The directory of the recording system's users and of the user who is logged in, which
// the alarm texts describe users by. It starts empty with nobody logged in; whoever signs
// users in fills it. Any thread; every call takes the manager's lock for its whole work
// and returns copies.

#include <cstdint>
#include <vector>

// The log router must outlive the manager, a static object of its unit.
#include "core/runtime/LogRouter.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

class CPrivilegeManager {
 public:
  // Registers the log source "Privilege Manager" (level Error).
  CPrivilegeManager();
  CPrivilegeManager(const CPrivilegeManager&) = delete;
  CPrivilegeManager& operator=(const CPrivilegeManager&) = delete;
  virtual ~CPrivilegeManager();

  // The position of the first user of the id; -1 when none.
  int32_t IndexOfUser(int32_t userId);
  // The logged-in user's id while a user of that id is listed; 0 otherwise.
  int32_t GetLoggedInUserId();
  // Of the first user of the id; empty when none.
  CStdStr GetUserName(int32_t userId);
  CStdStr GetUserFullName(int32_t userId);

  // Appends a user; an id already listed keeps answering with its first entry.
  void AddUser(int32_t userId, const char* name, const char* fullName);
  // Removes the first user of the id; false when none.
  bool RemoveUser(int32_t userId);
  // 0 logs the user out.
  void SetLoggedInUserId(int32_t userId);

 private:
  struct SUser {
    int32_t Id;
    CStdStr Name;
    CStdStr FullName;
  };

  CSimpleLock m_Lock{"CPrivilegeManager::m_Lock"};
  std::vector<SUser> m_Users;
  int32_t m_LoggedInUserId = 0;
};
