/*
 * Binds the external control category to the common type table and passes its two type codes on to
 * creation.
 */
#include "core/managers/ExternalControlManager.h"

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/DeviceTypeTables.h"

CExternalControlManager::CExternalControlManager() {
  SetCategory(eDeviceCategoryExternalControl);
  SetManagerName("External Control Manager");
  ListenForRemoteReplies();
}

CExternalControlManager::~CExternalControlManager() { NotifyRemoveListener(this); }

int32_t CExternalControlManager::TypeFromName(const char* name) {
  return GetManagerTypeFromName(eDeviceCategoryExternalControl, name);
}

CStdStr CExternalControlManager::NameFromType(int32_t type) {
  return GetManagerTypeName(eDeviceCategoryExternalControl, type);
}

CDevice* CExternalControlManager::CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t) {
  switch (type) {
    // These cases match the two rows with the external control bit in the type table; a new type
    // needs a row there and a case here.
    case eDeviceTypeGenericExternalControl:
    case eDeviceTypePlovQ53Control:
      return CreateRegisteredDevice(type, model, quiet, name);
    default:
      // The caller has to test for null, which type 0 from an unknown name also gives.
      return nullptr;
  }
}
