/*
 * Exercises the life of devices in a manager, from adding and opening to removal, and the
 * functions that work across all managers. Much of it is about removal while other threads run: a
 * device leaves the list first, then its thread is stopped, and it is deleted once no call holds
 * it. The tests stage the critical moments with hooks that run on the device's thread, wait on its
 * record for progress, and compare the manager's Destroyed counter. The rest covers dirty flags,
 * pending requests, the registry of managers and the fan-outs that split work by category and
 * merge the answers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/managers/DeviceManager.h"
#include "core/managers/tests/ManagerTestSupport.h"
#include "core/managers/tests/RecordingStub.h"
#include "core/runtime/UseLock.h"
#include "core/runtime/tests/DeadlockWatchdog.h"
#include "platform/os/DynamicLibrary.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Drops the server names to keep the comparisons short; a test that cares about the server checks
// it separately.
std::vector<int32_t> RemoteIds(const std::vector<SObvCoreDeviceId>& keys) {
  std::vector<int32_t> ids;
  for (const SObvCoreDeviceId& key : keys) ids.push_back(key.RemoteId);
  return ids;
}

// The manager owns the returned device, so the pointer is good only until the device is removed.
// The cast relies on the test manager creating this type.
CManagedTestDevice* AddManagedDevice(CTestManager& manager, int32_t localId, const char* name) {
  const SObvCoreDeviceId key(localId);
  return static_cast<CManagedTestDevice*>(manager.AddDevice(40, "JQM-Q10", name, nullptr, &key));
}

// Opens the device and waits until its thread has started.
void RunDevice(CManagedTestDevice* device) {
  device->Open();
  // A fatal assertion leaves only the function it stands in, so a failure here marks the test as
  // failed but does not stop the caller.
  ASSERT_TRUE(device->Record.WaitFor([&] { return device->ThreadStarts > 0; }));
}

TEST(DeviceManager, AddDeviceCreatesNamesMarksAndListsTheDevice) {
  CTestManager manager(14);
  const SObvCoreDeviceId parent(7);
  const SObvCoreDeviceId key(12);
  CDevice* device = manager.AddDevice(40, "JQM-Q10", "Front door", &parent, &key);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetDeviceIdNumber(), 12);
  EXPECT_TRUE(device->IsCreated());
  EXPECT_EQ(device->GetName(), "Front door");
  EXPECT_EQ(device->GetParentId(), 7);
  // A new device and its port both start dirty, since neither has been saved yet.
  EXPECT_TRUE(device->GetStateFlag());
  ASSERT_NE(device->GetPort(), nullptr);
  EXPECT_TRUE(device->GetPort()->GetStateFlag());
  EXPECT_THAT(manager.TakeFifths(), ElementsAre(0));
  EXPECT_EQ(manager.GetDeviceAt(0), device);

  // Without a key, a parent or a name, none of them is given.
  CDevice* plain = manager.AddDevice(40, "", "", nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  // Without a key the id number stays 0. Such a device does not block other devices, as no key is
  // taken.
  EXPECT_EQ(plain->GetDeviceIdNumber(), 0);
  EXPECT_EQ(plain->GetParentId(), 0);
  // An empty name does not overwrite the name the device was made with.
  EXPECT_EQ(plain->GetName(), "Scripted");

  // Makes the manager's creation step fail: the result is null and nothing is listed, so the count
  // stays at 2.
  manager.RefuseCreation = true;
  const SObvCoreDeviceId other(13);
  EXPECT_EQ(manager.AddDevice(40, "", "Refused", nullptr, &other), nullptr);
  EXPECT_EQ(manager.ListCount(), 2u);
}

// A second device for a taken key would take the listed device's storage locations with
// it when deleted.
TEST(DeviceManager, AddDeviceWithATakenKeyMakesNothing) {
  CStorageLocationRecorder storage;
  CTestManager manager(14);
  const SObvCoreDeviceId key(12);
  ASSERT_NE(manager.AddDevice(40, "", "First", nullptr, &key), nullptr);
  // Remote id 12 on localhost is the same device as local id 12, so it must count as taken too.
  const SObvCoreDeviceId sameThroughThisPc(0, 12, "localhost");
  for (const SObvCoreDeviceId* taken : {&key, &sameThroughThisPc}) {
    EXPECT_EQ(manager.AddDevice(42, "", "Second", nullptr, taken), nullptr);
  }
  // The key is checked before anything is created. Creating the device and then deleting it would
  // already remove the storage locations of the first.
  EXPECT_EQ(manager.Created, 1);
  EXPECT_EQ(manager.ListCount(), 1u);
  EXPECT_EQ(manager.GetDeviceAt(0)->GetName(), "First");
  EXPECT_THAT(storage.TakeRemoved(), IsEmpty());
}

TEST(DeviceManager, RemoveDeviceByPointerOrKey) {
  CTestManager manager(14);
  CDevice* first = AddManagedDevice(manager, 1, "First");
  AddManagedDevice(manager, 2, "Second");
  // Adding has set the flag, so it is cleared here to show that the removal sets it by itself.
  manager.SetDirty(false);

  EXPECT_TRUE(manager.RemoveDevice(first));
  EXPECT_EQ(manager.Destroyed, 1);
  EXPECT_TRUE(manager.IsDirty());
  // An unknown key gives false. So does id 1 in the next line, whose device was removed by pointer
  // above.
  EXPECT_FALSE(manager.RemoveDevice(SObvCoreDeviceId(3)));
  EXPECT_FALSE(manager.DeleteDevice(SObvCoreDeviceId(1)));
  EXPECT_TRUE(manager.DeleteDevice(SObvCoreDeviceId(0, 2, "localhost")));
  EXPECT_EQ(manager.Destroyed, 2);
  EXPECT_EQ(manager.ListCount(), 0u);
}

// The device's thread keeps looking devices up while another thread removes it, and a
// third thread reads the list all the while.
TEST(DeviceManager, RemoveDeviceEndsTheThreadOfARunningDevice) {
  CTestManager manager(14);
  const SObvCoreDeviceId key(5);
  CManagedTestDevice* device = AddManagedDevice(manager, 5, "Running");
  // Changed inside Record.Change and read inside the WaitFor condition, which is how the device's
  // thread and the test share it.
  int32_t passes = 0;
  device->IdleHook = [&manager, device, key, &passes] {
    manager.FindDeviceById(key, true);
    device->Record.Change([&] { ++passes; });
  };
  RunDevice(device);
  // Waits for a second pass, so the removal meets a thread that is really looping through the
  // manager.
  ASSERT_TRUE(device->Record.WaitFor([&] { return passes > 1; }));

  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      manager.GetDeviceName(key);
      manager.HasDevice(key, true, false, false);
    }
  });
  bool removed = false;
  std::thread remover([&] { removed = manager.RemoveDevice(key); });
  // The removal is joined while the reader is still running, so the list is being read throughout.
  // The plain bool is read only after that join.
  remover.join();
  stop.store(true);
  reader.join();
  EXPECT_TRUE(removed);
  EXPECT_EQ(manager.Destroyed, 1);
  EXPECT_EQ(manager.FindDeviceById(key, true), nullptr);
}

// The threads look the manager up, holding the device-deletion lock, until they are told to
// stop: a removal that closed the device under the list's write lock or under the deletion
// lock would wait for them for ever.
TEST(DeviceManager, RemovalsEndThreadsThatKeepUsingTheManager) {
  CTestManager manager(14);
  CManagedTestDevice* byPointer = AddManagedDevice(manager, 1, "By pointer");
  CManagedTestDevice* byKey = AddManagedDevice(manager, 2, "By key");
  CManagedTestDevice* byReset = AddManagedDevice(manager, 3, "By reset");
  for (CManagedTestDevice* device : {byPointer, byKey, byReset}) {
    // Shared ownership, because the hook is kept in the device and runs on after this pass of the
    // loop has ended.
    auto looking = std::make_shared<bool>(false);
    device->IdleHook = [&manager, device, looking] {
      device->Record.Change([&] { *looking = true; });
      // The hook returns only on a stop request. Each way of removal must therefore ask for the
      // stop before it waits for the thread, and hold neither lock meanwhile.
      while (!device->IsStopRequested()) {
        // What a recording does as it ends.
        CSimpleLockGuard deletion(GetDeviceDeletionLock());
        // No device has id 4. The look-up is there for the list's lock, not for its result.
        manager.FindDeviceById(SObvCoreDeviceId(4), true);
      }
    };
    device->Open();
    ASSERT_TRUE(device->Record.WaitFor([&] { return *looking; }));
  }
  EXPECT_TRUE(manager.RemoveDevice(byPointer));
  EXPECT_TRUE(manager.RemoveDevice(SObvCoreDeviceId(2)));
  // The third way out: the reset has to end the thread of the remaining device just as the two
  // single removals did.
  manager.ResetDevices(false, false);
  EXPECT_EQ(manager.Destroyed, 3);
}

// The walk holds the device of each call, not the list: during a call other threads may
// write the list, a device removed before its turn is skipped, and the removal of the
// device in use waits for its call.
TEST(DeviceManager, ForEachListedDeviceHoldsTheDeviceInUseButNotTheList) {
  CTestManager manager(14);
  for (int32_t id = 1; id <= 3; ++id) AddManagedDevice(manager, id, "Walked");
  // Names what is being waited for, should the walk and a removal block each other.
  CDeadlockWatchdog watchdog("a removal during a walk over the devices");
  std::vector<int32_t> used;
  std::thread removingFirst;
  bool firstRemoved = false;
  manager.ForEachListedDevice([&](CDevice& device) {
    used.push_back(device.GetDeviceIdNumber());
    if (device.GetDeviceIdNumber() != 1) return;
    // Joined inside the call, so this removal must finish while device 1 is in use. If the walk
    // held the list's lock here, the two would wait for each other.
    std::thread([&] { EXPECT_TRUE(manager.RemoveDevice(SObvCoreDeviceId(2))); }).join();
    EXPECT_EQ(manager.Destroyed, 1);
    // Not joined here: this removal waits for the very call that starts it. The loop below waits
    // only until the device has left the list.
    removingFirst = std::thread([&] { firstRemoved = manager.RemoveDevice(SObvCoreDeviceId(1)); });
    while (manager.HasDevice(SObvCoreDeviceId(1), true, false, false)) std::this_thread::yield();
    EXPECT_EQ(manager.Destroyed, 1) << "the device in use is not deleted before its call ends";
    EXPECT_EQ(device.GetDeviceIdNumber(), 1);
  });
  // Guards against the walk not having reached device 1, in which case no thread was started and a
  // join would throw.
  if (removingFirst.joinable()) removingFirst.join();
  EXPECT_TRUE(firstRemoved);
  // Device 2 was removed during the first call, before its turn, and 3 is reached although both
  // others had left the list.
  EXPECT_THAT(used, ElementsAre(1, 3));
  EXPECT_EQ(manager.Destroyed, 2);
  EXPECT_EQ(manager.ListCount(), 1u);
}

// A call that never ends within the removal's wait keeps its device from being freed; its
// recorders end all the same, so that their recording items are finished, not left open.
TEST(DeviceManager, ADeviceKeptForAnEndlessCallHasItsRecordersEnded) {
  // Records which recorders were finished. The mutex is there because the call may come from
  // another thread than the one that reads the vector.
  struct SFinishing : CRecordingStub {
    void FinishRecordingItem(CDevice&, uint8_t id) override {
      std::lock_guard<std::mutex> guard(Mutex);
      Finished.push_back(id);
    }
    std::mutex Mutex;
    std::vector<uint8_t> Finished;
  } storage;
  CTestManager manager(14);
  const SObvCoreDeviceId key(5);
  CManagedTestDevice* device = AddManagedDevice(manager, 5, "Slow");
  // Returns the recorder's id, with 0 for failure. The id is what the stub later reports as
  // finished.
  const uint8_t recorder = device->AddRecorder(0, 0, eRecordTriggerManual, nullptr, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(recorder, 0);
  ASSERT_EQ(storage.Recording(), 1);

  // A slow call holds the device until the removal has given up on it.
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool release = false;
  std::thread call([&] {
    // While this object lives, devices the thread looks up stay held. That is why the look-up's
    // result can be ignored: the look-up itself takes the hold.
    CObvCoreDeviceHolds holds;
    manager.FindDeviceById(key, true);
    std::unique_lock<std::mutex> lock(mutex);
    holding = true;
    changed.notify_all();
    // Waiting releases the mutex, so the test can see that holding is set. The hold itself lasts
    // until the thread's function ends.
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return holding; });
  }
  // True means the device has left the manager, not that it was deleted: look-ups miss it, yet
  // Destroyed is still 0.
  EXPECT_TRUE(manager.RemoveDevice(key));
  EXPECT_EQ(manager.Destroyed, 0) << "the device of the call that runs is kept";
  EXPECT_EQ(manager.FindDeviceById(key, true), nullptr);
  EXPECT_EQ(storage.Recording(), 0);
  EXPECT_EQ(device->GetRecorderCount(kRecordTriggerAll), 0);
  {
    std::lock_guard<std::mutex> guard(storage.Mutex);
    // Exactly one entry, so the recorder was finished once and not again by a later step.
    EXPECT_EQ(storage.Finished, std::vector<uint8_t>{recorder});
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  // The hold ends with this thread, so the device may be deleted only after the join.
  call.join();
  delete device;  // kept by the manager, lost but for this
}

// Exactly one of the three removals may report success; the others must find the device gone and
// return false, whichever order the threads run in.
TEST(DeviceManager, TwoThreadsRemovingOneRunningDeviceDeleteItOnce) {
  CTestManager manager(14);
  const SObvCoreDeviceId key(5);
  CManagedTestDevice* device = AddManagedDevice(manager, 5, "Running");
  RunDevice(device);
  std::atomic<int> removals{0};
  std::thread byKey([&] { removals += manager.RemoveDevice(key) ? 1 : 0; });
  std::thread byPointer([&] { removals += manager.RemoveDevice(device) ? 1 : 0; });
  std::thread byKeyAgain([&] { removals += manager.RemoveDevice(key) ? 1 : 0; });
  byKey.join();
  byPointer.join();
  byKeyAgain.join();
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(manager.Destroyed, 1);
}

// Removing a device means waiting for its thread to end, which that thread cannot do for itself.
// The manager refuses, logs it and leaves the device listed.
TEST(DeviceManager, ADeviceThreadCannotRemoveItsOwnDevice) {
  CTestManager manager(14);
  CWaitingLogCollector log(&manager);
  const SObvCoreDeviceId key(5);
  CManagedTestDevice* device = AddManagedDevice(manager, 5, "Self");
  int32_t attempts = 0;
  // Both start as true, so a false at the end proves that the refusal was recorded.
  bool removedByKey = true;
  bool removedByPointer = true;
  device->IdleHook = [&manager, device, key, &attempts, &removedByKey, &removedByPointer] {
    // The hook runs again and again; only the first pass tries the removals.
    if (attempts > 0) return;
    const bool byKey = manager.RemoveDevice(key);
    const bool byPointer = manager.RemoveDevice(device);
    device->Record.Change([&] {
      removedByKey = byKey;
      removedByPointer = byPointer;
      ++attempts;
    });
  };
  RunDevice(device);
  ASSERT_TRUE(device->Record.WaitFor([&] { return attempts == 1; }));
  EXPECT_FALSE(removedByKey);
  EXPECT_FALSE(removedByPointer);
  EXPECT_THAT(log.Lines(), Contains(HasSubstr("RemoveDevice: Called from a thread of Self itself")));
  EXPECT_EQ(manager.GetDeviceAt(0), device);
  // From the test's own thread the same key is removed normally, so the refused attempts left
  // nothing behind.
  EXPECT_TRUE(manager.RemoveDevice(key));
  EXPECT_EQ(manager.Destroyed, 1);
}

TEST(DeviceManager, ResetDevicesEmptiesTheCollectionsItIsAskedFor) {
  CTestManager manager(9);
  CManagedTestDevice* running = AddManagedDevice(manager, 1, "Running");
  AddManagedDevice(manager, 2, "Idle");
  ASSERT_NE(
      manager.GetOrCreateCachedDevice(26, "Cached", SObvCoreDeviceId(0, 4, "198.51.100.1"), "198.51.100.1", 80, false, "", 0),
      nullptr);
  manager.AddRemoteEntry(SObvCoreDeviceId(0, 5, "198.51.100.1"), new CManagedTestDevice(26, 9, false, &manager.Destroyed));
  manager.AddPendingRequest(17);
  RunDevice(running);

  // The first argument decides about the cache. With false, the two listed devices and the remote
  // one go, which makes 3 destroyed, along with the pending request; the cached device stays until
  // the second call.
  manager.ResetDevices(false, false);
  EXPECT_EQ(manager.ListCount(), 0u);
  EXPECT_EQ(manager.RemoteCount(), 0u);
  EXPECT_THAT(manager.PendingRequests(), IsEmpty());
  EXPECT_THAT(manager.CacheUseCounts(), ElementsAre(1));
  EXPECT_EQ(manager.Destroyed, 3);

  manager.ResetDevices(true, false);
  EXPECT_THAT(manager.CacheUseCounts(), IsEmpty());
  EXPECT_EQ(manager.Destroyed, 4);
}

// The manager counts as dirty when it, one of its devices or one of their ports is. Clearing
// reaches all three levels, but setting marks only the manager itself.
TEST(DeviceManager, DirtyFlagsOfTheManagerItsDevicesAndTheirPorts) {
  CTestManager manager(14);
  CDevice* device = AddManagedDevice(manager, 1, "Device");
  EXPECT_TRUE(manager.IsDirty());
  manager.SetDirty(false);
  EXPECT_FALSE(manager.IsDirty());
  EXPECT_FALSE(device->GetStateFlag());
  EXPECT_FALSE(device->GetPort()->GetStateFlag());

  device->GetPort()->SetDirtyDevice(true);
  EXPECT_TRUE(manager.IsDirty());
  manager.SetDirty(false);
  device->SetDirtyDevice(true);
  EXPECT_TRUE(manager.IsDirty());
  manager.SetDirty(false);

  manager.SetDirty(true);
  EXPECT_TRUE(manager.IsDirty());
  EXPECT_FALSE(device->GetStateFlag());
  EXPECT_FALSE(device->GetPort()->GetStateFlag());
}

TEST(DeviceManager, OpenAllDevicesOnlyWithAutoOpen) {
  CTestManager manager(14);
  CManagedTestDevice* device = AddManagedDevice(manager, 1, "Device");
  manager.SetAutoOpen(false);
  manager.OpenAllDevices();
  // Without automatic opening the call does nothing, not even for a device that was never started.
  EXPECT_FALSE(device->IsMainThreadStarted());
  manager.SetAutoOpen(true);
  manager.OpenAllDevices();
  EXPECT_TRUE(device->Record.WaitFor([&] { return device->ThreadStarts == 1; }));
  // A running device is left alone.
  manager.OpenAllDevices();
  // The second call meets a running device and must neither restart nor stop it.
  EXPECT_TRUE(device->IsRunning());
}

TEST(DeviceManager, CancelledRequestsStopWaitingAndPurgeTheirJobs) {
  CFakeRemotePcServices services;
  CTestManager manager(14);
  manager.AddPendingRequest(3);
  manager.AddPendingRequest(4);
  // With false the requests only stop waiting; with true their jobs are purged as well, in the
  // order they were added. Either way the requests stay in the manager's list.
  manager.CancelPendingRequests(false);
  for (const SPendingRemoteRequest& request : manager.PendingRequests()) EXPECT_FALSE(request.Waiting);
  EXPECT_THAT(services.PurgedJobs, IsEmpty());
  manager.CancelPendingRequests(true);
  EXPECT_THAT(services.PurgedJobs, ElementsAre(3, 4));
  EXPECT_EQ(manager.PendingRequests().size(), 2u);

  manager.AddRemoteEntry(SObvCoreDeviceId(0, 5, "198.51.100.1"),
                         new CManagedTestDevice(38, 14, false, &manager.Destroyed));
  // Unlike cancelling, this empties the list of requests, and it deletes the remote device too.
  DeleteDevicesOfAllManagers();
  EXPECT_THAT(manager.PendingRequests(), IsEmpty());
  EXPECT_EQ(manager.RemoteCount(), 0u);
  EXPECT_EQ(manager.Destroyed, 1);
}

// Managers register themselves when built and leave the registry when destroyed. The list keeps
// the order in which they were built: audio, category 14, comes before the remote PC manager, 13.
TEST(DeviceManagers, TheCategoryMapAndTheRegistry) {
  EXPECT_EQ(GetDeviceManager(9), nullptr);
  CTestManager camera(9);
  CTestManager audio(14);
  CTestManager remotePc(13);
  EXPECT_EQ(GetDeviceManager(9), &camera);
  EXPECT_EQ(GetDeviceManager(13), &remotePc);
  EXPECT_EQ(GetDeviceManager(14), &audio);
  for (const int32_t category : {0, 1, 10, 11, -1}) EXPECT_EQ(GetDeviceManager(category), nullptr) << category;
  EXPECT_THAT(GetDeviceManagers(), ElementsAre(&camera, &audio, &remotePc));
  {
    // The inner block ends this manager's life early, to show that the registry shrinks back to
    // three.
    CTestManager io(10);
    EXPECT_THAT(GetDeviceManagers(), ElementsAre(&camera, &audio, &remotePc, &io));
  }
  EXPECT_EQ(GetDeviceManagers().size(), 3u);
}

TEST(DeviceManagers, RemoteErrorsOfAllManagers) {
  CTestManager camera(9);
  CTestManager io(10);
  CTestManager audio(14);
  EXPECT_EQ(GetRemoteErrorsOfAllManagers(), "");
  camera.SetLastRemoteError("Unknown communication error");
  audio.SetLastRemoteError("Unknown communication error");
  // Empty texts are left out, so the io manager adds no separator, while equal texts are repeated
  // rather than merged.
  EXPECT_EQ(GetRemoteErrorsOfAllManagers(), "Unknown communication error, Unknown communication error");
  EXPECT_EQ(io.GetLastRemoteError(), "");
}

TEST(DeviceManagers, KeyedFanOutsHandEachManagerTheIdsOfItsCategory) {
  CTestManager camera(9);
  CTestManager io(10);
  CTestManager audio(14);
  // The managers' counts are added up: 2 from the camera manager and 1 from audio give the 3
  // expected below.
  camera.AnswerCount = 2;
  camera.AnswerJobId = 7;
  audio.AnswerCount = 1;
  for (CTestManager* manager : {&camera, &io, &audio}) manager->SetLastRemoteError("old");
  // Holds one duplicate, remote id 5 on the first server, and the same id on a second server,
  // which is a different device. The camera manager must get 5, 6 and the second 5, in that order.
  const std::vector<STypedExtendedId> ids = {{SObvCoreDeviceId(0, 5, "198.51.100.1"), 9},
                                             {SObvCoreDeviceId(0, 8, "198.51.100.1"), 14},
                                             {SObvCoreDeviceId(0, 5, "198.51.100.1"), 9},
                                             {SObvCoreDeviceId(0, 6, "198.51.100.1"), 9},
                                             {SObvCoreDeviceId(0, 5, "198.51.100.2"), 9}};
  // An old job id that must be gone afterwards: the vector is replaced, not appended to.
  std::vector<int32_t> jobIds = {99};

  EXPECT_EQ(UpdateRemoteDevicesOfAllManagers(ids, {}, false, jobIds, false), 3);
  EXPECT_THAT(jobIds, ElementsAre(7));  // the audio manager sent nothing
  ASSERT_EQ(camera.Calls.size(), 1u);
  EXPECT_THAT(RemoteIds(camera.Calls[0].Keys), ElementsAre(5, 6, 5));
  EXPECT_EQ(camera.Calls[0].Keys[2].ServerName, "198.51.100.2");
  ASSERT_EQ(audio.Calls.size(), 1u);
  EXPECT_THAT(RemoteIds(audio.Calls[0].Keys), ElementsAre(8));
  // A manager without ids of its category is not called, but its old error text is cleared like
  // the others.
  EXPECT_THAT(io.Calls, IsEmpty());
  for (CTestManager* manager : {&camera, &io, &audio}) EXPECT_EQ(manager->GetLastRemoteError(), "");

  // Counting leaves the error texts alone.
  for (CTestManager* manager : {&camera, &io, &audio}) manager->SetLastRemoteError("old");
  // Only counts, for the one id of category 14, so just the audio manager is asked. No job is
  // started, which leaves the job ids empty.
  EXPECT_EQ(RemoveRemoteDevicesOfAllManagers({ids[1]}, true, jobIds, false), 1);
  EXPECT_THAT(jobIds, IsEmpty());
  EXPECT_EQ(audio.Calls.back().Operation, "remove");
  EXPECT_TRUE(audio.Calls.back().CountOnly);
  EXPECT_EQ(camera.Calls.size(), 1u);
  for (CTestManager* manager : {&camera, &io, &audio}) EXPECT_EQ(manager->GetLastRemoteError(), "old");
}

// Here the list is not split by category. Each manager may change the descriptions for the next
// one, so their order matters; the job ids 3 and 4 come back in that order and the old 99 is
// dropped.
TEST(DeviceManagers, AddWithAssociatesGivesEveryManagerTheWholeList) {
  CTestManager camera(9);
  CTestManager audio(14);
  camera.AnswerCount = 1;
  camera.AnswerJobId = 3;
  audio.AnswerJobId = 4;
  std::vector<SDeviceDescription> descriptions(2);
  std::vector<int32_t> jobIds = {99};
  EXPECT_EQ(AddRemoteDevicesWithAssociatesOfAllManagers(descriptions, jobIds, false), 1);
  EXPECT_THAT(jobIds, ElementsAre(3, 4));
  EXPECT_EQ(descriptions[0].Key.LocalId, 14);  // changed by each manager in turn
  // Counting gives the descriptions back as they were.
  descriptions.assign(2, SDeviceDescription());
  AddRemoteDevicesWithAssociatesOfAllManagers(descriptions, jobIds, true);
  EXPECT_EQ(descriptions[0].Key.LocalId, 0);
  EXPECT_EQ(descriptions[1].Key.LocalId, 0);
}

TEST(DeviceManagers, DeviceLibraryModulesByModelName) {
  // The registry lives as long as the process: the first entry of a name stays the answer.
  static const auto first = std::make_shared<os::CDynamicLibrary>();
  AddDeviceLibraryModule("JQM-Q70", first);
  AddDeviceLibraryModule("JQM-Q70", std::make_shared<os::CDynamicLibrary>());
  EXPECT_EQ(FindDeviceLibraryModule("JQM-Q70"), first);
  // Names match exactly: a prefix, a trailing blank, another case and the empty name all find
  // nothing.
  for (const char* model : {"JQM-Q7", "JQM-Q70 ", "jqm-q70", ""}) EXPECT_EQ(FindDeviceLibraryModule(model), nullptr);
}

}  // namespace
