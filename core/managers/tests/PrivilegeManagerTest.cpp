/*
 * Checks the user directory of CPrivilegeManager: lookup by id in the order of entry, removal, and
 * the logged-in user. Each test has a manager of its own.
 */
#include <gtest/gtest.h>

#include "core/managers/PrivilegeManager.h"

namespace {

TEST(PrivilegeManager, EmptyDirectory) {
  CPrivilegeManager manager;
  EXPECT_EQ(manager.IndexOfUser(0), -1);
  EXPECT_EQ(manager.GetLoggedInUserId(), 0);
  EXPECT_EQ(manager.GetUserName(1), "");
  EXPECT_EQ(manager.GetUserFullName(1), "");
}

TEST(PrivilegeManager, UsersResolveToTheirFirstEntry) {
  CPrivilegeManager manager;
  manager.AddUser(4, "ops", "Operations");
  manager.AddUser(7, "amy", "Amy Lee");
  manager.AddUser(4, "other", "Someone Else");
  EXPECT_EQ(manager.IndexOfUser(4), 0);
  EXPECT_EQ(manager.IndexOfUser(7), 1);
  EXPECT_EQ(manager.GetUserName(4), "ops");
  EXPECT_EQ(manager.GetUserFullName(7), "Amy Lee");
  // Takes out only the first entry with id 4; the later one then answers for that id, so its name
  // turns from ops to other.
  EXPECT_TRUE(manager.RemoveUser(4));
  EXPECT_EQ(manager.GetUserName(4), "other");
  EXPECT_FALSE(manager.RemoveUser(9));
}

TEST(PrivilegeManager, TheLoggedInUserCountsWhileListed) {
  CPrivilegeManager manager;
  // The id is kept although nobody has it yet: the getter gives 0 until user 7 is added, then 7
  // without a second set.
  manager.SetLoggedInUserId(7);
  EXPECT_EQ(manager.GetLoggedInUserId(), 0);
  manager.AddUser(7, "amy", "Amy Lee");
  EXPECT_EQ(manager.GetLoggedInUserId(), 7);
  manager.SetLoggedInUserId(0);
  EXPECT_EQ(manager.GetLoggedInUserId(), 0);
}

}  // namespace
