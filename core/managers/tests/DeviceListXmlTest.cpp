/*
 * Checks how a device manager writes its devices as XML elements: which devices a list of keys
 * selects, which attributes appear, and when a password may be among them. The fixture fills one
 * manager with two local boxes and one remote entry, and the box tests export from it into an
 * element of their own. They then compare either the finished text or the children's names. The
 * camera test at the end builds a separate manager, because its extra attribute belongs to
 * cameras.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/managers/tests/GenericTestSupport.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TypedProperty.h"

namespace {

class DeviceListXml : public ::testing::Test {
 protected:
  // Ids 3 and 4 go to the local list, while "Far Box" is filed as a remote entry under local id 0,
  // remote id 12 and server "rec1". The key tests rely on this split.
  DeviceListXml() {
    Box = AddBox(3, "Box A");
    AddBox(4, "Box B");
    Boxes.AddRemoteEntry(SObvCoreDeviceId(0, 12, "rec1"), Boxes.CreateNew(50, "", false, "Far Box", 0));
  }

  CManagedTestDevice* AddBox(int32_t id, const char* name) {
    const SObvCoreDeviceId key(id, 0, "");
    // The key fixes the id, so tests can select a box by number. The check is EXPECT because
    // gtest's ASSERT macros don't compile in a function that returns a value.
    auto* box = dynamic_cast<CManagedTestDevice*>(Boxes.AddDevice(50, "", name, nullptr, &key));
    EXPECT_NE(box, nullptr);
    return box;
  }
  // The names of the elements the export appends for the keys.
  std::vector<std::string> Exported(const std::vector<SObvCoreDeviceId>& keys, bool remoteListOnly) {
    CStructuredElement parent("list");
    Boxes.ExportDevicesXml(&parent, keys, {"name"}, {}, remoteListOnly);
    std::vector<std::string> names;
    for (int32_t i = 0; i < parent.GetChildCount(); ++i) names.push_back(parent.GetChild(i)->GetAttribute("name"));
    return names;
  }

  CTestManager Boxes{10, true};
  CManagedTestDevice* Box = nullptr;
};

}  // namespace

TEST_F(DeviceListXml, NamedAttributesGiveExactlyTheseAttributes) {
  Box->SetSharing(true, true);
  dynamic_cast<CTcpIpPort*>(Box->GetPort())->SetServerName("10.0.0.5");
  CStructuredElement parent("list");
  const std::vector<CStdStr> names = {"id", "Name", "Share", "_ICON", "port.ServerName", "port.Nothing", "Nothing"};
  EXPECT_EQ(Boxes.ExportDevicesXml(&parent, {SObvCoreDeviceId(3, 0, "")}, names, {}, false), 1);
  // "id" comes out as "ID" and "_ICON" as "type". A dotted name creates the port child although no
  // child element was asked for, and the two unknown names leave no trace.
  EXPECT_EQ(std::string(parent.ExportToXml()),
            "<list><iobox ID=\"3\" Name=\"Box A\" Share=\"rw\" type=\"JQM-Q13\"><port ServerName=\"10.0.0.5\"/></iobox></list>");
}

TEST_F(DeviceListXml, WithoutNamesEveryPersistentPropertyButThePasswordsIsWritten) {
  auto* readOnlyPassword = dynamic_cast<TProperty<CStdStr>*>(Box->FindProperty("Sharing ReadOnly Password", false, false));
  ASSERT_NE(readOnlyPassword, nullptr);
  readOnlyPassword->SetValue(CStdStr("hunter2"));
  CStructuredElement parent("list");
  Boxes.ExportDevicesXml(&parent, {SObvCoreDeviceId(3, 0, "")}, {}, {"port"}, false);
  const CStdStr xml = parent.ExportToXml();
  // Position 0 means the text starts with this, so the ID is written first even when no names are
  // given.
  EXPECT_EQ(xml.find("<list><iobox ID=\"3\" "), 0u) << std::string(xml);
  EXPECT_NE(xml.find("Name=\"Box A\""), std::string::npos);
  EXPECT_NE(xml.find("SharingReadOnlyUserName="), std::string::npos);
  EXPECT_EQ(xml.find("Password"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("hunter2"), std::string::npos);
  // No port attribute was named, and "port" is included: the port writes its own form.
  const CStructuredElement* port = parent.GetChild(0)->FindChild("port");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->GetAttribute("ServerName"), "localhost");
  // Exports append, so without this GetChild(0) would still be the element of the first export,
  // which has a port.
  parent.RemoveAllChildren();
  Boxes.ExportDevicesXml(&parent, {SObvCoreDeviceId(3, 0, "")}, {}, {}, false);
  EXPECT_EQ(parent.GetChild(0)->FindChild("port"), nullptr);
}

// Passwords: only for the device's own server, only where changed here, and only when
// selected; a list for anything else never has one.
TEST_F(DeviceListXml, APasswordIsWrittenOnlyForTheServerWhereItWasChanged) {
  using EPasswords = CDeviceManager::EPasswords;
  struct SCase {
    const char* Name;
    bool Changed;
    std::vector<CStdStr> Names;
    EPasswords Passwords;
    bool Written;
  };
  const SCase cases[] = {
      {"changed, all attributes, for the server", true, {}, EPasswords::ChangedForServer, true},
      {"changed, named, for the server", true, {"id", "SharingReadOnlyPassword"}, EPasswords::ChangedForServer, true},
      {"changed, not named, for the server", true, {"id", "Name"}, EPasswords::ChangedForServer, false},
      {"as read, all attributes, for the server", false, {}, EPasswords::ChangedForServer, false},
      {"changed, all attributes, withheld", true, {}, EPasswords::Withheld, false},
      {"changed, named, withheld", true, {"SharingReadOnlyPassword"}, EPasswords::Withheld, false},
  };
  auto* password = dynamic_cast<TProperty<CStdStr>*>(Box->FindProperty("Sharing ReadOnly Password", false, false));
  auto* other = dynamic_cast<TProperty<CStdStr>*>(Box->FindProperty("Sharing FullControl Password", false, false));
  ASSERT_NE(password, nullptr);
  ASSERT_NE(other, nullptr);
  // This second password is never changed, so it must stay out of every row, even where the first
  // one is written.
  other->InitValue(CStdStr("as read"));
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // All rows share one box. InitValue drops the changed state left by the row before; otherwise
    // the "as read" row would still count as changed.
    password->InitValue(CStdStr("as read"));
    if (test.Changed) password->SetValue(CStdStr("hunter2"));
    // The result depends on the change alone, not on the names or mode of the row. Names are given
    // as XML attributes, without the property name's spaces.
    EXPECT_EQ(CDeviceManager::ChangedPasswords(*Box),
              test.Changed ? std::vector<CStdStr>{"SharingReadOnlyPassword"} : std::vector<CStdStr>{});
    CStructuredElement parent("list");
    Boxes.ExportDevicesXml(&parent, {SObvCoreDeviceId(3, 0, "")}, test.Names, {}, false, test.Passwords);
    const std::string xml = parent.ExportToXml().c_str();
    EXPECT_EQ(xml.find("SharingReadOnlyPassword=\"hunter2\"") != std::string::npos, test.Written) << xml;
    EXPECT_EQ(xml.find("as read"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("SharingFullControlPassword"), std::string::npos) << xml;
  }
}

TEST_F(DeviceListXml, KeysSelectTheDevicesOfBothLists) {
  struct SCase {
    std::vector<SObvCoreDeviceId> Keys;
    bool RemoteListOnly;
    std::vector<std::string> Expected;
  };
  // No keys means the whole local list, so combined with remoteListOnly nothing is left. A
  // default-constructed key stands for every device of both lists, and a remote key finds its
  // entry even without remoteListOnly.
  const SCase cases[] = {
      {{}, false, {"Box A", "Box B"}},
      {{}, true, {}},
      {{SObvCoreDeviceId(4, 0, "")}, false, {"Box B"}},
      {{SObvCoreDeviceId(0, 12, "rec1")}, false, {"Far Box"}},
      {{SObvCoreDeviceId(3, 0, "")}, true, {}},
      {{SObvCoreDeviceId()}, false, {"Box A", "Box B", "Far Box"}},
      {{SObvCoreDeviceId()}, true, {"Far Box"}},
  };
  for (const SCase& test : cases) EXPECT_EQ(Exported(test.Keys, test.RemoteListOnly), test.Expected);

  // The count is that of the parent's children, earlier ones included.
  CStructuredElement parent("list");
  parent.AddChild(CStructuredElement("earlier"));
  // Nothing is exported here, so the 1 is the earlier child alone.
  EXPECT_EQ(Boxes.ExportDevicesXml(&parent, {}, {}, {}, true), 1);
}

TEST(DeviceListXmlCameras, ACameraTellsWhetherItsPictureIsFlipped) {
  CFactoryManager cameras(9, [](int32_t type) -> CDevice* { return new CGenericTestCamera(type); });
  const SObvCoreDeviceId key(8, 0, "");
  ASSERT_NE(cameras.AddDevice(15, "", "Gate", nullptr, &key), nullptr);
  CStructuredElement parent("list");
  cameras.ExportDevicesXml(&parent, {}, {"ID", "name"}, {}, false);
  // ImageFlip appears although only ID and name were requested, and "name" keeps the caller's
  // spelling.
  EXPECT_EQ(std::string(parent.ExportToXml()), "<list><camera ID=\"8\" name=\"Gate\" ImageFlip=\"0\"/></list>");
}
