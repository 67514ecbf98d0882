#pragma once
// A pin of an I/O box and a tree of camera groups as the core interface hands them out and
// takes them in. Plain values.

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/DeviceId.h"

struct SObvCoreIoPinRef {
  SObvCoreExtendedId Device;  // the I/O box
  int32_t PinNumber = -1;
  int32_t PinType = -1;  // 0 input, 1 output, 1001 to 1008 special pins
};

// One node of a recording server's tree of camera groups.
struct SObvCoreCameraGroup {
  std::string GroupName;
  int32_t ID = 0;
  std::string ServerName;  // the server whose cameras the node lists
  std::vector<SObvCoreExtendedId> DeviceIds;
  std::vector<SObvCoreCameraGroup> Groups;
};
