/*
 * Drives CStorageLocationManager with a scripted messenger in place of real servers: the messenger
 * keeps what was sent, and a test hands back a reply by job number. The usual path is request,
 * TakeSent, Complete with XML built by Reply and Location, then checks of the cache, the posted
 * completions and the last error. Replies are read inside Complete, so the checks follow it
 * without waiting. The tests count job numbers from 1 themselves, so the order of the sends
 * decides which number a reply must carry. Outcomes are posted under numbers between 23 and 30,
 * such as 23 for a get that worked and 24 for one that failed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "core/storage/StorageLocationManager.h"

// The cache of the recording servers' storage locations: requests per server, and what
// their replies change and announce.

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kLocationsServerA = "192.0.2.1";
constexpr const char* kLocationsServerB = "192.0.2.2";
constexpr int32_t kLocationsCamera = 9;

// Local id 0 makes it the id of something on a server; the number is the remote id.
SObvCoreDeviceId Remote(int32_t id, const char* server = kLocationsServerA) { return SObvCoreDeviceId(0, id, server); }

// Joins server and path with a space, so that one ElementsAre check covers both the target and the
// order of the requests.
std::vector<std::string> LocationPaths(const std::vector<SSentRequest>& sent) {
  std::vector<std::string> paths;
  for (const SSentRequest& request : sent) paths.push_back(request.Server + " " + request.Path);
  return paths;
}

// The children go in as they are, so they must already be well-formed XML.
std::string Reply(const std::string& children, const char* server = kLocationsServerA) {
  return std::string("<xml><server IP=\"") + server + "\">" + children + "</server></xml>";
}

// The extra text becomes further attributes of the opening tag, and inner goes between the tags,
// for instance a devices list.
std::string Location(int32_t id, const char* name, const std::string& extra = "", const std::string& inner = "") {
  return "<storagelocation ID=\"" + std::to_string(id) + "\" Name=\"" + name + "\" FullPath=\"D:\\rec\" " + extra +
         ">" + inner + "</storagelocation>";
}

class RemoteStorageLocations : public ::testing::Test {
 protected:
  // Asks for the locations and answers with the reply; the job id.
  int32_t Fetch(const std::vector<SObvCoreDeviceId>& ids, const std::string& reply) {
    // The last argument forces the request; without it, ids already cached would send nothing.
    m_Manager.RequestRemoteStorageLocations(ids, {}, false, true);
    const std::vector<SSentRequest> sent = m_Messenger.TakeSent();
    // The ids must all belong to one server, since each server gets its own request and the job
    // number below stands for just one. EXPECT is used because the ASSERT macros cannot stand in a
    // function that returns a value.
    EXPECT_EQ(sent.size(), 1u);
    // The number is predicted, not read back: it is right as long as Fetch has made all the sends
    // so far.
    const int32_t job = NextJob++;
    m_Messenger.Complete(job, reply);
    return job;
  }
  std::vector<int32_t> CachedIds(const char* server = kLocationsServerA) {
    std::vector<SObvCoreDeviceId> ids;
    m_Manager.GetRemoteStorageLocationIds(server, ids);
    std::vector<int32_t> numbers;
    for (const SObvCoreDeviceId& id : ids) numbers.push_back(id.RemoteId);
    return numbers;
  }
  // Looks up the item that ties a camera to a location, both on server A. The trigger mask comes
  // back in the item's Category field; -1 means there is no such item.
  int32_t ItemMask(int32_t deviceId, int32_t locationId) {
    STypedExtendedId item;
    if (!m_Manager.GetStorageLocationItem(STypedExtendedId(Remote(deviceId), kLocationsCamera), Remote(locationId), item)) {
      return -1;
    }
    return item.Category;
  }

  // Advanced by Fetch alone. A test that sends by itself after one Fetch names its job 2 directly.
  int32_t NextJob = 1;
  CScriptedMessenger m_Messenger;
  // Declared after the messenger, so it is destroyed first, while the messenger still exists.
  CStorageLocationManager m_Manager;
  // Listens for the whole range of outcome numbers, so an unexpected one shows up in Take as well.
  CCompletionRecorder m_Completions{23, 30};
};

// The return value counts the distinct remote ids that are not cached yet, whether or not this
// call sends them.
TEST_F(RemoteStorageLocations, GetSendsOneRequestPerServerAndAsksNothingTwice) {
  // Five ids leave three: the second 7 is a duplicate and the last has only a local id, so 7 and 9
  // go to server A and 4 to server B.
  const std::vector<SObvCoreDeviceId> ids = {Remote(7), Remote(4, kLocationsServerB), Remote(9), Remote(7),
                                             SObvCoreDeviceId(3)};
  EXPECT_EQ(m_Manager.RequestRemoteStorageLocations(ids, {}, false, false), 3);
  EXPECT_THAT(LocationPaths(m_Messenger.TakeSent()), ElementsAre(std::string(kLocationsServerA) + " /storagelocation/get?ID=7,9",
                                                          std::string(kLocationsServerB) + " /storagelocation/get?ID=4"));
  // Pending ids still count but are not asked again.
  EXPECT_EQ(m_Manager.RequestRemoteStorageLocations(ids, {}, false, false), 3);
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());

  // The second argument is joined with commas into the include parameter.
  EXPECT_EQ(m_Manager.RequestRemoteStorageLocations({Remote(11)}, {"camera", "audio"}, false, false), 1);
  EXPECT_THAT(LocationPaths(m_Messenger.TakeSent()),
              ElementsAre(std::string(kLocationsServerA) + " /storagelocation/get?ID=11&include=camera,audio"));

  // Refused sends remember nothing: the next call asks again.
  m_Messenger.Refuse = true;
  // Still 1, as the count tells what was wanted and not what went out.
  EXPECT_EQ(m_Manager.RequestRemoteStorageLocations({Remote(12)}, {}, false, false), 1);
  m_Messenger.Refuse = false;
  EXPECT_EQ(m_Manager.RequestRemoteStorageLocations({Remote(12)}, {}, false, false), 1);
  EXPECT_EQ(m_Messenger.TakeSent().size(), 1u);
  // With the third argument set, the call counts and sends nothing.
  EXPECT_EQ(m_Manager.RequestRemoteStorageLocations({Remote(13)}, {}, true, false), 1);
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());
}

TEST_F(RemoteStorageLocations, GetReplyCachesLocationsAndTheirDeviceItems) {
  // Trigger 5 is the mask 1 | 4, which must come back whole as the mask of camera 12's item.
  const std::string devices = "<devices><camera ID=\"12\" ServerName=\"192.0.2.1\" Trigger=\"5\"/></devices>";
  // The interrogator's name of the server wins over the reply's own.
  const int32_t job =
      Fetch({Remote(7), Remote(9)}, Reply(Location(7, "Main") + Location(9, "Spare", "", devices), "10.9.9.9"));

  EXPECT_THAT(CachedIds(), ElementsAre(7, 9));
  SStorageLocation cached;
  ASSERT_TRUE(m_Manager.GetStorageLocation(Remote(9), cached));
  EXPECT_EQ(cached.Name, "Spare");
  EXPECT_EQ(cached.ID.ServerName, kLocationsServerA);
  EXPECT_EQ(ItemMask(12, 9), 5);
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Manager, 23, job}));
  EXPECT_EQ(m_Manager.GetLastRemoteError(), "");
  EXPECT_EQ(m_Messenger.Refreshes.load(), 0);

  // Cached now: asked again only when forced; the reply overwrites the record.
  EXPECT_EQ(m_Manager.RequestRemoteStorageLocations({Remote(7)}, {}, false, false), 0);
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());
  Fetch({Remote(7)}, Reply(Location(7, "Renamed")));
  ASSERT_TRUE(m_Manager.GetStorageLocation(Remote(7), cached));
  EXPECT_EQ(cached.Name, "Renamed");
  // Location 9 stays although the second reply does not mention it: a reply is merged into the
  // cache and does not replace it.
  EXPECT_THAT(CachedIds(), ElementsAre(7, 9));

  // Completions of jobs nobody waits for change nothing.
  m_Messenger.Complete(77, Reply(Location(8, "Stray")));
  EXPECT_THAT(CachedIds(), ElementsAre(7, 9));
}

TEST_F(RemoteStorageLocations, FaultyRepliesPostTheFailureWithTheirError) {
  // posted lists the outcome numbers in order. withoutResult separates two cases with the same
  // empty reply, no result data at all and an empty result, which have different error texts.
  struct SCase {
    const char* reply;
    bool withoutResult;
    const char* error;
    std::vector<int32_t> posted;
  };
  // Held in named strings because the cases keep only c_str() pointers, which must stay valid
  // through the loop.
  const std::string zeroId = Reply("<storagelocation ID=\"0\" Name=\"x\"/>");
  const std::string noId = Reply("<storagelocation Name=\"x\"/>");
  const std::string unknownCategory = Reply(Location(5, "Five", "", "<devices><drone ID=\"3\"/></devices>"));
  // The _Result text goes in as an attribute of the location, and its code 0005 is reported as an
  // error together with the text.
  const std::string refused = Reply(Location(6, "Six", "_Result=\"0005: Disk missing\""));
  const SCase cases[] = {
      {"", true, "No XML result data available", {24}},
      {"", false, "Empty XML result data, probably caused by timeout", {24}},
      {"<html/>", false, "Didn't receive valid remote storage location XML data\n<html/>", {24}},
      {"<xml><other/></xml>", false, "Remote storage location XML root element is not 'server'", {24}},
      {"<xml><server IP=\"192.0.2.1\"/></xml>", false, "Couldn't retrieve device element", {24}},
      {zeroId.c_str(), false, "Remote storage location ID is zero", {24}},
      {noId.c_str(), false, "Remote storage location servername or storage location ID not found", {24}},
      // The location is kept, the device is not: both outcomes are posted.
      {unknownCategory.c_str(), false, "Unknown device category \"drone\" received", {23, 24}},
      {refused.c_str(), false, "Remote storage location error result : 0005: Disk missing", {23, 24}},
  };
  int32_t job = 0;
  for (const SCase& test : cases) {
    // A new id in each round, from 100 up, so that nothing cached or pending from an earlier round
    // plays a part.
    m_Manager.RequestRemoteStorageLocations({Remote(100 + job)}, {}, false, true);
    m_Messenger.TakeSent();
    // Raised before Complete, since the first request is job 1.
    ++job;
    m_Messenger.Complete(job, test.reply, kLocationsServerA, test.withoutResult);
    std::vector<SCompletion> expected;
    for (const int32_t id : test.posted) expected.emplace_back(&m_Manager, id, job);
    // Take empties the recorder, so each round compares its own posts alone.
    EXPECT_EQ(m_Completions.Take(), expected) << test.error;
    EXPECT_EQ(m_Manager.GetLastRemoteError(), test.error);
  }
}

TEST_F(RemoteStorageLocations, RemoveChangesTheCacheOnlyWhenTheServerConfirms) {
  const std::string devices = "<devices><camera ID=\"12\" ServerName=\"192.0.2.1\" Trigger=\"3\"/></devices>";
  // Camera 12 is tied to both locations, so that losing one item can be told apart from losing all
  // of them.
  Fetch({Remote(7), Remote(9)}, Reply(Location(7, "Main", "", devices) + Location(9, "Spare", "", devices)));
  // Drops the get's own completion, so the final check sees only what the removal posts.
  m_Completions.Take();
  ASSERT_EQ(ItemMask(12, 7), 3);

  // 44 is not in the cache, so it is neither counted nor sent.
  EXPECT_EQ(m_Manager.RemoveRemoteStorageLocations({Remote(7), Remote(9), Remote(44)}, false), 2);
  const std::vector<SSentRequest> sent = m_Messenger.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Path, "/storagelocation/remove");
  CStructuredElement body;
  ASSERT_TRUE(body.ImportFromXml(sent[0].Body.c_str()));
  ASSERT_EQ(body.GetChildCount(), 2);
  EXPECT_EQ(body.GetChild(1)->GetAttribute("ID"), "9");
  // Location 9 is cached as Spare, but the body identifies it by id, without that name.
  EXPECT_EQ(body.GetChild(1)->GetAttribute("Name"), "");
  // Sending alone changes nothing; the cache waits for the reply.
  EXPECT_THAT(CachedIds(), ElementsAre(7, 9));

  const int32_t job = 2;
  // Each location has its own verdict: code 0000 confirms the removal, 0012 refuses it.
  m_Messenger.Complete(job, Reply("<storagelocation ID=\"7\" _Result=\"0000: Removed\"/>"
                                  "<storagelocation ID=\"9\" _Result=\"0012: In use\"/>"));
  EXPECT_THAT(CachedIds(), ElementsAre(9));
  // The item goes with its removed location, while the same camera's item for 9 stays.
  EXPECT_EQ(ItemMask(12, 7), -1);
  EXPECT_EQ(ItemMask(12, 9), 3);
  EXPECT_THAT(m_Messenger.UncachedLocations, ElementsAre(7));
  EXPECT_EQ(m_Messenger.Refreshes.load(), 1);
  // A mixed reply posts success and then failure, both for the one job.
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Manager, 29, job}, SCompletion{&m_Manager, 30, job}));
  EXPECT_EQ(m_Manager.GetLastRemoteError(), "Remove remote device error result : 0012: In use");
}

TEST_F(RemoteStorageLocations, SaveSendsModifiedLocationsWithTheirDevices) {
  const std::string devices = "<devices><camera ID=\"12\" ServerName=\"192.0.2.1\" Trigger=\"3\"/></devices>";
  Fetch({Remote(7), Remote(9)}, Reply(Location(7, "Main", "", devices) + Location(9, "Spare")));
  m_Completions.Take();

  // Nothing is marked modified after a get, so both are passed over.
  EXPECT_EQ(m_Manager.SaveRemoteStorageLocations({Remote(7), Remote(9)}, false), 0);
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());

  m_Manager.SetStorageLocationModified(Remote(7), true);
  // With true the call only counts. It leaves the modified mark in place, as the same call with
  // false still finds location 7.
  EXPECT_EQ(m_Manager.SaveRemoteStorageLocations({Remote(7), Remote(9)}, true), 1);
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());
  EXPECT_EQ(m_Manager.SaveRemoteStorageLocations({Remote(7), Remote(9)}, false), 1);
  const std::vector<SSentRequest> sent = m_Messenger.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Path, "/storagelocation/set");
  CStructuredElement body;
  ASSERT_TRUE(body.ImportFromXml(sent[0].Body.c_str()));
  ASSERT_EQ(body.GetChildCount(), 1);
  const CStructuredElement* location = body.GetChild(0);
  EXPECT_EQ(location->GetAttribute("Name"), "Main");
  const CStructuredElement* camera = location->FindChild("devices")->FindChild("camera");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetAttribute("ID"), "12");
  EXPECT_EQ(camera->GetAttribute("ServerName"), kLocationsServerA);
  // The device goes out without its trigger mask, although 3 is cached.
  EXPECT_EQ(camera->FindAttribute("Trigger"), nullptr);

  const int32_t job = 2;
  // The name in the reply differs from the one sent, to show that the server's answer is what ends
  // up in the cache.
  m_Messenger.Complete(job, Reply(Location(7, "Main on server")));
  SStorageLocation cached;
  ASSERT_TRUE(m_Manager.GetStorageLocation(Remote(7), cached));
  EXPECT_EQ(cached.Name, "Main on server");
  EXPECT_EQ(m_Messenger.Refreshes.load(), 1);
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Manager, 25, job}));
}

TEST_F(RemoteStorageLocations, AddEntersTheNewLocationOnceTheServerNamesIt) {
  // With true the call sends nothing and tells whether an add could start now; an empty location
  // will do for that.
  EXPECT_TRUE(m_Manager.AddRemoteStorageLocation(SStorageLocation(), true));
  SStorageLocation location;
  // The remote id is 0 because the server picks it; the server name says where to send.
  location.ID = Remote(0);
  location.Name = "New";
  ASSERT_TRUE(m_Manager.AddRemoteStorageLocation(location, false));
  // One add at a time: while the first awaits its reply, another is turned down.
  EXPECT_FALSE(m_Manager.AddRemoteStorageLocation(location, true));
  const std::vector<SSentRequest> sent = m_Messenger.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Server + " " + sent[0].Path, std::string(kLocationsServerA) + " /storagelocation/add");

  // The location enters the cache under the id the server gives it, 15, and not under 0.
  m_Messenger.Complete(1, Reply(Location(15, "New")));
  EXPECT_THAT(CachedIds(), ElementsAre(15));
  EXPECT_THAT(m_Messenger.CachedLocations, ElementsAre(15));
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Manager, 27, 1}));
  EXPECT_TRUE(m_Manager.AddRemoteStorageLocation(SStorageLocation(), true));

  m_Messenger.Refuse = true;
  EXPECT_FALSE(m_Manager.AddRemoteStorageLocation(location, false));
}

TEST_F(RemoteStorageLocations, CancelledRequestsStillChangeTheCacheButPostNothing) {
  // Two servers make two jobs, 1 for server A and 2 for server B.
  m_Manager.RequestRemoteStorageLocations({Remote(7), Remote(4, kLocationsServerB)}, {}, false, false);
  m_Messenger.TakeSent();
  m_Manager.CancelRemoteRequests(true);
  EXPECT_THAT(m_Messenger.PurgedJobs, ElementsAre(1, 2));
  // The manager still knows the cancelled job, so a late reply is used; only its completion is
  // silenced.
  m_Messenger.Complete(1, Reply(Location(7, "Main")));
  EXPECT_THAT(CachedIds(), ElementsAre(7));
  EXPECT_THAT(m_Completions.Take(), IsEmpty());

  m_Manager.ClearRemoteStorageLocations();
  EXPECT_THAT(CachedIds(), IsEmpty());
  // The other request is gone with the cache.
  m_Messenger.Complete(2, Reply(Location(4, "Other"), kLocationsServerB), kLocationsServerB);
  EXPECT_THAT(CachedIds(kLocationsServerB), IsEmpty());
}

// Replies rewrite the cache under the write lock while other threads edit items and look up.
TEST_F(RemoteStorageLocations, RepliesAreReadWhileOtherThreadsEditAndLookUp) {
  const std::string devices = "<devices><camera ID=\"12\" ServerName=\"192.0.2.1\" Trigger=\"5\"/></devices>";
  std::atomic<bool> done{false};
  // Edits items of devices 100 to 103 at location 7, so it stays clear of camera 12 and location
  // 9, whose item is checked at the end.
  std::thread editor([&] {
    for (int32_t i = 0; !done.load(); ++i) {
      const STypedExtendedId device(Remote(100 + i % 4), kLocationsCamera);
      if (i % 2 == 0) {
        m_Manager.AddStorageLocationItem(device, Remote(7), 1);
      } else {
        m_Manager.RemoveStorageLocationItem(device, Remote(7));
      }
    }
  });
  // The results are ignored, as they depend on timing; the lookups are here to run against the
  // rewriting of the cache.
  std::thread reader([&] {
    while (!done.load()) {
      const STypedExtendedId device(Remote(12), kLocationsCamera);
      STypedExtendedId item;
      m_Manager.GetStorageLocationItem(device, Remote(9), item);
      m_Manager.GetAvailableStorageLocation(device, 4);
      std::vector<SObvCoreDeviceId> ids;
      m_Manager.GetRemoteStorageLocationIds(kLocationsServerA, ids);
      SStorageLocation location;
      m_Manager.GetStorageLocation(Remote(9), location);
    }
  });
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    // A forced get, so both records and the camera's item are rewritten in each of the 40 rounds.
    Fetch({Remote(7), Remote(9)}, Reply(Location(7, "Main") + Location(9, "Spare", "", devices)));
  }
  // Both threads must be joined before the locals they use by reference go; a std::thread
  // destroyed while joinable ends the program.
  done.store(true);
  editor.join();
  reader.join();

  EXPECT_THAT(CachedIds(), ElementsAre(7, 9));
  EXPECT_EQ(ItemMask(12, 9), 5);
  // No Take ran in the loop, so one completion per round has piled up.
  EXPECT_EQ(m_Completions.Take().size(), static_cast<size_t>(kRounds));
}

}  // namespace
