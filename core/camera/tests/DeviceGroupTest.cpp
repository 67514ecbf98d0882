/*
 * Checks two ways of grouping devices: a flat group that finds and removes members by id or
 * position, and a tree of camera groups that is written to and read from XML. In the XML a group
 * keeps its members as a comma-separated list of numbers, and a flag given to ExchangeXml decides
 * whether these are local or remote ids. Members turns ids into short texts so that whole lists
 * can be compared at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/camera/CameraGroup.h"
#include "core/camera/DeviceGroup.h"
#include "core/runtime/StructuredElement.h"

namespace {

// Each id becomes "local/remote/server"; an id made with a null server name ends in the slash, as
// in "5/0/".
std::vector<std::string> Members(const std::vector<SObvCoreDeviceId>& ids) {
  std::vector<std::string> texts;
  for (const SObvCoreDeviceId& id : ids)
    texts.push_back(std::to_string(id.LocalId) + "/" + std::to_string(id.RemoteId) + "/" + std::string(id.ServerName));
  return texts;
}

TEST(DeviceGroup, MembersAreFoundAndRemovedByIdOrPosition) {
  const CDeviceGroup empty;
  EXPECT_EQ(empty.Id, 0);
  EXPECT_TRUE(empty.Name.empty());
  CDeviceGroup group(4, "Hall", 1, 2);
  EXPECT_EQ(group.Id, 4);
  EXPECT_EQ(group.Name, "Hall");
  EXPECT_EQ(group.FirstAttribute, 1);
  EXPECT_EQ(group.SecondAttribute, 2);
  group.Devices = {{3, 0, nullptr}, {0, 17, "10.0.0.2"}, {5, 0, nullptr}, {3, 0, nullptr}};

  EXPECT_EQ(group.IndexOfDevice({3, 0, nullptr}), 0) << "the first of two";
  EXPECT_EQ(group.IndexOfDevice({0, 17, "10.0.0.2"}), 1);
  EXPECT_EQ(group.IndexOfDevice({0, 17, "10.0.0.3"}), -1);
  // Positions outside the list give an empty id, here just before the first and just past the last
  // member.
  EXPECT_TRUE(group.GetDeviceAt(-1).IsEmpty());
  EXPECT_TRUE(group.GetDeviceAt(4).IsEmpty());
  EXPECT_EQ(group.GetDeviceAt(2).LocalId, 5);

  // Copied before anything is removed, so the final size check can show that the two lists are
  // separate.
  const CDeviceGroup copy(group);
  EXPECT_FALSE(group.RemoveDevice({9, 0, nullptr}));
  EXPECT_FALSE(group.RemoveDeviceAt(4));
  EXPECT_FALSE(group.RemoveDeviceAt(-1));
  EXPECT_EQ(group.Devices.size(), 4u) << "nothing changed";
  // Takes out just the first of the two equal ids. The remote device then stands at position 0 and
  // goes next, which leaves 5 and the second 3.
  EXPECT_TRUE(group.RemoveDevice({3, 0, nullptr}));
  EXPECT_TRUE(group.RemoveDeviceAt(0));
  EXPECT_EQ(Members(group.Devices), (std::vector<std::string>{"5/0/", "3/0/"}));
  EXPECT_EQ(copy.Devices.size(), 4u) << "a copy owns its members";
}

SCameraGroup ReadGroup(const char* xml, bool localIds, const char* serverName) {
  CStructuredElement element;
  EXPECT_TRUE(element.ImportFromXml(xml)) << xml;
  SCameraGroup group;
  // A leftover member is put in first, so a read that appended to the list instead of replacing it
  // would show.
  group.DeviceIds = {{99, 99, "old"}};
  group.ExchangeXml(element, localIds, false, serverName);
  return group;
}

TEST(CameraGroup, IdListsReadLikeTheServerWritesThem) {
  struct SCase {
    const char* List;
    bool LocalIds;
    std::vector<std::string> Expected;
  };
  // A trailing comma yields one more id of 0, and so does an entry that is no number, while an
  // empty list yields no ids. The server name goes into remote ids but not into local ones.
  const SCase cases[] = {
      {"3,5", false, {"0/3/S", "0/5/S"}},
      {"3,5,", false, {"0/3/S", "0/5/S", "0/0/S"}},
      {"3,5", true, {"3/0/", "5/0/"}},
      {"", true, {}},
      {",x, 7", true, {"0/0/", "0/0/", "7/0/"}},
  };
  for (const SCase& c : cases) {
    const std::string xml = std::string("<CameraGroup GroupName=\"G\" ID=\"2\" DviceIDList=\"") + c.List + "\"/>";
    const SCameraGroup group = ReadGroup(xml.c_str(), c.LocalIds, "S");
    EXPECT_EQ(Members(group.DeviceIds), c.Expected) << c.List;
    EXPECT_EQ(group.ServerName, "S");
  }
  const SCameraGroup bare = ReadGroup("<CameraGroup ID=\"abc\"/>", true, nullptr);
  EXPECT_TRUE(bare.GroupName.empty());
  EXPECT_EQ(bare.ID, 0);
  EXPECT_TRUE(bare.DeviceIds.empty());
  EXPECT_TRUE(bare.ServerName.empty());
}

TEST(CameraGroup, NestedGroupsSurviveAWriteAndARead) {
  SCameraGroup top;
  top.GroupName = "Site";
  top.ID = 1;
  top.DeviceIds = {{3, 30, nullptr}, {5, 50, nullptr}};
  // The floor is filled completely before the next group is added to top.Groups, as a growing
  // vector would leave this reference dangling.
  SCameraGroup& floor = top.Groups.emplace_back();
  floor.GroupName = "Floor & <1>";
  floor.ID = 2;
  floor.Groups.emplace_back().GroupName = "Room A";
  floor.Groups.emplace_back().GroupName = "Room B";
  top.Groups.emplace_back().GroupName = "Yard";

  CStructuredElement root("Groups");
  // Each write appends a new child to the root, so child 0 holds the remote ids and child 1 the
  // local ones.
  top.ExchangeXml(root, false, true, "S");
  const CStructuredElement& written = *root.GetChild(0);
  EXPECT_EQ(written.GetAttribute("DviceIDList"), "30,50") << "remote ids";
  EXPECT_EQ(written.GetChild(0)->GetAttribute("DviceIDList"), "") << "an empty list is an empty text";
  EXPECT_NE(written.GetChild(0)->FindAttribute("DviceIDList"), nullptr);
  top.ExchangeXml(root, true, true, "S");
  EXPECT_EQ(root.GetChild(1)->GetAttribute("DviceIDList"), "3,5") << "local ids";

  CStructuredElement imported;
  ASSERT_TRUE(imported.ImportFromXml(root.ExportToXml().c_str()));
  const SCameraGroup read = ReadGroup(imported.GetChild(0)->ExportToXml().c_str(), false, "S");
  EXPECT_EQ(read.GroupName, "Site");
  EXPECT_EQ(Members(read.DeviceIds), (std::vector<std::string>{"0/30/S", "0/50/S"}));
  ASSERT_EQ(read.Groups.size(), 2u);
  EXPECT_EQ(read.Groups[0].GroupName, "Floor & <1>");
  EXPECT_EQ(read.Groups[0].ID, 2);
  // The XML is read with one server name for the top group, and the nested groups receive it too.
  EXPECT_EQ(read.Groups[0].ServerName, "S");
  ASSERT_EQ(read.Groups[0].Groups.size(), 2u);
  EXPECT_EQ(read.Groups[0].Groups[0].GroupName, "Room A");
  EXPECT_EQ(read.Groups[0].Groups[1].GroupName, "Room B");
  EXPECT_EQ(read.Groups[1].GroupName, "Yard");
}

}  // namespace
