/*
 * Keeps the registered pointer in one atomic, so a reader that gets it also sees what was written
 * before the registration.
 */
#include "core/device/DeviceAudioLinks.h"

#include <atomic>

namespace {

constinit std::atomic<IDeviceAudioLinks*> s_Links{nullptr};

}  // namespace

IDeviceAudioLinks* GetDeviceAudioLinks() { return s_Links.load(std::memory_order_acquire); }

void SetDeviceAudioLinks(IDeviceAudioLinks* links) { s_Links.store(links, std::memory_order_release); }
