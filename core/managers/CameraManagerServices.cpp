/*
 * Holds the registered services in one atomic pointer; the release store and acquire load make
 * writes before registration visible to readers.
 */
#include "core/managers/CameraManagerServices.h"

#include <atomic>

namespace {

std::atomic<ICameraManagerServices*> g_Services{nullptr};

}  // namespace

ICameraManagerServices* GetCameraManagerServices() { return g_Services.load(std::memory_order_acquire); }

void SetCameraManagerServices(ICameraManagerServices* services) {
  g_Services.store(services, std::memory_order_release);
}
