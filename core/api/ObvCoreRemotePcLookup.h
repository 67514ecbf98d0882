#pragma once
// The remote PC manager among the device managers; null until it is registered. Internal to
// the interface's sources.

#include "core/device/DeviceCategory.h"
#include "core/managers/DeviceManager.h"
#include "core/remote/RemotePcManager.h"

inline CRemotePcManager* RemotePcManager() {
  return dynamic_cast<CRemotePcManager*>(GetDeviceManager(eDeviceCategoryRemotePc));
}
