/*
 * Drives CAudioManager through its public calls: the device types it creates, the camera groups it
 * keeps per microphone and looks up in both directions, and how microphones follow the
 * pre-recording and recording of their cameras. Groups also arrive as XML, either in a device's
 * details or in a server's notification. Tests that need cameras build a CTestManager of category
 * 9, which the audio manager finds without being handed it. The helpers for device classes and
 * storage install themselves globally for their own lifetime. Two tests let several threads work
 * on one manager, with a watchdog over waits that have no time limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/AudioDevice.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/managers/AudioManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/tests/ManagerTestSupport.h"
#include "core/managers/tests/RecordingStub.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/Property.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TimeInterval.h"
#include "core/runtime/tests/DeadlockWatchdog.h"
#include "core/runtime/tests/LockOrderReports.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Local id 21, no remote id and no server: the local microphone that most tests share.
const SObvCoreDeviceId kMicrophone(21, 0, "");

// Flattens keys to signed numbers so that one list shows order and origin: local 11 gives 11,
// remote 5 gives -5. The server name is lost, so equal ids on two servers would look alike.
std::vector<int32_t> Ids(const std::vector<SObvCoreDeviceId>& keys) {
  std::vector<int32_t> ids;
  for (const SObvCoreDeviceId& key : keys) ids.push_back(key.LocalId != 0 ? key.LocalId : -key.RemoteId);
  return ids;
}

// An audio device of a remote server's type 38 that never opens on its own.
class CTestMicrophone : public CAudioDevice {
 public:
  // The registered creator is handed no type, so the constructor sets 38 itself, the number under
  // which the class is registered.
  explicit CTestMicrophone(bool quiet) : CAudioDevice(quiet) {
    m_Type.InitValue(38);
    SetUsageTracked(false);
  }
  int32_t GetAudioCodec() override { return 1; }
  int32_t GetChannelCount() override { return 1; }
  int32_t GetSamplingFrequency() override { return 8000; }
};

// Makes type 38 of category 14 creatable for the length of a scope. Tests declare it ahead of the
// manager, so it outlives the manager and its devices. The destructor has to unregister, because
// the Factory test expects no device for type 38.
class CRegisteredMicrophone {
 public:
  CRegisteredMicrophone() {
    RegisterDeviceClass(14, 38, [](bool quiet, const char*) -> CDevice* { return new CTestMicrophone(quiet); });
  }
  ~CRegisteredMicrophone() { RegisterDeviceClass(14, 38, nullptr); }
};

// A storage-location store that keeps the items of each device.
class CStorageItems : public IDeviceStorageLocations {
 public:
  // There is one global store: a second instance would replace this one, and whichever is
  // destroyed first sets the pointer to null, not back to the other.
  CStorageItems() { SetDeviceStorageLocations(this); }
  ~CStorageItems() override { SetDeviceStorageLocations(nullptr); }
  // An empty item means "remove them all"; a single item is left alone. The device key is not
  // looked at, so one list serves the single microphone of its test.
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId& item) override {
    std::lock_guard<std::mutex> guard(Mutex);
    if (item.IsEmpty()) Items.clear();
  }
  std::vector<SStorageLocationItem> GetStorageLocationItemList(const STypedExtendedId&) override {
    std::lock_guard<std::mutex> guard(Mutex);
    return Items;
  }
  void AddStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId& location, int32_t trigger) override {
    std::lock_guard<std::mutex> guard(Mutex);
    Items.push_back(SStorageLocationItem{location, trigger});
  }
  std::mutex Mutex;
  std::vector<SStorageLocationItem> Items;
};

TEST(AudioManager, Factory) {
  CAudioManager manager;
  EXPECT_EQ(manager.GetCategory(), 14);
  EXPECT_EQ(manager.GetManagerName(), "Audio Manager");
  EXPECT_FALSE(manager.IsAutoOpen());
  struct SCase {
    int32_t Type;
    const char* Name;
    int32_t TypeAfter;
    const char* NameAfter;
  };
  // An empty name lets the device choose its own, as type 42 becomes "JQM-Q05 Microphone", while a
  // given name such as "Encoder" is kept. A null NameAfter skips the check of the name.
  const SCase cases[] = {
      {31, "", 31, nullptr},
      {32, "", 32, nullptr},
      {42, "", 42, "JQM-Q05 Microphone"},
      {48, "Encoder", 48, "Encoder"},
      {63, "", 63, "JQM-Q09 Microphone"},
  };
  for (const SCase& c : cases) {
    CDevice* device = manager.CreateNew(c.Type, "", true, c.Name, 0);
    ASSERT_NE(device, nullptr) << c.Type;
    EXPECT_EQ(device->GetTypeCode(), c.TypeAfter);
    if (c.NameAfter != nullptr) {
      EXPECT_EQ(device->GetName(), c.NameAfter);
    }
    if (c.Type == 48) {
      IProperty* quality = device->FindProperty("Audio Quality", false, false);
      ASSERT_NE(quality, nullptr);
      EXPECT_EQ(quality->GetItemCount(), 1) << "the encoder's microphone offers G.711 only";
    }
    // CreateNew does not list the device in the manager, so the test owns it and deletes it.
    // Devices from AddDevice are left to their manager.
    delete device;
  }
  // Type 38 is refused here only because no CRegisteredMicrophone is alive in this test.
  for (const int32_t type : {33, 38, 60, 61, 0}) EXPECT_EQ(manager.CreateNew(type, "", true, "", 0), nullptr) << type;
}

TEST(AudioManager, GroupsAndTheirReverseLookUp) {
  CAudioManager manager;
  const SObvCoreDeviceId remote(0, 5, "198.51.100.1");
  const SObvCoreDeviceId a(11, 0, ""), b(12, 0, "");
  std::vector<SObvCoreDeviceId> keys;
  // A key without a group gives 0, whether it is local or remote.
  EXPECT_EQ(manager.FindAudioGroup(kMicrophone, keys, true), 0);
  EXPECT_EQ(manager.FindAudioGroup(remote, keys, false), 0);

  manager.SetAudioGroup(kMicrophone, {a});
  // Setting a group replaces the former one: {a} followed by {a, b, a} gives three keys, not four.
  // The duplicate and the order are kept.
  manager.SetAudioGroup(kMicrophone, {a, b, a});
  manager.SetAudioGroup(remote, {b});
  EXPECT_EQ(manager.FindAudioGroup(kMicrophone, keys, false), 3);
  EXPECT_THAT(Ids(keys), ElementsAre(11, 12, 11));
  EXPECT_EQ(manager.GetAudioGroupList(a, keys), 1) << "a camera twice in a group gives it once";
  // Camera b is in the groups of microphone 21 and of remote microphone 5, so both keys come back.
  EXPECT_EQ(manager.GetAudioGroupList(b, keys), 2);
  EXPECT_THAT(Ids(keys), ElementsAre(21, -5)) << "local groups first";
  // An empty list removes the group, which leaves b with the remote microphone alone.
  manager.SetAudioGroup(kMicrophone, {});
  EXPECT_EQ(manager.FindAudioGroup(kMicrophone, keys, false), 0);
  EXPECT_EQ(manager.GetAudioGroupList(b, keys), 1);

  // Pruning needs the camera manager and touches local groups only.
  manager.SetAudioGroup(kMicrophone, {a, b});
  // With no camera manager there is no telling which cameras still exist, so nothing is dropped
  // and the result is false. Dropping here would empty every local group.
  EXPECT_FALSE(manager.PruneAudioGroups());
  CTestManager cameras(9);
  // Only camera 12 exists, so pruning turns the group {11, 12} into {12} and reports the change
  // with true.
  ASSERT_NE(cameras.AddDevice(1, "", "Camera", nullptr, &b), nullptr);
  EXPECT_TRUE(manager.PruneAudioGroups());
  manager.FindAudioGroup(kMicrophone, keys, false);
  EXPECT_THAT(Ids(keys), ElementsAre(12));
  EXPECT_EQ(manager.FindAudioGroup(remote, keys, false), 1);
}

TEST(AudioManager, DeletingAMicrophoneDropsItsGroup) {
  CRegisteredMicrophone registered;
  CAudioManager manager;
  CDevice* microphone = manager.AddDevice(38, "", "Mic", nullptr, &kMicrophone);
  ASSERT_NE(microphone, nullptr);
  manager.SetDirty(false);
  manager.SetAudioGroup(kMicrophone, {SObvCoreDeviceId(11, 0, "")});
  EXPECT_TRUE(microphone->GetStateFlag()) << "a changed group is saved with the device";
  // The number matches, but as a remote id on a server. This is a different device from local 21,
  // so nothing is deleted and the group stays.
  EXPECT_FALSE(manager.DeleteDevice(SObvCoreDeviceId(0, 21, "198.51.100.1")));
  std::vector<SObvCoreDeviceId> keys;
  EXPECT_EQ(manager.FindAudioGroup(kMicrophone, keys, false), 1);
  EXPECT_TRUE(manager.DeleteDevice(kMicrophone));
  EXPECT_EQ(manager.FindAudioGroup(kMicrophone, keys, false), 0);
}

TEST(AudioManager, MicrophonesFollowTheirCamerasPreRecordingOncePerSecond) {
  CRegisteredMicrophone registered;
  CAudioManager manager;
  CTestManager cameras(9);
  const SObvCoreDeviceId cameraKey(11, 0, "");
  CDevice* camera = cameras.AddDevice(1, "", "Camera", nullptr, &cameraKey);
  CDevice* microphone = manager.AddDevice(38, "", "Mic", nullptr, &kMicrophone);
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(microphone, nullptr);
  manager.SetAudioGroup(kMicrophone, {cameraKey});

  // The passes use made-up times instead of waiting: 0 s, 0.5 s, 1.0 s and then -0.5 s, all
  // relative to this start.
  const CDateTime start = CDateTime::Now();
  const CTimeInterval halfSecond(500 * kTicksPerMillisecond);
  camera->SetKeptActive(true);
  manager.OnTimer(start);
  EXPECT_TRUE(microphone->IsKeptActive());
  camera->SetKeptActive(false);
  // Too early after the pass at 0 s, so the camera's change goes unseen and the microphone stays
  // active.
  manager.OnTimer(start + halfSecond);
  EXPECT_TRUE(microphone->IsKeptActive()) << "looked at once a second at most";
  // A full second after the pass at 0 s. The skipped pass at 0.5 s must not count as a look, or
  // this one would be skipped too.
  manager.OnTimer(start + halfSecond + halfSecond);
  EXPECT_FALSE(microphone->IsKeptActive());
  camera->SetKeptActive(true);
  // This lies 1.5 s before the last look. A negative distance has to count as due, or the
  // microphones would stop following until the clock had caught up again.
  manager.OnTimer(start - halfSecond);
  EXPECT_TRUE(microphone->IsKeptActive()) << "a clock that went back looks again";
}

// The manager is the devices' audio links: a camera's recording brings its grouped
// microphones along, and a microphone outside the group stays silent.
TEST(AudioManager, GroupedMicrophonesRecordWithTheirCamera) {
  CRegisteredMicrophone registered;
  CAudioManager manager;
  // Constructing the manager is enough to make it the audio links that devices ask; the camera is
  // never told of it directly.
  ASSERT_EQ(GetDeviceAudioLinks(), &manager);
  CTestManager cameras(9);
  CRecordingStub recording;
  const SObvCoreDeviceId cameraKey(11, 0, ""), otherMicrophone(22, 0, "");
  CDevice* camera = cameras.AddDevice(1, "", "Camera", nullptr, &cameraKey);
  CDevice* microphone = manager.AddDevice(38, "", "Mic", nullptr, &kMicrophone);
  CDevice* other = manager.AddDevice(38, "", "Other", nullptr, &otherMicrophone);
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(microphone, nullptr);
  ASSERT_NE(other, nullptr);
  manager.SetAudioGroup(kMicrophone, {cameraKey});
  // A device the manager does not list is null to the caller.
  manager.UseDeviceById(SObvCoreDeviceId(99, 0, ""), [](CDevice* device) { EXPECT_EQ(device, nullptr); });

  // The result is the new recorder's number, and 0 would mean that none was added.
  ASSERT_NE(camera->AddRecorder(0, 0, eRecordTriggerManual, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  // The microphone gets a recorder of the same trigger as the camera's, although only the camera
  // was asked to record.
  EXPECT_EQ(microphone->GetRecorderCount(eRecordTriggerManual), 1);
  EXPECT_EQ(other->GetRecorderCount(kRecordTriggerAll), 0);
  // Two recordings run, the camera's and its microphone's; microphone 22 adds none.
  EXPECT_EQ(recording.Recording(), 2);
  // The microphone is started first and the camera's item is listed after it, which is why the
  // last item is the camera's.
  const std::vector<SRecordingItem> items = recording.Items();
  ASSERT_FALSE(items.empty());
  ASSERT_EQ(items.back().LinkedAudioDevices.size(), 1u) << "the camera's item names its microphone";
  EXPECT_EQ(items.back().LinkedAudioDevices[0].LocalId, kMicrophone.LocalId);
  // The stub is declared after both managers and so is destroyed before them. The recorders end
  // here, while it is still in place.
  camera->DeleteRecorders(kRecordTriggerAll, false);
  microphone->DeleteRecorders(kRecordTriggerAll, false);
}

// Recording without files whose list of recordings, like the storage's, is guarded by the
// device deletion lock. A hook may hold back the listing of a microphone's recording.
class CRecordingUnderDeletionLock : public CRecordingStub {
 public:
  // The hook runs before the deletion lock is taken. If it ran under that lock, the removing
  // thread could neither reach the list's write lock nor remove the device, and the hook would
  // wait for ever.
  void AddRecordingItem(const SRecordingItem& item) override {
    if (item.Device.Category == 14 && BeforeMicrophoneItem) BeforeMicrophoneItem();
    CSimpleLockGuard deletion(GetDeviceDeletionLock());
    CRecordingStub::AddRecordingItem(item);
  }
  // Called on the recording thread, and only for items of category 14. It is set before that
  // thread starts, so it needs no lock.
  std::function<void()> BeforeMicrophoneItem;
};

// A camera's recording starts its microphone's, and the microphone is removed: after it,
// or by another thread meanwhile. The removal holds the deletion lock while it waits for the
// list's write lock, and the microphone's recording takes the deletion lock: the use must
// not hold the microphone list's read lock, or the two threads that meet wait for each
// other, and the lock-order checker reports the order even when they do not meet.
TEST(AudioManager, AMicrophoneIsRemovedAfterOrWhileItsCameraStartsRecording) {
  for (const bool meeting : {false, true}) {
    SCOPED_TRACE(meeting ? "meeting" : "one after the other");
    // Declared ahead of the managers, so the order of locks taken while they are built and used is
    // covered as well.
    CLockOrderReports reports;
    CRegisteredMicrophone registered;
    CAudioManager manager;
    CTestManager cameras(9);
    CRecordingUnderDeletionLock recording;
    const SObvCoreDeviceId cameraKey(11, 0, "");
    CDevice* camera = cameras.AddDevice(1, "", "Camera", nullptr, &cameraKey);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(manager.AddDevice(38, "", "Mic", nullptr, &kMicrophone), nullptr);
    manager.SetAudioGroup(kMicrophone, {cameraKey});

    // The yielding loops and the join below have no time limit of their own, so a real deadlock
    // would hang the test without the watchdog.
    CDeadlockWatchdog watchdog("a microphone removed while its camera starts recording");
    std::atomic<bool> listing{false};
    if (meeting) {
      // Holds the recording thread at the critical point. It announces itself, the main thread
      // starts the removal, and the recording goes on once that removal waits for the write lock.
      // The second condition is needed because a removal that gets the lock at once may never be
      // seen waiting; then the missing device ends the loop.
      recording.BeforeMicrophoneItem = [&] {
        listing.store(true);
        // Until the removal waits for the list's write lock, or got past it.
        while (manager.GetListLock().GetWaiterCount() == 0 && manager.ContainsDevice(kMicrophone))
          std::this_thread::yield();
      };
    }
    auto record = [&] { camera->AddRecorder(0, 0, eRecordTriggerManual, nullptr, nullptr, nullptr, nullptr, 0, 0); };
    bool removed = false;
    if (meeting) {
      // The removal starts only after the hook has raised the flag, so the two threads meet on
      // every run and not by lucky timing.
      std::thread recorder(record);
      while (!listing.load()) std::this_thread::yield();
      removed = manager.DeleteDevice(kMicrophone);
      recorder.join();
    } else {
      // Here the recording is complete before the removal begins, so the threads cannot block each
      // other; only the lock-order reports could show a wrong order.
      record();
      removed = manager.DeleteDevice(kMicrophone);
    }

    EXPECT_TRUE(removed);
    EXPECT_FALSE(manager.ContainsDevice(kMicrophone));
    // Both orders must leave the same trace: the microphone's item first, then the camera's, which
    // still names the microphone although it may be gone by then.
    const std::vector<SRecordingItem> items = recording.Items();
    ASSERT_EQ(items.size(), 2u) << "the microphone's recording and the camera's";
    EXPECT_EQ(items[0].Device.LocalId, kMicrophone.LocalId);
    ASSERT_EQ(items[1].LinkedAudioDevices.size(), 1u);
    EXPECT_EQ(items[1].LinkedAudioDevices[0].LocalId, kMicrophone.LocalId);
    // Two recordings were started and deleting the microphone ended one, so the camera's goes on
    // alone.
    EXPECT_EQ(recording.Recording(), 1) << "the microphone's recording ended with it";
    // A reported lock order fails the test even when no thread was ever blocked.
    for (const std::string& report : reports.Get()) ADD_FAILURE() << report;
    camera->DeleteRecorders(kRecordTriggerAll, false);
  }
}

// Groups set while the periodic pass looks up each microphone's group and microphones come
// and go (the list's writer): the group lock is held around no list lock, so no order of
// the three closes a cycle.
TEST(AudioManager, GroupChangesBesidePassesAndAddedMicrophones) {
  CRegisteredMicrophone registered;
  CAudioManager manager;
  CTestManager cameras(9);
  const SObvCoreDeviceId cameraKey(11, 0, ""), passing(23, 0, "");
  ASSERT_NE(cameras.AddDevice(1, "", "Camera", nullptr, &cameraKey), nullptr);
  ASSERT_NE(manager.AddDevice(38, "", "Mic", nullptr, &kMicrophone), nullptr);

  constexpr int kRounds = 300;
  CDeadlockWatchdog watchdog("audio groups beside passes and added microphones");
  // Writes the same group each time, so whatever the threads interleave, the final content is
  // known.
  std::thread groups([&] {
    for (int i = 0; i < kRounds; ++i) manager.SetAudioGroup(kMicrophone, {cameraKey});
  });
  std::thread passes([&] {
    CDateTime now = CDateTime::Now();
    for (int i = 0; i < kRounds; ++i) {
      // Each pass moves its clock on by a whole check interval. Without that, most passes would
      // return early and never look at the groups.
      now += CTimeInterval(int64_t{CAudioManager::kUsageCheckIntervalMs} * kTicksPerMillisecond);
      manager.OnTimer(now);
    }
  });
  std::thread microphones([&] {
    // A quarter of the rounds, 75 additions and removals. They reuse key 23, so each microphone
    // has to be gone before the next is added.
    for (int i = 0; i < kRounds / 4; ++i) {
      if (manager.AddDevice(38, "", "Passing", nullptr, &passing) != nullptr) manager.DeleteDevice(passing);
    }
  });
  groups.join();
  passes.join();
  microphones.join();
  std::vector<SObvCoreDeviceId> keys;
  // Microphone 21 keeps its group of one, untouched by the removals of microphone 23.
  EXPECT_EQ(manager.FindAudioGroup(kMicrophone, keys, false), 1);
}

TEST(AudioManager, DetailsCamerasAndStorageLocations) {
  CRegisteredMicrophone registered;
  CAudioManager manager;
  CStorageItems storage;
  CDevice* microphone = manager.AddDevice(38, "", "Mic", nullptr, &kMicrophone);
  ASSERT_NE(microphone, nullptr);
  // Capturing starts after the microphone was added, so the lines compared below come from reading
  // the details.
  CRuntimeLogCapture log;

  CStructuredElement details;
  // Faulty entries are logged and skipped one by one: "cam" is no camera element and the last
  // camera has ID 0. The other four stay in document order. A missing ServerName means this PC, as
  // for ID 7.
  ASSERT_TRUE(details.ImportFromXml(R"(<details><cameras>
      <camera ServerName="127.0.0.1" ID="5"/><camera ServerName="localhost" ID="6"/><camera ID="7"/>
      <camera ServerName="198.51.100.1" ID="8"/><cam ID="9"/><camera ServerName="198.51.100.1" ID="0"/>
    </cameras>
    <StorageLocation><location ID="3" Trigger="2"/><location ID="4" Trigger="6"/></StorageLocation></details>)"));
  std::vector<SRemoteDetailsRequest> requests;
  manager.ParseExtraDeviceDetails(&details, microphone, requests);
  std::vector<SObvCoreDeviceId> keys;
  manager.FindAudioGroup(kMicrophone, keys, false);
  // "127.0.0.1" is this PC, as every other name of it.
  EXPECT_THAT(Ids(keys), ElementsAre(5, 6, 7, -8));
  EXPECT_THAT(requests, IsEmpty());
  std::vector<std::string> errors;
  for (const SCapturedLine& line : log.Take()) errors.push_back(line.Text);
  EXPECT_THAT(errors, ElementsAre("ParseExtraDeviceDetails: Incorrect camera element found",
                                  "ParseExtraDeviceDetails: No or invalid ID in camera element"));
  ASSERT_EQ(storage.Items.size(), 2u);
  EXPECT_EQ(storage.Items[1].Location.LocalId, 4);
  EXPECT_EQ(storage.Items[1].Trigger, 6);

  // One faulty location leaves them all as they were; an empty section removes them.
  ASSERT_TRUE(details.ImportFromXml(R"(<details><storagelocation><location ID="3" Trigger="2"/><location ID="5"/>)"
                                    R"(</storagelocation></details>)"));
  // These details have no cameras element, and that leaves the group alone: the export below still
  // finds four cameras. The location with ID 5 lacks its Trigger, so not even ID 3 is stored.
  manager.ParseExtraDeviceDetails(&details, microphone, requests);
  EXPECT_EQ(storage.Items.size(), 2u);

  CStructuredElement exported("details");
  manager.ExportDeviceDetails(&exported, microphone, {"all"});
  ASSERT_EQ(exported.GetChildCount(), 2) << "cameras and storage locations, no generic information";
  const CStructuredElement* cameras = exported.FindChild("cameras");
  ASSERT_NE(cameras, nullptr);
  ASSERT_EQ(cameras->GetChildCount(), 4);
  // Local cameras have no server name in their key. The export writes this PC's address for them,
  // so that the text also makes sense on another PC.
  EXPECT_EQ(cameras->GetChild(0)->GetAttribute("ServerName"), GetPreferredLocalIpAddress());
  EXPECT_EQ(cameras->GetChild(3)->GetAttribute("ServerName"), "198.51.100.1");
  EXPECT_EQ(cameras->GetChild(3)->GetAttribute("ID"), "8");
  EXPECT_EQ(exported.FindChild("storagelocation")->GetChildCount(), 2);

  ASSERT_TRUE(details.ImportFromXml("<details><storagelocation/></details>"));
  manager.ParseExtraDeviceDetails(&details, microphone, requests);
  EXPECT_THAT(storage.Items, IsEmpty());
}

// Server data of an interrogator, as the remote PC client hands it over.
class CServerData : public CFakeRemotePcServices {
 public:
  // Answers only when asked with itself as the sender, so the manager has to pass on the sender of
  // the notification. Text that is not valid XML gives false.
  bool CopyServerData(void* sender, CStructuredElement& data) override {
    if (sender != this) return false;
    return data.ImportFromXml(Xml.c_str());
  }
  std::string Xml;
};

TEST(AudioManager, ServerDataSetsTheGroupsOfTheServersMicrophones) {
  CAudioManager manager;
  CServerData server;
  CRuntimeLogCapture log;
  // Read from top to bottom: the camera element is passed over silently, audio 4 gets its group,
  // ID 0 and the unknown type are each logged and skipped. Audio 6 has no cameras and stops the
  // loop, so audio 7 is never reached.
  server.Xml = R"(<Server IP="198.51.100.1">
      <camera ID="1" type="JQM-Q05"/>
      <audio ID="4" type="JQM-Q05"><cameras><camera ServerName="198.51.100.1" ID="1"/></cameras></audio>
      <audio ID="0" type="JQM-Q05"/>
      <audio ID="5" type="Unknown Thing"/>
      <audio ID="6" type="JQM-Q05"/>
      <audio ID="7" type="JQM-Q05"><cameras><camera ServerName="198.51.100.1" ID="2"/></cameras></audio>
    </Server>)";
  // The groups are checked right after this call without any waiting, which counts on the
  // notification being handled before the post returns.
  NotifyPost(&server, 2, 13, 1, 0, "Received XML Tree");
  std::vector<SObvCoreDeviceId> keys;
  EXPECT_EQ(manager.FindAudioGroup(SObvCoreDeviceId(0, 4, "198.51.100.1"), keys, false), 1);
  EXPECT_EQ(manager.FindAudioGroup(SObvCoreDeviceId(0, 7, "198.51.100.1"), keys, false), 0)
      << "an audio element without cameras ends the reading";
  // The last error is that of audio 5. Stopping at audio 6 neither replaces it nor logs a line.
  EXPECT_EQ(manager.GetLastRemoteError(), "Unknown remote device type");
  std::vector<std::string> lines;
  for (const SCapturedLine& line : log.Take()) lines.push_back(line.Text);
  EXPECT_THAT(lines, ElementsAre("OnNotify: Remote device ID is zero", "OnNotify: Unknown remote device type"));

  // The root has to be Server; with any other root the data is refused as a whole.
  server.Xml = "<Servers/>";
  NotifyPost(&server, 2, 13, 1, 0, "Received XML Tree");
  EXPECT_EQ(manager.GetLastRemoteError(), "Didn't receive valid remote device server data");
}

}  // namespace
