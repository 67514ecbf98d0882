#pragma once
// The tree of recording servers and their devices that a remote server reports, as the core
// interface hands it out and takes it in. Plain values.

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/DeviceId.h"

struct SObvCoreRemoteDevice {
  int32_t Type = 0;
  SObvCoreExtendedId ID;
  int32_t Category = 0;
  std::string Name;
  std::string ServerName;  // of the device's own TCP/IP port
  int32_t ServerPort = 0;
  bool UseProxy = false;
  std::string ProxyServerName;
  int32_t ProxyPort = 0;
  std::string TypeAlias;
  std::string TypeName;
  std::string MacAddress;
  SObvCoreExtendedId ParentID;
  // Taken in to add a device; never handed out.
  std::string CameraUserName;
  std::string CameraPassword;
};

// One recording server of the tree, its devices and the servers below it.
struct SObvCoreRemoteDeviceTree {
  std::string Name;
  std::string Description;
  int32_t Port = 0;
  int32_t Private = 0;  // 1 when the server is private
  std::vector<SObvCoreRemoteDevice> Devices;
  std::vector<SObvCoreRemoteDeviceTree> Children;
};
