#pragma once
// A camera group as it travels to and from a recording server, with its sub-groups: the
// "CameraGroup" element with "GroupName", "ID" and "DviceIDList" (the stored spelling), the
// members' ids joined by commas, sub-groups as nested "CameraGroup" elements.

#include <cstdint>
#include <vector>

#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

class CStructuredElement;

struct SCameraGroup {
  // Write set: appends a "CameraGroup" element for the group and its sub-groups to the
  // element, listing the members' local ids with localIds set and their remote ids
  // otherwise. Write clear: reads the group from the "CameraGroup" element itself; every
  // piece of the id list between commas (also an empty one after a trailing comma) becomes
  // a member {number, 0, ""} with localIds set, else {0, number, serverName}, a piece that
  // is no number giving 0. Every group read keeps serverName as its server name.
  void ExchangeXml(CStructuredElement& element, bool localIds, bool write, const char* serverName);

  CStdStr GroupName;
  int32_t ID = 0;
  CStdStr ServerName;  // the server whose ids DeviceIds holds
  std::vector<SObvCoreDeviceId> DeviceIds;
  std::vector<SCameraGroup> Groups;  // in document order
};
