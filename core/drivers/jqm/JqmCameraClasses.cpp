/*
 * Ties device type numbers of category 9 to functions that create the matching camera object; the
 * registry gets only the function's address, so no camera is built here.
 */
#include "core/drivers/jqm/JqmCameraClasses.h"

#include "core/drivers/jqm/CorvellJqmCodecModels.h"
#include "core/drivers/jqm/CorvellJqmJpegModels.h"
#include "core/drivers/jqm/CorvellVtzQ31Camera.h"
#include "core/managers/DeviceClassRegistry.h"

namespace {

// Each camera class gets its own instance, and all share one signature. The class must derive from
// CDevice and be constructible from quiet alone. The caller receives a raw pointer from new; the
// model text isn't used.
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
  // Shares its class with 21; the object tells the types apart later through GetTypeCode.
  RegisterDeviceClass(9, 41, &Make<CCorvellVtzQ31Camera>);
  RegisterDeviceClass(9, 40, &Make<CCorvellJqmQ10Camera>);
  RegisterDeviceClass(9, 42, &Make<CCorvellJqmQ05Camera>);
  RegisterDeviceClass(9, 45, &Make<CCorvellJqmQ07Camera>);
  RegisterDeviceClass(9, 47, &Make<CCorvellJqmQ15Camera>);
  RegisterDeviceClass(9, 49, &Make<CCorvellJqmQ11Camera>);
  RegisterDeviceClass(9, 50, &Make<CCorvellJqmQ13Camera>);
  RegisterDeviceClass(9, 51, &Make<CCorvellJqmQ17Camera>);
  RegisterDeviceClass(9, 52, &Make<CCorvellJqmQ04Camera>);
  RegisterDeviceClass(9, 53, &Make<CCorvellJqmQ06Camera>);
  RegisterDeviceClass(9, 54, &Make<CCorvellJqmQ08Camera>);
  RegisterDeviceClass(9, 55, &Make<CCorvellJqmQ02Camera>);
  RegisterDeviceClass(9, 56, &Make<CCorvellJqmQ03Camera>);
  RegisterDeviceClass(9, 58, &Make<CCorvellJqmQ12Camera>);
  RegisterDeviceClass(9, 59, &Make<CCorvellJqmQ14Camera>);
  RegisterDeviceClass(9, 63, &Make<CCorvellJqmQ09Camera>);
}
