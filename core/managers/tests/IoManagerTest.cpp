/*
 * Exercises the IO manager through its public calls, with test boxes, recorded notifications and
 * captured log lines standing in for hardware and servers. A test builds a manager, adds boxes and
 * pins, links cameras to pins, and then checks which links, pin states and posted events result.
 * Managers find one another by category: a test that needs cameras creates a category 9 manager
 * beside the IO manager, whose category is 10. Registered box classes, the record count source and
 * the remote client are shared beyond a single object, so helper objects or explicit resets limit
 * them to one test. The later tests follow motion detection in both directions between cameras,
 * their own boxes and the recorder's detection box.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/device/ports/SystemAlert.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/MotionDetectionIoBox.h"
#include "core/iobox/SystemIoBox.h"
#include "core/iobox/WqzIoBox.h"
#include "core/managers/IoManager.h"
#include "core/managers/tests/IoTestSupport.h"
#include "core/managers/tests/ManagerTestSupport.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const SObvCoreDeviceId kIoSystemBox(CIoManager::kSystemIoBoxId, 0, "");
const SObvCoreDeviceId kIoBox(7, 0, "");
// Carries the same number 7 as kIoBox, but as a remote id with a server name. Links stored for one
// must therefore not show up under the other.
const SObvCoreDeviceId kRemoteBox(0, 7, "198.51.100.1");

// Keeps the lines of level 1 and drops the rest. Take() also empties the capture, so a check sees
// just what was logged since the previous call, and an expected error has to be taken before a
// later check for silence.
std::vector<std::string> IoErrorTexts(CRuntimeLogCapture& log) {
  std::vector<std::string> texts;
  for (const SCapturedLine& line : log.Take()) {
    if (line.Level == 1) texts.push_back(line.Text);
  }
  return texts;
}

std::vector<int32_t> LocalIds(const std::vector<SObvCoreDeviceId>& keys) {
  std::vector<int32_t> ids;
  for (const SObvCoreDeviceId& key : keys) ids.push_back(key.LocalId != 0 ? key.LocalId : -key.RemoteId);
  return ids;
}

// A listed test box of code 40 with local id 7.
CTestIoBox* AddTestBox(CIoManager& manager) {
  // The cast relies on code 40 being registered as a test box class, so a CRegisteredTestBoxes
  // with 40 has to be alive before this is called. The manager keeps the box; callers just borrow
  // the pointer.
  return static_cast<CTestIoBox*>(manager.AddDevice(40, "", "Box", nullptr, &kIoBox));
}

// Covers how the manager registers itself and what its factory makes. Codes 33, 44 and 57 come out
// of CreateNew only when quiet is true; otherwise the result is null, because the listed ones are
// made by the Create...IoBox calls. Registered codes work without quiet, and unknown codes give
// null.
TEST(IoManager, TypesAndFactory) {
  CRegisteredTestBoxes classes({21, 40, 41, 60});
  CIoManager manager;
  EXPECT_EQ(manager.GetCategory(), 10);
  EXPECT_EQ(manager.GetManagerName(), "IO Manager");
  // The constructor alone makes the manager reachable by its category; no separate registration
  // call is needed.
  EXPECT_EQ(GetDeviceManager(10), &manager);

  struct SCase {
    int32_t Type;
    bool Quiet;
    bool Made;
    int32_t TypeAfter;
  };
  const SCase cases[] = {
      {33, false, false, 0}, {33, true, true, 33}, {44, false, false, 0}, {44, true, true, 44},
      {57, false, false, 0}, {57, true, true, 57}, {40, false, true, 40}, {21, false, true, 21},
      {41, false, true, 41},  // the four-input variant is the same class with its own code
      {99, false, false, 0},  {62, false, false, 0},
  };
  for (const SCase& c : cases) {
    CDevice* device = manager.CreateNew(c.Type, "", c.Quiet, "Named", 0);
    EXPECT_EQ(device != nullptr, c.Made) << c.Type << " quiet " << c.Quiet;
    if (device == nullptr) continue;
    EXPECT_EQ(device->GetTypeCode(), c.TypeAfter) << c.Type;
    EXPECT_EQ(device->IsQuiet(), c.Quiet) << c.Type;
    // The virtual boxes keep their own names.
    const std::map<int32_t, std::string> own = {
        {33, "[ System IO-Box ]"}, {44, "[ VMD (Recorder) IO-Box ]"}, {57, "[ WQZ IO-Box ]"}};
    EXPECT_EQ(device->GetName(), own.count(c.Type) != 0 ? own.at(c.Type) : "Named") << c.Type;
    // CreateNew hands over a box that is not in the manager's list, so the test has to delete it.
    delete device;
  }
}

// The three virtual boxes have fixed ids counting down from the largest int32: 2147483647,
// 2147483646 and 2147483645. The second round of Create calls must find them and add nothing, or
// the id list would hold more than three entries.
TEST(IoManager, VirtualBoxesAreMadeOnce) {
  CIoManager manager;
  for (int round = 0; round < 2; ++round) {
    manager.CreateSystemIoBox();
    manager.CreateMotionDetectionIoBox();
    manager.CreateWqzIoBox();
  }
  std::vector<SObvCoreDeviceId> keys;
  manager.GetDeviceIdList(keys, true);
  EXPECT_THAT(LocalIds(keys), ElementsAre(2147483647, 2147483646, 2147483645));
  struct SBox {
    int32_t Id;
    int32_t Type;
    const char* Name;
  };
  for (const SBox& box : {SBox{2147483647, 33, "[ System IO-Box ]"}, SBox{2147483646, 44, "[ VMD (Recorder) IO-Box ]"},
                          SBox{2147483645, 57, "[ WQZ IO-Box ]"}}) {
    CDevice* device = manager.FindDeviceById(SObvCoreDeviceId(box.Id, 0, ""), true);
    ASSERT_NE(device, nullptr) << box.Id;
    EXPECT_EQ(device->GetTypeCode(), box.Type);
    EXPECT_EQ(device->GetName(), box.Name);
    EXPECT_FALSE(device->IsQuiet());
  }
  EXPECT_TRUE(manager.HasSystemAlertPin(kIoSystemBox));
  EXPECT_TRUE(manager.IsSystemAlertPin(kIoSystemBox, 32667));
  // A server's system box is recognised by its remote id, so the key (0, 2147483647, "server")
  // matches although no such box is listed here. The next id down belongs to the detection box and
  // does not.
  EXPECT_TRUE(manager.IsSystemAlertPin(SObvCoreDeviceId(0, 2147483647, "server"), 32667));
  EXPECT_FALSE(manager.IsSystemAlertPin(SObvCoreDeviceId(0, 2147483646, "server"), 32667));

  // A reset makes the system box again, a final one does not.
  manager.ResetDevices(true, false);
  // GetDeviceIdList replaces the vector's contents, which is why keys can be reused without
  // clearing it. After the reset the detection and WQZ boxes stay away until someone creates them
  // again.
  manager.GetDeviceIdList(keys, true);
  EXPECT_THAT(LocalIds(keys), ElementsAre(2147483647));
  manager.ResetDevices(true, true);
  manager.GetDeviceIdList(keys, true);
  EXPECT_THAT(keys, IsEmpty());
}

// Follows the camera links of pins from setting to removal. A list is found by box, pin number and
// pin class, so input 1 and the type 3 pin with number 1 have separate lists. The steps build on
// one another: each check relies on the links left by the steps above it.
TEST(IoManager, LinkListsAreKeptPerPinClassAndPlace) {
  CRegisteredTestBoxes classes({40});
  CIoManager manager;
  CTestIoBox* box = AddTestBox(manager);
  ASSERT_NE(box, nullptr);
  box->AddTestPin(1, 0);
  box->AddTestPin(1, 3);
  box->AddTestPin(2, 1);
  // Adding the box and its pins may already have marked the manager as changed. Clearing the mark
  // here makes the later IsDirty check speak for SetCameraList alone.
  manager.SetDirty(false);
  CRuntimeLogCapture log;

  const SObvCoreDeviceId a(11, 0, ""), b(12, 0, ""), c(0, 13, "198.51.100.1");
  // The third and fourth entries repeat camera 11, so two errors are logged and the list is stored
  // as 11, 12 in order of first appearance.
  manager.SetCameraList(kIoBox, 1, 0, {a, b, a, a});
  EXPECT_THAT(IoErrorTexts(log), ElementsAre("SetCameraList: Duplicate camera ID 11", "SetCameraList: Duplicate camera ID 11"));
  EXPECT_TRUE(manager.IsDirty());
  EXPECT_TRUE(box->GetStateFlag()) << "the box's links are saved with it";
  manager.SetCameraList(kIoBox, 1, 3, {c});
  manager.SetCameraList(kRemoteBox, 1, 0, {b});

  std::vector<SObvCoreDeviceId> cameras;
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 1, 0, cameras));
  EXPECT_THAT(LocalIds(cameras), ElementsAre(11, 12));
  // Type 1001 is asked for although the pin has type 0. Both fall into the same class, so the same
  // list comes back; type 3 below is another class with its own list.
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 1, 1001, cameras)) << "every switching type is one class";
  EXPECT_THAT(LocalIds(cameras), ElementsAre(11, 12));
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 1, 3, cameras));
  EXPECT_THAT(LocalIds(cameras), ElementsAre(-13));
  EXPECT_FALSE(manager.GetGroupDevices(kRemoteBox, 1, 0, cameras)) << "a server's box is asked of its server";

  // By position in the box's pin list: input 1, raw data 1, output 2.
  EXPECT_THAT(LocalIds(manager.GetCameraList(kIoBox, 0)), ElementsAre(11, 12));
  EXPECT_THAT(LocalIds(manager.GetCameraList(kIoBox, 1)), ElementsAre(-13));
  EXPECT_THAT(manager.GetCameraList(kIoBox, 2), IsEmpty());
  EXPECT_THAT(IoErrorTexts(log), IsEmpty());
  // The box has three pins, at positions 0 to 2. Position 3 is past the end and gives an empty
  // list plus a logged error, whereas position 2 was empty without an error because its pin merely
  // has no cameras.
  EXPECT_THAT(manager.GetCameraList(kIoBox, 3), IsEmpty());
  EXPECT_THAT(IoErrorTexts(log), ElementsAre("GetCameraList: IoBox not found"));

  // Asking changes nothing; the removal is its own operation and takes the newest link.
  const SIoPinRef input(kIoBox, 1, 0);
  // Asking three times would use up the two links if the question removed anything.
  for (int question = 0; question < 3; ++question) EXPECT_TRUE(manager.HasPinCameraList(input));
  EXPECT_THAT(LocalIds(manager.GetCameraList(kIoBox, 0)), ElementsAre(11, 12));
  EXPECT_FALSE(manager.HasPinCameraList(SIoPinRef(kIoBox, 2, 1)));
  // The links are 11, 12 in the order they were set, so the last one, 12, goes and 11 stays.
  EXPECT_TRUE(manager.RemoveLastPinCameraLink(input));
  EXPECT_THAT(LocalIds(manager.GetCameraList(kIoBox, 0)), ElementsAre(11));

  // An empty list removes the pin's cameras; the raw-data pin of the same number keeps its.
  manager.SetCameraList(kIoBox, 1, 0, {});
  EXPECT_FALSE(manager.HasPinCameraList(input));
  EXPECT_THAT(LocalIds(manager.GetCameraList(kIoBox, 1)), ElementsAre(-13));

  // Stale links: cameras the camera manager no longer has go; without one nothing is judged.
  manager.SetCameraList(kIoBox, 2, 1, {a, b});
  // No manager of category 9 exists yet, so there is nothing to compare the links with. False
  // means that nothing was removed, and links survive while the cameras are not loaded.
  EXPECT_FALSE(manager.RemoveStaleCameraLinks());
  // Creating this manager is enough for the IO manager to find it. It knows camera 12 alone, so
  // link 11 on pin 2 and the remote link -13 on the type 3 pin are both stale.
  CTestManager cameraManager(9);
  ASSERT_NE(cameraManager.AddDevice(1, "", "Camera", nullptr, &b), nullptr);
  EXPECT_TRUE(manager.RemoveStaleCameraLinks());
  EXPECT_THAT(LocalIds(manager.GetCameraList(kIoBox, 2)), ElementsAre(12));
  EXPECT_THAT(LocalIds(manager.GetCameraList(kIoBox, 1)), IsEmpty()) << "a camera of an unknown server is gone too";
}

// Links must not outlive their pin, whether it is removed directly or disappears because the box
// is read again from XML. Otherwise a new pin with the same number would inherit the old cameras.
TEST(IoManager, PinsThatLeaveABoxLoseTheirCameras) {
  CRegisteredTestBoxes classes({40});
  CIoManager manager;
  CTestIoBox* box = AddTestBox(manager);
  ASSERT_NE(box, nullptr);
  box->AddTestPin(1, 0);
  box->AddTestPin(2, 0);
  box->AddTestPin(3, 0);
  box->AddTestPin(1, 3);
  const SObvCoreDeviceId a(11, 0, ""), b(12, 0, "");
  for (int32_t number = 1; number <= 3; ++number) manager.SetCameraList(kIoBox, number, 0, {a, b});
  manager.SetCameraList(kIoBox, 1, 3, {b});

  // Removed: the whole list of that pin goes, the output of the same number keeps its.
  EXPECT_TRUE(box->RemovePin(1, 0));
  std::vector<SObvCoreDeviceId> cameras;
  // The call still succeeds for a pin that is gone: the box is known, so the answer is true with
  // an empty list. False is kept for boxes the manager does not answer for, such as those of a
  // server.
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 1, 0, cameras));
  EXPECT_THAT(cameras, IsEmpty());
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 1, 3, cameras));
  EXPECT_THAT(LocalIds(cameras), ElementsAre(12));

  // Reloaded from the device XML without input 2: its list goes, input 3 keeps its.
  CStructuredElement device("Device");
  CStructuredElement pins("Pins");
  // Two pins are written, number 3 of type 0 and number 1 of type 3. Input 2 is left out on
  // purpose, so reading this back must drop its list and no other.
  for (const auto& [number, type] : {std::pair{3, 0}, std::pair{1, 3}}) {
    CIoBox::CIoPin pin;
    pin.PinNumber = number;
    pin.Type = type;
    CStructuredElement element("pin");
    pin.SerializeWithIds(element, true);
    pins.AddChild(element);
  }
  device.AddChild(pins);
  // The false flag makes the exchange read from the element. The pins in the XML replace the box's
  // pins, which leaves a count of 2.
  box->XmlExchangeProperties(device, false);
  EXPECT_EQ(box->GetPinCount(), 2);
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 2, 0, cameras));
  EXPECT_THAT(cameras, IsEmpty());
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 3, 0, cameras));
  EXPECT_THAT(LocalIds(cameras), ElementsAre(11, 12));
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 1, 3, cameras));
  EXPECT_THAT(LocalIds(cameras), ElementsAre(12));
  box->Close(true, false);
}

// Several alerts can hold the one alert input at once. Raising an alert posts a 40 event and
// clearing it a 41 event, while the extra input event is posted only when the input itself goes on
// or off. With two alerts held, that is at the first raise and the last clear.
TEST(IoManager, SystemAlertsNotifyWhenTheInputGoesOnAndOff) {
  CIoManager manager;
  manager.CreateSystemIoBox();
  CPinNotifyRecorder posted;
  const int32_t first = MakeErrorCode(1, 9, 5, 3, 1);
  const int32_t second = MakeErrorCode(1, 15, 2, 3, 1);
  // The list lock is held just while the box is looked up and read. The lambda returns the pin by
  // value, so the result stays valid after the lock is released and after later changes.
  auto input = [&] {
    CReadLockGuard guard(manager.GetListLock());
    return manager.GetSystemIoBox(kIoSystemBox)->GetPin(32667, 1003);
  };
  // Alert notifications carry the code as their id; its low 16 bits are 0x0541 / 0x0241.
  const int32_t setInput = 32667;

  EXPECT_TRUE(manager.SetPinState(first, true, kIoSystemBox, 32667));
  EXPECT_THAT(posted.Take(), ElementsAre(SPosted{1, 10, first, 40}, SPosted{2, 10, 3, setInput}));
  EXPECT_FALSE(manager.SetPinState(first, true, kIoSystemBox, 32667)) << "a held alert is not raised twice";
  EXPECT_TRUE(manager.SetPinState(second, true, kIoSystemBox, 32667));
  EXPECT_THAT(posted.Take(), ElementsAre(SPosted{1, 10, second, 40}));
  EXPECT_EQ(input().State, 1);
  // Value1 holds the code of the latest alert still raised. It is second here and falls back to
  // first once second is cleared.
  EXPECT_EQ(input().Value1, second);

  EXPECT_TRUE(manager.SetPinState(second, false, kIoSystemBox, 32667));
  EXPECT_THAT(posted.Take(), ElementsAre(SPosted{1, 10, second, 41}));
  EXPECT_EQ(input().State, 1) << "the first alert still holds the input";
  EXPECT_EQ(input().Value1, first);
  // Clearing an alert that is not held returns false and posts nothing, as the next Take shows by
  // listing events of the first alert alone.
  EXPECT_FALSE(manager.SetPinState(second, false, kIoSystemBox, 32667));

  // The ports reach the manager through their alert link.
  EXPECT_TRUE(SetSystemAlertPin(first, false, 32667));
  EXPECT_THAT(posted.Take(), ElementsAre(SPosted{1, 10, first, 41}, SPosted{2, 10, 3, setInput}));
  EXPECT_EQ(input().State, 0);

  EXPECT_FALSE(manager.SetPinState(first, true, SObvCoreDeviceId(5, 0, ""), 32667)) << "not the system box";
  EXPECT_FALSE(manager.SetPinState(first, true, kIoSystemBox, 1)) << "not the alert pin";
  EXPECT_THAT(posted.Take(), IsEmpty());

  // A removed storage location clears its alert.
  const int32_t storage = MakeErrorCode(1, 15, 4, 3, 1);
  EXPECT_TRUE(manager.SetPinState(storage, true, kIoSystemBox, 32667));
  // Throws away the events of the raise, so that the next checks see just what the notification
  // causes.
  posted.Take();
  NotifyPost(nullptr, 10, 15, 2, 4, "Storage Location Removed");
  EXPECT_THAT(posted.Take(), IsEmpty()) << "a notification without a sender is not acted on";
  int sender = 0;
  NotifyPost(&sender, 10, 15, 2, 4, "Storage Location Removed");
  EXPECT_THAT(posted.Take(), ElementsAre(SPosted{1, 10, storage, 41}, SPosted{2, 10, 3, setInput}));
}

// Checks the default alert settings, that changing them reaches the ports, and that the alarm
// queue hands over its events once.
TEST(IoManager, SettingsAndTheAlarmEventQueue) {
  CIoManager manager;
  const SSystemAlertSettings defaults = manager.GetSystemAlertSettings();
  EXPECT_FALSE(defaults.UseVideoLoss);
  EXPECT_FALSE(defaults.UseDiskUsage);
  EXPECT_TRUE(defaults.UseRecordCount);
  EXPECT_TRUE(defaults.UseSystemError);
  EXPECT_EQ(defaults.RecordCount, 0);
  EXPECT_EQ(defaults.CurrentRecordCount, -1);
  EXPECT_EQ(defaults.MaximumRecordCount, 3000000);
  EXPECT_FALSE(IsVideoLossAlertOn()) << "the ports follow the manager's switch";
  SSystemAlertSettings settings = defaults;
  settings.UseVideoLoss = true;
  manager.SetSystemAlertSettings(settings);
  // Changes the record count by itself; the video loss switch set just before must still be on.
  manager.SetSystemAlertRecordCount(12);
  EXPECT_TRUE(IsVideoLossAlertOn());
  EXPECT_EQ(manager.GetSystemAlertSettings().RecordCount, 12);

  std::vector<SPinAlarmEvent> events;
  EXPECT_FALSE(manager.TakeAlarmEvents(events));
  const CDateTime now = CDateTime::Now();
  // No box with these keys has been added. Events are queued as reported, for local and remote
  // boxes alike, and come out in the order they went in.
  EXPECT_TRUE(manager.AddAlarmEvent(kIoBox, 1, now));
  EXPECT_TRUE(manager.AddAlarmEvent(kRemoteBox, 2, now));
  ASSERT_TRUE(manager.TakeAlarmEvents(events));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].PinNumber, 1);
  EXPECT_EQ(events[1].IoBox.RemoteId, 7);
  // The previous Take moved both events out, so the queue is empty again and the answer is false.
  EXPECT_FALSE(manager.TakeAlarmEvents(events));
}

// Writing adds a SystemAlert child to the given parent, while reading expects the SystemAlert
// element itself. That is why the round trip passes the parent the first time and its first child
// the second.
TEST(IoManager, SystemAlertSettingsXml) {
  SSystemAlertSettings settings;
  settings.UseVideoLoss = true;
  settings.UseRecordCount = false;
  settings.RecordCount = 500;
  CStructuredElement parent("xml");
  settings.Serialize(parent, true);
  EXPECT_EQ(std::string(parent.ExportToXml().c_str()),
            "<xml><SystemAlert UseVideoLoss=\"1\" UseDiskUsage=\"0\" UseRecordCount=\"0\" UseSystemError=\"1\" "
            "RecordCount=\"500\" CurrentRecordCount=\"-1\" MaximumRecordCount=\"3000000\"/></xml>");

  SSystemAlertSettings read;
  ASSERT_EQ(parent.GetChildCount(), 1);
  read.Serialize(*parent.GetChild(0), false);
  EXPECT_TRUE(read.UseVideoLoss);
  EXPECT_FALSE(read.UseRecordCount);
  EXPECT_EQ(read.RecordCount, 500);
  read.Serialize(parent, false);
  EXPECT_TRUE(read.UseVideoLoss) << "only an element named SystemAlert is read";

  // The counts come from their source; a missing attribute keeps the field.
  SSystemAlertSettings::SetRecordCountSource([](int32_t& current, int32_t& maximum) {
    current = 7;
    maximum = 9;
  });
  CStructuredElement partial("SystemAlert");
  partial.AddAttribute("UseDiskUsage", "1");
  partial.AddAttribute("MaximumRecordCount", "40");
  SSystemAlertSettings merged;
  merged.Serialize(partial, false);
  EXPECT_TRUE(merged.UseDiskUsage);
  EXPECT_TRUE(merged.UseRecordCount);
  // The current count has no attribute, so the source's 7 stands. The maximum has one, and the
  // attribute's 40 wins over the source's 9 when reading.
  EXPECT_EQ(merged.CurrentRecordCount, 7);
  EXPECT_EQ(merged.MaximumRecordCount, 40);
  CStructuredElement written("xml");
  merged.Serialize(written, true);
  // Writing asks the source again, so the file gets 9 and not the 40 that was read.
  EXPECT_EQ(std::string(written.GetChild(0)->GetAttribute("MaximumRecordCount").c_str()), "9");
  // The source is static and shared by all settings objects. Leaving it set would change the
  // counts seen by tests that run later.
  SSystemAlertSettings::SetRecordCountSource(nullptr);
}

// Deleting a box first drives its pins to state 0 and disables them, so that whatever follows
// those pins sees them end, and then drops the box with its camera links.
TEST(IoManager, DeletingABoxSwitchesItsPinsOffFirst) {
  CRegisteredTestBoxes classes({40});
  CIoManager manager;
  CTestIoBox* box = AddTestBox(manager);
  ASSERT_NE(box, nullptr);
  box->AddTestPin(1, 0, 1);     // an active input
  box->AddTestPin(2, 3, 1);     // an active output
  box->AddTestPin(3, 2, 1);     // of neither class: not switched
  box->AddTestPin(4, 1002, 0);  // object data, idle: still ended
  manager.SetCameraList(kIoBox, 2, 3, {SObvCoreDeviceId(11, 0, "")});
  // The box belongs to this PC, so the call succeeds without a remote client. TakeChanges then
  // drops what has been recorded so far, leaving the deletion's changes on their own.
  EXPECT_TRUE(manager.SendRemotePinState(kIoBox, 2, 1, nullptr));
  box->TakeChanges();

  // The box's changes are recorded outside it: it is gone when they are looked at.
  SPinChanges changes;
  // The box writes to this local object while it is being deleted, so the object has to outlive
  // the DeleteDevice call.
  box->Sink = &changes;
  EXPECT_TRUE(manager.DeleteDevice(kIoBox));
  // Pins 1, 2 and 4 are reported. Pin 4 was at state 0 already but is listed all the same, since
  // ending it also disables it; pin 3 has type 2 and is left out.
  ASSERT_EQ(changes.Pins.size(), 3u);
  for (const CIoBox::CIoPin& pin : changes.Pins) {
    EXPECT_NE(pin.PinNumber, 3);
    EXPECT_EQ(pin.State, 0) << pin.PinNumber;
    EXPECT_FALSE(pin.Enable) << pin.PinNumber;
  }
  EXPECT_EQ(manager.FindDeviceById(kIoBox, true), nullptr);
  EXPECT_FALSE(manager.HasPinCameraList(SIoPinRef(kIoBox, 2, 3))) << "its links went with it";
  EXPECT_FALSE(manager.DeleteDevice(kIoBox));
}

// Walks through the pin queries and the commands that switch pins, with particular attention to
// what they return for an unknown pin, an unknown box or a box of a server.
TEST(IoManager, PinQueriesAndCommands) {
  CRegisteredTestBoxes classes({40});
  CIoManager manager;
  manager.CreateSystemIoBox();
  manager.CreateMotionDetectionIoBox();
  CTestIoBox* box = AddTestBox(manager);
  ASSERT_NE(box, nullptr);
  box->AddTestPin(1, 0, 1, "Door");
  box->AddTestPin(5, 1006, 0, "Filter");
  CRuntimeLogCapture log;

  EXPECT_EQ(manager.GetPinState(kIoBox, 1), 1);
  // An unknown pin of a known box gives -1, while an unknown box gives 0. A result of 0 therefore
  // does not prove that the box exists.
  EXPECT_EQ(manager.GetPinState(kIoBox, 9), -1);
  EXPECT_EQ(manager.GetPinState(SObvCoreDeviceId(8, 0, ""), 1), 0);
  EXPECT_FALSE(manager.HasPin(kIoBox, 5, 1007)) << "the partner filter type answers false";
  // Pin 5 has type 1006. HasPin compares classes, so 1004 matches, apart from the 1006/1007 pair,
  // which is told apart; HasPinOfType wants the exact type.
  EXPECT_TRUE(manager.HasPin(kIoBox, 5, 1004));
  EXPECT_FALSE(manager.HasPinOfType(kIoBox, 5, 1007));
  EXPECT_FALSE(manager.HasPin(kIoBox, 1, 3));
  EXPECT_EQ(manager.GetPinName(kIoBox, 1, 0), "Door");
  // An unknown pin yields an empty name silently. An unknown box also yields an empty name, but
  // logs an error.
  EXPECT_EQ(manager.GetPinName(kIoBox, 1, 3), "");
  EXPECT_THAT(IoErrorTexts(log), IsEmpty());
  EXPECT_EQ(manager.GetPinName(kRemoteBox, 1, 0), "");
  EXPECT_THAT(IoErrorTexts(log), ElementsAre("GetPinName: IoBox not found"));

  // The camera alarm follows the linked inputs.
  const SObvCoreDeviceId camera(11, 0, "");
  EXPECT_FALSE(manager.IsCameraAlarmActive(camera));
  manager.SetCameraList(kIoBox, 1, 0, {camera});
  // Pin 1 is already at state 1, so linking the camera is enough to make its alarm active.
  EXPECT_TRUE(manager.IsCameraAlarmActive(camera));

  EXPECT_FALSE(manager.SetSystemInput(1, 1)) << "the system box has no such input";
  EXPECT_FALSE(manager.SetMotionDetectionPin(11, 1)) << "no pin for camera 11 yet";
  {
    // The box pointer is used while the list lock is held, and the inner block releases the lock
    // before the manager is called again.
    CReadLockGuard guard(manager.GetListLock());
    auto* detection = static_cast<CMotionDetectionIoBox*>(manager.FindBoxLocked(SObvCoreDeviceId(2147483646, 0, "")));
    CIoBox::CIoPin pin;
    pin.PinNumber = 11;
    pin.Type = 1001;
    detection->AddPin(pin);
  }
  // Created after the pin has been added, so it records just the state change that follows.
  CPinNotifyRecorder posted;
  // A camera's pin on the detection box is numbered by the camera's id. Camera 11 switches pin 11,
  // which failed above while that pin did not exist.
  EXPECT_TRUE(manager.SetMotionDetectionPin(11, 1));
  EXPECT_THAT(posted.Take(), ElementsAre(SPosted{2, 10, 3, 11}));
  EXPECT_EQ(manager.GetPinState(SObvCoreDeviceId(2147483646, 0, ""), 11), 1);
  manager.RenameCameraPin(11, "Hall", [] { return true; });
  EXPECT_EQ(manager.GetPinName(SObvCoreDeviceId(2147483646, 0, ""), 11, 1001), "Hall");

  // A box of a server is switched through the server; without a client nothing is sent.
  EXPECT_FALSE(manager.SendRemotePinState(kRemoteBox, 2, 1, nullptr));
  // Creating this object makes it the client that remote requests go through, so the same call
  // that failed above now succeeds. It keeps each request as one string for comparison.
  struct SMessenger : CFakeRemotePcServices {
    int32_t SendMessengerCommand(const char* server, const char* request, const char* body) override {
      Sent.push_back(std::string(server) + " " + request + " [" + body + "]");
      return 1;
    }
    std::vector<std::string> Sent;
  } messenger;
  const std::vector<SObvCoreDeviceId> cameras = {SObvCoreDeviceId(0, 21, "198.51.100.1"),
                                                 SObvCoreDeviceId(0, 22, "198.51.100.1")};
  // The id in the request is the box's remote id, 7, and the cameras' remote ids are joined as
  // 21,22. With a null camera list the deviceid parameter is left out.
  EXPECT_TRUE(manager.SendRemotePinState(kRemoteBox, 2, 1, &cameras));
  EXPECT_TRUE(manager.SendRemotePinState(kRemoteBox, 3, 0, nullptr));
  EXPECT_THAT(messenger.Sent, ElementsAre("198.51.100.1 /io/set?id=7&pinnumber=2&state=1&deviceid=21,22 []",
                                          "198.51.100.1 /io/set?id=7&pinnumber=3&state=0 []"));
}

// Pins of a details element, with one fault of each kind among good entries.
constexpr const char* kDetails = R"(<details Channel="2"><port/><pins>
  <pin PinNumber="1" Type="0"><cameras>
    <camera ServerName="127.0.0.1" ID="11"/>
    <camera ServerName="localhost" ID="12"/>
    <camera ServerName="" ID="13"/>
    <camera ServerName="198.51.100.1" ID="14"/>
    <camera ServerName="198.51.100.2" ID="14"/>
    <camera ServerName="198.51.100.1" ID="14"/>
    <cam ServerName="198.51.100.1" ID="15"/>
    <camera ServerName="198.51.100.1" ID="0"/>
    <camera ServerName="198.51.100.1"/>
    <camera ServerName="198.51.100.1" ID="x1"/>
  </cameras></pin>
  <pinn PinNumber="2" Type="0"/>
  <pin PinNumber="3" Type="3"><cameras><camera ID="16"/></cameras></pin>
</pins></details>)";

// A malformed entry costs itself alone: it is logged and reading goes on. For pin 1 the wrongly
// named cam element gives one error and the ids 0, absent and x1 give three. The duplicate message
// names ID 0 because it prints the local id, which is 0 for the remote camera 14.
TEST(IoManager, DetailsPinsAreReadPastMalformedEntries) {
  CRegisteredTestBoxes classes({40});
  CIoManager manager;
  CTestIoBox* box = AddTestBox(manager);
  ASSERT_NE(box, nullptr);
  CRuntimeLogCapture log;
  CStructuredElement details;
  ASSERT_TRUE(details.ImportFromXml(kDetails));
  std::vector<SRemoteDetailsRequest> requests;
  manager.ParseExtraDeviceDetails(&details, box, requests);

  EXPECT_THAT(IoErrorTexts(log), ElementsAre("ParseExtraDeviceDetails: Incorrect camera element found",
                                          "ParseExtraDeviceDetails: No or invalid ID in camera element",
                                          "ParseExtraDeviceDetails: No or invalid ID in camera element",
                                          "ParseExtraDeviceDetails: No or invalid ID in camera element",
                                          "SetCameraList: Duplicate camera ID 0",
                                          "ParseExtraDeviceDetails: Incorrect pin element found"));
  std::vector<SObvCoreDeviceId> cameras;
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 1, 0, cameras));
  // Every name of this PC, "127.0.0.1" too, names a camera of this PC.
  ASSERT_EQ(cameras.size(), 5u);
  // Camera 14 appears twice as it exists on two servers; the repeated entry for the first server
  // was dropped.
  EXPECT_THAT(LocalIds(cameras), ElementsAre(11, 12, 13, -14, -14));
  EXPECT_EQ(cameras[3].ServerName, "198.51.100.1");
  EXPECT_EQ(cameras[4].ServerName, "198.51.100.2");
  ASSERT_TRUE(manager.GetGroupDevices(kIoBox, 3, 3, cameras));
  // The camera element of this pin has no ServerName at all, which counts as this PC just as an
  // empty one does.
  EXPECT_THAT(LocalIds(cameras), ElementsAre(16));
  EXPECT_THAT(requests, IsEmpty()) << "a box of this PC asks for nothing more";
}

// Mirrors boxes of servers as the remote-device synchronisation does.
class CMirroringIoManager : public CIoManager {
 public:
  // Takes the device's own id as its key, so SetDeviceId has to be called before this. The write
  // lock guards the list against concurrent readers.
  void Mirror(CDevice* device) {
    CWriteLockGuard guard(m_RemoteLock);
    m_RemoteDevices.emplace_back(device->GetDeviceId(), device);
  }
};

// A mirrored box needs details of the cameras it names, so parsing adds one request of category 9
// covering both pins. The keys are the links of pin 1 followed by 16 from pin 3, without the
// malformed and repeated entries.
TEST(IoManager, DetailsOfARemoteBoxAskForItsCameras) {
  CMirroringIoManager manager;
  auto* box = new CTestIoBox(true, 40);
  box->SetDeviceId(kRemoteBox);
  manager.Mirror(box);
  CStructuredElement details;
  ASSERT_TRUE(details.ImportFromXml(kDetails));
  std::vector<SRemoteDetailsRequest> requests;
  manager.ParseExtraDeviceDetails(&details, box, requests);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Category, 9);
  EXPECT_THAT(LocalIds(requests[0].Keys), ElementsAre(11, 12, 13, -14, -14, 16));
  EXPECT_THAT(requests[0].Include, ElementsAre("details", "port", "masks", "tours"));
}

// Pins are exported when the requested parts contain details; port alone writes nothing. The
// second half reads the result into another manager to show that the links survive the trip.
TEST(IoManager, DetailsExportListsEachPinsCameras) {
  CRegisteredTestBoxes classes({40});
  CIoManager manager;
  CTestIoBox* box = AddTestBox(manager);
  ASSERT_NE(box, nullptr);
  box->AddTestPin(1, 0, 0, "Door");
  box->AddTestPin(1, 3, 0, "Raw");
  manager.SetCameraList(kIoBox, 1, 0, {SObvCoreDeviceId(11, 0, ""), SObvCoreDeviceId(0, 14, "198.51.100.1")});

  CStructuredElement details("details");
  manager.ExportDeviceDetails(&details, box, {"port"});
  EXPECT_EQ(details.GetChildCount(), 0) << "neither all nor details";
  manager.ExportDeviceDetails(&details, box, {"details"});
  const CStructuredElement* pins = details.FindChild("pins");
  ASSERT_NE(pins, nullptr);
  ASSERT_EQ(pins->GetChildCount(), 2);
  const CStructuredElement* cameras = pins->GetChild(0)->FindChild("cameras");
  ASSERT_NE(cameras, nullptr);
  ASSERT_EQ(cameras->GetChildCount(), 2);
  // A local camera has no server name of its own, so it is written under this PC's address.
  // Reading recognises that address as local, which turns 11 back into a local id below.
  EXPECT_EQ(cameras->GetChild(0)->GetAttribute("ServerName"), GetPreferredLocalIpAddress());
  EXPECT_EQ(cameras->GetChild(0)->GetAttribute("ID"), "11");
  EXPECT_EQ(cameras->GetChild(1)->GetAttribute("ServerName"), "198.51.100.1");
  EXPECT_EQ(cameras->GetChild(1)->GetAttribute("ID"), "14");
  // A pin without links still gets its cameras element, just an empty one.
  EXPECT_EQ(pins->GetChild(1)->FindChild("cameras")->GetChildCount(), 0);

  // What was written reads back into the same links.
  CIoManager other;
  CTestIoBox* copy = AddTestBox(other);
  std::vector<SRemoteDetailsRequest> requests;
  other.ParseExtraDeviceDetails(&details, copy, requests);
  std::vector<SObvCoreDeviceId> links;
  ASSERT_TRUE(other.GetGroupDevices(kIoBox, 1, 0, links));
  EXPECT_THAT(LocalIds(links), ElementsAre(11, -14));
}

}  // namespace

namespace {

// A camera whose forced schedule check can be seen, with metadata when asked.
class CWatchedCamera : public CCamera {
 public:
  CWatchedCamera() : CCamera(true) { AddProperty(&m_UseMetaData, true, true, true, true); }
  // Shows whether something asked the camera to check its schedule ahead of time.
  bool IsScheduleCheckForced() const { return m_ScheduleCheckForced.load(); }
  bool CanMetaData() override { return MetaData; }
  void InitUseMetaData(bool on) { m_UseMetaData.InitValue(on); }
  bool UsesMetaData() const { return m_UseMetaData.GetValue(); }
  // The answer CanMetaData gives; a test may change it between steps.
  bool MetaData = false;
};

class CCameraList : public CTestManager {
 public:
  CCameraList() : CTestManager(9) {}
  // Makes a watched camera whatever type is asked for. The casts to CWatchedCamera in the tests
  // below depend on this.
  CDevice* CreateNew(int32_t, const char*, bool, const char* name, int32_t) override { return new CWatchedCamera(); }
};

// A change of an input reaches the cameras linked to that pin, and only when the change is
// notified. Pin 1 is set with notification and forces the check of camera 11; pin 2 is set without
// it, so camera 12 is left alone although it is linked.
TEST(IoManager, AnInputThatChangesHurriesTheLinkedCamerasSchedules) {
  CRegisteredTestBoxes classes({40});
  CIoManager manager;
  CCameraList cameras;
  const SObvCoreDeviceId linked(11, 0, ""), other(12, 0, "");
  auto* camera = static_cast<CWatchedCamera*>(cameras.AddDevice(1, "", "Linked", nullptr, &linked));
  auto* bystander = static_cast<CWatchedCamera*>(cameras.AddDevice(1, "", "Other", nullptr, &other));
  CTestIoBox* box = AddTestBox(manager);
  ASSERT_NE(box, nullptr);
  box->AddTestPin(1, 0);
  box->AddTestPin(2, 0);
  manager.SetCameraList(kIoBox, 1, 0, {linked});
  manager.SetCameraList(kIoBox, 2, 0, {other});

  EXPECT_TRUE(box->SetInputState(1, 1, true));
  EXPECT_TRUE(camera->IsScheduleCheckForced());
  EXPECT_FALSE(bystander->IsScheduleCheckForced());
  EXPECT_TRUE(box->SetInputState(2, 1, false));
  EXPECT_FALSE(bystander->IsScheduleCheckForced()) << "no notification, no hurry";
}

// Enabling the recorder's detection for a camera disables the detection pins of boxes with the
// camera's name, so that motion is not reported twice. Types 1 and 1002 go off on such a box, and
// type 1004 also on one of code 52. Ordinary inputs of type 0 and boxes with another name are
// untouched.
TEST(IoManager, RecorderDetectionExcludesTheCamerasOwnDetection) {
  CRegisteredTestBoxes classes({40, 52});
  CIoManager manager;
  manager.CreateMotionDetectionIoBox();
  CCameraList cameras;
  const SObvCoreDeviceId cameraKey(11, 0, ""), libraryKey(7, 0, ""), plainKey(8, 0, ""), otherKey(9, 0, "");
  ASSERT_NE(cameras.AddDevice(1, "", "Gate", nullptr, &cameraKey), nullptr);
  // The camera's own boxes carry its name; a multi-codec box (52) also loses its named pin.
  auto* library = static_cast<CTestIoBox*>(manager.AddDevice(52, "", "Gate", nullptr, &libraryKey));
  auto* plain = static_cast<CTestIoBox*>(manager.AddDevice(40, "", "Gate", nullptr, &plainKey));
  auto* other = static_cast<CTestIoBox*>(manager.AddDevice(40, "", "Yard", nullptr, &otherKey));
  for (CTestIoBox* box : {library, plain, other}) {
    ASSERT_NE(box, nullptr);
    for (const int32_t type : {1, 1002, 1004}) box->AddTestPin(1, type);
    box->AddTestPin(2, 0);
  }
  auto* motion = static_cast<CIoBox*>(
      manager.FindDeviceById(SObvCoreDeviceId(CIoManager::kMotionDetectionIoBoxId, 0, ""), true));
  ASSERT_NE(motion, nullptr);
  CIoBox::CIoPin recorder;
  recorder.Type = 1001;
  // The pin number is the id of the camera Gate, which ties the recorder pin to that camera.
  recorder.PinNumber = 11;
  recorder.Name = "Gate";
  recorder.Enable = false;
  // Added while disabled, so that the two SetPin calls below separate the harmless case from the
  // one that excludes.
  motion->AddPin(recorder);

  // A disabled recorder pin leaves the camera's detection alone.
  EXPECT_TRUE(motion->SetPin(recorder));
  EXPECT_TRUE(library->GetPinsOfType(1002)[0].Enable);

  recorder.Enable = true;
  EXPECT_TRUE(motion->SetPin(recorder));
  EXPECT_TRUE(motion->GetPin(11, 1001).Enable);
  struct SCase {
    CTestIoBox* Box;
    int32_t Type;
    bool Enabled;
  };
  const SCase cases[] = {
      {library, 1, false}, {library, 1002, false}, {library, 1004, false}, {library, 0, true},
      {plain, 1, false},   {plain, 1002, false},   {plain, 1004, true},    {plain, 0, true},
      {other, 1, true},    {other, 1002, true},    {other, 1004, true},
  };
  for (const SCase& c : cases) {
    const std::vector<CIoBox::CIoPin> pins = c.Box->GetPinsOfType(c.Type);
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].Enable, c.Enabled) << c.Box->GetName() << " type " << c.Type << " box " << c.Box->GetTypeCode();
  }
}

// The opposite direction: a camera box's own detection turns off the recorder's pin for that
// camera. A matching name is not enough; server name and port of the camera and the box must agree
// as well.
TEST(IoManager, CameraDetectionExcludesTheRecordersOwnAtOneAddressOnly) {
  CTcpIpPort cameraTransport(true), boxTransport(true);  // outlive the devices, which do not own them
  CRegisteredTestBoxes classes({40});
  CIoManager manager;
  manager.CreateMotionDetectionIoBox();
  CCameraList cameras;
  const SObvCoreDeviceId cameraKey(11, 0, ""), boxKey(7, 0, "");
  auto* camera = static_cast<CWatchedCamera*>(cameras.AddDevice(1, "", "Gate", nullptr, &cameraKey));
  auto* box = static_cast<CTestIoBox*>(manager.AddDevice(40, "", "Gate", nullptr, &boxKey));
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(box, nullptr);
  camera->Create(&cameraTransport, nullptr, nullptr);
  box->Create(&boxTransport, nullptr, nullptr);
  auto* cameraPort = dynamic_cast<CTcpIpPort*>(camera->GetPort());
  auto* boxPort = dynamic_cast<CTcpIpPort*>(box->GetPort());
  ASSERT_NE(cameraPort, nullptr);
  ASSERT_NE(boxPort, nullptr);
  auto* motion = static_cast<CIoBox*>(
      manager.FindDeviceById(SObvCoreDeviceId(CIoManager::kMotionDetectionIoBoxId, 0, ""), true));
  ASSERT_NE(motion, nullptr);
  // Adds the pin disabled and then enables it through SetPin, so both recorder pins are on when
  // the cases start.
  const auto addRecorderPin = [&](int32_t number, const char* name) {
    CIoBox::CIoPin pin;
    pin.Type = 1001;
    pin.PinNumber = number;
    pin.Name = name;
    pin.Enable = false;
    motion->AddPin(pin);
    pin.Enable = true;
    motion->SetPin(pin);
  };
  addRecorderPin(11, "Gate");
  addRecorderPin(12, "Yard");

  // The camera's metadata analytics give way too, when it has them and is the box's.
  const struct {
    const char* BoxServer;
    int32_t BoxPort;
    bool MetaData;
    bool GateStaysOn;
    bool MetaDataStaysOn;
  } cases[] = {
      {"192.0.2.7", 8080, true, true, true},  // another address: the camera is not this box's
      {"192.0.2.9", 80, true, true, true},
      {"192.0.2.9", 8080, false, false, true},
      {"192.0.2.9", 8080, true, false, false},
  };
  cameraPort->SetServerName("192.0.2.9");
  cameraPort->SetServerPort(8080);
  // The pin is not enabled again between cases, so the order of the table matters: the cases where
  // it stays on must come before the first one that switches it off. The camera's own values are
  // set anew in each round.
  for (const auto& c : cases) {
    boxPort->SetServerName(c.BoxServer);
    boxPort->SetServerPort(c.BoxPort);
    camera->MetaData = c.MetaData;
    camera->InitUseMetaData(true);
    // Clears the changed mark, so that the last check of the round reflects this call and not an
    // earlier one.
    camera->SetDirtyDevice(false);
    manager.ExcludeRecorderDetection(*box);
    EXPECT_EQ(camera->UsesMetaData(), c.MetaDataStaysOn) << c.BoxServer << ":" << c.BoxPort;
    EXPECT_EQ(motion->GetPin(11, 1001).Enable, c.GateStaysOn) << c.BoxServer << ":" << c.BoxPort;
    EXPECT_TRUE(motion->GetPin(12, 1001).Enable) << "another camera's pin stays";
    EXPECT_TRUE(camera->GetStateFlag()) << "the camera is marked changed either way";
  }
}

// A camera whose motion-detection source the test chooses.
class CMotionCamera : public CCamera {
 public:
  CMotionCamera() : CCamera(true) {
    m_Name.InitValue("Hall");
    SetDeviceId(11);
  }
  // Leaves the last box id at 2 for both values, so switching the flag is the single difference
  // between the two passes in the test.
  void UseRecorderDetection(bool on) {
    m_UseVmd.InitValue(on);
    m_LastIoBoxId.InitValue(2);
  }
};

// Follows a camera's settings to its pin on the detection box: applying them creates, names and
// links the pin, motion switches its state, the schedule pass enables or disables it, and empty
// settings remove it. The manager and its detection box are created first, because the camera's
// calls look for them.
TEST(IoManager, ACamerasMotionDetectionReachesItsPinOnTheMotionDetectionBox) {
  CIoManager manager;
  manager.CreateMotionDetectionIoBox();
  const SObvCoreDeviceId motionBox(CIoManager::kMotionDetectionIoBoxId, 0, "");
  CMotionCamera camera;
  SMotionDetectionInfo info;
  info.ID = 3;
  info.Name = "Door";

  // Settings give the camera its enabled, linked pin, named after it.
  camera.ApplyMotionDetectionInfo({info});
  // The pin is number 11 after the camera's id and is called Hall after the camera, not Door after
  // the detection window.
  EXPECT_EQ(manager.GetPinName(motionBox, 11, 1001), "Hall");
  std::vector<SObvCoreDeviceId> linked;
  ASSERT_TRUE(manager.GetGroupDevices(motionBox, 11, 1001, linked));
  EXPECT_THAT(LocalIds(linked), ElementsAre(11));
  manager.SetCameraMotionPin(11, true);
  EXPECT_EQ(manager.GetPinState(motionBox, 11), 1);
  manager.SetCameraMotionPin(11, false);
  EXPECT_EQ(manager.GetPinState(motionBox, 11), 0);

  // The schedule's pin pass follows "Use VMD" with the recorder's detection as the source.
  auto enabled = [&] {
    auto* box = static_cast<CIoBox*>(manager.FindDeviceById(motionBox, true));
    return box->GetPin(11, 1001).Enable;
  };
  camera.UseRecorderDetection(false);
  camera.UpdateMotionDetectionPins();
  EXPECT_FALSE(enabled());
  camera.UseRecorderDetection(true);
  camera.UpdateMotionDetectionPins();
  EXPECT_TRUE(enabled());

  // No settings, no pin, and no camera bound to it.
  camera.ApplyMotionDetectionInfo({});
  EXPECT_EQ(manager.GetPinName(motionBox, 11, 1001), "");
  // The box itself still exists, so the query succeeds and the removed pin shows as an empty list.
  ASSERT_TRUE(manager.GetGroupDevices(motionBox, 11, 1001, linked));
  EXPECT_THAT(linked, IsEmpty());
}

}  // namespace
