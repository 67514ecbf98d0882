// The remote PC manager: finding the interrogator of a server, the readers of the cached
// descriptions, the camera-group replies, and the one-shot requests as the fake recording
// server receives them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/camera/WqzPackage.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/CameraManager.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/CameraDetailsXml.h"
#include "core/managers/DeviceDescription.h"
#include "core/managers/RemotePcServices.h"
#include "core/managers/StorageRecords.h"
#include "core/remote/RemoteCamera.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"
#include "platform/os/RegistryStore.h"
#include "core/storage/StorageLocationManager.h"

namespace {

// Parses a literal into a tree by value. A malformed literal fails the running test and prints the
// text, but the caller still gets a tree back, because a fatal ASSERT cannot be used in a function
// that returns a value.
CStructuredElement Tree(const char* xml) {
  CStructuredElement tree;
  EXPECT_TRUE(tree.ImportFromXml(xml)) << xml;
  return tree;
}

// The errors logged with the manager as the source.
class CErrorLines : public CObvCoreLogListener {
 public:
  // The listener is added to the router first, and only then is the level set for the pair of this
  // source and this listener. Lines logged before the construction are not collected, so a test
  // creates the object just before the call whose errors it checks.
  explicit CErrorLines(const void* source) {
    SetLevelMask(eLogError);
    CLogRouter::GetInstance()->AddListener(this);
    CLogRouter::GetInstance()->SetLevels(source, this, eLogError);
  }
  // Unregisters before the members are destroyed, so the router holds no pointer to a dead
  // listener once the scope ends.
  ~CErrorLines() override { CLogRouter::GetInstance()->RemoveListener(this); }
  void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char* text) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    // A null text is stored as an empty line, since building a std::string from a null pointer is
    // undefined.
    m_Lines.push_back(text != nullptr ? text : "");
  }
  // Returns a copy made under the lock, so the caller can compare it while further lines arrive.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Lines;
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

// Fixture that holds one manager per test. Tests add interrogators with Add and give them cached
// lists by hand, so most lookups are checked without any server; tests that need traffic aim the
// interrogator's port at a fake server.
class RemotePcManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // From here on AddDevice builds a CTestInterrogator for this type. Answered depends on that,
    // because it casts to the test class without a check.
    RegisterDeviceClass(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType,
                        [](bool, const char*) -> CDevice* { return new CTestInterrogator(); });
  }

  // An interrogator of the manager aimed at the server (not opened: its trees stay as set).
  CRemotePcInterrogator* Add(const char* name, const char* server, int32_t port = 80, bool isPrivate = false) {
    // Each its own key: the list refuses a device whose key equals a listed one.
    const SObvCoreDeviceId key(++m_Added);
    // The cast yields null both when the manager made no device and when it made another class.
    // The expectation below does not stop the function, hence the explicit return before the port
    // is touched.
    auto* interrogator = dynamic_cast<CRemotePcInterrogator*>(
        m_Manager.AddDevice(CRemotePcManager::kInterrogatorType, "", name, nullptr, &key));
    EXPECT_NE(interrogator, nullptr);
    if (interrogator == nullptr) return nullptr;
    CTcpIpPort* tcp = GetInterrogatorTcpPort(interrogator);
    tcp->SetServerName(server);
    tcp->SetServerPort(port);
    tcp->SetReceiveTimeout(5000);
    interrogator->SetRemotePcPrivate(isPrivate);
    return interrogator;
  }

  // As if its server had answered.
  static void Answered(CRemotePcInterrogator* interrogator) {
    // The unchecked cast holds only for interrogators made by Add, through the factory registered
    // in SetUp. An error status of 0 is what the answering-server list later accepts as a server
    // that replied.
    static_cast<CTestInterrogator*>(interrogator)->m_ErrorStatus.InitValue(0);
  }

  CRemotePcManager m_Manager;
  // Source of the keys in Add. It is incremented before use, so the first device of a test gets
  // key 1 and key 0 is not handed out.
  int32_t m_Added = 0;
};

TEST_F(RemotePcManager, MakesOnlyInterrogatorsByTheirExactName) {
  // The name lookup is case-sensitive: the exact spelling gives 29, the lower-case one gives 0. In
  // the other direction an unknown type gives an empty name, and CreateNew gives null.
  EXPECT_EQ(m_Manager.TypeFromName("Remote PC Interrogator"), 29);
  EXPECT_EQ(m_Manager.TypeFromName("remote pc interrogator"), 0);
  EXPECT_EQ(m_Manager.NameFromType(29), "Remote PC Interrogator");
  EXPECT_EQ(m_Manager.NameFromType(28), "");
  EXPECT_EQ(m_Manager.CreateNew(28, "", false, "x", 0), nullptr);
  EXPECT_EQ(m_Manager.GetCategory(), 13);
  EXPECT_EQ(m_Manager.GetManagerName(), "Remote PC Manager");
  // The starting values of the two counts. The test of the job lists writes exactly these two back
  // at its end.
  EXPECT_EQ(m_Manager.GetCurrentRecordCount(), -1);
  EXPECT_EQ(m_Manager.GetMaximumRecordCount(), 3000000);
}

TEST_F(RemotePcManager, FindsTheInterrogatorOfAServer) {
  CRemotePcInterrogator* local = Add("Local", "127.0.0.1");
  CRemotePcInterrogator* hidden = Add("Hidden", "10.66.0.1", 80, true);
  CRemotePcInterrogator* cached = Add("Cached", "10.66.0.2");
  // Found by its cached description: the top element's "IP", or a nested server.
  cached->SetCachedLists(Tree(R"(<server IP="10.66.0.3" name="Cached server">)"
                              R"(<camera ID="4" name="Door"><server IP="10.66.0.4" name="Inner"/></camera></server>)"),
                         CStructuredElement());
  // A top element of another name states no address.
  hidden->SetCachedLists(Tree(R"(<servers IP="10.66.0.5"/>)"), CStructuredElement());

  struct SCase {
    const char* Server;
    bool IncludePrivate;
    CRemotePcInterrogator* Expected;
  };
  const SCase cases[] = {
      {"localhost", false, local},   {"127.0.0.1", false, local}, {"10.66.0.1", false, nullptr},
      {"10.66.0.1", true, hidden},   {"10.66.0.3", false, cached}, {"10.66.0.4", false, cached},
      {"10.66.0.5", true, nullptr},  {"10.66.0.9", true, nullptr},
  };
  for (const SCase& c : cases) {
    // Names the failing row in the output, since the expectation itself is the same line for every
    // case.
    SCOPED_TRACE(std::string(c.Server) + (c.IncludePrivate ? " with private" : ""));
    EXPECT_EQ(m_Manager.FindInterrogator(c.Server, c.IncludePrivate), c.Expected);
  }

  EXPECT_EQ(m_Manager.FindInterrogatorOfDevice("10.66.0.3", 4, false), cached);
  EXPECT_EQ(m_Manager.FindInterrogatorOfDevice("10.66.0.3", 5, false), nullptr);
  // Names: from the description, else the interrogator's name for its own port's server,
  // else the text given.
  EXPECT_EQ(m_Manager.GetServerName("10.66.0.3"), "Cached server");
  // This interrogator has no cached description, so its own name is used, and "localhost" is
  // matched to the port's 127.0.0.1.
  EXPECT_EQ(m_Manager.GetServerName("localhost"), "Local");
  EXPECT_EQ(m_Manager.GetServerName("10.66.0.9"), "10.66.0.9");
  // Credentials by cached address only.
  cached->SetUserName("op");
  EXPECT_EQ(m_Manager.GetServerUserName("10.66.0.3"), "op");
  EXPECT_EQ(m_Manager.GetServerUserName("127.0.0.1"), "");

  // Created after the lookups above, so the exact comparison below sees only what the failing send
  // logs.
  CErrorLines errors(&m_Manager);
  // No interrogator covers this address, even by its cached description, so the call returns -1
  // instead of a job and logs one error that names the server.
  EXPECT_EQ(m_Manager.SendMessengerCommand("10.66.0.9", "/x", CDataArray(), true, 1, 2, CMultiArray<CDataArray>()),
            -1);
  EXPECT_EQ(errors.Lines(),
            std::vector<std::string>{"SendMessengerCommand: Can't find suitable interrogator for server 10.66.0.9"});
}

TEST_F(RemotePcManager, ReadsAndEditsTheCachedDescriptions) {
  CRemotePcInterrogator* interrogator = Add("Server", "10.66.1.1");
  // The tree is built to be ambiguous on purpose: two cameras share ID 1, and the box has two pins
  // with number 1 that differ only in type. The results below therefore show which element a
  // reader settles on.
  interrogator->SetCachedLists(
      Tree(R"(<server IP="10.66.1.1" name="S">)"
           R"(<camera ID="1" name="Gate"><genericinfo ConfigInfo=""/></camera>)"
           R"(<camera ID="1" name="Later"><genericinfo ConfigInfo="second"/></camera>)"
           R"(<iobox ID="2" name="Box"><genericinfo ConfigInfo="cfg"/><pins>)"
           R"(<pin Type="999" PinNumber="1" Name="Relay"/><pin Type="1003" PinNumber="1" Name="Input"/>)"
           R"(</pins></iobox><audio ID="3" name="Mic"/></server>)"),
      Tree(R"(<server IP="10.66.1.1"><storagelocation ID="7" Name="Disk"/></server>)"));
  const SObvCoreDeviceId camera(0, 1, "10.66.1.1");
  const SObvCoreDeviceId box(0, 2, "10.66.1.1");
  const SObvCoreDeviceId audio(0, 3, "10.66.1.1");

  // Starts non-empty to show that a failed read still overwrites the text. The call returns false
  // because the first camera with ID 1 has an empty ConfigInfo; the later one with "second" is not
  // consulted.
  CStdStr info = "x";
  // The first matching element ends the search, even with an empty text.
  EXPECT_FALSE(m_Manager.GetRemoteConfigInfo(camera, info));
  EXPECT_EQ(info, "");
  EXPECT_TRUE(m_Manager.GetRemoteConfigInfo(box, info));
  EXPECT_EQ(info, "cfg");

  struct SPinCase {
    int32_t Type;
    const char* Name;
  };
  // The pin type is matched by kind and not by equality. Asking for 1000 finds the pin listed as
  // 1003, and asking for 5 finds the one listed as 999. The neighbours 999 and 1000 fall on
  // different sides, so they hold the boundary in place.
  for (const SPinCase& c : {SPinCase{1003, "Input"}, SPinCase{1000, "Input"}, SPinCase{5, "Relay"},
                            SPinCase{999, "Relay"}}) {
    SCOPED_TRACE(c.Type);
    EXPECT_EQ(m_Manager.GetRemotePinName(box, 1, c.Type), c.Name);
  }
  // The number must match as well: the box has no pin 2, so the name is empty.
  EXPECT_EQ(m_Manager.GetRemotePinName(box, 2, 5), "");

  EXPECT_EQ(m_Manager.GetRemoteDeviceName(audio), "Mic");
  // The same remote ID and server, but with 5 instead of 0 as the first part of the key, is not
  // taken for the remote audio device and gives an empty name.
  EXPECT_EQ(m_Manager.GetRemoteDeviceName(SObvCoreDeviceId(5, 3, "10.66.1.1")), "");
  EXPECT_EQ(m_Manager.GetRemoteDeviceCategory(audio), eDeviceCategoryAudio);
  // The category once answered outlives a changed list.
  interrogator->SetCachedLists(Tree(R"(<server IP="10.66.1.1"><camera ID="3"/></server>)"),
                               interrogator->GetStorageLocationList());
  // ID 3 is now a camera in the list, yet the answer stays audio because it was remembered by the
  // earlier call. The name on the next line is read afresh, and the new element has none. Anyone
  // who drops that memory changes this result.
  EXPECT_EQ(m_Manager.GetRemoteDeviceCategory(audio), eDeviceCategoryAudio);
  EXPECT_EQ(m_Manager.GetRemoteDeviceName(audio), "");

  std::vector<SObvCoreDeviceId> ids;
  // Fatal, like the size check after it, because ids[0] is read below.
  ASSERT_TRUE(m_Manager.GetRemoteStorageLocationIds("10.66.1.1", ids));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_TRUE(ids[0].Equals(SObvCoreDeviceId(0, 7, "10.66.1.1")));
  EXPECT_TRUE(m_Manager.GetRemoteStorageLocationIdByName("10.66.1.1", "Disk").Equals(ids[0]));
  // An unknown name gives an empty ID and not an error, so callers have to test IsEmpty.
  EXPECT_TRUE(m_Manager.GetRemoteStorageLocationIdByName("10.66.1.1", "None").IsEmpty());
  std::vector<SRemoteDeviceTree> servers;
  ASSERT_EQ(m_Manager.GetRemotePcList(servers, false, false), 1);
  EXPECT_EQ(servers[0].Name, "Server");  // the changed list names no server
  EXPECT_EQ(servers[0].Description, "10.66.1.1");
  EXPECT_EQ(servers[0].Port, 80);
  EXPECT_EQ(servers[0].Devices.size(), 1u);

  // Storage-location edits leave a "DummyElement" behind each change.
  SStorageLocation location;
  location.ID = SObvCoreDeviceId(0, 8, "10.66.1.1");
  location.Name = "Spare";
  EXPECT_TRUE(m_Manager.AddCachedStorageLocation(location));
  // Only the remote ID changes; the name is still "Spare" while location 7 is called "Disk". The
  // removal succeeds all the same, so the match is made by ID.
  location.ID.RemoteId = 7;
  EXPECT_TRUE(m_Manager.RemoveCachedStorageLocation(location));
  // The element for ID 7 is already gone, and the placeholder left in its place carries no ID, so
  // a second removal finds nothing.
  EXPECT_FALSE(m_Manager.RemoveCachedStorageLocation(location));
  location.ID.ServerName = "10.66.1.2";
  EXPECT_FALSE(m_Manager.AddCachedStorageLocation(location));
  const CStructuredElement list = interrogator->GetStorageLocationList();
  std::vector<std::string> children;
  for (int32_t i = 0; i < list.GetChildCount(); ++i)
    children.push_back(list.GetChild(i)->GetName() + ":" + list.GetChild(i)->GetAttribute("ID"));
  // The list began with location 7. Adding 8 leaves one placeholder and removing 7 leaves another,
  // so location 8 and two placeholders remain. Placeholders have no ID, hence the empty text after
  // the colon.
  EXPECT_EQ(children, (std::vector<std::string>{"storagelocation:8", "DummyElement:", "DummyElement:"}));
  EXPECT_EQ(list.GetChild(0)->GetAttribute("Name"), "Spare");
  // The count takes in the placeholders: one location plus two of them makes 3. It must not be
  // read as the number of real locations.
  EXPECT_EQ(m_Manager.GetRemoteStorageLocationCount("10.66.1.1"), 3);
}

TEST_F(RemotePcManager, DescribesRemoteDevicesAndKeepsTheListInStep) {
  CCameraManager cameras;
  CRemotePcInterrogator* interrogator = Add("Server", "10.66.3.3");
  // Camera 1 has a genericinfo block and camera 2 does not, which leads the description reader
  // down two paths. Audio 6 refers to camera 2, and that link is what the audio queries below
  // follow.
  interrogator->SetCachedLists(
      Tree(R"(<server IP="10.66.3.3" name="S">)"
           R"(<camera ID="1" name="Dome" type="Generic Camera" TypeName="unused">)"
           R"(<genericinfo Model="GX-1" FirmwareVersion="2.0" LimitationRevision="3"/></camera>)"
           R"(<camera ID="2" name="Gate" type="JQM-Q12" TypeName="JQM-Q12N"><CameraFunctions Status="6"/></camera>)"
           R"(<iobox ID="5" name="Box"/>)"
           R"(<audio ID="6" name="Mic"><cameras><camera ServerName="10.66.3.3" ID="2"/></cameras></audio>)"
           R"(</server>)"),
      CStructuredElement());
  const auto key = [](int32_t id) { return SObvCoreDeviceId(0, id, "10.66.3.3"); };

  SDeviceGenericInfo info;
  ASSERT_TRUE(m_Manager.GetRemoteGenericInfo(STypedExtendedId(key(1), eDeviceCategoryCamera), info));
  EXPECT_EQ(info.Type, 60);
  // For the generic camera the type name comes from the Model in genericinfo; the TypeName
  // attribute, here "unused", is passed over. Camera 2 below has no such block and takes its
  // TypeName attribute.
  EXPECT_EQ(info.TypeName, "GX-1");
  EXPECT_EQ(info.FirmwareVersion, "2.0");
  EXPECT_EQ(info.LimitationRevision, 3);
  // Reset so that no value of camera 1, such as the firmware version, can pass for a result of
  // camera 2.
  info = SDeviceGenericInfo();
  ASSERT_TRUE(m_Manager.GetRemoteGenericInfo(STypedExtendedId(key(2), eDeviceCategoryCamera), info));
  EXPECT_EQ(info.Type, 58);
  EXPECT_EQ(info.TypeName, "JQM-Q12N");
  // ID 5 exists, but as an I/O box. The category asked for has to fit too, so a camera with that
  // ID is not found.
  EXPECT_FALSE(m_Manager.GetRemoteGenericInfo(STypedExtendedId(key(5), eDeviceCategoryCamera), info));

  // An ID held by a device of any category is refused.
  SDeviceDescription added;
  added.Key = key(5);
  added.Category = eDeviceCategoryCamera;
  added.Type = 58;
  added.Name = "New";
  // A copy taken before the refused call, so that the comparison shows the refusal left the whole
  // tree alone and not just the one element.
  const CStructuredElement before = interrogator->GetDeviceList();
  EXPECT_FALSE(m_Manager.AddCachedRemoteDevice(added));
  EXPECT_TRUE(interrogator->GetDeviceList() == before);
  added.Key = key(7);
  EXPECT_TRUE(m_Manager.AddCachedRemoteDevice(added));

  std::vector<SDeviceDescription> devices;
  // No reply yet: the error status says the list may be stale.
  EXPECT_FALSE(m_Manager.GetRemoteServerDevices(devices, "10.66.3.3", eDeviceCategoryCamera, false));
  std::vector<std::string> names;
  for (const SDeviceDescription& device : devices) names.push_back(device.Name + "/" + std::to_string(device.Type));
  // In the order of the list, with the added camera last. Its type 58 survives the way into the
  // tree and back out.
  EXPECT_EQ(names, (std::vector<std::string>{"Dome/60", "Gate/58", "New/58"}));
  EXPECT_TRUE(m_Manager.RemoveCachedRemoteDevice(STypedExtendedId(key(7), eDeviceCategoryCamera)));
  EXPECT_FALSE(m_Manager.RemoveCachedRemoteDevice(STypedExtendedId(key(7), eDeviceCategoryCamera)));

  std::vector<SObvCoreDeviceId> found;
  EXPECT_EQ(m_Manager.GetAudiosOfRemoteCamera(key(2), found), 1);
  // Two cameras are handed over, but reading back gives one, camera 1, the first of the two. The
  // earlier link to camera 2 no longer shows.
  EXPECT_TRUE(m_Manager.SetCachedAudioCameras(key(6), {key(1), key(2)}));
  EXPECT_EQ(m_Manager.GetCamerasOfRemoteAudio(key(6), found), 1);
  EXPECT_TRUE(found[0].Equals(key(1)));
  EXPECT_EQ(m_Manager.GetAudiosOfRemoteCamera(key(1), found), 1);
  EXPECT_TRUE(found[0].Equals(key(6)));
  // Key 2 is a camera and not an audio device, so there is no camera list to set and the call is
  // refused.
  EXPECT_FALSE(m_Manager.SetCachedAudioCameras(key(2), {key(1)}));

  EXPECT_TRUE(m_Manager.HasCachedRemoteDevice("Gate", eDeviceCategoryCamera, "10.66.3.3", key(2)));
  EXPECT_FALSE(m_Manager.HasCachedRemoteDevice("Gate", eDeviceCategoryCamera, "10.66.3.3", key(1)));
  // The last argument narrows the match to one device. "Gate" is camera 2, so key 2 matches and
  // key 1 does not, while an empty key accepts whichever device has the name.
  EXPECT_TRUE(m_Manager.HasCachedRemoteDevice("Gate", eDeviceCategoryCamera, "10.66.3.3", SObvCoreDeviceId()));
  // The function bits once read outlive a changed list.
  EXPECT_TRUE(m_Manager.GetRemoteCameraFunctionStatus(key(2), 2));
  interrogator->SetCachedLists(Tree(R"(<server IP="10.66.3.3"><camera ID="2"/></server>)"), CStructuredElement());
  EXPECT_TRUE(m_Manager.GetRemoteCameraFunctionStatus(key(2), 4));
  EXPECT_FALSE(m_Manager.GetRemoteCameraFunctionStatus(key(2), 1));
}

TEST_F(RemotePcManager, KeepsTheJobListsAndCounts) {
  // Job 4 goes in twice. Removal takes out only its first entry, which leaves 5, 4, 6 in the order
  // of adding, and removing the unknown job 9 changes nothing.
  for (int32_t id : {4, 5, 4, 6}) m_Manager.AddPendingRecordingListJob(id);
  m_Manager.RemovePendingRecordingListJob(4);
  m_Manager.RemovePendingRecordingListJob(9);
  EXPECT_EQ(m_Manager.GetPendingRecordingListJobs(), (std::vector<int32_t>{5, 4, 6}));
  m_Manager.AddCancelledRecordingListJob(5);
  m_Manager.RemoveCancelledRecordingListJob(5);
  EXPECT_TRUE(m_Manager.GetCancelledRecordingListJobs().empty());

  SCameraGroup first;
  first.GroupName = "First";
  SCameraGroup second;
  second.GroupName = "Second";
  m_Manager.StoreCameraGroups("a", first);
  m_Manager.StoreCameraGroups("b", first);
  // A second store under the same server name replaces the first entry; the entry of "b" is a
  // separate one. Loading a name that was not stored returns false.
  m_Manager.StoreCameraGroups("a", second);
  SCameraGroup loaded;
  ASSERT_TRUE(m_Manager.LoadCameraGroups("a", loaded));
  EXPECT_EQ(loaded.GroupName, "Second");
  EXPECT_FALSE(m_Manager.LoadCameraGroups("c", loaded));

  // The system-alert settings take the counts a server reported from here, whatever the
  // record held.
  m_Manager.SetCurrentRecordCount(12);
  m_Manager.SetMaximumRecordCount(40);
  SSystemAlertSettings settings;
  // A decoy: the 7 must not appear in the output, where 40 from the manager is expected.
  settings.MaximumRecordCount = 7;
  CStructuredElement written("xml");
  settings.Serialize(written, true);
  ASSERT_EQ(written.GetChildCount(), 1);
  EXPECT_EQ(std::string(written.GetChild(0)->GetAttribute("CurrentRecordCount").c_str()), "12");
  EXPECT_EQ(std::string(written.GetChild(0)->GetAttribute("MaximumRecordCount").c_str()), "40");
  // The settings read these counts without being handed a manager, so the test puts back the
  // starting values that the first test of this group expects.
  m_Manager.SetCurrentRecordCount(-1);
  m_Manager.SetMaximumRecordCount(3000000);
}

// The requests as the server received them: each builder once.
class RemotePcManagerRequests : public RemotePcManager {
 protected:
  // The base SetUp comes first because Add needs the registered factory, and the servers start
  // before Add because it needs their ports. A list under a route is answered in turn, one reply
  // per request, so the order of the entries fixes which call meets a refusal. The "*" entry
  // answers every other path with an empty document.
  void SetUp() override {
    RemotePcManager::SetUp();
    const std::string routes =
        R"({"routes": {"/cameragroup/get": [)"
        R"({"body": "<XML><server><CameraGroup GroupName=\"All\" ID=\"1\" DviceIDList=\"4,5\"/></server></XML>"},)"
        R"({"body": "<root>refused</root>"},)"
        R"({"body": "<xml><server/></xml>"}], )"
        R"("/recording/active": [{"body": "<xml><server IP=\"127.0.0.1\"><recordings><Recording><Handle>259</Handle>)"
        R"(<RecordingID>5</RecordingID><DeviceID>12</DeviceID><Trigger>A</Trigger>)"
        R"(<StartTime>14-12-2026 10:11:12</StartTime></Recording></recordings></server></xml>"}, {"status": 500}], )"
        R"("*": {"body": "<xml/>"}}})";
    // Fatal on purpose: when SetUp fails this way, GoogleTest skips the test body, which would
    // otherwise send to a server that is not there. Both servers get the same text, but each works
    // through its own replies.
    ASSERT_TRUE(m_A.Start(routes));
    ASSERT_TRUE(m_B.Start(routes));
    Add("A", "127.0.0.1", m_A.Port());
    // B is found by its cached address, and reached on its own port.
    Add("B", "127.0.0.1", m_B.Port())
        ->SetCachedLists(Tree(R"(<server IP="10.66.2.2"/>)"), CStructuredElement());
  }

  // The target and body of the next request the server received.
  static std::string Next(CFakeRecordingServer& server) {
    // Takes one request off the server's queue, so calls must follow the order of sending. When
    // none comes, "(none)" is returned, and the comparison in the test then fails with a readable
    // text.
    SServerRequest request;
    if (!server.NextRequest(request)) return "(none)";
    return request.Method + " " + request.Target + (request.Body.empty() ? "" : " " + request.Body);
  }

  // Members of the derived fixture are destroyed before those of the base, so both servers are
  // gone before m_Manager is.
  CFakeRecordingServer m_A;
  CFakeRecordingServer m_B;
};

TEST_F(RemotePcManagerRequests, SendsEachRequestAsTheServerExpectsIt) {
  CDateTime start;
  ASSERT_TRUE(start.Parse("02-03-2026 04:05:06.000", true));
  CDateTime end;
  ASSERT_TRUE(end.Parse("02-03-2026 05:06:07.000", true));
  const SObvCoreDeviceId recording(0, 12, "127.0.0.1");

  STypedExtendedId a1(SObvCoreDeviceId(0, 1, "127.0.0.1"), 9);
  STypedExtendedId b2(SObvCoreDeviceId(0, 2, "10.66.2.2"), 9);
  STypedExtendedId a3(SObvCoreDeviceId(0, 3, "127.0.0.1"), 9);
  // Three devices on two servers give two requests, not three: the devices are grouped by server,
  // so A is asked for 1 and 3 together and B for 2 alone.
  EXPECT_EQ(m_Manager.RequestRecordingLists({a1, b2, a3}, start, end, 5, 3, -1).size(), 2u);
  EXPECT_EQ(Next(m_A),
            "GET /recording/list?device=1,3&trigger=M,A,P&time=02-03-2026%2004%3A05%3A06,02-03-2026%2005%3A06%3A07"
            "&alarmtype=CIN,SIN&include=details");
  EXPECT_EQ(Next(m_B), "GET /recording/list?device=2&trigger=M,A,P&time=02-03-2026%2004%3A05%3A06,02-03-2026%2005%3A06%3A07"
                       "&alarmtype=CIN,SIN&include=details");
  // An empty start drops the whole time range even though an end is given. With 8, 31 and 1000 as
  // the last arguments the trigger and alarm-type filters vanish from the query too.
  m_Manager.RequestRecordingLists({a1}, CDateTime(), end, 8, 31, 1000);
  EXPECT_EQ(Next(m_A), "GET /recording/list?device=1&include=details");

  EXPECT_GT(m_Manager.RestoreRecording(recording, start, end), 0);
  EXPECT_EQ(Next(m_A), "GET /recording/restore?recording=12&start=02-03-2026%2004%3A05%3A06&end=02-03-2026%2005%3A06%3A07");
  m_Manager.UnrestoreRecording(recording, start, end);
  EXPECT_EQ(Next(m_A), "GET /recording/unrestore?recording=12&start=02-03-2026%2004%3A05%3A06&end=02-03-2026%2005%3A06%3A07");
  // A detail given as a key is sent as server and number joined by a colon, "srv:9", with the
  // colon escaped as %3A. The integer form further down is sent as the bare number 4.
  m_Manager.RestoreRecordingDetail(recording, SObvCoreDeviceId(9, 0, "srv"));
  EXPECT_EQ(Next(m_A), "GET /recording/restore?recording=12&recordingdetail=srv%3A9");
  m_Manager.UnrestoreRecordingDetail(recording, 4);
  EXPECT_EQ(Next(m_A), "GET /recording/unrestore?recording=12&recordingdetail=4");
  // Type name and firmware version are put in lower case before they are escaped: "VTZ Dome"
  // becomes "vtz dome" and then "vtz%20dome".
  EXPECT_EQ(m_Manager.RequestGenericImage(recording, "VTZ Dome", "V1.2").size(), 1u);
  EXPECT_EQ(Next(m_A), "GET /device/genericimage?typename=vtz%20dome&firmwareversion=v1.2");
  // A caller's "&", "=" or "%" stays inside its value.
  m_Manager.RequestGenericImage(recording, "A&B=C 5%", "1.0&x=y");
  EXPECT_EQ(Next(m_A), "GET /device/genericimage?typename=a%26b%3Dc%205%25&firmwareversion=1.0%26x%3Dy");

  std::vector<SRecordingItem> items;
  // An empty list still makes one request, whose body is an empty document.
  EXPECT_EQ(m_Manager.ProtectRecordings("127.0.0.1", items, true).size(), 1u);
  // In the expected bodies the line ends are spelled out as a backslash followed by a letter,
  // whereas the tab is a real tab character. New expectations have to keep to this mix.
  EXPECT_EQ(Next(m_A), "POST /recording/protect? <xml/>\\r\\n");
  items.resize(2);
  items[0].ID = SObvCoreDeviceId(0, 21, "127.0.0.1");
  items[1].ID = SObvCoreDeviceId(0, 22, "127.0.0.1");
  m_Manager.ProtectRecordings("127.0.0.1", items, true);
  // The call also sets the flag on the caller's own items, so the vector is changed as well as
  // sent. The delete that follows reuses the same two IDs.
  EXPECT_TRUE(items[0].Protect && items[1].Protect);
  EXPECT_EQ(Next(m_A), "POST /recording/protect? <xml>\\r\\n\t<Recording ID=\"21\" Protect=\"1\"/>\\r\\n"
                       "\t<Recording ID=\"22\" Protect=\"1\"/>\\r\\n</xml>\\r\\n");
  // Unlike protecting, which writes one element per recording, deleting puts all IDs into a single
  // element, separated by commas.
  m_Manager.DeleteRecordings("127.0.0.1", items);
  EXPECT_EQ(Next(m_A), "POST /recording/delete? <xml>\\r\\n\t<recording ID=\"21,22\"/>\\r\\n</xml>\\r\\n");
  m_Manager.RequestServerTime("localhost");
  EXPECT_EQ(Next(m_A), "GET /servertime/get?");
  m_Manager.RequestStorageSetting("127.0.0.1");
  EXPECT_EQ(Next(m_A), "GET /storagesetting/get?");
  CDateTime cleanup;
  ASSERT_TRUE(cleanup.Parse("02-03-2026 03:30:00.000", false));
  // B is addressed by the address in its cached description while the traffic goes to its own
  // port. In the body the time is written plainly; the escaping seen above belongs to the query
  // strings.
  m_Manager.SendStorageSetting("10.66.2.2", true, cleanup, 2);
  EXPECT_EQ(Next(m_B), "POST /storagesetting/set? <xml>\\r\\n\t<StorageSetting CleanupEnable=\"1\" "
                       "CleanupStartTime=\"02-03-2026 03:30:00\" StorageMode=\"2\"/>\\r\\n</xml>\\r\\n");
  m_Manager.RequestRecordingAlarmInfo("127.0.0.1", items);
  EXPECT_EQ(Next(m_A), "POST /recording/alarm? <xml>\\r\\n\t<Recording ID=\"21,22\"/>\\r\\n</xml>\\r\\n");
  m_Manager.RequestRecordingFilePaths("127.0.0.1", items, start, end);
  EXPECT_EQ(Next(m_A), "POST /recording/getfilepath? <xml>\\r\\n"
                       "\t<marktime markin=\"02-03-2026 04:05:06\" markout=\"02-03-2026 05:06:07\"/>\\r\\n"
                       "\t<recording ID=\"21,22\"/>\\r\\n</xml>\\r\\n");
  // The 17 is expected in the body of the next request, so the count is read from the manager at
  // the time of sending. The maximum was not touched and goes out as its starting value.
  m_Manager.SetCurrentRecordCount(17);
  m_Manager.SendSystemAlertSetting("127.0.0.1");
  EXPECT_EQ(Next(m_A), "POST /systemalertsetting/set? <xml>\\r\\n\t<SystemAlert UseVideoLoss=\"0\" "
                       "UseDiskUsage=\"0\" UseRecordCount=\"1\" UseSystemError=\"1\" RecordCount=\"0\" "
                       "CurrentRecordCount=\"17\" MaximumRecordCount=\"3000000\"/>\\r\\n</xml>\\r\\n");

  // One entry per interrogator, in list order.
  EXPECT_EQ(m_Manager.RequestArchiveJobLists().size(), 2u);
  EXPECT_EQ(Next(m_A), "GET /recording/archivejoblist");
  EXPECT_EQ(Next(m_A), "GET /recording/archivejoblist");
}

TEST_F(RemotePcManagerRequests, CachesTheCameraGroupsAServerSends) {
  // The manager listens first: when the collector hears of a reply, the manager has read it.
  CNoticeCollector notices({{13, 44}, {13, 45}});
  ASSERT_EQ(m_Manager.RequestCameraGroups("localhost").size(), 1u);
  ASSERT_TRUE(notices.WaitUntil([](const std::vector<SNotice>& all) { return all.size() == 1; }));
  SCameraGroup groups;
  ASSERT_TRUE(m_Manager.LoadCameraGroups("127.0.0.1", groups));
  EXPECT_EQ(groups.GroupName, "All");
  // The reply's list "4,5" becomes two device IDs on the answering server. The size is checked
  // fatally because the second one is read next.
  ASSERT_EQ(groups.DeviceIds.size(), 2u);
  EXPECT_TRUE(groups.DeviceIds[1].Equals(SObvCoreDeviceId(0, 5, "127.0.0.1")));

  // The two texts belong to the second and third replies of the route, in that order: a document
  // with the wrong root, then a server element without any group. Swapping the entries in SetUp
  // would break this loop.
  for (const char* text : {"Didn't receive valid remote device XML data\n<root>refused</root>",
                           "Get camera group parameters error(notify(2))"}) {
    SCOPED_TRACE(text);
    // Throws away the notices of the request before, because the wait below counts from zero and
    // compares by position.
    notices.Take();
    m_Manager.RequestCameraGroups("127.0.0.1");
    // The manager posts its failure while the messenger's success is being delivered.
    ASSERT_TRUE(notices.WaitUntil([](const std::vector<SNotice>& all) {
      return all.size() == 2 && all[0].NotifyId == 45 && all[1].NotifyId == 44;
    }));
    const std::vector<SNotice> got = notices.Take();
    EXPECT_EQ(got[0].Caller, &m_Manager);
    // The failure's Data carries the Caller value of the messenger's notice cut to 16 bits, so
    // 65537 would appear as 1. This ties both notices to the same request.
    EXPECT_EQ(got[0].Data, static_cast<uint16_t>(reinterpret_cast<intptr_t>(got[1].Caller)));
    EXPECT_EQ(m_Manager.GetLastError(), text);
  }
  // A failure keeps the entry of the server.
  ASSERT_TRUE(m_Manager.LoadCameraGroups("127.0.0.1", groups));
  EXPECT_EQ(groups.GroupName, "All");
}

}  // namespace

namespace {

// The storage-location manager's exchange with a server through the real manager: its
// requests reach the server, and its replies keep the interrogator's cache in step.
TEST_F(RemotePcManager, CarriesTheStorageLocationExchange) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(
      R"({"routes": {"/storagelocation/get": {"body": "<xml><server IP=\"127.0.0.1\">)"
      R"(<storagelocation ID=\"7\" Name=\"Disk\"><devices><camera ID=\"12\" ServerName=\"127.0.0.1\" Trigger=\"3\"/>)"
      R"(</devices></storagelocation></server></xml>"},)"
      R"("/storagelocation/remove": {"body": "<xml><server IP=\"127.0.0.1\">)"
      R"(<storagelocation ID=\"7\" _Result=\"0000: Removed\"/></server></xml>"}}})"));
  CRemotePcInterrogator* interrogator = Add("A", "127.0.0.1", server.Port());
  // Location 7 is in the cache from the start, so the removal at the end has an element to take
  // out.
  interrogator->SetCachedLists(CStructuredElement(),
                               Tree(R"(<server IP="127.0.0.1"><storagelocation ID="7" Name="Disk"/></server>)"));
  CStorageLocationManager storage;
  // 23 and 29 are the notices expected for the get and the removal. The other two are collected as
  // well, so that a different outcome ends the wait at once and shows as a wrong number.
  CNoticeCollector notices({{13, 23}, {13, 24}, {13, 29}, {13, 30}});
  const SObvCoreDeviceId location(0, 7, "127.0.0.1");

  EXPECT_EQ(storage.RequestRemoteStorageLocations({location}, {"devices"}, false, true), 1);
  ASSERT_TRUE(notices.WaitUntil([](const std::vector<SNotice>& all) { return !all.empty(); }));
  EXPECT_EQ(notices.Take().front().NotifyId, 23);
  SServerRequest request;
  ASSERT_TRUE(server.NextRequest(request));
  // Searching backwards from position 0 tests whether the target starts with this path. The order
  // of the query parameters is left open; only the word "devices" has to occur.
  EXPECT_EQ(request.Target.rfind("/storagelocation/get?", 0), 0u) << request.Target;
  EXPECT_NE(request.Target.find("devices"), std::string::npos) << request.Target;
  STypedExtendedId item;
  // Camera 12 occurs only in the server's reply, so finding it shows that the reply was read into
  // the storage manager.
  EXPECT_TRUE(storage.GetStorageLocationItem(STypedExtendedId(SObvCoreDeviceId(0, 12, "127.0.0.1"), 9), location,
                                             item));

  EXPECT_EQ(storage.RemoveRemoteStorageLocations({location}, false), 1);
  ASSERT_TRUE(notices.WaitUntil([](const std::vector<SNotice>& all) { return !all.empty(); }));
  EXPECT_EQ(notices.Take().front().NotifyId, 29);
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Target, "/storagelocation/remove");
  // The getter returns a copy, so it is called only after the removal notice. The single child is
  // now the placeholder: the element was replaced and the list did not become empty.
  const CStructuredElement cached = interrogator->GetStorageLocationList();
  ASSERT_EQ(cached.GetChildCount(), 1);
  EXPECT_EQ(cached.GetChild(0)->GetName(), "DummyElement");
}

}  // namespace

namespace {

// The camera manager's remote devices through the real manager: a get mirrors the camera,
// an add and a remove keep the interrogator's device list in step.
TEST_F(RemotePcManager, CarriesTheRemoteDeviceExchange) {
  // The quotes carry backslashes because this text is placed inside a JSON string of the routes;
  // without them the JSON would end early.
  const std::string camera5 = R"(<camera ID=\"5\" Type=\"JQM-Q16\" TypeName=\"JQM-Q16N\" Name=\"Gate\"/>)";
  const std::string camera31 = R"(<camera ID=\"31\" Type=\"JQM-Q16\" TypeName=\"JQM-Q16N\" Name=\"Hall\"/>)";
  const auto reply = [](const std::string& devices) {
    return R"({"body": "<xml><server IP=\"127.0.0.1\">)" + devices + R"(</server></xml>"})";
  };
  CFakeRecordingServer server;
  // The add request goes to the path "/", and its reply names camera 31. That is where the new
  // camera gets its ID from.
  ASSERT_TRUE(server.Start(R"({"routes": {"/camera/get": )" + reply(camera5) + R"(, "/": )" + reply(camera31) +
                           R"(, "/camera/remove": )" +
                           reply(R"(<camera ID=\"31\" _Result=\"0000: Removed\"/>)") + "}}"));
  CRemotePcInterrogator* interrogator = Add("A", "127.0.0.1", server.Port());
  // The cached list starts with the address alone and no devices, so the camera found later can
  // only come from the exchange.
  interrogator->SetCachedLists(Tree(R"(<server IP="127.0.0.1"/>)"), CStructuredElement());
  CRegisteredTestCameras classes{{17}};
  CCameraManager cameras;
  CNoticeCollector notices({{13, 15}, {13, 16}, {13, 19}, {13, 20}, {13, 21}, {13, 22}});
  // Waits for at least one notice, empties the collector and returns the first number, so each
  // step starts clean. After a timeout it returns 0, which none of the expected numbers equals.
  const auto next = [&] {
    EXPECT_TRUE(notices.WaitUntil([](const std::vector<SNotice>& all) { return !all.empty(); }));
    const std::vector<SNotice> got = notices.Take();
    return got.empty() ? 0 : got.front().NotifyId;
  };

  int32_t job = -1;
  cameras.UpdateRemoteDevice({SObvCoreDeviceId(0, 5, "127.0.0.1")}, {}, false, &job, true);
  EXPECT_GT(job, 0);
  EXPECT_EQ(next(), 15);
  // The get creates a local device that stands for camera 5 of the server; it is looked up by its
  // remote key.
  EXPECT_NE(cameras.FindRemoteDevice(SObvCoreDeviceId(0, 5, "127.0.0.1")), nullptr);

  SDeviceDescription description;
  // Remote ID 0 because the camera does not exist on the server yet. The server's reply supplies
  // 31, and the cached list is searched for that ID.
  description.Key = SObvCoreDeviceId(0, 0, "127.0.0.1");
  description.Category = 9;
  description.Type = 17;
  description.Name = "Hall";
  std::vector<SDeviceDescription> descriptions = {description};
  EXPECT_EQ(cameras.AddRemoteDevice(descriptions, false, &job), 1);
  EXPECT_EQ(next(), 19);
  CStructuredElement list = interrogator->GetDeviceList();
  // The pointer leads into the local copy "list". The assignment after the removal replaces that
  // tree, so "added" must not be used past that point.
  const CStructuredElement* added = list.FindChildWhere("camera", "ID", "31", nullptr, false, false);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetAttribute("type"), "JQM-Q16");

  EXPECT_EQ(cameras.RemoveRemoteDevice({SObvCoreDeviceId(0, 31, "127.0.0.1")}, false, &job, false), 1);
  EXPECT_EQ(next(), 21);
  list = interrogator->GetDeviceList();
  EXPECT_EQ(list.FindChildWhere("camera", "ID", "31", nullptr, false, false), nullptr);
  // Fatal, because with no children the index below would be -1.
  ASSERT_GT(list.GetChildCount(), 0);
  EXPECT_EQ(list.GetChild(list.GetChildCount() - 1)->GetName(), "DummyElement");
}

}  // namespace

namespace {

// A camera of a recording server, as far as the manager's seam deals with it.
class CShownCamera : public CDevice {
 public:
  explicit CShownCamera(int32_t type) : CDevice(false), m_RemoteType(0, 9500, "%d", 0) {
    CTextTable::GetInstance()->AddText(9500, "Remote Type");
    AddProperty(&m_RemoteType, false, true, true, true);
    m_Type.InitValue(type);
  }
  TProperty<int32_t> m_RemoteType;
};

// Opens the inherited remote type and viewing angle to the test; the angle is read under the
// camera's lock.
class CShownRemoteCamera : public CRemoteCamera {
 public:
  CShownRemoteCamera() : CRemoteCamera(true) {}
  int32_t RemoteType() const { return m_RemoteType.GetValue(); }
  int32_t HorizontalView() {
    CSimpleLockGuard guard(m_CameraLock);
    return m_HorizontalViewingAngle;
  }
};

// A package exchange of the metadata subsystem's kind, while the test runs.
class CPackageExchange {
 public:
  CPackageExchange() {
    SetWqzPackageXmlExchange([](SWqzPackage& package, CStructuredElement& element, bool write) {
      // Only the reading direction does anything, and it takes just the ID, which is all the
      // package test compares.
      if (!write) element.GetAttributeInt("ID", package.ID);
    });
  }
  ~CPackageExchange() { SetWqzPackageXmlExchange(nullptr); }
};

// What the device managers reach through the seam the manager registers while it exists.
TEST_F(RemotePcManager, ServesTheDeviceManagersThroughItsSeam) {
  // Not null because the fixture's manager exists. No other object in this test registers the
  // seam.
  IRemotePcServices* services = GetRemotePcServices();
  ASSERT_NE(services, nullptr);
  CCameraManager cameraManager;
  CRemotePcInterrogator* local = Add("Local", "127.0.0.1", 8080);
  CRemotePcInterrogator* other = Add("Other", "10.66.5.5");
  CRemotePcInterrogator* silent = Add("Silent", "10.66.5.6");
  local->SetCachedLists(
      Tree(R"(<server IP="127.0.0.1" name="Front"><camera ID="3" name="Door"/>)"
           R"(<audio ID="4" name="Mic"><cameras/></audio></server>)"),
      CStructuredElement());

  SRemoteServerConnection connection;
  ASSERT_TRUE(services->FindInterrogator("localhost", connection));
  EXPECT_EQ(connection.ServerName, "127.0.0.1");
  EXPECT_EQ(connection.ServerPort, 8080);
  // Name and port come from different places: the port from the interrogator's TCP settings, the
  // display name "Front" from the cached description, which takes precedence over the
  // interrogator's own name "Local".
  EXPECT_EQ(connection.DisplayName, "Front");
  EXPECT_FALSE(services->FindInterrogator("10.66.5.9", connection));
  EXPECT_EQ(services->GetRemoteDeviceName(SObvCoreDeviceId(0, 3, "127.0.0.1")), "Door");
  EXPECT_EQ(services->GetRemoteDeviceCategory(SObvCoreDeviceId(0, 4, "127.0.0.1")), eDeviceCategoryAudio);

  // The three edits of the device list under their seam names.
  SDeviceDescription added;
  added.Key = SObvCoreDeviceId(0, 8, "127.0.0.1");
  added.Category = eDeviceCategoryCamera;
  added.Type = 58;
  added.Name = "Yard";
  // Despite its name this call adds the description to the cached list. Likewise
  // GetRemoteCameraList sets the cameras of an audio device, and GetRemoteDeviceById removes a
  // device, as the empty name at the end of the block shows.
  EXPECT_TRUE(services->GetRemoteDeviceList(added));
  EXPECT_TRUE(services->GetRemoteCameraList(SObvCoreDeviceId(0, 4, "127.0.0.1"), {added.Key}));
  std::vector<SObvCoreDeviceId> cameras;
  EXPECT_TRUE(services->GetAudioGroupCameras(SObvCoreDeviceId(0, 4, "127.0.0.1"), cameras));
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_TRUE(cameras[0].Equals(added.Key));
  EXPECT_TRUE(services->GetRemoteDeviceById(STypedExtendedId(added.Key, eDeviceCategoryCamera)));
  EXPECT_EQ(services->GetRemoteDeviceName(added.Key), "");

  // Only interrogators whose server answered, by described address, else their port's.
  EXPECT_TRUE(services->GetAnsweringServerAddresses().empty());
  Answered(local);
  Answered(other);
  // "Other" has no cached list and is named by its port's address. "Silent" is left out because
  // Answered was not called for it.
  EXPECT_EQ(services->GetAnsweringServerAddresses(), (std::vector<CStdStr>{"127.0.0.1", "10.66.5.5"}));
  EXPECT_NE(silent, nullptr);

  // A camera shown from a server takes the type of the camera it shows and its viewing
  // angles; other devices are left alone.
  CShownRemoteCamera shown;
  services->ApplyRemoteType(shown, 47);
  // The type is taken over as given, and type 47 also brings its horizontal viewing angle, 4800.
  // The plain device further down keeps its initial remote type of 0.
  EXPECT_EQ(shown.RemoteType(), 47);
  EXPECT_EQ(shown.HorizontalView(), 4800);
  CShownCamera local17(17);
  services->ApplyRemoteType(local17, 49);
  EXPECT_EQ(local17.m_RemoteType.GetValue(), 0);
}

TEST_F(RemotePcManager, ReadsTheCamerasPackagesFromThePackageList) {
  CRemotePcInterrogator* first = Add("First", "10.66.6.6");
  CRemotePcInterrogator* second = Add("Second", "10.66.6.7");
  first->SetCachedLists(Tree(R"(<server IP="10.66.6.6"/>)"), CStructuredElement());
  second->SetCachedLists(Tree(R"(<server IP="10.66.6.6"/>)"), CStructuredElement());
  first->SetCachedPackageList(Tree(R"(<server><camera ID="2"><metadata><PackageInfo ID="0"/></metadata></camera>)"
                                   R"(<camera ID="3"><metadata><PackageInfo ID="4"/></metadata></camera></server>)"));
  second->SetCachedPackageList(Tree(R"(<server><camera ID="2"><metadata><PackageInfo ID="7"/><Other ID="8"/>)"
                                    R"(<PackageInfo ID="9"/></metadata></camera></server>)"));
  const SObvCoreDeviceId camera(0, 2, "10.66.6.6");
  // Starts with one element, to show that a call that finds nothing also empties the caller's
  // vector.
  std::vector<SWqzPackage> packages(1);

  // Nothing is read until the metadata subsystem gives the package form.
  EXPECT_EQ(m_Manager.GetRemotePackageList(camera, packages), 0);
  EXPECT_TRUE(packages.empty());

  CPackageExchange exchange;
  // The first interrogator has only a package of ID 0: the next one of the address answers.
  ASSERT_EQ(m_Manager.GetRemotePackageList(camera, packages), 2);
  EXPECT_EQ(packages[0].ID, 7);
  EXPECT_EQ(packages[1].ID, 9);
  // Camera 3 is listed by the first interrogator with a valid ID 4, so that one answers with a
  // single package.
  EXPECT_EQ(m_Manager.GetRemotePackageList(SObvCoreDeviceId(0, 3, "10.66.6.6"), packages), 1);
  EXPECT_EQ(m_Manager.GetRemotePackageList(SObvCoreDeviceId(0, 2, "10.66.6.8"), packages), 0);
}

// The settings keep the interrogator's password sealed with a key of the user's, kept apart.
TEST_F(RemotePcManager, KeepsTheServerPasswordSealed) {
  // The store is shared by the whole process. The test points it to a file in a folder of its own,
  // so that the sealing key does not touch the user's settings, and notes the old path to put it
  // back.
  os::CRegistryStore& store = os::CRegistryStore::Get(os::ERegistryRoot::CurrentUser);
  const std::string userStore = store.GetFilePath();
  // The random seed and the address of the fixture go into the name, which keeps runs at the same
  // time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("reelvant-sealed-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  std::filesystem::create_directories(folder);
  store.SetFilePath((folder / "registry").string());

  CRemotePcInterrogator* interrogator = Add("Server", "10.66.7.7");
  interrogator->SetPassword("p&ss=w0rd");
  CStructuredElement settings("Devices");
  interrogator->XmlExchange(settings, true);
  const std::string kept = settings.ExportToXml(0);
  EXPECT_EQ(kept.find("p&ss"), std::string::npos) << kept;
  // Exporting escapes the ampersand, so a readable password could hide from the first search. The
  // second one looks for the escaped spelling.
  EXPECT_EQ(kept.find("p&amp;ss"), std::string::npos) << kept;
  CStructuredElement* device = settings.FindChild("Device");
  ASSERT_NE(device, nullptr);
  ASSERT_NE(device->FindChild("Password"), nullptr);
  const CStdStr sealed = device->FindChild("Password")->GetText();
  EXPECT_EQ(sealed.rfind("sealed:", 0), 0u) << sealed;
  // Writing seals only the copy in the settings; the interrogator goes on holding the readable
  // value.
  EXPECT_EQ(interrogator->GetPassword(), "p&ss=w0rd");

  struct SCase {
    const char* Name;
    CStdStr Kept;
    const char* Expected;
  };
  CStdStr changed = sealed;
  // Swaps the last character for one that surely differs: '0' becomes '1' and anything else
  // becomes '0'. The text stays the same length and keeps its prefix.
  changed[changed.size() - 1] = changed.back() == '0' ? '1' : '0';
  // Text without the prefix is taken as it stands, so settings written earlier still load. With
  // the prefix, a changed text and one that is not hexadecimal both end in the same fixed value,
  // neither the sealed text nor the original password.
  const SCase cases[] = {
      {"sealed", sealed, "p&ss=w0rd"},
      {"written before sealing", "plain", "plain"},
      {"changed bytes", changed, "pelor"},
      {"not hexadecimal", "sealed:zz", "pelor"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CStructuredElement read("Device");
    read.AddChild(CStructuredElement("Password", c.Kept.c_str()));
    CRemotePcInterrogator fresh;
    fresh.XmlExchange(read, false);
    EXPECT_EQ(fresh.GetPassword(), c.Expected);
  }
  // The attribute form is sealed the same way.
  CStructuredElement attributes("Devices");
  interrogator->XmlExchangeAttributes(attributes, true);
  ASSERT_EQ(attributes.GetChildCount(), 1);
  EXPECT_EQ(attributes.GetChild(0)->GetAttribute("Password").rfind("sealed:", 0), 0u);
  CRemotePcInterrogator fresh;
  // Writing adds a child for the device to the given element, whereas reading expects that child
  // itself and not its parent.
  fresh.XmlExchangeAttributes(*attributes.GetChild(0), false);
  EXPECT_EQ(fresh.GetPassword(), "p&ss=w0rd");

  // The path is put back before the folder is deleted, so the store does not point to a file that
  // is gone.
  store.SetFilePath(userStore);
  std::filesystem::remove_all(folder);
}

// The storage-location manager's recordings on servers, through the real manager.
TEST_F(RemotePcManagerRequests, CarriesTheRecordingsOnServers) {
  CStorageLocationManager storage;
  // Marks both servers as having answered before any recordings are asked for. The second one is
  // found by its cached address, as its port has the same name as the first.
  for (CRemotePcInterrogator* interrogator : {m_Manager.FindInterrogator("127.0.0.1", true),
                                              m_Manager.FindInterrogator("10.66.2.2", true)})
    Answered(interrogator);
  CNoticeCollector completions({{13, 4104}, {13, 4105}});

  EXPECT_TRUE(storage.StartRecording(STypedExtendedId(SObvCoreDeviceId(0, 5, "127.0.0.1"), 9), 4, 250, 0));
  // Only the device and the 250 appear in the query; the 4 passed before it does not.
  EXPECT_EQ(Next(m_A), "GET /recording/start?id=5&interval=250");
  const auto item = [](int32_t device, int32_t trigger, uint8_t handle, const char* server) {
    SRecordingItem recording;
    recording.Device = STypedExtendedId(SObvCoreDeviceId(0, device, server), 9);
    // A server's recording is named by the server's row.
    recording.ID = SObvCoreDeviceId(0, 100 + device, server);
    recording.Trigger = trigger;
    recording.RecorderId = handle;
    return recording;
  };
  // Items are grouped by server into one request each. The query names the device, 1 and 2, and
  // not the recording's ID, 101 and 102. Triggers are sent as letters: 1 as M, 4 as A, 2 as S.
  EXPECT_TRUE(storage.StopRecordingItems(
      {item(1, 1, 3, "127.0.0.1"), item(2, 4, 4, "127.0.0.1"), item(9, 2, 1, "10.66.2.2")}));
  EXPECT_EQ(Next(m_A), "GET /recording/stop?id=1&trigger=M&handle=3,id=2&trigger=A&handle=4");
  EXPECT_EQ(Next(m_B), "GET /recording/stop?id=9&trigger=S&handle=1");

  // Both servers answer: collected, and announced as done.
  std::vector<SRecordingItem> items;
  // With false as the last argument the call sends the question and returns false, as nothing has
  // been collected yet. After the completion notice the same call with true hands over what came
  // in.
  EXPECT_FALSE(storage.GetActiveRecordingItems(items, true, false));
  ASSERT_TRUE(completions.WaitUntil([](const std::vector<SNotice>& all) { return !all.empty(); }));
  EXPECT_EQ(completions.Take().front().NotifyId, 4104);
  EXPECT_EQ(Next(m_A), "GET /recording/active");
  EXPECT_EQ(Next(m_B), "GET /recording/active");
  EXPECT_TRUE(storage.GetActiveRecordingItems(items, true, true));
  ASSERT_EQ(items.size(), 2u);
  for (const SRecordingItem& each : items) {
    // The reply's handle is 259, but a handle has 8 bits here: 259 - 256 = 3. The letter A becomes
    // trigger 4, the reverse of the mapping used when stopping.
    EXPECT_EQ(each.RecorderId, 3);
    EXPECT_EQ(each.Trigger, 4);
    EXPECT_EQ(each.ID.RemoteId, 5);
    EXPECT_EQ(each.Device.RemoteId, 12);
  }

  // Both refuse: announced as failed.
  EXPECT_FALSE(storage.GetActiveRecordingItems(items, true, false));
  ASSERT_TRUE(completions.WaitUntil([](const std::vector<SNotice>& all) { return !all.empty(); }));
  EXPECT_EQ(completions.Take().front().NotifyId, 4105);
  EXPECT_TRUE(storage.GetActiveRecordingItems(items, true, true));
  EXPECT_TRUE(items.empty());
}

}  // namespace
