/*
 * Tests the life of a device: its defaults, creation, opening, closing, going quiet and
 * destruction. Create takes a port, packetiser and flow controller that stay the caller's
 * property, or clones missing ones from the parent, and those clones belong to the device. Open
 * starts the client thread, which needs a port, and Close waits for it to end. The tests watch
 * this from outside, through counters of destroyed parts, collected notifications and log lines,
 * and the log router, where devices and ports come and go as sources.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/device/Device.h"
#include "core/device/DeviceSharingDefaults.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/RingBuffer.h"
#include "core/device/tests/DeviceTestSupport.h"
#include "core/device/ports/tests/PortTestSupport.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TextTable.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Not;

// Walks the properties by index, so the result shows the order of registration as well as the
// names.
std::vector<std::string> PropertyNames(CDevice& device) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < device.GetPropertyCount(); ++i) names.push_back(device.GetProperty(i)->GetName());
  return names;
}

TEST(Device, FreshDeviceReadsItsDefaults) {
  CTestDevice device(true);
  EXPECT_EQ(device.Type().GetValueText(), "Unknown");
  EXPECT_EQ(device.GetTypeCode(), 0);
  EXPECT_EQ(device.Category().GetValueText(), "Device");
  EXPECT_EQ(device.GetCategory(), 1);
  EXPECT_EQ(device.GetName(), "Device");
  EXPECT_EQ(device.FindProperty("Manufacturer", false, false)->GetValueText(), "Unknown");
  EXPECT_EQ(device.ErrorStatus().GetValueText(), "None");
  EXPECT_EQ(device.FindProperty("Remote ServerName", false, false)->GetValueText(), "localhost");
  EXPECT_FALSE(device.IsRunning());
  EXPECT_FALSE(device.IsCreated());
  // A device that was never opened counts as stopped, so both requests read true from the start;
  // they have to be reset by opening before a thread can run.
  EXPECT_TRUE(device.IsStopRequested());
  EXPECT_TRUE(device.IsFinishRequested());
  EXPECT_EQ(device.GetNotifyGroup(), 2);
  EXPECT_EQ(device.GetStatusText(), "Not Active");
  EXPECT_EQ(device.GetPort(), nullptr);

  // The id has a local and a remote part and a server name. Both numbers are 0 until an id is
  // assigned, and the typed form adds the category.
  const SObvCoreDeviceId id = device.GetDeviceId();
  EXPECT_EQ(id.LocalId, 0);
  EXPECT_EQ(id.RemoteId, 0);
  EXPECT_EQ(id.ServerName, "localhost");
  EXPECT_EQ(device.GetTypedExtendedId().Category, 1);
}

// Checks the order of the names first and the flags second. The table below finds each property by
// name, so its rows alone wouldn't notice a change of order.
TEST(Device, PropertiesAreRegisteredInOrderWithTheirFlags) {
  CTestDevice device(true);
  EXPECT_THAT(PropertyNames(device),
              ElementsAre("Name", "Type", "Type Name", "Firmware Version", "Category", "Manufacturer", "Error Status",
                          "Sharing ReadOnly", "Sharing ReadOnly UserName", "Sharing ReadOnly Password",
                          "Sharing FullControl", "Sharing FullControl UserName", "Sharing FullControl Password",
                          "Remote ServerName", "Remote ID", "Type Alias", "Pre Rec Duration"));

  struct SExpected {
    const char* Name;
    bool RequestMode, Persistent, ReadOnly, Dirty;
    int32_t GroupId, ItemId;
  };
  // Marks the properties that carry neither a group nor an item id.
  constexpr uint16_t kNo = kPropertyNoId;
  // The four properties in request mode all have ids in group 1. The reverse doesn't hold: Error
  // Status has ids as well but is not requested.
  const SExpected table[] = {
      {"Name", true, true, false, false, 1, 3},
      {"Type", false, true, true, false, kNo, kNo},
      {"Type Name", true, true, false, false, 1, 14},
      {"Firmware Version", true, true, false, false, 1, 15},
      {"Category", false, true, true, false, kNo, kNo},
      {"Manufacturer", false, true, false, true, kNo, kNo},
      {"Error Status", false, false, true, false, 1, 10},
      {"Sharing ReadOnly", false, true, false, false, kNo, kNo},
      {"Sharing ReadOnly UserName", false, true, false, true, kNo, kNo},
      {"Sharing ReadOnly Password", false, true, false, true, kNo, kNo},
      {"Sharing FullControl", false, true, false, false, kNo, kNo},
      {"Sharing FullControl UserName", false, true, false, true, kNo, kNo},
      {"Sharing FullControl Password", false, true, false, true, kNo, kNo},
      {"Remote ServerName", false, true, true, false, kNo, kNo},
      {"Remote ID", false, true, true, false, kNo, kNo},
      {"Type Alias", false, true, false, false, kNo, kNo},
      {"Pre Rec Duration", true, true, false, false, 1, 13},
  };
  for (const SExpected& expected : table) {
    // Adds the property name to a failure message; without it a failing row of this loop couldn't
    // be told from the others.
    SCOPED_TRACE(expected.Name);
    IProperty* property = device.FindProperty(expected.Name, false, false);
    // Ends the test for an unknown name, because the checks that follow dereference the pointer.
    ASSERT_NE(property, nullptr);
    EXPECT_TRUE(property->IsSupported());
    EXPECT_TRUE(property->IsEnabled());
    EXPECT_TRUE(property->IsMarked());
    EXPECT_EQ(property->IsRequestMode(), expected.RequestMode);
    EXPECT_EQ(property->IsPersistent(), expected.Persistent);
    EXPECT_EQ(property->IsReadOnly(), expected.ReadOnly);
    EXPECT_EQ(property->IsDirty(), expected.Dirty);
    EXPECT_EQ(property->GetGroupId(), expected.GroupId);
    EXPECT_EQ(property->GetItemId(), expected.ItemId);
  }

  // The unregistered ones every device has.
  EXPECT_TRUE(device.Model().IsReadOnly());
  // Model doesn't appear among the 17 registered names above, so it is reached through its own
  // accessor.
  EXPECT_FALSE(device.Model().IsPersistent());
  EXPECT_EQ(device.PowerStatus().GetGroupId(), 1);
  EXPECT_EQ(device.PowerStatus().GetItemId(), 9);
  EXPECT_EQ(device.GenericVersion().GetItemId(), 16);
  EXPECT_EQ(device.LimitationRevision().GetItemId(), 17);
  EXPECT_EQ(device.ParameterRevision().GetItemId(), 18);
  EXPECT_EQ(device.ParentId().GetName(), "Parent ID");
}

// The position in the list and the type code are different numbers: index 1 holds code 7, while
// index 6 holds 23 and index 7 holds 22. Code that needs a type has to use the item value and not
// the index.
TEST(Device, TypeOffersEveryDeviceType) {
  CTestDevice device(true);
  TListProperty<int32_t>& type = device.Type();
  ASSERT_EQ(type.GetItemCount(), 49);
  EXPECT_EQ(type.GetItemValue(0), 0);
  EXPECT_EQ(type.GetItemText(0), "Unknown");
  struct SItem {
    int32_t Index, Code;
    const char* Text;
  };
  const SItem items[] = {
      {1, 7, "Html Client"},     {6, 23, "Generic External Control"}, {7, 22, "Corvell PLOV-Q53 Control"},
      {18, 18, "File Camera"},   {19, 19, "File Recorder"},           {41, 63, "JQM-Q09"},
      {48, 61, "Library Device"}};
  for (const SItem& item : items) {
    EXPECT_EQ(type.GetItemValue(item.Index), item.Code) << item.Text;
    EXPECT_EQ(type.GetItemText(item.Index), item.Text);
  }
  // Texts of types that no item uses are in the table too.
  EXPECT_EQ(CTextTable::GetInstance()->GetText(551), "Generic Child Device");
  EXPECT_EQ(CTextTable::GetInstance()->GetText(579), "Power ON");
}

TEST(Device, ErrorStatusNamesItsBits) {
  CTestDevice device(true);
  const struct {
    uint32_t Value;
    const char* Text;
  } cases[] = {
      {0, "None"},
      {kErrorStatusCommunication, "Communication Error"},
      {kErrorStatusPort, "Port Error"},
      {kErrorStatusCommunication | kErrorStatusPort, "Communication,Port Errors"},
      {kErrorStatusCommunication | kErrorStatusRemoteCommunication | kErrorStatusPort,
       "Communication,Remote Communication,Port Errors"},
  };
  for (const auto& entry : cases) {
    // The text is built from the bits: none gives "None", one gives its name and "Error", and
    // several are joined by commas and end in "Errors". Names come in a fixed order, with Remote
    // Communication between Communication and Port.
    device.ErrorStatus().InitValue(entry.Value);
    EXPECT_EQ(device.ErrorStatus().GetValueText(), entry.Text);
  }
}

// A device takes its sharing credentials from settings shared by the whole process, so a device
// built after the change starts with the new ones.
TEST(Device, SharingCredentialsComeFromTheSettings) {
  {
    CTestDevice device(true);
    EXPECT_EQ(device.FindProperty("Sharing ReadOnly UserName", false, false)->GetValueText(), "tavol");
    EXPECT_EQ(device.FindProperty("Sharing ReadOnly Password", false, false)->GetValueText(), "tavol");
    EXPECT_EQ(device.FindProperty("Sharing FullControl UserName", false, false)->GetValueText(), "pelor");
    EXPECT_EQ(device.FindProperty("Sharing FullControl Password", false, false)->GetValueText(), "pelor");
  }
  SDeviceSharingDefaults defaults;
  defaults.ReadOnlyUserName = "viewer";
  defaults.ReadOnlyPassword = "r-secret";
  defaults.FullControlUserName = "operator";
  defaults.FullControlPassword = "w-secret";
  SetDeviceSharingDefaults(defaults);
  {
    CTestDevice device(true);
    EXPECT_EQ(device.FindProperty("Sharing ReadOnly UserName", false, false)->GetValueText(), "viewer");
    EXPECT_EQ(device.FindProperty("Sharing FullControl Password", false, false)->GetValueText(), "w-secret");
  }
  // The settings outlive this test, so without the reset devices built by later tests in the same
  // process would start with these values.
  ResetDeviceSharingDefaults();
  EXPECT_EQ(GetDeviceSharingDefaults().FullControlPassword, "pelor");
}

// Being created doesn't depend on having a transport: null parts are accepted and stay null when
// there is no parent to clone them from.
TEST(Device, CreateWithoutParentLeavesMissingPartsNull) {
  CTestDevice device(true);
  device.Create(nullptr, nullptr, nullptr);
  EXPECT_TRUE(device.IsCreated());
  EXPECT_EQ(device.GetPort(), nullptr);
  EXPECT_EQ(device.GetPacketiser(), nullptr);
  EXPECT_EQ(device.GetFlowController(), nullptr);
}

// The counter goes up whenever a part is destroyed. The parts are local variables here, so a
// device that deleted one would free memory that was never allocated with new.
TEST(Device, BorrowedPartsAreNeverDeleted) {
  std::atomic<int> destroyed{0};
  CTestPort port(&destroyed);
  CCountedPacketiser packetiser(&destroyed);
  CCountedFlowController flowController(&destroyed);
  {
    CTestDevice device(true);
    device.Create(&port, &packetiser, &flowController);
    EXPECT_EQ(device.GetPort(), &port);
    // Passing the same parts again must not make the device delete them as if they were being
    // replaced.
    device.Create(&port, &packetiser, &flowController);
  }
  // Read while the parts are still in scope, so a count above 0 could come only from the device.
  EXPECT_EQ(destroyed, 0);
}

TEST(Device, ChildDerivesItsTransportFromItsParent) {
  std::atomic<int> parentParts{0};
  CTestPort parentPort(&parentParts);
  CCountedPacketiser parentPacketiser(&parentParts);
  CCountedFlowController parentFlowController(&parentParts);
  CTestDevice parent(true, "Box");
  parent.Create(&parentPort, &parentPacketiser, &parentFlowController);
  {
    auto child = std::make_unique<CTestDevice>(true, "Alarm");
    child->SetParent(&parent);
    parent.AddChildDevice(child.get());
    // All three arguments are null, so each part is cloned from the parent. For this the parent
    // must be linked and have its own parts already.
    child->Create(nullptr, nullptr, nullptr);

    ASSERT_NE(child->GetPort(), nullptr);
    ASSERT_NE(child->GetPacketiser(), nullptr);
    ASSERT_NE(child->GetFlowController(), nullptr);
    // The child gets a port of its own instead of sharing the parent's, and the clone is named
    // after the child's full name.
    EXPECT_NE(child->GetPort(), &parentPort);
    EXPECT_EQ(child->GetPort()->GetName(), "Box Alarm TCP/IP Port");
    EXPECT_EQ(child->GetPacketiser()->GetName(), "Box Alarm HTTP Packetiser");
    EXPECT_EQ(child->GetFlowController()->GetName(), "Box Alarm HTTP Flow Controller");
    // The parent is told which child has just been created.
    EXPECT_EQ(parent.m_CreatedChild, child.get());
    parent.RemoveChildDevice(child.get());
  }
  // The child owned its copies (they count on the parent's counter); the parent's own parts
  // are still there.
  EXPECT_EQ(parentParts, 3);
  EXPECT_EQ(parent.GetPort(), &parentPort);
}

// The parent was never given any parts, so there is nothing to clone and the child ends up without
// a transport instead of failing.
TEST(Device, ChildOfParentWithoutTransportGetsNone) {
  CTestDevice parent(true, "Box");
  CTestDevice child(true, "Alarm");
  child.SetParent(&parent);
  child.Create(nullptr, nullptr, nullptr);
  EXPECT_EQ(child.GetPort(), nullptr);
  EXPECT_EQ(child.GetPacketiser(), nullptr);
  EXPECT_EQ(child.GetFlowController(), nullptr);
}

// Two counters keep the owners apart: derived counts the parent's parts and the clones made from
// them, own counts the parts that the test passes in directly.
TEST(Device, SecondCreateDeletesOwnedPartsAndAdoptsNewOnes) {
  std::atomic<int> derived{0};
  CTestPort parentPort(&derived);
  CCountedPacketiser parentPacketiser(&derived);
  CCountedFlowController parentFlowController(&derived);
  CTestDevice parent(true, "Gate");
  parent.Create(&parentPort, &parentPacketiser, &parentFlowController);
  std::atomic<int> own{0};
  CTestPort port(&own);
  CCountedPacketiser packetiser(&own);
  CTestDevice child(true, "Alarm");
  child.SetParent(&parent);
  child.Create(nullptr, nullptr, nullptr);
  EXPECT_EQ(derived, 0);

  // Goes from owned clones to borrowed parts. The third argument is null, so the flow controller
  // is cloned from the parent again.
  child.Create(&port, &packetiser, nullptr);
  // The derived port and packetiser are gone, the derived flow controller was replaced by
  // a fresh clone.
  EXPECT_EQ(derived, 3);
  EXPECT_EQ(child.GetPort(), &port);
  EXPECT_EQ(child.GetPacketiser(), &packetiser);
  ASSERT_NE(child.GetFlowController(), nullptr);
  EXPECT_EQ(child.GetFlowController()->GetName(), "Gate Alarm HTTP Flow Controller");
  // The new port and packetiser are borrowed, so replacing the old ones must not touch them.
  EXPECT_EQ(own, 0);
}

// Creation and destruction send notifications that differ in their third number, 1 for created and
// 2 for destroyed. A file recorder doesn't announce its creation, and the announcement of its
// destruction can be switched off.
TEST(Device, CreationAndDestructionAreAnnounced) {
  CNotifyCollector notifications(2, 1, -1);
  {
    CTestDevice device(false);
    notifications.Take();  // the registrations of enabled properties
    device.Create(nullptr, nullptr, nullptr);
    EXPECT_THAT(notifications.Take(), ElementsAre("2/1/1/0"));
  }
  // Taken after the block has closed, because the destructor sends this one.
  EXPECT_THAT(notifications.Take(), ElementsAre("2/1/2/0"));

  {
    CTestDevice recorder(false);
    notifications.Take();
    // The type has to be set before Create, which depends on it when deciding whether to announce
    // the device.
    recorder.Type().InitValue(eDeviceTypeFileRecorder);
    recorder.Create(nullptr, nullptr, nullptr);
    EXPECT_THAT(notifications.Take(), IsEmpty());
    // Has to be called while the device still exists, since the destructor is what reads the
    // setting.
    recorder.SetAnnounceDestruction(false);
  }
  EXPECT_THAT(notifications.Take(), IsEmpty());
}

// Stands in for the real storage locations and writes each removal as local id, category and
// whether the item id was empty, for example "7/1/empty".
class CRecordingStorageLocations : public IDeviceStorageLocations {
 public:
  void RemoveStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& item) override {
    m_Calls.push_back(std::to_string(device.LocalId) + "/" + std::to_string(device.Category) + "/" +
                      (item.IsEmpty() ? "empty" : "item"));
  }
  std::vector<std::string> m_Calls;
};

// Four devices are destroyed and one removal is expected, that of device 7. The anonymous device
// has local id 0, device 8 has its announcement switched off, and the last one is destroyed when
// no storage locations are set.
TEST(Device, DestructionRemovesTheStorageLocationsOfAnIdentifiedDevice) {
  CRecordingStorageLocations locations;
  SetDeviceStorageLocations(&locations);
  { CTestDevice anonymous(true); }
  {
    CTestDevice device(true);
    device.SetDeviceId(7);
  }
  {
    CTestDevice recorderOwned(true);
    recorderOwned.SetDeviceId(8);
    recorderOwned.SetAnnounceDestruction(false);
  }
  // The global pointer refers to a local variable of this test, so it has to be cleared before
  // that variable goes out of scope.
  SetDeviceStorageLocations(nullptr);
  { CTestDevice afterwards(true); }
  EXPECT_THAT(locations.m_Calls, ElementsAre("7/1/empty"));
}

// Open works without a prior call to Create and creates the device itself. The missing port is
// noticed only on the client thread, whose exception is caught there, logged as an error and kept
// as the last error text.
TEST(Device, OpenWithoutTransportEndsTheThreadWithItsException) {
  CTestDevice device(false, "Lonely");
  CSourceLogCollector log(&device);
  device.Open();
  EXPECT_TRUE(device.IsCreated());
  EXPECT_EQ(device.GetPort(), nullptr);
  device.Close(false, false);  // waits for the thread
  EXPECT_FALSE(device.IsRunning());
  EXPECT_THAT(log.Take(), Contains("Error|ClientThread: Exception #2 raised in Client thread "
                                   "(ClientThread: No Port available)"));
  EXPECT_EQ(device.GetLastErrorText(),
            "ClientThread: Exception #2 raised in Client thread "
            "(ClientThread: No Port available)");
}

TEST(Device, OpenTwiceAndClose) {
  CTestPort port;
  CTestDevice device(false, "Twice");
  device.SetDeviceMode(eDeviceModeCommandOnlyClient);
  device.Create(&port, nullptr, nullptr);
  // Opens the port ahead of the device. Finding it open is worth a warning to the device but
  // doesn't stop it from starting.
  port.Open(nullptr, false);
  CSourceLogCollector log(&device);
  device.Open();
  EXPECT_TRUE(device.IsRunning());
  EXPECT_EQ(device.GetStatusText(), "OK");
  // While the device runs, a status bit is enough to change its text from "OK" to "Error".
  device.ErrorStatus().SetBits(kErrorStatusPort);
  EXPECT_EQ(device.GetStatusText(), "Error");
  // Opening a running device logs an error and changes nothing else, so the single Close below is
  // enough to end it.
  device.Open();
  device.Close(true, true);
  EXPECT_FALSE(device.IsRunning());
  EXPECT_TRUE(device.IsStopRequested());
  // Both events exist only between Open and Close, so code that fetches them has to expect null.
  EXPECT_EQ(device.GetThreadStopEvent(), nullptr);
  EXPECT_EQ(device.GetCommandAvailableEvent(), nullptr);
  EXPECT_FALSE(port.IsOpen());
  // Take empties the collector, so the lines are kept here for the three checks that follow.
  const std::vector<std::string> lines = log.Take();
  EXPECT_THAT(lines, Contains("Warning|Open: Port is already open"));
  EXPECT_THAT(lines, Contains("Error|Open: Device is already open"));
  EXPECT_THAT(lines, Contains("Debug|Close: Closing device"));
}

// A graceful stop sets the finish request and the other kind sets the stop request; neither sets
// both. In either case IsRunning turns false at once, before Close has waited for the threads.
TEST(Device, SignalStopAsksTheThreadsToEnd) {
  for (const bool graceful : {true, false}) {
    CTestPort port;
    CTestDevice device(true);
    // The device is built quiet, and a quiet device can't be opened.
    device.SetQuiet(false);
    device.SetDeviceMode(eDeviceModeCommandOnlyClient);
    device.Create(&port, nullptr, nullptr);
    device.Open();
    ASSERT_TRUE(device.IsRunning());
    device.SignalStop(graceful);
    EXPECT_EQ(device.IsFinishRequested(), graceful);
    EXPECT_EQ(device.IsStopRequested(), !graceful);
    EXPECT_FALSE(device.IsRunning());
    // SignalStop only asks; Close is still needed to wait for the threads before the device and
    // its port go out of scope.
    device.Close(false, graceful);
  }
}

// Making a parent quiet also quiets and closes its children. It leaves the log router as well, and
// Open has no effect until the device is woken.
TEST(Device, QuietDeviceIsClosedAndStaysClosed) {
  CTestPort parentPort;
  CTestDevice parent(false, "Gate");
  CTestDevice child(false, "Alarm");
  child.SetParent(&parent);
  parent.AddChildDevice(&child);
  for (CTestDevice* device : {&parent, &child}) device->SetDeviceMode(eDeviceModeCommandOnlyClient);
  parent.Create(&parentPort, nullptr, nullptr);
  // Comes after the parent's Create, because the child clones its port from the parent.
  child.Create(nullptr, nullptr, nullptr);
  parent.Open();
  child.Open();
  ASSERT_TRUE(parent.IsRunning());
  ASSERT_TRUE(child.IsRunning());

  EXPECT_FALSE(parent.SetQuiet(true));
  EXPECT_TRUE(parent.IsQuiet());
  EXPECT_TRUE(child.IsQuiet());
  EXPECT_FALSE(parent.IsRunning());
  EXPECT_FALSE(child.IsRunning());
  EXPECT_LT(CLogRouter::GetInstance()->FindCaller(&parent), 0);

  parent.Open();
  EXPECT_FALSE(parent.IsRunning());

  EXPECT_TRUE(parent.SetQuiet(false));
  EXPECT_FALSE(child.IsQuiet());
  // The earlier Open was dropped, not postponed, so the device has to be opened again after
  // waking. This also makes it a log source again.
  parent.Open();
  EXPECT_TRUE(parent.IsRunning());
  EXPECT_GE(CLogRouter::GetInstance()->FindCaller(&parent), 0);
  parent.Close(true, false);
  parent.RemoveChildDevice(&child);
}

// The first reader wakes a quiet device and the last one to leave makes it quiet again. Each call
// returns the new count, so 1 after AddReader means first and 0 after RemoveReader means last.
TEST(Device, ReadersMakeAQuietDeviceActiveForTheirTime) {
  CTestDevice device(true);
  EXPECT_EQ(device.AddReader(), 1);
  EXPECT_FALSE(device.IsQuiet());
  EXPECT_EQ(device.AddReader(), 2);
  EXPECT_EQ(device.RemoveReader(), 1);
  EXPECT_FALSE(device.IsQuiet());
  EXPECT_EQ(device.RemoveReader(), 0);
  EXPECT_TRUE(device.IsQuiet());

  device.SetQuiet(false);
  // Going quiet took the device out of the log router, so it is woken and registered again;
  // otherwise the collector would miss the line expected below.
  device.RegisterLogCallers();
  CSourceLogCollector log(&device);
  // The count never drops below 0: one removal too many is logged and returns 0.
  EXPECT_EQ(device.RemoveReader(), 0);
  EXPECT_THAT(log.Take(), ElementsAre("Error|RemoveReader: Reader count is 0, can't decrease"));
}

// The message comes from the destructor, so the collector has to outlive the device. A unique_ptr
// ends the device early for that.
TEST(Device, DestructionWithReadersLeftIsLogged) {
  auto device = std::make_unique<CTestDevice>(false);
  device->AddReader();
  CSourceLogCollector log(device.get());
  device.reset();
  EXPECT_THAT(log.Take(), Contains("Error|~CDevice: Reader count is 1 at destruction, device is still being used ?"));
}

// The base device has one ring buffer, and whatever stream or index is asked for leads to it:
// stream 3, buffer 2 and index 7 all end at index 0. A caller can't use the number it passed in to
// tell buffers apart.
TEST(Device, OneRingBufferForEveryStream) {
  CTestDevice device(true);
  // Starts at a wrong value to show that the call writes the index.
  int32_t index = 5;
  CFrameRingBuffer* buffer = device.GetRingBufferForStream(3, &index);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(device.GetRingBuffer(2), buffer);
  EXPECT_EQ(device.GetRingBufferIndex(7), 0);
  EXPECT_EQ(buffer->GetCapacity(), 1);
}

TEST(Device, LogSourcesFollowOpenAndClose) {
  CLogRouter* router = CLogRouter::GetInstance();
  CTestPort port;
  CTestDevice parent(false, "Gate");
  CTestDevice child(false, "Alarm");
  child.SetParent(&parent);
  parent.AddChildDevice(&child);
  parent.SetDeviceMode(eDeviceModeCommandOnlyClient);
  child.SetDeviceMode(eDeviceModeCommandOnlyClient);
  parent.Create(&port, nullptr, nullptr);
  child.Create(nullptr, nullptr, nullptr);

  CSourceLogCollector listener(&parent);
  // Set before the child is opened again, to see whether the child takes over the debug level from
  // its parent.
  router->SetLevels(&parent, &listener, eLogError | eLogDebug);
  // A child is a source of its own from its construction; closed, it stops being one, and
  // opened again it comes back under its full name with its parent's levels.
  child.Open();
  // Still the short name: the child was registered in its constructor, before it had a parent, and
  // the first Open leaves that entry as it is.
  EXPECT_EQ(router->GetCallerInfo(router->FindCaller(&child)).Name, "Alarm");
  child.Close(false, false);
  EXPECT_LT(router->FindCaller(&child), 0);
  // The cloned port still exists after Close; it has merely stopped being a log source.
  EXPECT_LT(router->FindCaller(child.GetPort()), 0);
  child.Open();
  const int32_t childIndex = router->FindCaller(&child);
  ASSERT_GE(childIndex, 0);
  EXPECT_EQ(router->GetCallerInfo(childIndex).Name, "Gate Alarm");
  EXPECT_TRUE(router->IsEnabled(eLogDebug, &child));
  EXPECT_GE(router->FindCaller(child.GetPort()), 0);

  // The parent itself was never opened, yet closing it still reaches the child: afterwards the
  // child, its port and the parent's port are no longer sources.
  parent.Close(true, false);
  EXPECT_LT(router->FindCaller(&child), 0);
  EXPECT_LT(router->FindCaller(child.GetPort()), 0);
  EXPECT_LT(router->FindCaller(&port), 0);
  EXPECT_GE(router->FindCaller(&parent), 0);  // a top-level device stays a source
  parent.RemoveChildDevice(&child);
}

// Rates are averages over the last 5 seconds, even if fewer have passed. Bytes are the sum divided
// by 5; frames are counted in thousandths with half the divisor added, which rounds to the nearest
// whole number.
TEST(Device, FrameStatisticsWindow) {
  CTestDevice device(true);
  const CDateTime start(CDateTime::Now().GetValue());
  const CTimeInterval second(0, 0, 0, 0, 1, 0);
  const CTimeInterval fifth(0, 0, 0, 0, 0, 200);
  // Records 26 frames of 1000 bytes, 200/6 or about 33 ms apart. The last one lies about 833 ms
  // after the start, so all of them are inside the window when the rates are read at one second.
  for (int i = 0; i < 26; ++i) device.RecordFrameStatistics(1000, start + CTimeInterval(fifth.GetValue() * i / 6));
  int32_t frames = -1;
  int32_t bytes = -1;
  device.GetFrameRates(start + second, &frames, &bytes);
  EXPECT_EQ(frames, 5);  // (26000 + 2500) / 5000
  // 26 frames of 1000 bytes are 26000 bytes, and 26000 / 5 = 5200.
  EXPECT_EQ(bytes, 5200);

  // An entry exactly at the bound stays; older ones leave.
  CTestDevice window(true);
  window.RecordFrameStatistics(10, start);
  window.RecordFrameStatistics(20, start + second);
  window.GetFrameRates(start + CTimeInterval(0, 0, 0, 0, 5, 0), &frames, &bytes);
  EXPECT_EQ(frames, 0);  // (2000 + 2500) / 5000
  // Both entries count, since the first is exactly 5 seconds old: (10 + 20) / 5 = 6.
  EXPECT_EQ(bytes, 6);
  window.GetFrameRates(start + CTimeInterval(0, 0, 0, 0, 5, 1), &frames, &bytes);
  // One millisecond later the first entry is too old, which leaves 20 / 5 = 4.
  EXPECT_EQ(bytes, 4);  // only the second entry
  // The window now begins at second 2, so the entry from second 1 has to go.
  window.RecordFrameStatistics(30, start + CTimeInterval(0, 0, 0, 0, 7, 0));
  window.GetFrameRates(start + CTimeInterval(0, 0, 0, 0, 7, 0), &frames, &bytes);
  EXPECT_EQ(bytes, 6);  // 30 alone: the second entry left the window when the third came

  // The clock went back: the window starts anew.
  window.RecordFrameStatistics(40, start - second);
  window.GetFrameRates(start - second, &frames, &bytes);
  // 40 / 5 = 8. Had the entry of 30 bytes been kept, the result would be 14.
  EXPECT_EQ(bytes, 8);
}

// Sets all four members and compares them after a trip through the device, so a member left out of
// either copy is noticed.
TEST(Device, DeviceInformationIsCopiedWhole) {
  CTestDevice device(true);
  SDeviceInfo info;
  info.Model = "JQM-Q18";
  info.FirmwareVersion = "2.1";
  info.ConfigInfo = "cfg";
  info.Data.AppendText("abc");
  device.SetDeviceInfo(info);
  SDeviceInfo copy;
  device.GetDeviceInfo(copy);
  EXPECT_EQ(copy.Model, "JQM-Q18");
  EXPECT_EQ(copy.FirmwareVersion, "2.1");
  EXPECT_EQ(copy.ConfigInfo, "cfg");
  EXPECT_EQ(copy.Data.ToString(), "abc");
}

// Pins what the base class answers when a device type doesn't override these hooks. Such types
// rely on the values, so changing one changes their behaviour too.
TEST(Device, BaseHooksAnswerTheirConstants) {
  CTestDevice device(true);
  EXPECT_TRUE(device.RequestGenericInfo());
  EXPECT_TRUE(device.HasGenericInfo());
  EXPECT_TRUE(device.RequestAppearanceBitmap(1));
  EXPECT_FALSE(device.ApplyGenericLimitation());
  EXPECT_TRUE(device.ResetGenericState());
  EXPECT_EQ(device.GetGenericState(), 0);
  EXPECT_TRUE(device.SendSystemInquiry(0));
  EXPECT_TRUE(device.IsIdentified());
  EXPECT_FALSE(device.RefreshSettings());
  EXPECT_EQ(device.GetMetaDataState(), 0);
  // A device without image geometry returns false and leaves the outputs alone, so 11 has to
  // survive. Null is accepted for outputs the caller doesn't want.
  int32_t width = 11;
  EXPECT_FALSE(device.GetImageGeometry(&width, nullptr, nullptr, nullptr, false));
  EXPECT_EQ(width, 11);
  EXPECT_EQ(device.CreateServerPacketiser(), nullptr);
  EXPECT_EQ(device.CreateServerFlowController(), nullptr);

  EXPECT_FALSE(device.IsPowerOn());
  device.SetPowerStatus(true);
  EXPECT_TRUE(device.IsPowerOn());
  // The power state is kept in the PowerStatus property, with 1 for on, so IsPowerOn and the
  // property have to agree.
  EXPECT_EQ(device.PowerStatus().GetValue(), 1u);
  device.SetPowerStatus(false);
  EXPECT_FALSE(device.IsPowerOn());
}

}  // namespace
