// A host that links the device interface only, as the core's bridge does: loads the library
// named by its argument, drives one object through the interface and prints the model's
// name. Exit code 0 when all went well.

#include <dlfcn.h>

#include <cstdio>

#include "plugins/base/LibraryDevice.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 3;
  const auto load = reinterpret_cast<LoadLibraryDeviceFunction>(dlsym(library, "LoadLibraryDevice"));
  const auto free = reinterpret_cast<FreeLibraryDeviceFunction>(dlsym(library, "FreeLibraryDevice"));
  if (load == nullptr || free == nullptr) return 4;
  CLibraryDevice* device = load();
  if (device == nullptr) return 5;
  SLibDDeviceInfo info;
  const int32_t result = device->GetDeviceInfo(&info);
  const int32_t reserved = device->Reserved96();
  free(device);
  if (result != kLibDDone || reserved != 0) return 6;
  std::printf("%s\n", info.modelName.c_str());
  return 0;
}
