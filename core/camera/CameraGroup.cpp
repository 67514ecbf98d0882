/*
 * Turns a tree of camera groups into nested elements and back, with one recursive method for both
 * directions. The element means different things: writing receives the parent and appends to it,
 * while reading receives the group's own element, so the caller has to find that first. Reading
 * replaces the name, ID, sub-groups and members held before.
 */
#include "core/camera/CameraGroup.h"

#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"

namespace {

constexpr const char* kElementName = "CameraGroup";
constexpr const char* kIdListName = "DviceIDList";

}  // namespace

void SCameraGroup::ExchangeXml(CStructuredElement& element, bool localIds, bool write, const char* serverName) {
  if (write) {
    CStructuredElement group(kElementName);
    group.AddAttribute("GroupName", GroupName.c_str());
    group.AddAttribute("ID", ID);
    // Writing makes no use of the server name, so an empty one is passed down.
    for (SCameraGroup& child : Groups) child.ExchangeXml(group, localIds, true, "");
    CStdStr ids;
    for (const SObvCoreDeviceId& id : DeviceIds)
      ids.AppendFormat(ids.empty() ? "%d" : ",%d", localIds ? id.LocalId : id.RemoteId);
    group.AddAttribute(kIdListName, ids.c_str());
    element.AddChild(group);
    return;
  }
  GroupName = element.GetAttribute("GroupName");
  ID = 0;
  element.GetAttributeLong("ID", ID);
  Groups.clear();
  for (int32_t index = 0; index < element.GetChildCount(); ++index) {
    CStructuredElement& child = *element.GetChild(index);
    if (child.GetName() != kElementName) continue;
    Groups.emplace_back().ExchangeXml(child, localIds, false, serverName);
  }
  DeviceIds.clear();
  const CStdStr ids = element.GetAttribute(kIdListName);
  // Without this test an empty list would yield one member numbered 0. Within a list, "5,,7" gives
  // the members 5, 0 and 7.
  if (!ids.empty()) {
    size_t begin = 0;
    while (true) {
      const size_t comma = ids.find(',', begin);
      int64_t number = 0;
      ScanDecimalNumber(std::string_view(ids).substr(begin, comma == CStdStr::npos ? CStdStr::npos : comma - begin),
                        number);
      const int32_t value = static_cast<int32_t>(number);
      DeviceIds.push_back(localIds ? SObvCoreDeviceId(value, 0, nullptr) : SObvCoreDeviceId(0, value, serverName));
      if (comma == CStdStr::npos) break;
      begin = comma + 1;
    }
  }
  ServerName = serverName;
}
