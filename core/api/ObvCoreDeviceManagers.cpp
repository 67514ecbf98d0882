/*
 * Holds the registered adapter in one atomic pointer; release store and acquire load let readers
 * see it fully built.
 */
#include "core/api/ObvCoreDeviceManagers.h"

#include <atomic>

namespace {

constinit std::atomic<IObvCoreDeviceManagers*> g_Managers{nullptr};

}  // namespace

void SetObvCoreDeviceManagers(IObvCoreDeviceManagers* managers) { g_Managers.store(managers, std::memory_order_release); }

IObvCoreDeviceManagers* GetObvCoreDeviceManagers() { return g_Managers.load(std::memory_order_acquire); }
