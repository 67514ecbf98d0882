/*
 * Keeps a process-wide table from category and type code to constructor function. Registration and
 * look-up scan it linearly under one mutex, and registering a known pair overwrites its entry, so
 * a pair occurs at most once.
 */
#include "core/managers/DeviceClassRegistry.h"

#include <vector>

#include "core/runtime/CheckedMutex.h"

namespace {

struct SDeviceClass {
  int32_t Category;
  int32_t Type;
  FDeviceConstructor Constructor;
};

struct SDeviceClasses {
  CCheckedMutex Mutex{"device class registry"};
  std::vector<SDeviceClass> Classes;
};

SDeviceClasses& GetDeviceClasses() {
  // Built on first use, so a registration during static initialisation finds the table whatever
  // the order of the source files.
  static SDeviceClasses classes;
  return classes;
}

}  // namespace

void RegisterDeviceClass(int32_t category, int32_t type, FDeviceConstructor constructor) {
  SDeviceClasses& classes = GetDeviceClasses();
  TCheckedLock guard(classes.Mutex);
  for (SDeviceClass& entry : classes.Classes) {
    if (entry.Category == category && entry.Type == type) {
      entry.Constructor = constructor;
      return;
    }
  }
  classes.Classes.push_back(SDeviceClass{category, type, constructor});
}

FDeviceConstructor FindDeviceClass(int32_t category, int32_t type) {
  SDeviceClasses& classes = GetDeviceClasses();
  TCheckedLock guard(classes.Mutex);
  // The pointer is copied out, so the caller constructs after the lock is released.
  for (const SDeviceClass& entry : classes.Classes) {
    if (entry.Category == category && entry.Type == type) return entry.Constructor;
  }
  return nullptr;
}
