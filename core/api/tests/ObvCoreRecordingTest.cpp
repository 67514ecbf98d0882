/*
 * Exercises the storage-location and storage-item calls of CObvCoreRecording against a
 * CStorageLocationManager that each test creates as a local, so the two tests share no list.
 * Locations go in through Location(), and their order comes back out through Names(), so a check
 * on a move or removal compares plain lists of names. The second test also registers the recording
 * operations for CObvCoreApiCamera and withdraws them before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreApiCamera.h"
#include "core/api/ObvCoreCameraServices.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/storage/StorageLocationManager.h"

// The interface's storage-location operations on a storage-location manager of the test's own,
// which is the process's one while it exists.

namespace {

// Path and reserve are derived from the arguments, so a read-back tells one record from another:
// id 6 with "Second" gives "/srv/Second/" and 40 + 6 = 46, the values checked below.
SObvCoreStorageLocation Location(int32_t id, const char* name) {
  SObvCoreStorageLocation location;
  location.ID = SObvCoreExtendedId(id);
  location.Name = name;
  location.FullPath = std::string("/srv/") + name + "/";
  location.Reserved = 40 + id;
  return location;
}

// Uses EXPECT because a failing ASSERT returns without a value, which a function with a result
// does not allow.
std::vector<std::string> Names() {
  std::vector<SObvCoreStorageLocation> locations;
  EXPECT_EQ(CObvCoreRecording::GetStorageLocationList(locations), OBV_OK);
  std::vector<std::string> names;
  for (const SObvCoreStorageLocation& location : locations) names.push_back(location.Name);
  return names;
}

TEST(ObvCoreRecording, StorageLocationCallsAnswerWithTheManagersCodes) {
  CStorageLocationManager manager;
  // Starts outside the list, so the 0 checked after the first add must have been written by the
  // call.
  int32_t position = -1;
  EXPECT_EQ(CObvCoreRecording::AddStorageLocation(Location(5, "First"), position), OBV_OK);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(CObvCoreRecording::AddStorageLocation(Location(6, "Second"), position), OBV_OK);
  EXPECT_EQ(position, 1);

  SObvCoreStorageLocation read;
  EXPECT_EQ(CObvCoreRecording::GetStorageLocation(SObvCoreExtendedId(6), read), OBV_OK);
  EXPECT_EQ(read.FullPath, "/srv/Second/");
  EXPECT_EQ(read.Reserved, 46);
  EXPECT_EQ(CObvCoreRecording::GetStorageLocation(SObvCoreExtendedId(9), read), OBV_ERR_FATAL_ERROR);
  EXPECT_EQ(CObvCoreRecording::SetStorageLocation(Location(9, "Ninth")), OBV_ERR_FATAL_ERROR);

  // The empty name and "localhost" both stand for this machine's own list, hence 2.
  for (const char* server : {"", "localhost"}) {
    int32_t count = 0;
    EXPECT_EQ(CObvCoreRecording::GetStorageLocationCount(server, count), OBV_OK);
    EXPECT_EQ(count, 2) << server;
  }
  int32_t remote = -1;
  EXPECT_EQ(CObvCoreRecording::GetStorageLocationCount("recorder-7", remote), OBV_OK);
  EXPECT_EQ(remote, 0);

  // Moves that name no other place change nothing and still answer 1.
  for (const auto& [from, to] : {std::pair{0, 0}, std::pair{-1, 1}, std::pair{0, 2}}) {
    // With positions 0 and 1 in use, the pairs are a move onto itself, a source before the list
    // and a target past its end.
    EXPECT_EQ(CObvCoreRecording::MoveStorageLocation(from, to), OBV_OK);
    EXPECT_EQ(Names(), (std::vector<std::string>{"First", "Second"})) << from << " to " << to;
  }
  EXPECT_EQ(CObvCoreRecording::MoveStorageLocation(1, 0), OBV_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Second", "First"}));

  EXPECT_EQ(CObvCoreRecording::RemoveStorageLocation(SObvCoreExtendedId(9), false), OBV_ERR_FATAL_ERROR);
  EXPECT_EQ(CObvCoreRecording::RemoveStorageLocation(SObvCoreExtendedId(5), false), OBV_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Second"}));
  // No device has a list: nothing to purge.
  EXPECT_EQ(CObvCoreRecording::PurgeStorageLocationItemLists(), OBV_ERR_FATAL_ERROR);
}

TEST(ObvCoreRecording, ItemsOfDevicesFollowTheirKeys) {
  CStorageLocationManager manager;
  int32_t position = 0;
  CObvCoreRecording::AddStorageLocation(Location(5, "First"), position);
  const SObvCoreExtendedId unknown(77);
  // An unknown device's key is empty: the item goes to the empty key.
  EXPECT_EQ(CObvCoreRecording::AddStorageLocationItem(unknown, SObvCoreExtendedId(5), 3), OBV_OK);
  std::vector<SObvCoreStorageLocationItem> items;
  EXPECT_EQ(CObvCoreRecording::GetStorageLocationItemList(unknown, items), OBV_OK);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].MediaTypeMask, 3);
  EXPECT_EQ(items[0].StorageLocationID.LocalId, 5);
  SObvCoreStorageLocationItem item;
  // The one item names location 5, so the device's key alone does not make a match.
  EXPECT_EQ(CObvCoreRecording::GetStorageLocationItem(unknown, SObvCoreExtendedId(6), item), OBV_ERR_FATAL_ERROR);

  // The calls that look the device up find none.
  EXPECT_EQ(CObvCoreRecording::GetStorageLocationListFromDevice(unknown, items), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  // items still held the entry read above, so the failed lookup must have cleared it.
  EXPECT_TRUE(items.empty());
  // The camera calls of the interface answer through them once they are registered.
  SetObvCoreRecordingStorage(&GetObvCoreRecordingOperations());
  items.resize(2);
  EXPECT_EQ(CObvCoreApiCamera::GetStorageLocationListFromDevice(unknown, items), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_TRUE(items.empty());
  int32_t mask = 1;
  EXPECT_EQ(CObvCoreApiCamera::AddStorageLocationToDevice(unknown, SObvCoreExtendedId(5), mask),
            OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  // The registration is not bound to this test's scope and has to be undone by hand. Only EXPECTs
  // stand between the two calls, since a failing ASSERT would return before this line.
  SetObvCoreRecordingStorage(nullptr);
}

}  // namespace
