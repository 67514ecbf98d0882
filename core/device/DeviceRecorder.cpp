/*
 * Keeps the registered factory in one atomic, so a device that gets the pointer also sees what was
 * written before the registration.
 */
#include "core/device/DeviceRecorder.h"

#include <atomic>

namespace {

constinit std::atomic<IDeviceRecorderFactory*> s_Factory{nullptr};

}  // namespace

IDeviceRecorderFactory* GetDeviceRecorderFactory() { return s_Factory.load(std::memory_order_acquire); }

void SetDeviceRecorderFactory(IDeviceRecorderFactory* factory) { s_Factory.store(factory, std::memory_order_release); }
