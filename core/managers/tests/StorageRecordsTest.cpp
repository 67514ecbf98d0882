/*
 * These tests pin how a storage location travels through the attributes of one XML element and how
 * a device's item list behaves. XmlExchange works both ways: with true it writes the record into
 * the element, with false it reads the element into the record. The record tests build or write an
 * element, read it and compare fields; the list tests start from ThreeItems and mostly compare ids
 * in order through Ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/managers/StorageRecords.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/StructuredElement.h"

// A storage location as the attributes of one element, and the per-device item lists.

namespace {

// What a remote server sends; "10.255.255.1" is no address of this PC.
constexpr const char* kRemoteServer = "10.255.255.1";

CStdStr Written(SStorageLocation location) {
  CStructuredElement element("StorageLocation");
  location.XmlExchange(element, true);
  return element.ExportToXml();
}

// The whole text is compared, so a renamed, added or reordered attribute fails here just as a
// changed default does. Modified, AlertRaised and Reserved have no attribute.
TEST(StorageLocationRecord, NewRecordIsWrittenWithItsDefaults) {
  EXPECT_EQ(std::string(Written(SStorageLocation())),
            "<StorageLocation ID=\"0\" ServerName=\"\" Name=\"\" FullPath=\"\" StorageType=\"0\" "
            "MediaTypeMask=\"7\" RemoteAccess=\"1\" MaxFileSize=\"52428800\" Enabled=\"1\" TotalBytes=\"0\" "
            "TotalFree=\"0\" FreeBytes=\"0\" RunCleanupJob=\"0\" CheckType=\"1\" CheckData=\"10\" "
            "ActionType=\"3\" ActionData=\"30\" CleanupType=\"1\" AlertDiskFull=\"0\" "
            "AlertDiskFullCheckType=\"1\" AlertDiskFullCheckData=\"15\" OverwritingEnabled=\"1\" "
            "OverwritingCheckData=\"15\" OverwritingCheckType=\"1\" RecordType=\"0\"/>");
}

TEST(StorageLocationRecord, IdReadsBackAsLocalOrRemoteByServerName) {
  SStorageLocation location;
  location.ID = SObvCoreDeviceId(5);
  location.Name = "Archive";
  location.FullPath = "/srv/rec";
  // Above 4294967295, the largest unsigned 32-bit number, so a byte count narrowed on the way out
  // or in would fail below.
  location.TotalBytes = 5000000000LL;
  CStructuredElement element("StorageLocation");
  location.XmlExchange(element, true);
  EXPECT_EQ(element.GetAttribute("ID"), "5");
  EXPECT_EQ(element.GetAttribute("ServerName"), GetPreferredLocalIpAddress());

  struct SCase {
    const char* server;
    int32_t localId;
    int32_t remoteId;
  };
  // The same element is read each time, so the given name alone decides: its "ServerName"
  // attribute holds this PC's address, yet with kRemoteServer the 5 lands in RemoteId and LocalId
  // is 0.
  for (const SCase& c : {SCase{"127.0.0.1", 5, 0}, SCase{"localhost", 5, 0}, SCase{kRemoteServer, 0, 5}}) {
    SCOPED_TRACE(c.server);
    SStorageLocation read;
    read.XmlExchange(element, false, c.server);
    EXPECT_EQ(read.ID.LocalId, c.localId);
    EXPECT_EQ(read.ID.RemoteId, c.remoteId);
    EXPECT_EQ(read.ID.ServerName, c.server);
    EXPECT_EQ(read.Name, "Archive");
    EXPECT_EQ(read.FullPath, "/srv/rec");
    EXPECT_EQ(read.TotalBytes, 5000000000LL);
  }

  // Without a given name the attribute names the server.
  CStructuredElement remote("StorageLocation");
  remote.AddAttribute("ID", "9");
  remote.AddAttribute("ServerName", kRemoteServer);
  SStorageLocation read;
  read.XmlExchange(remote, false);
  EXPECT_EQ(read.ID.LocalId, 0);
  EXPECT_EQ(read.ID.RemoteId, 9);
  EXPECT_EQ(read.ID.ServerName, kRemoteServer);
}

// CheckType, ActionType and MediaTypeMask default to 1, 3 and 7, so the 0 found after reading is a
// clear and not a return to the default. CheckData is set to 42 because its default 10 could not
// tell keeping from resetting.
TEST(StorageLocationRecord, AbsentAttributesClearOrKeepByKind) {
  SStorageLocation location;
  location.ID = SObvCoreDeviceId(0, 3, kRemoteServer);
  location.CheckData = 42;
  location.RecordType = 4;
  location.Enabled = false;
  location.MaxFileSize = 1000;
  location.FreeBytes = 77;
  location.Modified = true;
  location.AlertRaised = true;
  location.Reserved = 6;
  CStructuredElement empty("StorageLocation");
  location.XmlExchange(empty, false, kRemoteServer);

  EXPECT_EQ(location.ID.RemoteId, 3);  // no "ID": unchanged
  EXPECT_EQ(location.CheckType, 0);    // no space check fires
  EXPECT_EQ(location.ActionType, 0);
  EXPECT_EQ(location.MediaTypeMask, 0);
  EXPECT_EQ(location.RecordType, 0);
  EXPECT_EQ(location.CheckData, 42);
  EXPECT_FALSE(location.Enabled);
  EXPECT_EQ(location.MaxFileSize, 1000);
  EXPECT_EQ(location.FreeBytes, 77);
  EXPECT_TRUE(location.Modified);
  EXPECT_TRUE(location.AlertRaised);
  EXPECT_EQ(location.Reserved, 6);

  // Texts that are no numbers keep or clear the same way.
  CStructuredElement odd("StorageLocation");
  odd.AddAttribute("CheckType", "x");
  odd.AddAttribute("CheckData", "x");
  odd.AddAttribute("FreeBytes", "x");
  odd.AddAttribute("Enabled", "1");
  // The first read left 0 here, so a nonzero value is needed to show that "x" clears the field.
  location.CheckType = 2;
  location.XmlExchange(odd, false, kRemoteServer);
  EXPECT_EQ(location.CheckType, 0);
  EXPECT_EQ(location.CheckData, 42);
  EXPECT_EQ(location.FreeBytes, 77);
  EXPECT_TRUE(location.Enabled);
}

TEST(StorageLocationRecord, CopyTakesTheRuntimeMarks) {
  SStorageLocation location;
  location.Modified = true;
  location.AlertRaised = true;
  location.Reserved = 9;
  SStorageLocation copy(location);
  EXPECT_TRUE(copy.Modified);
  EXPECT_TRUE(copy.AlertRaised);
  EXPECT_EQ(copy.Reserved, 9);
}

std::vector<int32_t> Ids(const SDeviceStorageLocations& entry) {
  std::vector<int32_t> ids;
  for (const STypedExtendedId& item : entry.Items) ids.push_back(item.LocalId);
  return ids;
}

// Each category equals its id, so a later check can tell whether an entry was altered.
SDeviceStorageLocations ThreeItems() {
  SDeviceStorageLocations entry;
  for (int32_t id : {1, 2, 3}) entry.AddItem(SObvCoreDeviceId(id), id);
  return entry;
}

TEST(DeviceStorageLocations, AddRefusesAnEqualIdAndRemoveTakesOneOrAll) {
  SDeviceStorageLocations entry = ThreeItems();
  // Equality goes by id alone: category 16 differs from the stored 2, yet the add is refused with
  // -1. An accepted add returns the new index, 3 for the fourth item.
  EXPECT_EQ(entry.AddItem(SObvCoreDeviceId(2), 16), -1);
  EXPECT_EQ(entry.AddItem(SObvCoreDeviceId(4), 16), 3);
  STypedExtendedId item;
  ASSERT_TRUE(entry.GetItem(SObvCoreDeviceId(2), item));
  EXPECT_EQ(item.Category, 2);  // the refused add changed nothing

  entry.RemoveItem(SObvCoreDeviceId(9));
  EXPECT_EQ(Ids(entry), (std::vector<int32_t>{1, 2, 3, 4}));
  entry.RemoveItem(SObvCoreDeviceId(2));
  EXPECT_EQ(Ids(entry), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_FALSE(entry.GetItem(SObvCoreDeviceId(2), item));
  EXPECT_FALSE(entry.SetItem(SObvCoreDeviceId(2), item));
  ASSERT_TRUE(entry.SetItem(SObvCoreDeviceId(3), STypedExtendedId(SObvCoreDeviceId(3), 20)));
  ASSERT_TRUE(entry.GetItem(SObvCoreDeviceId(3), item));
  EXPECT_EQ(item.Category, 20);
  // A default-constructed id means all items, while the unknown id 9 above removed none.
  entry.RemoveItem(SObvCoreDeviceId());
  EXPECT_TRUE(entry.Items.empty());
}

TEST(DeviceStorageLocations, MoveItemBounds) {
  struct SCase {
    int32_t from;
    int32_t to;
    std::vector<int32_t> order;
  };
  // The item is taken out first and then inserted at index `to` of what remains: for 0 to 2, the
  // list 1,2,3 becomes 2,3 and then 2,3,1. With an index outside 0 to 2 on either side the order
  // stays; 3 does not mean "append".
  const SCase cases[] = {
      {0, 2, {2, 3, 1}}, {2, 0, {3, 1, 2}}, {1, 1, {1, 2, 3}},  {1, 3, {1, 2, 3}},
      {3, 0, {1, 2, 3}}, {-1, 0, {1, 2, 3}}, {0, -1, {1, 2, 3}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    SDeviceStorageLocations entry = ThreeItems();
    entry.MoveItem(c.from, c.to);
    EXPECT_EQ(Ids(entry), c.order);
  }
}

}  // namespace
