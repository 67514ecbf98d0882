#include "core/drivers/jqm/JqmCameraClasses.h"

#include "core/drivers/jqm/CorvellJqmJpegModels.h"
#include "core/drivers/jqm/CorvellVtzQ31Camera.h"
#include "core/managers/DeviceClassRegistry.h"

namespace {

template <class TCamera>
CDevice* Make(bool quiet, const char* /*model*/) {
  return new TCamera(quiet);
}

}  // namespace

void RegisterJqmCameraClasses() {
  RegisterDeviceClass(9, 17, &Make<CCorvellJqmQ16Camera>);
  RegisterDeviceClass(9, 20, &Make<CCorvellJqmQ01Camera>);
  RegisterDeviceClass(9, 21, &Make<CCorvellVtzQ31Camera>);
  RegisterDeviceClass(9, 24, &Make<CCorvellJqmQ19Camera>);
  RegisterDeviceClass(9, 41, &Make<CCorvellVtzQ31Camera>);
}
