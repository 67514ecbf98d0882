/*
 * Hands the class registry one factory for each standalone device type, two under the camera
 * category and one under external control. Each factory passes on the quiet flag, leaves its text
 * argument unused and returns an object made with plain new.
 */
#include "core/drivers/standalone/StandaloneDeviceClasses.h"

#include "core/device/DeviceCategory.h"
#include "core/drivers/standalone/AutoConnectCamera.h"
#include "core/drivers/standalone/CorvellJqmQ18Camera.h"
#include "core/drivers/standalone/CorvellPlovControlDevice.h"
#include "core/managers/DeviceClassRegistry.h"

void RegisterStandaloneDeviceClasses() {
  RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeJqmQ18,
                      [](bool quiet, const char*) -> CDevice* { return new CCorvellJqmQ18Camera(quiet); });
  RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeAutoConnect,
                      [](bool quiet, const char*) -> CDevice* { return new CAutoConnectCamera(quiet); });
  RegisterDeviceClass(eDeviceCategoryExternalControl, eDeviceTypePlovQ53Control,
                      [](bool quiet, const char*) -> CDevice* { return new CCorvellPlovControlDevice(quiet); });
}
