#pragma once
// The records that describe a device: what a manager or a server tells of one, and what
// the core interface hands over to add one to a recording server.

#include <cstdint>

#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

struct SDeviceDescription {
  // The server name says which server the device is added to.
  SObvCoreDeviceId Key;
  int32_t Category = 0;
  int32_t Type = 0;
  CStdStr Name;
  // The device's TCP/IP port.
  CStdStr ServerName;
  int32_t ServerPort = 0;
  uint8_t UseProxy = 0;
  CStdStr ProxyServerName;
  int32_t ProxyPort = 0;
  CStdStr TypeAlias;
  CStdStr TypeName;
  CStdStr FirmwareVersion;
  CStdStr GenericVersion;
  int32_t LimitationRevision = 0;
  int32_t ParameterRevision = 0;
  // The device this one belongs to; empty with category 0 when none.
  STypedExtendedId Parent;
  CStdStr MacAddress;
  CStdStr CameraUserName;
  CStdStr CameraPassword;
};

// What a manager or a server tells of a device.
struct SDeviceGenericInfo {
  // The name, after the parent's full name and a blank when the device has a parent.
  CStdStr FullName;
  int32_t Type = 0;
  CStdStr TypeAlias;
  CStdStr TypeName;
  CStdStr FirmwareVersion;
  CStdStr GenericVersion;
  int32_t LimitationRevision = 0;
  int32_t ParameterRevision = 0;
};
