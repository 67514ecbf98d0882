// The two exports of a plug-in library. Built into each library (not into the base's
// static library, whose unreferenced objects the linker would leave out).

#include <new>

#include "plugins/base/LibraryDevice.h"
#include "plugins/base/LibraryExports.h"

#define LIBRARY_DEVICE_EXPORT extern "C" __attribute__((visibility("default")))

LIBRARY_DEVICE_EXPORT CLibraryDevice* LoadLibraryDevice() {
  // No exception may cross into the host: a model that cannot be built is no object.
  try {
    return NewModelDevice();
  } catch (...) {
    return nullptr;
  }
}

LIBRARY_DEVICE_EXPORT void FreeLibraryDevice(CLibraryDevice* device) {
  if (device == nullptr) return;
  // The stream stops while the whole object is there: its thread, and a start that another
  // thread runs, end before any part of the object goes.
  device->StopVideoStream();
  delete device;
}

#undef LIBRARY_DEVICE_EXPORT
