/*
 * Keeps the registered manager in one atomic pointer; the release store pairs with the acquire
 * load, so readers see what was written before registration.
 */
#include "core/camera/CameraIoManager.h"

#include <atomic>

namespace {

constinit std::atomic<ICameraIoManager*> s_Manager{nullptr};

}  // namespace

ICameraIoManager* GetCameraIoManager() { return s_Manager.load(std::memory_order_acquire); }

void SetCameraIoManager(ICameraIoManager* manager) { s_Manager.store(manager, std::memory_order_release); }
