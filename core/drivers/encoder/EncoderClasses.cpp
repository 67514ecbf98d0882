/*
 * Gives the registry one factory per pair of category and type number; a factory returns a new
 * device as a bare pointer and ignores its second argument.
 */
#include "core/drivers/encoder/EncoderClasses.h"

#include "core/device/DeviceCategory.h"
#include "core/drivers/encoder/CorvellVtzQ30Camera.h"
#include "core/drivers/encoder/CorvellVtzStationCamera.h"
#include "core/drivers/encoder/EncoderDevice.h"
#include "core/managers/DeviceClassRegistry.h"

void RegisterEncoderClasses() {
  RegisterDeviceClass(eDeviceCategoryCamera, 16,
                      [](bool quiet, const char*) -> CDevice* { return new CCorvellVtzQ30Camera(quiet); });
  RegisterDeviceClass(eDeviceCategoryCamera, 48,
                      [](bool quiet, const char*) -> CDevice* { return new CCorvellVtzQ32Camera(quiet); });
  // Number 48 also names a camera; the category keeps them apart.
  RegisterDeviceClass(eDeviceCategoryEncoder, 48,
                      [](bool quiet, const char*) -> CDevice* { return new CCorvellVtzQ3nEncoder(quiet, 48); });
}
