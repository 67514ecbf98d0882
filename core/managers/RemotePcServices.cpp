/*
 * Keeps the registered client in one process-wide atomic pointer; the release store pairs with the
 * acquire load, so a thread that gets the pointer also sees what was written before registration.
 */
#include "core/managers/RemotePcServices.h"

#include <atomic>

namespace {

constinit std::atomic<IRemotePcServices*> g_RemotePcServices{nullptr};

}  // namespace

IRemotePcServices* GetRemotePcServices() { return g_RemotePcServices.load(std::memory_order_acquire); }

void SetRemotePcServices(IRemotePcServices* services) { g_RemotePcServices.store(services, std::memory_order_release); }
