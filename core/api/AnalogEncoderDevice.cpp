/*
 * Reads the sixteen inputs of the encoder board through a shared library that is loaded under a
 * lock and kept, with a device object created for the one call.
 */
#include "core/api/AnalogEncoderDevice.h"

#include <map>
#include <string>

#include "core/runtime/CheckedMutex.h"
#include "platform/os/DynamicLibrary.h"

namespace {

constexpr int32_t kInputCount = 16;

// Loaded libraries stay until the process ends.
os::CDynamicLibrary* LoadKept(const char* path) {
  static CCheckedMutex mutex{"kept analog encoder libraries"};
  static std::map<std::string, os::CDynamicLibrary> libraries;
  TCheckedLock guard(mutex);
  // Map entries do not move when others are added, so the pointer returned below stays valid after
  // the lock is released.
  os::CDynamicLibrary& library = libraries[path];
  if (!library.IsLoaded() && !library.Load(path)) return nullptr;
  return &library;
}

}  // namespace

int32_t ReadAnalogEncoderInputs(const char* path, std::vector<int32_t>& inputs) {
  inputs.clear();
  os::CDynamicLibrary* library = LoadKept(path);
  if (!library) return 0;
  auto load = reinterpret_cast<LoadAnalogEncoderDeviceFunction>(library->GetSymbol("LoadLibraryDevice"));
  if (!load) return 0;
  IAnalogEncoderDevice* device = load();
  if (!device) return 0;
  // A status other than 1 is stored as 0, so the list holds nothing but 0 and 1.
  for (int32_t input = 1; input <= kInputCount; ++input) inputs.push_back(device->GetInputStatus(input) == 1 ? 1 : 0);
  if (auto release = reinterpret_cast<FreeAnalogEncoderDeviceFunction>(library->GetSymbol("FreeLibraryDevice"))) {
    release(device);
  }
  return 1;
}
