/*
 * Holds the registered manager's pointer; the release store and acquire load let a reader see the
 * manager fully built.
 */
#include "core/device/DeviceStorageLocations.h"

#include <atomic>

namespace {

constinit std::atomic<IDeviceStorageLocations*> s_Locations{nullptr};

}  // namespace

IDeviceStorageLocations* GetDeviceStorageLocations() { return s_Locations.load(std::memory_order_acquire); }

void SetDeviceStorageLocations(IDeviceStorageLocations* locations) {
  s_Locations.store(locations, std::memory_order_release);
}
