/*
 * Binds the encoder category to the common type table and lets two type codes through to creation,
 * refusing the rest.
 */
#include "core/managers/EncoderManager.h"

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/DeviceTypeTables.h"

CEncoderManager::CEncoderManager() {
  SetCategory(eDeviceCategoryEncoder);
  SetManagerName("Encoder Manager");
  SetAutoOpen(false);
  ListenForRemoteReplies();
}

CEncoderManager::~CEncoderManager() {
  // Done first, while the object is still a complete CEncoderManager; the base destructor runs
  // after this body.
  NotifyRemoveListener(this);
  Log("Destroyed", eLogDebug);
}

int32_t CEncoderManager::TypeFromName(const char* name) { return GetManagerTypeFromName(eDeviceCategoryEncoder, name); }

CStdStr CEncoderManager::NameFromType(int32_t type) { return GetManagerTypeName(eDeviceCategoryEncoder, type); }

CDevice* CEncoderManager::CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t) {
  switch (type) {
    case eDeviceTypeVtzQ32:
    case eDeviceTypeLibraryDevice:
      return CreateRegisteredDevice(type, model, quiet, name);
    default:
      // Type 0, the answer of TypeFromName for an unknown name, is refused here as well.
      return RefuseUnsupportedType(name);
  }
}
