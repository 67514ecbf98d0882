/*
 * Tests the storage-location manager's two tables: the ordered locations, and the items that tie a
 * device to locations with a trigger mask. A test fills a manager of its own and asks it directly,
 * or through the seam that recorders use, which the manager occupies while it exists. Items refer
 * to locations by id only, so several tests use locations that were never added. A device is found
 * by id and category together; an id with a local part belongs to this PC, one without it to a
 * server. The last test runs real recordings to see which folder fills.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/managers/AudioManager.h"
#include "core/runtime/NotifyListener.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/storage/StorageLocationManager.h"
#include "platform/os/tests/support/TempFolder.h"

// The storage-location manager's tables: locations of this PC and of servers, the items
// that tie devices to them, and what recorders are told.

namespace {

constexpr const char* kServer = "10.255.255.1";  // no address of this PC
// Categories that complete a device key: the same id under another category is another device.
constexpr int32_t kManagerCamera = 9;
constexpr int32_t kManagerAudio = 14;

// Id 1 gives the name Store 1 and the path /srv/store1, which the lookups by name and path rely
// on. The record type is a mask of triggers.
SStorageLocation Location(int32_t localId, bool enabled = true, int32_t recordType = 0) {
  SStorageLocation location;
  location.ID = SObvCoreDeviceId(localId);
  location.Name.Format("Store %d", localId);
  location.FullPath.Format("/srv/store%d", localId);
  location.Enabled = enabled;
  location.RecordType = recordType;
  return location;
}

SStorageLocation RemoteLocation(int32_t remoteId, const char* server = kServer) {
  SStorageLocation location;
  location.ID = SObvCoreDeviceId(0, remoteId, server);
  return location;
}

STypedExtendedId Camera(int32_t localId) { return STypedExtendedId(SObvCoreDeviceId(localId), kManagerCamera); }

std::vector<int32_t> LocalIds(const std::vector<STypedExtendedId>& keys) {
  std::vector<int32_t> ids;
  for (const STypedExtendedId& key : keys) ids.push_back(key.LocalId);
  return ids;
}

// Keeps the manager's list order, so that moves and removals can be checked by comparing ids.
std::vector<int32_t> LocationIds(CStorageLocationManager& manager) {
  std::vector<SStorageLocation> list;
  manager.GetStorageLocationList(list);
  std::vector<int32_t> ids;
  for (const SStorageLocation& location : list) ids.push_back(location.ID.LocalId);
  return ids;
}

// (sender, Data, text) of the removals posted as (10, 15, 2).
class CRemovalRecorder : public CObvCoreNotifyListener {
 public:
  CRemovalRecorder() { AddFilterTriple(10, 15, 2); }
  // The listener must come off before the members are destroyed, as a post could otherwise still
  // reach OnNotify.
  ~CRemovalRecorder() override { NotifyRemoveListener(this); }
  // The data is 16 bits wide, and a removal carries the location's local id in it.
  void OnNotify(void* sender, int32_t, int32_t, int32_t, uint16_t data) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Posted.emplace_back(sender, data);
  }
  // Hands over the posts and leaves the list empty, so the next call returns only newer ones.
  std::vector<std::pair<void*, int32_t>> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Posted, {});
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::pair<void*, int32_t>> m_Posted;
};

TEST(StorageLocationManager, RegistersAsTheDevicesSeamWhileItExists) {
  {
    // The inner scope ends the manager's life before the last check, which expects the seam to be
    // empty again.
    CStorageLocationManager manager;
    EXPECT_EQ(GetDeviceStorageLocations(), &manager);
    EXPECT_EQ(manager.GetStorageMode(), 1);
    EXPECT_FALSE(manager.ReleaseFileInUse("/srv/store1/a.cam"));
  }
  EXPECT_EQ(GetDeviceStorageLocations(), nullptr);
}

TEST(StorageLocationManager, AvailableLocationFollowsTriggerAndEnabled) {
  CStorageLocationManager manager;
  // Comes first but is disabled, so the search has to go past it.
  manager.AddStorageLocation(Location(1, false));
  manager.AddStorageLocation(Location(2));
  manager.AddStorageLocation(Location(3));
  EXPECT_FALSE(manager.SetStorageLocation(RemoteLocation(8)));  // only overwrites

  const STypedExtendedId camera = Camera(7);
  // Items are searched in the order they are added here; the first whose mask has the trigger and
  // whose location exists and is enabled wins.
  manager.AddStorageLocationItem(camera, SObvCoreDeviceId(1), 1 | 2 | 4);  // disabled
  manager.AddStorageLocationItem(camera, SObvCoreDeviceId(2), 1 | 2);
  manager.AddStorageLocationItem(camera, SObvCoreDeviceId(3), 4);
  manager.AddStorageLocationItem(camera, SObvCoreDeviceId(9), 16);  // no such location

  // Trigger 0 takes any item, and an expected 0 is the empty id, no location. Trigger 4 passes
  // item 1, whose location is disabled, and item 2, whose mask 1 | 2 lacks it, and ends at
  // location 3.
  struct SCase {
    STypedExtendedId device;
    int32_t trigger;
    int32_t expected;
  };
  const SCase cases[] = {
      {camera, 0, 2},               // the first location is disabled
      {camera, 4, 3},               // item 2 lacks Alarm
      {camera, 2, 2},
      {camera, 16, 0},              // its location is unknown
      {camera, 8, 0},               // no item has it
      {Camera(8), 0, 0},            // no entry
      {STypedExtendedId(SObvCoreDeviceId(7), kManagerAudio), 0, 0},  // another category
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device.LocalId << "/" << c.device.Category << " trigger " << c.trigger);
    EXPECT_EQ(manager.GetAvailableStorageLocation(c.device, c.trigger).LocalId, c.expected);
  }
  // All four items count with false. With true only those of locations 2 and 3 do, as 1 is
  // disabled and 9 does not exist.
  EXPECT_EQ(manager.GetStorageLocationItemCount(camera, false), 4);
  EXPECT_EQ(manager.GetStorageLocationItemCount(camera, true), 2);

  // The seam hands recorders the same answers.
  IDeviceStorageLocations* seam = GetDeviceStorageLocations();
  ASSERT_EQ(seam, &manager);
  EXPECT_EQ(seam->GetAvailableStorageLocation(camera, 4).LocalId, 3);
  EXPECT_EQ(seam->GetStorageLocationFullPath(SObvCoreDeviceId(3)), "/srv/store3");
  // 50 * 1024 * 1024 bytes, the default, since Location sets no size.
  EXPECT_EQ(seam->GetStorageLocationMaxFileSize(SObvCoreDeviceId(3)), 52428800);
  EXPECT_EQ(seam->GetStorageLocationMaxFileSize(SObvCoreDeviceId(9)), 0);
  const std::vector<SStorageLocationItem> items = seam->GetStorageLocationItemList(camera);
  ASSERT_EQ(items.size(), 4u);
  // The list keeps the items of disabled and unknown locations too, so index 2 is the third one
  // added.
  EXPECT_EQ(items[2].Location.LocalId, 3);
  EXPECT_EQ(items[2].Trigger, 4);
}

TEST(StorageLocationManager, FirstLocationByRecordTypeIgnoresEnabled) {
  CStorageLocationManager manager;
  EXPECT_TRUE(manager.GetFirstStorageLocationByRecordType(4).IsEmpty());
  EXPECT_TRUE(manager.GetFirstStorageLocationId().IsEmpty());
  manager.AddStorageLocation(Location(1, true, 1 | 2));
  manager.AddStorageLocation(Location(2, false, 4 | 16));
  // Location 2 is disabled and is found all the same, where the lookup for a device would pass it
  // over.
  EXPECT_EQ(manager.GetFirstStorageLocationByRecordType(4).LocalId, 2);
  // One common bit is enough: 2 | 16 meets location 1's mask 1 | 2 in bit 2, and location 1 comes
  // before location 2, which has bit 16.
  EXPECT_EQ(manager.GetFirstStorageLocationByRecordType(2 | 16).LocalId, 1);
  EXPECT_TRUE(manager.GetFirstStorageLocationByRecordType(8).IsEmpty());
  EXPECT_EQ(manager.GetStorageLocationIdByName("Store 2").LocalId, 2);
  EXPECT_TRUE(manager.GetStorageLocationIdByName("store 2").IsEmpty());
  EXPECT_EQ(manager.GetFirstStorageLocationFullPath(), "/srv/store1");
}

TEST(StorageLocationManager, SidesAreChosenByTheId) {
  CStorageLocationManager manager;
  manager.AddStorageLocation(Location(5));
  // A device with a local id is local even when its server name is another PC's; one
  // without a local id is a server's.
  const STypedExtendedId localWithServer(SObvCoreDeviceId(7, 0, kServer), kManagerCamera);
  const STypedExtendedId remote(SObvCoreDeviceId(0, 7, kServer), kManagerCamera);
  manager.AddStorageLocationItem(localWithServer, SObvCoreDeviceId(5), 1);
  // The mask 256 does not fit a byte and must come back unchanged.
  manager.AddStorageLocationItem(remote, SObvCoreDeviceId(0, 3, kServer), 256);

  std::vector<STypedExtendedId> devices;
  // This list covers this PC's devices alone, so the server's device is not in it.
  EXPECT_EQ(manager.GetStorageLocationDeviceList(devices), 1);
  EXPECT_EQ(LocalIds(devices), std::vector<int32_t>{7});
  // The result replaces what devices held before.
  EXPECT_EQ(manager.GetDevicesUsingStorageLocation(SObvCoreDeviceId(0, 3, kServer), devices), 1);
  EXPECT_EQ(devices[0].RemoteId, 7);
  // The same remote id on another server is another location.
  EXPECT_EQ(manager.GetDevicesUsingStorageLocation(SObvCoreDeviceId(0, 3, "10.255.255.2"), devices), 0);
  STypedExtendedId item;
  EXPECT_TRUE(manager.GetStorageLocationItem(remote, SObvCoreDeviceId(0, 3, kServer), item));
  EXPECT_EQ(item.Category, 256);
  EXPECT_FALSE(manager.GetStorageLocationItem(remote, SObvCoreDeviceId(5), item));

  // A loopback address and an empty name both mean this PC, which has location 5. The item that
  // names location 3 of kServer does not create that location, so the server counts 0.
  EXPECT_EQ(manager.GetStorageLocationCount("127.0.0.1"), 1);
  EXPECT_EQ(manager.GetStorageLocationCount(""), 1);
  EXPECT_EQ(manager.GetStorageLocationCount(kServer), 0);
}

TEST(StorageLocationManager, ItemsOfADevice) {
  CStorageLocationManager manager;
  const STypedExtendedId camera = Camera(7);
  manager.AddStorageLocationItem(camera, SObvCoreDeviceId(1), 1);
  manager.AddStorageLocationItem(camera, SObvCoreDeviceId(1), 4);  // refused: one item stays
  manager.AddStorageLocationItem(camera, SObvCoreDeviceId(2), 2);
  std::vector<STypedExtendedId> items;
  ASSERT_EQ(manager.GetStorageLocationItemList(camera, items), 2);
  // The mask is still 1: a second add for the same location does not change the first.
  EXPECT_EQ(items[0].Category, 1);

  // Turns the order 1, 2 into 2, 1.
  EXPECT_TRUE(manager.MoveStorageLocationItem(camera, 0, 1));
  EXPECT_TRUE(manager.MoveStorageLocationItem(camera, 0, 5));  // out of range, entry exists
  // False means that the device has no entry; a position out of range alone does not give it.
  EXPECT_FALSE(manager.MoveStorageLocationItem(Camera(8), 0, 1));
  std::vector<SObvCoreDeviceId> ids;
  ASSERT_EQ(manager.GetStorageLocationIdsOfDevice(camera, ids), 2);
  EXPECT_EQ(ids[0].LocalId, 2);
  EXPECT_EQ(ids[1].LocalId, 1);

  // Replaces the mask of an existing item, carried in the Category field of the new one. It does
  // not add, so location 3 below is refused.
  EXPECT_TRUE(manager.SetStorageLocationItem(camera, SObvCoreDeviceId(1), STypedExtendedId(SObvCoreDeviceId(1), 16)));
  EXPECT_FALSE(manager.SetStorageLocationItem(camera, SObvCoreDeviceId(3), STypedExtendedId(SObvCoreDeviceId(3), 16)));
  STypedExtendedId item;
  ASSERT_TRUE(manager.GetStorageLocationItem(camera, SObvCoreDeviceId(1), item));
  EXPECT_EQ(item.Category, 16);

  // The last item takes the entry with it.
  manager.RemoveStorageLocationItem(camera, SObvCoreDeviceId(2));
  EXPECT_EQ(manager.GetStorageLocationItemList(camera, items), 1);
  manager.RemoveStorageLocationItem(camera, SObvCoreDeviceId(1));
  EXPECT_EQ(manager.GetStorageLocationItemList(camera, items), 0);
  std::vector<STypedExtendedId> devices;
  EXPECT_EQ(manager.GetStorageLocationDeviceList(devices), 0);

  // The empty id removes every item at once.
  manager.AddStorageLocationItem(camera, SObvCoreDeviceId(1), 1);
  manager.AddStorageLocationItem(camera, SObvCoreDeviceId(2), 1);
  manager.RemoveStorageLocationItem(camera, SObvCoreDeviceId());
  EXPECT_EQ(manager.GetStorageLocationDeviceList(devices), 0);
}

TEST(StorageLocationManager, DevicesUsingSeveralLocations) {
  CStorageLocationManager manager;
  // No location is added in this test: the items alone answer the question.
  manager.AddStorageLocationItem(Camera(1), SObvCoreDeviceId(10), 1);
  manager.AddStorageLocationItem(Camera(1), SObvCoreDeviceId(11), 1);
  manager.AddStorageLocationItem(Camera(2), SObvCoreDeviceId(10), 1);
  manager.AddStorageLocationItem(Camera(3), SObvCoreDeviceId(11), 1);
  // Camera 3 has its items in the reverse order, which must make no difference.
  manager.AddStorageLocationItem(Camera(3), SObvCoreDeviceId(10), 1);

  // A device must use all the listed locations: camera 2 has only 10, so {10, 11} leaves 1 and 3.
  // An empty list gives no device rather than all of them.
  struct SCase {
    std::vector<int32_t> locations;
    std::vector<int32_t> devices;
  };
  const SCase cases[] = {
      {{10}, {1, 2, 3}},
      {{10, 11}, {1, 3}},
      {{11, 10}, {1, 3}},
      {{10, 12}, {}},
      {{12, 10}, {}},
      {{}, {}},
  };
  for (const SCase& c : cases) {
    std::vector<SObvCoreDeviceId> locations;
    for (int32_t id : c.locations) locations.emplace_back(id);
    // Starts with a stranger in it, to show that the call clears the list even when it finds
    // nothing.
    std::vector<STypedExtendedId> devices{Camera(99)};
    SCOPED_TRACE(testing::Message() << "locations " << testing::PrintToString(c.locations));
    EXPECT_EQ(manager.GetDevicesUsingStorageLocations(locations, devices), static_cast<int32_t>(c.devices.size()));
    EXPECT_EQ(LocalIds(devices), c.devices);
  }
}

TEST(StorageLocationManager, RemovingALocationPostsItsIdAndMarksTheRestModified) {
  CRemovalRecorder removals;
  CStorageLocationManager manager;
  for (int32_t id : {1, 2, 3}) manager.AddStorageLocation(Location(id));
  manager.AddStorageLocationItem(Camera(7), SObvCoreDeviceId(2), 1);
  // The adds have set the mark; clearing it lets the checks below see what a removal does.
  manager.SetModified(false);

  EXPECT_FALSE(manager.RemoveStorageLocation(SObvCoreDeviceId(9), false));
  EXPECT_TRUE(removals.Take().empty());
  EXPECT_FALSE(manager.IsModified());

  EXPECT_TRUE(manager.RemoveStorageLocation(SObvCoreDeviceId(2), false));
  EXPECT_EQ(removals.Take(), (std::vector<std::pair<void*, int32_t>>{{&manager, 2}}));
  EXPECT_EQ(LocationIds(manager), (std::vector<int32_t>{1, 3}));
  std::vector<SStorageLocation> list;
  manager.GetStorageLocationList(list);
  for (const SStorageLocation& location : list) EXPECT_TRUE(location.Modified);
  // The entry whose only item went stays, empty.
  std::vector<STypedExtendedId> devices;
  EXPECT_EQ(manager.GetStorageLocationDeviceList(devices), 1);
  std::vector<STypedExtendedId> items;
  // Taking the last item away with RemoveStorageLocationItem would have dropped the entry as well.
  EXPECT_EQ(manager.GetStorageLocationItemList(Camera(7), items), 0);
}

TEST(StorageLocationManager, MoveLocationBounds) {
  // Positions count from 0. The location is taken out and put back at position to: 0 to 2 turns 1,
  // 2, 3 into 2, 3, 1. The result is the new position, or -1 when nothing moves, be it a position
  // out of range or the same place.
  struct SCase {
    int32_t from;
    int32_t to;
    int32_t result;
    std::vector<int32_t> order;
  };
  const SCase cases[] = {
      {2, 0, 0, {3, 1, 2}}, {0, 2, 2, {2, 3, 1}},   {0, 3, -1, {1, 2, 3}},
      {1, 1, -1, {1, 2, 3}}, {-1, 0, -1, {1, 2, 3}}, {3, 0, -1, {1, 2, 3}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    CStorageLocationManager manager;
    for (int32_t id : {1, 2, 3}) manager.AddStorageLocation(Location(id));
    // Clears the mark the adds have set, so that the last check tells about the move alone.
    manager.SetModified(false);
    EXPECT_EQ(manager.MoveStorageLocation(c.from, c.to), c.result);
    EXPECT_EQ(LocationIds(manager), c.order);
    EXPECT_EQ(manager.IsModified(), c.result >= 0);
  }
}

TEST(StorageLocationManager, AlertClearedOnNotification) {
  CStorageLocationManager manager;
  SStorageLocation location = Location(1);
  location.AlertRaised = true;
  manager.AddStorageLocation(location);
  // Handled before NotifyPost returns, so the flag can be read at once.
  NotifyPost(nullptr, 2, 10, 39, 0, "");
  SStorageLocation read;
  ASSERT_TRUE(manager.GetStorageLocation(SObvCoreDeviceId(1), read));
  EXPECT_FALSE(read.AlertRaised);
}

TEST(StorageLocationManager, PurgeDropsEntriesOfDevicesNoManagerKnows) {
  // The purge learns from this manager which microphones exist. It is declared first and so
  // outlives the storage manager.
  CAudioManager microphones;
  CStorageLocationManager manager;
  const SObvCoreDeviceId a(1);
  const SObvCoreDeviceId b(2);
  ASSERT_NE(microphones.AddDevice(40, "", "Mic A", nullptr, &a), nullptr);
  ASSERT_NE(microphones.AddDevice(40, "", "Mic B", nullptr, &b), nullptr);
  for (int32_t id : {1, 2, 3}) manager.AddStorageLocationItem(STypedExtendedId(SObvCoreDeviceId(id), kManagerAudio),
                                                               SObvCoreDeviceId(5), 1);
  // A camera with the id of a listed microphone is no such device.
  manager.AddStorageLocationItem(Camera(1), SObvCoreDeviceId(5), 1);

  // Four entries become two: microphone 3 and camera 1 match no known device. True means that
  // something was dropped, so the second run gives false.
  EXPECT_TRUE(manager.PurgeDeletedDevices());
  std::vector<STypedExtendedId> devices;
  manager.GetStorageLocationDeviceList(devices);
  EXPECT_EQ(LocalIds(devices), (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(manager.PurgeDeletedDevices());

  // A deleted device takes its entry along through the seam.
  ASSERT_TRUE(microphones.DeleteDevice(b));
  manager.GetStorageLocationDeviceList(devices);
  EXPECT_EQ(LocalIds(devices), std::vector<int32_t>{1});
}

// A camera records into the folder of the first location that takes its trigger, and into
// the other once the record types change.
TEST(StorageLocationManager, ACameraRecordsIntoItsAssignedLocation) {
  setenv("TZ", "UTC", 1);  // file names carry local time
  tzset();
  const std::vector<std::string> fixture =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 1");
  ASSERT_EQ(fixture.size(), 1u);
  const std::vector<SSourceFrame> frames = LoadFrames(fixture[0], MovieRecordingMedia());
  ASSERT_FALSE(frames.empty());
  CTempFolder first;
  CTempFolder second;
  // No item ties the camera to a location in this test; between the two runs only the record types
  // change.
  CStorageLocationManager manager;
  SStorageLocation one = Location(1, true, eRecordTriggerManual);
  one.FullPath = first.Path().c_str();
  manager.AddStorageLocation(one);
  SStorageLocation two = Location(2, true, eRecordTriggerAlarm);
  two.FullPath = second.Path().c_str();
  manager.AddStorageLocation(two);

  CFileRecorderFactory factory;
  // The subfolder is named after the camera and its id. It may not exist yet, and a
  // directory_iterator on a missing folder throws, hence the check.
  auto files = [](const CTempFolder& folder) {
    std::vector<std::string> names;
    const std::filesystem::path device = std::filesystem::path(folder.Path()) / "Camera - 12";
    if (!std::filesystem::exists(device)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(device)) names.push_back(entry.path().filename());
    return names;
  };
  // Records until a file appears in the expected folder.
  auto record = [&](const CTempFolder& into) {
    // A new camera for each run but with the same name and id, so both runs look for the same
    // subfolder name.
    CSyntheticSource camera("Camera", 12, eDeviceCategoryCamera);
    const uint8_t id = camera.AddRecorder(0, 0, eRecordTriggerManual, &frames.front().Time, nullptr, nullptr, nullptr,
                                          0, 0);
    ASSERT_NE(id, 0);
    for (const SSourceFrame& frame : frames) camera.Store(frame.Parts, frame.Time, frame.Key);
    // The file appears some time after the frames are stored; ending the recorder before that
    // could leave nothing to count.
    ASSERT_TRUE(WaitFor([&] { return !files(into).empty(); }));
    EXPECT_EQ(camera.DeleteRecorders(kRecordTriggerAll, false), 1);
  };

  record(first);
  EXPECT_EQ(files(first).size(), 1u);
  EXPECT_TRUE(files(second).empty());

  // Location 1 stops taking manual recordings and location 2 starts; SetStorageLocation overwrites
  // each record by its id.
  one.RecordType = eRecordTriggerAlarm;
  ASSERT_TRUE(manager.SetStorageLocation(one));
  two.RecordType = eRecordTriggerAlarm | eRecordTriggerManual;
  ASSERT_TRUE(manager.SetStorageLocation(two));
  record(second);
  // The first run's file is still the only one here, so the second run wrote nothing into the old
  // folder.
  EXPECT_EQ(files(first).size(), 1u);
  EXPECT_EQ(files(second).size(), 1u);
}

}  // namespace
