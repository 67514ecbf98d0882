/*
 * Holds one process-wide pointer, not owned here; the release store pairs with the acquire load,
 * so a thread that gets the pointer also sees what was written before it was registered.
 */
#include "core/device/ServerCredentials.h"

#include <atomic>

namespace {
constinit std::atomic<IServerCredentials*> g_ServerCredentials{nullptr};
}  // namespace

IServerCredentials* GetServerCredentials() { return g_ServerCredentials.load(std::memory_order_acquire); }

void SetServerCredentials(IServerCredentials* credentials) {
  g_ServerCredentials.store(credentials, std::memory_order_release);
}
