/*
 * Tests how a device's settings travel to and from XML and how a change to one setting spreads to
 * the objects around it. The round-trip tests write a changed device, read the result into a
 * second device and compare values, while a fresh device is compared with reference files on disk.
 * Further tests follow names, errors, child lists and sequence numbers through the port, the child
 * devices and the log router. Devices borrow the parts passed to Create, so ports are declared
 * before the device that uses them and outlive it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/device/DeviceInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/ValueRange.h"
#include "core/device/tests/DeviceTestSupport.h"
#include "core/device/ports/tests/PortTestSupport.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StructuredElement.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// Starts from the source directory macro rather than the working directory, so the reference files
// are found wherever the test binary is started.
std::string DataPath(const char* name) { return std::string(REELVANT_SOURCE_DIR) + "/core/device/tests/data/" + name; }

// Reads in binary mode so that no line end is translated on the way in. A file that can't be
// opened gives an empty string, which then shows up as a failed comparison rather than as an error
// here.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The element as indented XML with LF line ends.
std::string Export(const CStructuredElement& element) {
  std::string text = element.ExportToXml(0);
  // The reference files are compared byte for byte, so they have to be stored with LF line ends: a
  // CR is dropped from the exported side and not from the file.
  std::erase(text, '\r');
  return text;
}

// Compares the complete text of both XML forms, so a setting that is added, renamed, reordered or
// given another default makes this test fail until the reference files are updated with it.
TEST(DeviceSettings, FreshDeviceSettingsMatchTheReviewedFiles) {
  CTestDevice device(true);
  CStructuredElement root("Devices");
  device.XmlExchange(root, true);
  // An assertion that ends the test, because the next line dereferences child 0.
  ASSERT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(Export(*root.GetChild(0)), ReadFile(DataPath("FreshDevice.xml")));

  CStructuredElement attributes("Devices");
  device.XmlExchangeAttributes(attributes, true);
  ASSERT_EQ(attributes.GetChildCount(), 1);
  EXPECT_EQ(Export(*attributes.GetChild(0)), ReadFile(DataPath("FreshDeviceAttributes.xml")));

  // Comparing text doesn't show that the files are well-formed XML, so xmllint parses them as
  // well. The tool has to be on the path of the shell that std::system starts; without it the
  // result is not 0 and the test fails.
  for (const char* name : {"FreshDevice.xml", "FreshDeviceAttributes.xml"}) {
    const std::string command = "xmllint --noout " + DataPath(name);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
}

// Storing must leave what the root already holds in place: "Before" stays child 0 and the device
// becomes child 1.
TEST(DeviceSettings, StoringAppendsOneElementWithThePortLast) {
  CTestPort port;
  CTestDevice device(true);
  device.Create(&port, nullptr, nullptr);
  CStructuredElement root("Devices");
  root.AddChild(CStructuredElement("Before"));
  device.XmlExchange(root, true);
  ASSERT_EQ(root.GetChildCount(), 2);
  const CStructuredElement* stored = root.GetChild(1);
  EXPECT_EQ(stored->GetName(), "Device");
  // One element for each persistent registered property plus the port: of the 17 registered
  // properties Error Status is not persistent, which leaves 16 at indexes 0 to 15, and the port
  // follows at index 16.
  ASSERT_EQ(stored->GetChildCount(), 17);
  EXPECT_EQ(stored->GetChild(0)->GetName(), "Name");
  const CStructuredElement* portElement = stored->GetChild(16);
  EXPECT_EQ(portElement->GetName(), "Port");
  EXPECT_EQ(portElement->GetChildText("Type"), "TCP/IP");

  CStructuredElement attributes("Devices");
  device.SetDeviceId(12);
  device.XmlExchangeAttributes(attributes, true);
  const CStructuredElement* element = attributes.GetChild(0);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetName(), "device");
  EXPECT_EQ(element->GetAttribute("ID"), "12");
  // In this form the settings are attributes of the device element itself, so the port is its
  // single child element.
  EXPECT_EQ(element->GetChildCount(), 1);
  EXPECT_EQ(element->GetChild(0)->GetName(), "port");
}

TEST(DeviceSettings, AttributeElementIsNamedAfterTheCategory) {
  const struct {
    int32_t Category, TextId;
    const char* Element;
  } cases[] = {{9, 503, "camera"},    {10, 510, "iobox"}, {12, 512, "externalcontrol"},
               {13, 513, "remotepc"}, {14, 504, "audio"}, {16, 515, "encoder"}};
  // Checks both directions with the same row: category 10 has to write an element called "iobox",
  // and the key "iobox" has to give 10 again. A reader that picks the category by element name
  // depends on the two agreeing.
  for (const auto& entry : cases) {
    CTestDevice device(true);
    device.Category().AddItem(entry.Category, entry.TextId);
    device.Category().InitValue(entry.Category);
    CStructuredElement root;
    device.XmlExchangeAttributes(root, true);
    EXPECT_EQ(root.GetChild(0)->GetName(), entry.Element);
    EXPECT_EQ(GetDeviceCategoryFromKey(entry.Element), entry.Category);
  }
}

// A device with every writable persistent setting changed, and Retries on its port.
void ChangeSettings(CTestDevice& device, CTestPort& port) {
  // The new values differ from what a fresh device holds, so a setting that gets lost on the way
  // can't pass unnoticed.
  device.Name().SetValue(CStdStr("Gate"));
  device.TypeAlias().SetValue(CStdStr("Front"));
  device.PreRecDuration().SetValue(5);
  device.SharingReadOnly().SetValue(true);
  // Holds the characters that XML has to escape, so the password survives a trip through text only
  // if writing escapes them and reading restores them.
  device.SharingFullControlPassword().SetValue(CStdStr("s&cret<1>"));
  // Remote ID is read-only, but InitValue can still give it a value. The source therefore holds
  // 44, and a reader that stays at 0 shows that the setting was skipped.
  device.RemoteId().InitValue(44);
  port.Retries().SetValue(3);
}

// Takes the settings through real XML text instead of handing the element tree over, so that
// escaping and parsing are part of the trip.
TEST(DeviceSettings, ElementsRoundTrip) {
  CTestPort sourcePort;
  CTestDevice source(true);
  source.Create(&sourcePort, nullptr, nullptr);
  ChangeSettings(source, sourcePort);
  CStructuredElement root;
  source.XmlExchange(root, true);
  CStructuredElement parsed;
  ASSERT_TRUE(parsed.ImportFromXml(root.ExportToXml(0).c_str()));

  CTestPort port;
  CTestDevice device(true);
  // The port has to be attached before reading, since the Retries value inside the device element
  // is meant for it.
  device.Create(&port, nullptr, nullptr);
  // Reading takes the element passed in: the root itself has no settings.
  device.XmlExchange(parsed, false);
  EXPECT_EQ(device.GetName(), "Device");

  // Reading wants the "Device" element itself. Storing is different: it takes the parent and
  // appends the device element to it.
  device.XmlExchange(*parsed.FindChild("Device"), false);
  EXPECT_EQ(device.GetName(), "Gate");
  EXPECT_EQ(device.TypeAlias().GetValue(), "Front");
  EXPECT_EQ(device.PreRecDuration().GetValue(), 5);
  EXPECT_TRUE(device.SharingReadOnly().GetValue());
  EXPECT_EQ(device.SharingFullControlPassword().GetValue(), "s&cret<1>");
  EXPECT_EQ(port.GetRetries(), 3);
  // Read-only settings are not taken from the XML.
  EXPECT_EQ(device.RemoteId().GetValue(), 0);
}

// Same values as the element round trip, but in the attribute form and without text in between:
// the tree written by the source is read directly, starting at its first child.
TEST(DeviceSettings, AttributesRoundTrip) {
  CTestPort sourcePort;
  CTestDevice source(true);
  source.Create(&sourcePort, nullptr, nullptr);
  ChangeSettings(source, sourcePort);
  CStructuredElement root;
  source.XmlExchangeAttributes(root, true);

  CTestPort port;
  CTestDevice device(true);
  device.Create(&port, nullptr, nullptr);
  device.XmlExchangeAttributes(*root.GetChild(0), false);
  EXPECT_EQ(device.GetName(), "Gate");
  EXPECT_EQ(device.TypeAlias().GetValue(), "Front");
  EXPECT_EQ(device.PreRecDuration().GetValue(), 5);
  EXPECT_TRUE(device.SharingReadOnly().GetValue());
  EXPECT_EQ(device.SharingFullControlPassword().GetValue(), "s&cret<1>");
  EXPECT_EQ(port.GetRetries(), 3);
  EXPECT_EQ(device.RemoteId().GetValue(), 0);
}

// The versions go straight into the element passed in, as attributes and without a child element.
// Reading the same element back has to leave the device unchanged.
TEST(DeviceSettings, GenericVersionsAreWrittenOnly) {
  CTestDevice device(true);
  device.GenericVersion().InitValue(CStdStr("1.4"));
  device.LimitationRevision().InitValue(3);
  device.ParameterRevision().InitValue(9);
  CStructuredElement element("genericinfo");
  device.XmlExchangeGenericVersions(element, true);
  EXPECT_EQ(element.ExportToXml(),
            "<genericinfo GenericVersion=\"1.4\" LimitationRevision=\"3\" ParameterRevision=\"9\"/>");

  // Emptied first, so that a "1.4" found afterwards could have come only from the element.
  device.GenericVersion().InitValue(CStdStr());
  device.XmlExchangeGenericVersions(element, false);
  EXPECT_EQ(device.GenericVersion().GetValue(), "");
}

TEST(DeviceSettings, StatusText) {
  CTestDevice device(true);
  // The error bit is set on a device that isn't running, which shows that "Not Active" takes
  // precedence over an error.
  device.ErrorStatus().InitValue(kErrorStatusCommunication);
  EXPECT_EQ(device.GetStatusText(), "Not Active");
  // Running and in error, running and well: see the lifecycle tests, which open devices.
}

// Raising a status bit logs a warning and keeps the last error text, so the cause remains
// readable. Clearing the bit wipes the last error of the device and that of its port.
TEST(DeviceSettings, ErrorStatusIsLoggedAndClearedWithTheLastError) {
  CTestPort port;
  CTestDevice device(false, "Gate");
  device.Create(&port, nullptr, nullptr);
  CSourceLogCollector log(&device);
  device.Log("ClientThread: Port was and remains closed", eLogError);
  port.Log("Open: refused", eLogError);
  // Drains the two lines logged above, so that the next Take returns just what the status change
  // adds.
  log.Take();

  device.ErrorStatus().SetBits(kErrorStatusCommunication);
  EXPECT_THAT(log.Take(), ElementsAre("Warning|Communication Error"));
  EXPECT_EQ(device.GetLastErrorText(), "ClientThread: Port was and remains closed");

  device.ErrorStatus().ClearBits(kErrorStatusCommunication);
  EXPECT_EQ(device.GetLastErrorText(), "");
  EXPECT_TRUE(device.GetLastErrorTime().IsZero());
  EXPECT_EQ(port.GetLastErrorText(), "");
}

TEST(DeviceSettings, OnlyErrorLinesBecomeTheLastError) {
  CTestDevice device(true);
  device.Log("quiet, but remembered", eLogError);
  EXPECT_EQ(device.GetLastErrorText(), "quiet, but remembered");
  EXPECT_FALSE(device.GetLastErrorTime().IsZero());
  device.Log("a warning", eLogWarning);
  // The level has to be exactly eLogError: a line that combines it with another level doesn't
  // replace the remembered text.
  device.Log("two levels", eLogError | eLogWarning);
  EXPECT_EQ(device.GetLastErrorText(), "quiet, but remembered");
  device.ClearLastError();
  EXPECT_EQ(device.GetLastErrorText(), "");
}

// A full name is the parent's full name, a space and the device's own name, so renaming "Gate"
// also changes its child to "Gate Alarm" and everything named after that child.
TEST(DeviceSettings, SetNameRenamesEverythingNamedAfterTheDevice) {
  CTestPort port;
  std::atomic<int> destroyed{0};
  CCountedPacketiser packetiser(&destroyed);
  CCountedFlowController flowController(&destroyed);
  CTestDevice device(false);
  device.Create(&port, &packetiser, &flowController);
  CTestDevice child(false, "Alarm");
  child.SetParent(&device);
  device.AddChildDevice(&child);

  device.SetName("Gate");
  EXPECT_EQ(device.GetName(), "Gate");
  EXPECT_EQ(device.GetFullName(), "Gate");
  EXPECT_EQ(child.GetFullName(), "Gate Alarm");
  EXPECT_EQ(port.GetName(), "Gate TCP/IP Port");
  EXPECT_EQ(packetiser.GetName(), "Gate HTTP Packetiser");
  EXPECT_EQ(flowController.GetName(), "Gate HTTP Flow Controller");
  EXPECT_EQ(device.GetRingBuffer(0)->GetName(), "Gate");
  EXPECT_EQ(child.GetRingBuffer(0)->GetName(), "Gate Alarm");
  CLogRouter* router = CLogRouter::GetInstance();
  // The router keeps a name for each source, so a rename has to be passed on to it or log lines
  // would go on showing the old one.
  EXPECT_EQ(router->GetCallerInfo(router->FindCaller(&device)).Name, "Gate");
  EXPECT_EQ(router->GetCallerInfo(router->FindCaller(&child)).Name, "Gate Alarm");

  // The same name again: the property stays as it is, the rest is named anew.
  device.Name().SetDirty(false);
  // Renaming the port behind the device's back makes the second pass visible: the port gets its
  // derived name again although the device name doesn't change.
  port.SetName("Other");
  device.SetName("Gate");
  EXPECT_FALSE(device.Name().IsDirty());
  EXPECT_EQ(port.GetName(), "Gate TCP/IP Port");

  // Setting the property renames as well.
  device.Name().SetValue(CStdStr("Door"));
  EXPECT_EQ(packetiser.GetName(), "Door HTTP Packetiser");
  EXPECT_EQ(child.GetFullName(), "Door Alarm");
  device.RemoveChildDevice(&child);
}

// Adding a child again keeps its first position, and removing one that is no longer listed does
// nothing.
TEST(DeviceSettings, ChildListHasNoDuplicates) {
  CTestDevice first(true);
  CTestDevice second(true);
  CTestDevice parent(true);
  parent.AddChildDevice(&first);
  parent.AddChildDevice(&second);
  parent.AddChildDevice(&first);
  EXPECT_THAT(parent.GetChildren(), ElementsAre(&first, &second));
  parent.RemoveChildDevice(&first);
  parent.RemoveChildDevice(&first);
  EXPECT_THAT(parent.GetChildren(), ElementsAre(&second));
}

// Parent and child refer to each other by plain pointer, so whichever goes first has to remove
// itself from the other. The unique_ptrs let the test choose the order.
TEST(DeviceSettings, DestroyedDevicesLeaveTheirRelations) {
  auto parent = std::make_unique<CTestDevice>(false, "Gate");
  auto child = std::make_unique<CTestDevice>(false, "Alarm");
  auto other = std::make_unique<CTestDevice>(false, "Light");
  for (CTestDevice* device : {child.get(), other.get()}) {
    device->SetParent(parent.get());
    parent->AddChildDevice(device);
  }
  child.reset();
  EXPECT_THAT(parent->GetChildren(), ElementsAre(other.get()));
  parent->SetName("Door");  // reaches only the child that is left
  EXPECT_EQ(other->GetFullName(), "Door Light");
  // With the parent gone, the remaining child has a null parent and its full name shrinks from
  // "Door Light" to "Light".
  parent.reset();
  EXPECT_EQ(other->GetParent(), nullptr);
  EXPECT_EQ(other->GetFullName(), "Light");
}

// A device whose inquiries queue a command for every other property.
class CInquiringDevice : public CTestDevice {
 public:
  CInquiringDevice() : CTestDevice(true) {}
  bool SendInquiry(int32_t index) override {
    // Returns true for odd indexes too, although nothing is queued for them. The return value
    // therefore can't tell the two cases apart; the command queue can.
    if (index % 2 != 0) return true;
    CCommandBlock command;
    command.SetDescription("Inquiry");
    QueueCommand(command, false);
    return true;
  }
};

// SendPropertyInquiry returns true once the index lies outside the property list and false while
// the pass goes on. An index stays pending only if its inquiry queued a command.
TEST(DeviceSettings, PropertyInquiryBookkeeping) {
  CInquiringDevice device;
  EXPECT_FALSE(device.SendPropertyInquiry(2));
  EXPECT_EQ(device.GetPendingRequestIndex(), 2);
  // The command is queued but not sent, so a request is pending without being in flight.
  EXPECT_FALSE(device.IsRequestInFlight());
  EXPECT_EQ(device.GetCommandCount(), 1);

  CCommandBlock taken;
  // The device was never opened and has no thread to take the command, so the test empties the
  // queue itself.
  ASSERT_TRUE(device.PopCommand(taken));
  // Nothing queued: the index does not stay.
  EXPECT_FALSE(device.SendPropertyInquiry(1));
  EXPECT_EQ(device.GetPendingRequestIndex(), -1);
  // Outside the list: the pass ends.
  EXPECT_TRUE(device.SendPropertyInquiry(-1));
  // The property count is one past the last valid index, the point where a loop over the
  // properties ends.
  EXPECT_TRUE(device.SendPropertyInquiry(device.GetPropertyCount()));
  EXPECT_EQ(device.GetPendingRequestIndex(), -1);
}

// Records what the sequence counter says on the device's own thread.
class CSequenceDevice : public CTestDevice {
 public:
  CSequenceDevice() : CTestDevice(false) { SetDeviceMode(eDeviceModeCommandOnlyClient); }
  void OnThreadStart() override { m_OnThread = NextSequenceNumber(); }
  // Written on the device's thread and read by the test, hence atomic. It starts at -1, so a hook
  // that never ran can't be mistaken for the number 0.
  std::atomic<int> m_OnThread{-1};
};

// Numbers run from 0 to 255 and then wrap. The device's own thread counts separately from the
// caller: it starts at 0 although the caller has just set 17, and the caller still gets 17
// afterwards.
TEST(DeviceSettings, SequenceNumbers) {
  CTestPort port;
  CSequenceDevice device;
  device.Create(&port, nullptr, nullptr);
  device.SetSequenceNumber(254);
  EXPECT_EQ(device.NextSequenceNumber(), 254);
  EXPECT_EQ(device.NextSequenceNumber(), 255);
  EXPECT_EQ(device.NextSequenceNumber(), 0);

  device.SetSequenceNumber(17);
  device.Open();
  device.Close(false, false);  // OnThreadStart has run when the thread has ended
  EXPECT_EQ(device.m_OnThread, 0);
  EXPECT_EQ(device.NextSequenceNumber(), 17);
}

TEST(DeviceSettings, SuspendedFlag) {
  CTestDevice device(true);
  EXPECT_FALSE(device.IsSuspended());
  device.SetSuspended(true);
  EXPECT_TRUE(device.IsSuspended());
}

// Setting a property starts the device only when auto open is on; the first change, made without
// it, shows that the setting alone isn't enough.
TEST(DeviceSettings, AutoOpenDeviceOpensWhenASettingIsSet) {
  CTestPort port;
  CTestDevice device(false);
  device.SetDeviceMode(eDeviceModeCommandOnlyClient);
  device.Create(&port, nullptr, nullptr);
  device.TypeAlias().SetValue(CStdStr("no auto open"));
  EXPECT_FALSE(device.IsRunning());
  device.SetAutoOpen(true);
  device.TypeAlias().SetValue(CStdStr("auto open"));
  EXPECT_TRUE(device.IsRunning());
  device.Close(false, false);
}

TEST(DeviceSettings, DeviceInfoExchange) {
  SDeviceInfo info;
  info.Model = "VTZ-Q30";
  info.FirmwareVersion = "3.0";
  info.ConfigInfo = "a=1";
  CStructuredElement element("genericinfo");
  EXPECT_TRUE(info.XmlExchange(element, true));
  SDeviceInfo copy;
  EXPECT_TRUE(copy.XmlExchange(element, false));
  EXPECT_EQ(copy.Model, "VTZ-Q30");
  EXPECT_EQ(copy.FirmwareVersion, "3.0");
  EXPECT_EQ(copy.ConfigInfo, "a=1");

  CStructuredElement partial("genericinfo");
  partial.AddAttribute("Model", "JQM-Q01");
  partial.AddAttribute("ConfigInfo", "b=2");
  SDeviceInfo read;
  read.ConfigInfo = "kept";
  // FirmwareVersion is missing here. Reading has already taken Model but doesn't reach ConfigInfo,
  // so that member keeps its old value although the attribute is there. A false result can thus
  // leave a partly updated structure.
  EXPECT_FALSE(read.XmlExchange(partial, false));
  EXPECT_EQ(read.Model, "JQM-Q01");
  EXPECT_EQ(read.ConfigInfo, "kept");
}

// Unlike the device info, ranges and sizes don't keep old values: a missing or unreadable number
// becomes 0.
TEST(DeviceSettings, RangeAndSizeExchange) {
  SValueRange range;
  range.Min = -5;
  range.Max = 100;
  range.Step = 5;
  CStructuredElement element("Speed");
  range.XmlExchange(element, true);
  EXPECT_EQ(element.ExportToXml(), "<Speed Min=\"-5\" Max=\"100\" Step=\"5\"/>");

  CStructuredElement partial("Speed");
  partial.AddAttribute("Max", "12");
  partial.AddAttribute("Step", "x");
  SValueRange read;
  // Preset to 9 so that the reset shows: Min is absent from the element, Step is the unreadable
  // "x", and both have to end at 0.
  read.Min = 9;
  read.Step = 9;
  read.XmlExchange(partial, false);
  EXPECT_EQ(read.Min, 0);
  EXPECT_EQ(read.Max, 12);
  EXPECT_EQ(read.Step, 0);

  int32_t width = 640;
  int32_t height = 480;
  CStructuredElement size("Size");
  XmlExchangeSize(size, true, width, height);
  EXPECT_EQ(size.ExportToXml(), "<Size Width=\"640\" Height=\"480\"/>");
  CStructuredElement onlyWidth("Size");
  onlyWidth.AddAttribute("Width", "320");
  XmlExchangeSize(onlyWidth, false, width, height);
  EXPECT_EQ(width, 320);
  // The element has no Height, so the earlier 480 is replaced by 0.
  EXPECT_EQ(height, 0);
}

TEST(DeviceSettings, CategoryKeys) {
  const struct {
    const char* Key;
    int32_t Category;
  } table[] = {{"device", 1},           {"camera", 9},    {"audio", 14},  {"iobox", 10},
               {"externalcontrol", 12}, {"remotepc", 13}, {"encoder", 16}};
  for (const auto& row : table) {
    EXPECT_EQ(GetDeviceCategoryFromKey(row.Key), row.Category);
    EXPECT_EQ(GetDeviceCategoryKey(row.Category), row.Key);
  }
  // Keys are case-sensitive. An unknown, empty or null key gives 0, which is no category in the
  // table, and an unknown category gives an empty key.
  EXPECT_EQ(GetDeviceCategoryFromKey("Camera"), 0);
  EXPECT_EQ(GetDeviceCategoryFromKey(""), 0);
  EXPECT_EQ(GetDeviceCategoryFromKey(nullptr), 0);
  EXPECT_EQ(GetDeviceCategoryKey(15), "");
}

}  // namespace
