#pragma once
// The tree of recording servers and their devices that a remote server reports: one node per
// server ("name", "port" and "private" attributes), its devices and the servers below it.

#include <cstdint>
#include <vector>

#include "core/managers/DeviceDescription.h"
#include "core/runtime/StdStr.h"

struct SRemoteDeviceTree {
  CStdStr Name;
  CStdStr Description;
  int32_t Port = 0;
  int32_t Private = 0;  // 1 when "private" is "1"
  std::vector<SDeviceDescription> Devices;
  std::vector<SRemoteDeviceTree> Children;
};
