/*
 * Checks how a device manager finds devices in its three collections: the list of its own devices,
 * the remote-device list and the cache of devices made on demand for other servers. The two
 * helpers fill the first two collections, and a fake client, built before the managers that need
 * it, answers for a server so that a look-up can create the third kind. Look-ups by position, key,
 * name and typed id come first, then the cache's use counts, naming and sharing between threads.
 * The managers count the devices created and destroyed, which is how a test tells a device that
 * was found from one that was made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/managers/DeviceManager.h"
#include "core/managers/tests/ManagerTestSupport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The server name the keys carry. DescribeServer gives the connection a different server name, so
// a test can tell whether a port was set from the key or from the connection.
constexpr const char* kServer = "198.51.100.1";

// Goes through AddDevice, so the manager creates the device and owns it. The result is null when
// the id is already taken; the static_cast keeps that null and relies on the test manager creating
// CManagedTestDevice objects.
CManagedTestDevice* AddManaged(CTestManager& manager, int32_t localId, const char* name) {
  const SObvCoreDeviceId key(localId);
  return static_cast<CManagedTestDevice*>(manager.AddDevice(40, "JQM-Q10", name, nullptr, &key));
}

// A device of the manager's kind that the test hands to the remote-device list.
CManagedTestDevice* AddRemote(CTestManager& manager, const SObvCoreDeviceId& key, const char* name) {
  // The manager's Destroyed counter is handed over so that deleting this device is counted like
  // that of a listed one. The device bypasses AddDevice and therefore does not add to Created.
  auto* device = new CManagedTestDevice(26, manager.GetCategory(), false, &manager.Destroyed);
  device->SetName(name);
  // The device and its list entry get the same key, so a look-up through either agrees.
  device->SetDeviceId(key);
  manager.AddRemoteEntry(key, device);
  return device;
}

// A server the fake client knows, describing its device 8 as "Gate1".
void DescribeServer(CFakeRemotePcServices& services, const char* display = "Main Office") {
  SRemoteServerConnection connection;
  connection.ServerName = "198.51.100.10";
  connection.ServerPort = 8080;
  connection.UseProxy = true;
  connection.ProxyServerName = "198.51.100.20";
  connection.ProxyPort = 3128;
  connection.DisplayName = display;
  // Filed under the name used in keys, while the connection inside names another host with a
  // proxy. A device made from it must aim its port at the connection's host, not at the key's.
  services.Servers[kServer] = connection;
  // Only id 8 is described. Tests use id 9 on the same server for a device the server does not
  // know.
  services.DescribedId = 8;
  services.Category = 9;
  services.Info.FullName = "Gate1";
  services.Info.Type = 48;
  services.Info.TypeAlias = "Alias";
}

// Shared positions count only devices with at least one of the two sharing flags. Of the three
// listed here the second and third qualify, so shared position 0 is the second, 1 is the third and
// 2 is past the end.
TEST(DeviceLookups, ByPosition) {
  CTestManager manager(14);
  CManagedTestDevice* first = AddManaged(manager, 1, "First");
  CManagedTestDevice* second = AddManaged(manager, 2, "Second");
  CManagedTestDevice* third = AddManaged(manager, 3, "Third");
  second->SetSharing(true, false);
  third->SetSharing(false, true);
  CDevice* remote = AddRemote(manager, SObvCoreDeviceId(0, 5, kServer), "Remote");

  EXPECT_EQ(manager.GetDeviceAt(0), first);
  EXPECT_EQ(manager.GetDeviceAt(3), nullptr);
  EXPECT_EQ(manager.GetDeviceAt(-1), nullptr);
  EXPECT_EQ(manager.GetSharedDeviceAt(0), second);
  // A negative shared position gives the first shared device, unlike GetDeviceAt, which gives null
  // for -1.
  EXPECT_EQ(manager.GetSharedDeviceAt(-1), second);
  EXPECT_EQ(manager.GetSharedDeviceAt(1), third);
  EXPECT_EQ(manager.GetSharedDeviceAt(2), nullptr);
  EXPECT_EQ(manager.IndexOfDevice(third), 2);
  // The two index functions each search their own list: a remote device has no position among the
  // listed ones, and the other way round.
  EXPECT_EQ(manager.IndexOfDevice(remote), -1);
  EXPECT_EQ(manager.IndexOfRemoteDevice(remote), 0);
  EXPECT_EQ(manager.IndexOfRemoteDevice(first), -1);

  const STypedExtendedId typed = manager.GetTypedExtendedIdAt(1);
  EXPECT_EQ(typed.LocalId, 2);
  EXPECT_EQ(typed.Category, 14);
  // Past the end even the category is 0, not the manager's 14, so the result cannot pass for a
  // typed id of this manager.
  const STypedExtendedId none = manager.GetTypedExtendedIdAt(3);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.Category, 0);
}

// A key with a local id is looked up by FindDeviceById in the list alone; one without goes to the
// remote list and then, unless the second argument is true, to the cache, which may create the
// device. FindDevice and HasDevice take three flags instead: list, cache, remote list.
TEST(DeviceLookups, ByKeyTheLocalIdDecidesWhereToLook) {
  CFakeRemotePcServices services;
  DescribeServer(services);
  CTestManager manager(9, true);
  CDevice* listed = AddManaged(manager, 1, "Listed");
  // Its key Equals {5}: local id 5 through this PC.
  CDevice* remote = AddRemote(manager, SObvCoreDeviceId(0, 5, "localhost"), "Remote");
  const SObvCoreDeviceId described(0, 8, kServer);

  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(1), true), listed);
  // Null although the remote entry's key equals this one: the key has a local id, so the remote
  // list is not consulted. FindDevice below does find that entry, because its last flag asks for
  // the remote list.
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(5), false), nullptr);
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(0, 5, "localhost"), true), remote);
  // With true as the second argument a missing remote device is not created, so Created stays at
  // 1, the listed device.
  EXPECT_EQ(manager.FindDeviceById(described, true), nullptr);
  EXPECT_EQ(manager.Created, 1);
  // The remote list's answer is final, also when it is none; the cache is not reached.
  EXPECT_EQ(manager.FindDevice(described, false, true, true), nullptr);
  EXPECT_EQ(manager.Created, 1);
  EXPECT_EQ(manager.FindDevice(SObvCoreDeviceId(1), true, false, false), listed);
  EXPECT_EQ(manager.FindDevice(SObvCoreDeviceId(5), true, false, true), remote);
  EXPECT_EQ(manager.FindDevice(SObvCoreDeviceId(1), false, false, false), nullptr);

  // With false the cache is allowed to make the device from the server's description, which raises
  // Created to 2. The checks after this depend on it being cached.
  CDevice* cached = manager.FindDeviceById(described, false);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(manager.Created, 2);
  EXPECT_EQ(manager.FindDevice(described, false, true, false), cached);

  EXPECT_TRUE(manager.HasDevice(SObvCoreDeviceId(1), true, false, false));
  // The device is in the list only, so leaving out the list flag hides it even with the other two
  // set.
  EXPECT_FALSE(manager.HasDevice(SObvCoreDeviceId(1), false, true, true));
  EXPECT_TRUE(manager.HasDevice(described, false, true, false));
  EXPECT_FALSE(manager.HasDevice(described, true, false, true));
  EXPECT_TRUE(manager.HasDevice(SObvCoreDeviceId(0, 5, "localhost"), false, false, true));
  // The membership questions look in all three and change nothing.
  for (const SObvCoreDeviceId& key : {SObvCoreDeviceId(1), described, SObvCoreDeviceId(5)}) {
    EXPECT_TRUE(manager.ContainsDevice(key));
    EXPECT_TRUE(manager.IsDeviceKnown(key));
  }
  EXPECT_FALSE(manager.ContainsDevice(SObvCoreDeviceId(7)));
  // The server does not describe id 9. The counts that follow show that asking left both lists as
  // they were.
  EXPECT_FALSE(manager.IsDeviceKnown(SObvCoreDeviceId(0, 9, kServer)));
  EXPECT_EQ(manager.ListCount(), 1u);
  EXPECT_EQ(manager.RemoteCount(), 1u);
  EXPECT_EQ(manager.Destroyed, 0);

  EXPECT_EQ(manager.GetCategoryOfDevice(SObvCoreDeviceId(1)), 9);
  // Category 0 stands for an unknown device, whether the id is local or, as at the end, one the
  // server does not describe.
  EXPECT_EQ(manager.GetCategoryOfDevice(SObvCoreDeviceId(2)), 0);
  EXPECT_EQ(manager.GetCategoryOfDevice(described), 9);  // the server's answer
  EXPECT_EQ(manager.GetCategoryOfDevice(SObvCoreDeviceId(0, 9, kServer)), 0);
}

// The look-ups by id answer as a walk of the list in order would, also for the ids that
// change while their devices are listed.
TEST(DeviceLookups, ByIdFollowsTheIdsOfListedDevices) {
  CTestManager manager(9);
  CManagedTestDevice* first = AddManaged(manager, 1, "First");
  CManagedTestDevice* second = AddManaged(manager, 2, "Second");
  CManagedTestDevice* third = AddManaged(manager, 3, "Third");

  // Changing the id of a listed device must move it in the look-up by id at once: 20 finds it, and
  // the old 2 finds nothing, in the look-ups by device, category and name alike.
  second->SetDeviceId(20);
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(20), true), second);
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(2), true), nullptr);
  EXPECT_EQ(manager.GetCategoryOfDevice(SObvCoreDeviceId(20)), 9);
  EXPECT_EQ(manager.GetCategoryOfDevice(SObvCoreDeviceId(2)), 0);
  EXPECT_EQ(manager.GetDeviceName(SObvCoreDeviceId(20)), "Second");

  // Two devices of one id: the first listed answers, the other once the first has gone.
  third->SetDeviceId(1);
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(1), true), first);
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(3), true), nullptr);
  ASSERT_TRUE(manager.RemoveDevice(first));
  // The third device has to surface here. An index that kept one device per id and simply dropped
  // it with the first would answer null.
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(1), true), third);
  // An id still taken is refused to a new device; a freed one is given.
  EXPECT_EQ(AddManaged(manager, 1, "Taken"), nullptr);
  CManagedTestDevice* fourth = AddManaged(manager, 3, "Fourth");
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(3), true), fourth);

  // A listed device without an id of its own equals a key of this PC through its remote id,
  // though the look-up by id number does not find it.
  second->SetDeviceId(SObvCoreDeviceId(0, 7, "localhost"));
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(7), true), nullptr);
  EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(20), true), nullptr);
  EXPECT_EQ(manager.GetCategoryOfDevice(SObvCoreDeviceId(7)), 9);
  EXPECT_TRUE(manager.HasDevice(SObvCoreDeviceId(7), true, false, false));
  SDeviceGenericInfo info;
  // The description, like the category and HasDevice, compares whole keys, so it reaches the
  // device that the look-up by number misses.
  ASSERT_TRUE(manager.GetDeviceDescription(SObvCoreDeviceId(7), info));
  EXPECT_EQ(info.FullName, "Second");
  EXPECT_EQ(AddManaged(manager, 7, "Taken through the remote id"), nullptr);
  EXPECT_TRUE(manager.RemoveDevice(SObvCoreDeviceId(7)));
  EXPECT_FALSE(manager.HasDevice(SObvCoreDeviceId(7), true, false, false));
  // The third device, now with id 1, and the fourth, with id 3, remain.
  EXPECT_EQ(manager.ListCount(), 2u);
}

// Device k only ever holds the ids k and k + 100 while threads look ids up: each look-up
// finds device k for either of its ids, never another device.
TEST(DeviceLookups, ByIdWhileIdsChangeOnAnotherThread) {
  constexpr int32_t kCount = 100;
  CTestManager manager(9);
  // Filled before the readers start and not changed afterwards, so they may index it without a
  // lock. Position k - 1 holds device k.
  std::vector<CManagedTestDevice*> devices;
  for (int32_t id = 1; id <= kCount; ++id) devices.push_back(AddManaged(manager, id, "Device"));
  std::atomic<bool> done{false};
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> readers;
  for (uint32_t reader = 1; reader <= 3; ++reader) {
    // The reader number is captured by value because the loop variable changes while the threads
    // run. It seeds each thread's own sequence of ids.
    readers.emplace_back([&, reader] {
      uint32_t state = reader;
      // Bounded: readers that overlap without pause may hold a writer back.
      for (int32_t count = 0; count < 200000 && !done.load(); ++count) {
        // A linear congruential step; the unsigned arithmetic wraps around by definition. The
        // shift below drops the low bits, which repeat soonest in such a sequence.
        state = state * 1664525u + 1013904223u;
        // Gives ids from 1 to 200, which covers both ids of each device.
        const auto id = static_cast<int32_t>((state >> 8) % (2 * kCount)) + 1;
        CDevice* found = manager.FindDeviceById(SObvCoreDeviceId(id), true);
        // Null is accepted, because a device holds just one of its two ids at a time. Otherwise
        // the id maps back to its device: 50 and 150 both give position 49, which is device 50.
        if (found != nullptr && found != devices[static_cast<size_t>((id - 1) % kCount)]) ++wrong;
      }
    });
  }
  // Even rounds move the devices to k + 100 and odd rounds move them back. The last round, 19, is
  // odd, so the final check finds each device under its first id.
  for (int32_t round = 0; round < 20; ++round) {
    for (int32_t k = 1; k <= kCount; ++k) devices[static_cast<size_t>(k - 1)]->SetDeviceId(round % 2 == 0 ? k + kCount : k);
  }
  // Stops the readers before their bound is reached. They must be joined before wrong is judged
  // and before the manager they use goes out of scope.
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int32_t k = 1; k <= kCount; ++k) EXPECT_EQ(manager.FindDeviceById(SObvCoreDeviceId(k), true), devices[k - 1]);
}

// The flags again stand for list, cache and remote list. Two devices share the name "Yard", one
// remote and one cached, which shows the order of the search.
TEST(DeviceLookups, ByNameComparesExactly) {
  CTestManager manager(9, true);
  CDevice* listed = AddManaged(manager, 1, "Gate");
  CDevice* remote = AddRemote(manager, SObvCoreDeviceId(0, 5, kServer), "Yard");
  CDevice* cached =
      manager.GetOrCreateCachedDevice(26, "Yard", SObvCoreDeviceId(0, 6, kServer), kServer, 80, false, "", 0);
  ASSERT_NE(cached, nullptr);

  EXPECT_EQ(manager.FindDeviceByName("Gate", true, true, true), listed);
  // Another case, a trailing blank, a mere prefix and the empty string all fail to match.
  for (const char* name : {"gate", "Gate ", "Gat", ""})
    EXPECT_EQ(manager.FindDeviceByName(name, true, true, true), nullptr);
  // The cache is searched before the remote list, so the cached "Yard" wins. With the cache flag
  // off, the remote one answers.
  EXPECT_EQ(manager.FindDeviceByName("Yard", true, true, true), cached);
  EXPECT_EQ(manager.FindDeviceByName("Yard", true, false, true), remote);
  EXPECT_EQ(manager.FindDeviceByName("Gate", false, true, true), nullptr);
  EXPECT_EQ(manager.GetDeviceIdByName("Gate").LocalId, 1);
  // The id by name comes from the listed devices only. "Yard" exists in both other collections and
  // still gives an empty key.
  EXPECT_TRUE(manager.GetDeviceIdByName("Yard").IsEmpty());
}

TEST(DeviceLookups, KeyListsSkipEmptyKeysAndAppend) {
  CTestManager manager(14);
  AddManaged(manager, 1, "One");
  // Emptied after adding, since the device needs a valid start in the list. It stays listed but
  // has no key to report, so the key list leaves it out.
  AddManaged(manager, 2, "Two")->SetDeviceId(SObvCoreDeviceId());
  AddManaged(manager, 3, "Three");
  // A key already in the vector shows what the flag does: false appends, giving 99, 1, 3; true
  // clears first, giving 1, 3.
  std::vector<SObvCoreDeviceId> keys = {SObvCoreDeviceId(99)};
  manager.GetDeviceIdList(keys, false);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].LocalId, 99);
  EXPECT_EQ(keys[1].LocalId, 1);
  EXPECT_EQ(keys[2].LocalId, 3);
  manager.GetDeviceIdList(keys, true);
  EXPECT_EQ(keys.size(), 2u);
}

TEST(DeviceLookups, DescriptionsAndNames) {
  CFakeRemotePcServices services;
  DescribeServer(services);
  // The parent is not the manager's: it lives on the stack and has no counter. It is declared
  // before the manager so that it outlives the listed device pointing at it.
  CManagedTestDevice parent(40, 9, false, nullptr);
  parent.SetName("Pole");
  CTestManager manager(9, true);
  CManagedTestDevice* listed = AddManaged(manager, 1, "Camera");
  listed->SetParent(&parent);
  listed->SetTypeAlias("Entrance");
  AddRemote(manager, SObvCoreDeviceId(0, 5, kServer), "Mirrored");
  // A listed device can also carry a remote id. Its name is later found through remote id 7 alone,
  // without the local id 2.
  AddManaged(manager, 2, "Listed remote")->SetDeviceId(SObvCoreDeviceId(2, 7, kServer));

  SDeviceGenericInfo info;
  ASSERT_TRUE(manager.GetDeviceDescription(SObvCoreDeviceId(1), info));
  // The full name puts the parent's name in front, while GetDeviceName below gives the bare
  // "Camera".
  EXPECT_EQ(info.FullName, "Pole Camera");
  EXPECT_EQ(info.Type, 40);
  EXPECT_EQ(info.TypeAlias, "Entrance");
  // A marker that must survive both failed calls: a description that is not found leaves the
  // caller's struct untouched.
  info.FullName = "kept";
  EXPECT_FALSE(manager.GetDeviceDescription(SObvCoreDeviceId(3), info));
  EXPECT_FALSE(manager.GetDeviceDescription(SObvCoreDeviceId(0, 9, kServer), info));
  EXPECT_EQ(info.FullName, "kept");
  ASSERT_TRUE(manager.GetDeviceDescription(SObvCoreDeviceId(0, 8, kServer), info));
  EXPECT_EQ(info.FullName, "Gate1");
  EXPECT_EQ(info.Type, 48);
  EXPECT_THAT(services.DescribedCategories, ElementsAre(9));

  EXPECT_EQ(manager.GetDeviceName(SObvCoreDeviceId(1)), "Camera");
  EXPECT_EQ(manager.GetDeviceName(SObvCoreDeviceId(4)), "");
  EXPECT_EQ(manager.GetDeviceName(SObvCoreDeviceId(0, 5, kServer)), "Mirrored");
  EXPECT_EQ(manager.GetDeviceName(SObvCoreDeviceId(0, 7, kServer)), "Listed remote");
  EXPECT_EQ(manager.GetDeviceName(SObvCoreDeviceId(0, 8, kServer)), "Gate1");
  EXPECT_EQ(manager.GetDeviceName(SObvCoreDeviceId(0, 9, kServer)), "");
  // Cuts the link to the stack object while both devices still exist.
  listed->SetParent(nullptr);
}

// The global functions pick the manager by the category in the typed id and then look only there.
// GetDeviceCategory has a key without a category, so it has to ask the managers in turn.
TEST(DeviceLookups, AcrossManagers) {
  CFakeRemotePcServices services;
  DescribeServer(services);
  // The fake server now answers with the audio category, which is what the untyped look-up of
  // remote device 8 must report.
  services.Category = 14;
  CTestManager camera(9, true);
  CTestManager audio(14, true);
  AddManaged(camera, 1, "Camera");
  AddManaged(audio, 2, "Microphone");
  AddRemote(audio, SObvCoreDeviceId(0, 5, kServer), "Remote microphone");

  EXPECT_EQ(FindDeviceGlobal(STypedExtendedId(SObvCoreDeviceId(2), 14), true), audio.GetDeviceAt(0));
  // Device 2 exists, but in the audio manager, so category 9 does not find it. Category 11 has no
  // manager at all and gives null as well.
  EXPECT_EQ(FindDeviceGlobal(STypedExtendedId(SObvCoreDeviceId(2), 9), true), nullptr);
  EXPECT_EQ(FindDeviceGlobal(STypedExtendedId(SObvCoreDeviceId(2), 11), true), nullptr);
  EXPECT_EQ(GetDeviceCategory(SObvCoreDeviceId(2)), 14);
  EXPECT_EQ(GetDeviceCategory(SObvCoreDeviceId(3)), 0);
  EXPECT_EQ(GetDeviceCategory(SObvCoreDeviceId(0, 8, kServer)), 14);
  EXPECT_EQ(GetDeviceNameByTypedId(STypedExtendedId(SObvCoreDeviceId(1), 9)), "Camera");
  EXPECT_EQ(GetDeviceNameByTypedId(STypedExtendedId(SObvCoreDeviceId(1), 14)), "");
  EXPECT_EQ(GetDeviceNameByTypedId(STypedExtendedId(SObvCoreDeviceId(0, 5, kServer), 14)), "Remote microphone");
  SDeviceGenericInfo info;
  EXPECT_TRUE(GetDeviceDescriptionGlobal(STypedExtendedId(SObvCoreDeviceId(2), 14), info));
  EXPECT_EQ(info.FullName, "Microphone");
  EXPECT_FALSE(GetDeviceDescriptionGlobal(STypedExtendedId(SObvCoreDeviceId(2), 16), info));
}

// Each GetOrCreateCachedDevice call that returns a cached device adds one use, and each release
// takes one back. The device is deleted with its last use, so callers must pair the two.
TEST(DeviceCache, UseCountsAndRelease) {
  CTestManager manager(9, true);
  const SObvCoreDeviceId key(0, 6, kServer);
  CDevice* device = manager.GetOrCreateCachedDevice(26, "Yard", key, "198.51.100.10", 8080, true, "198.51.100.20", 3128);
  ASSERT_NE(device, nullptr);
  // Devices made for the cache pass 1 here; those made by AddDevice pass 0.
  EXPECT_THAT(manager.TakeFifths(), ElementsAre(1));
  EXPECT_EQ(device->GetName(), "Yard");
  EXPECT_EQ(device->GetDeviceId().RemoteId, 6);
  auto* port = dynamic_cast<CTcpIpPort*>(device->GetPort());
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->GetServerName(), "198.51.100.10");
  EXPECT_EQ(port->GetServerPort(), 8080);
  EXPECT_TRUE(port->GetUseProxy());
  EXPECT_EQ(port->GetProxyServerName(), "198.51.100.20");
  EXPECT_EQ(port->GetProxyPort(), 3128);
  EXPECT_EQ(port->GetReceiveTimeout(), 30000u);

  // The proxy is not part of what identifies a cached device: this call names none and still gets
  // the same device, now with two uses.
  EXPECT_EQ(manager.GetOrCreateCachedDevice(26, "Yard", key, "198.51.100.10", 8080, true, "", 0), device);
  EXPECT_THAT(manager.CacheUseCounts(), ElementsAre(2));
  // Another port of the server is another device; so is any other type.
  CDevice* other = manager.GetOrCreateCachedDevice(26, "Yard", key, "198.51.100.10", 80, false, "", 0);
  EXPECT_NE(other, device);
  EXPECT_THAT(manager.CacheUseCounts(), ElementsAre(2, 1));
  // Its only use goes, so it is deleted. That is the one device counted in Destroyed a few lines
  // on.
  EXPECT_TRUE(manager.RemoveCachedDevice(other));

  // Handing a cached device to RemoveDevice gives one use back.
  EXPECT_FALSE(manager.RemoveDevice(device));
  EXPECT_THAT(manager.CacheUseCounts(), ElementsAre(1));
  EXPECT_EQ(manager.Destroyed, 1);
  EXPECT_TRUE(manager.ReleaseCachedDevice(device));
  EXPECT_THAT(manager.CacheUseCounts(), IsEmpty());
  EXPECT_EQ(manager.Destroyed, 2);
  // The cache no longer knows the pointer, so there is nothing to give back.
  EXPECT_FALSE(manager.ReleaseCachedDevice(device));
}

// A request may be met from the manager's own lists. Such a device gets no use count, since those
// lists, not the callers, decide how long it lives.
TEST(DeviceCache, ListedAndRemoteDevicesAreFoundUncounted) {
  CTestManager manager(9, true);
  CDevice* listed = AddManaged(manager, 1, "Listed");
  CDevice* remote = AddRemote(manager, SObvCoreDeviceId(0, 5, kServer), "Remote");
  // The listed device's port aims at localhost port 80 by default.
  EXPECT_EQ(manager.GetOrCreateCachedDevice(40, "", SObvCoreDeviceId(), "localhost", 80, false, "", 0), listed);
  // The key alone decides for a remote device: host "x" and port 1 do not match anything, yet the
  // entry is found.
  EXPECT_EQ(manager.GetOrCreateCachedDevice(26, "", SObvCoreDeviceId(0, 5, kServer), "x", 1, false, "", 0), remote);
  EXPECT_THAT(manager.CacheUseCounts(), IsEmpty());
}

TEST(DeviceCache, OnlyCameraAndAudioManagersMakeDevices) {
  CFakeRemotePcServices services;
  DescribeServer(services);
  for (const int32_t category : {10, 12, 13, 16}) {
    // A fresh manager for each category, gone before the next is built.
    CTestManager manager(category, true);
    EXPECT_EQ(manager.GetOrCreateCachedDevice(26, "", SObvCoreDeviceId(0, 6, kServer), kServer, 80, false, "", 0),
              nullptr);
    // The fake server does describe device 8, so the null comes from the manager's category, not
    // from a missing description.
    EXPECT_EQ(manager.FindCachedDevice(SObvCoreDeviceId(0, 8, kServer)), nullptr);
    EXPECT_EQ(manager.Created, 0);
  }
}

TEST(DeviceCache, ACachedDeviceIsMadeThroughItsServersInterrogator) {
  CFakeRemotePcServices services;
  DescribeServer(services);
  CTestManager camera(9, true);
  const SObvCoreDeviceId key(0, 8, kServer);
  CDevice* device = camera.FindCachedDevice(key);
  ASSERT_NE(device, nullptr);
  // Cameras get type 26 and audio devices 38, whatever type the server reports. The reported type,
  // 48, is applied to the camera separately, as the fake records.
  EXPECT_EQ(device->GetTypeCode(), 26);
  EXPECT_EQ(device->GetName(), "Gate1 @ Main Office");
  EXPECT_EQ(dynamic_cast<CTcpIpPort*>(device->GetPort())->GetServerName(), "198.51.100.10");
  ASSERT_EQ(services.AppliedTypes.size(), 1u);
  EXPECT_EQ(services.AppliedTypes[0].first, device);
  EXPECT_EQ(services.AppliedTypes[0].second, 48);
  // Found again without another use.
  EXPECT_EQ(camera.FindCachedDevice(key), device);
  // FindCachedDevice adds no use, unlike GetOrCreateCachedDevice: after two calls the count is
  // still the 1 from its creation.
  EXPECT_THAT(camera.CacheUseCounts(), ElementsAre(1));

  CTestManager audio(14, true);
  CDevice* microphone = audio.FindCachedDevice(key);
  ASSERT_NE(microphone, nullptr);
  EXPECT_EQ(microphone->GetTypeCode(), 38);
  // Still the camera's single entry: the reported type is not applied to an audio device.
  EXPECT_EQ(services.AppliedTypes.size(), 1u);

  // No interrogator for the server, or no description of the device: nothing.
  EXPECT_EQ(camera.FindCachedDevice(SObvCoreDeviceId(0, 8, "192.0.2.99")), nullptr);
  EXPECT_EQ(camera.FindCachedDevice(SObvCoreDeviceId(0, 9, kServer)), nullptr);
  EXPECT_EQ(camera.Created, 1);
}

// A name is built as device, " @ ", server and kept within 43 bytes. The server part is cut to 40
// first, then the device part gets what is left. Control characters, including 0x7F, are dropped
// from both.
TEST(DeviceCache, NamesFromAServerAreBounded) {
  struct SCase {
    std::string FullName;
    std::string DisplayName;
    std::string Expected;
  };
  // With 38 bytes of server name and 3 of separator, 2 are left for the device: "Ga". With 35, all
  // 5 of "Gate1" fit exactly. With 45, the server is cut to 40 and nothing is left for the device.
  const std::string display38(38, 'S');
  const std::string display35(35, 'S');
  const std::string display45(45, 'S');
  const SCase cases[] = {
      {"Gate1", display38, "Ga @ " + display38},          {"Gate1", display35, "Gate1 @ " + display35},
      {"Gate1", display45, " @ " + std::string(40, 'S')}, {"Ga\tte\n1", "Main\x7F", "Gate1 @ Main"},
      {"T\xC3\xBCr", display38, "T @ " + display38},  // the cut does not split the two bytes of the umlaut
  };
  for (const SCase& test : cases) {
    CFakeRemotePcServices services;
    DescribeServer(services, test.DisplayName.c_str());
    services.Info.FullName = test.FullName;
    // A new manager each time, because the key is the same in each case and a kept cache would
    // return the device with its first name.
    CTestManager manager(9, true);
    CDevice* device = manager.FindCachedDevice(SObvCoreDeviceId(0, 8, kServer));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetName(), test.Expected) << test.FullName;
  }
}

TEST(DeviceCache, ThreadsLookingUpOneRemoteDeviceShareOne) {
  CFakeRemotePcServices services;
  DescribeServer(services);
  CTestManager manager(9, true);
  const SObvCoreDeviceId key(0, 8, kServer);
  // Sized before the threads start, so that each can write its own element without the vector
  // moving.
  std::vector<CDevice*> found(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t index = 0; index < found.size(); ++index) {
    threads.emplace_back([&, index] { found[index] = manager.FindDeviceById(key, false); });
  }
  for (std::thread& thread : threads) thread.join();
  for (CDevice* device : found) EXPECT_EQ(device, found[0]);
  // The four look-ups may all miss at first, yet one device is made. Finding and creating must
  // therefore be one step as seen by other threads.
  EXPECT_EQ(manager.Created, 1);
  EXPECT_EQ(manager.CacheUseCounts().size(), 1u);
}

// GetServerCamera reports through its last argument whether the caller took a use of a cached
// device and so has one to give back.
TEST(DeviceCache, ServerCameras) {
  CTestManager manager(9, true);
  CDevice* local = AddManaged(manager, 3, "Local");
  bool reference = true;
  for (const char* thisPc : {"", "localhost", "127.0.0.1"}) {
    // An empty name, localhost and the loopback address all mean this PC, so the id is taken as a
    // local id in the list.
    EXPECT_EQ(manager.GetServerCamera(thisPc, 3, &reference), local);
    EXPECT_FALSE(reference);
  }

  CDevice* camera = manager.GetServerCamera(kServer, 12, &reference);
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(reference);
  EXPECT_EQ(camera->GetTypeCode(), 26);
  EXPECT_EQ(camera->GetDeviceId().RemoteId, 12);
  EXPECT_EQ(camera->GetDeviceId().ServerName, kServer);
  // The argument may be null. The use is counted all the same, which makes two.
  EXPECT_EQ(manager.GetServerCamera(kServer, 12, nullptr), camera);
  EXPECT_THAT(manager.CacheUseCounts(), ElementsAre(2));
  // The same remote id on another server is another camera.
  EXPECT_NE(manager.GetServerCamera("198.51.100.2", 12, &reference), camera);

  // A listed camera showing that one is taken uncounted.
  AddManaged(manager, 4, "Mirror")->SetDeviceId(SObvCoreDeviceId(4, 13, kServer));
  // The mirror is the second listed device, hence position 1. It is taken instead of making a
  // cached camera for remote id 13.
  EXPECT_EQ(manager.GetServerCamera(kServer, 13, &reference), manager.GetDeviceAt(1));
  EXPECT_FALSE(reference);

  // Despite its name this look-up covers listed devices too, by local id and by the remote id they
  // show, as well as cached ones.
  EXPECT_EQ(manager.FindCachedDeviceByServer(SObvCoreDeviceId(3, 0, "")), local);
  EXPECT_EQ(manager.FindCachedDeviceByServer(SObvCoreDeviceId(0, 13, kServer)), manager.GetDeviceAt(1));
  EXPECT_EQ(manager.FindCachedDeviceByServer(SObvCoreDeviceId(0, 12, kServer)), camera);
}

}  // namespace
