/*
 * Keeps the process-wide registrations through which subsystems offer their parts to the core
 * interface. Each setter stores one pointer and its getter returns the latest, null if withdrawn.
 * The pointers are not owned here, so a registered object must outlive its use by callers that
 * already fetched it.
 */
#include "core/api/ObvCoreSystemServices.h"

#include <atomic>

#include "core/api/ObvCoreApplicationDatabase.h"

namespace {

// Unlike the other three, this starts filled, so a database factory exists without registration.
// Constant initialization keeps a later static initializer from overwriting an early registration.
constinit std::atomic<ObvCoreApplicationDatabaseFactory> g_DatabaseFactory{&CreateObvCoreApplicationDatabase};
constinit std::atomic<IObvCoreArchiveFolder*> g_ArchiveFolder{nullptr};
constinit std::atomic<IObvCoreRemotePcManager*> g_RemotePcManager{nullptr};
constinit std::atomic<IObvCoreLibraryDeviceTypes*> g_LibraryDeviceTypes{nullptr};

}  // namespace

void SetObvCoreApplicationDatabaseFactory(ObvCoreApplicationDatabaseFactory factory) {
  // Pairs with the acquire load in the getter: a thread that sees the pointer also sees what was
  // written before registering.
  g_DatabaseFactory.store(factory, std::memory_order_release);
}

ObvCoreApplicationDatabaseFactory GetObvCoreApplicationDatabaseFactory() {
  return g_DatabaseFactory.load(std::memory_order_acquire);
}

void SetObvCoreArchiveFolder(IObvCoreArchiveFolder* archive) { g_ArchiveFolder.store(archive, std::memory_order_release); }
IObvCoreArchiveFolder* GetObvCoreArchiveFolder() { return g_ArchiveFolder.load(std::memory_order_acquire); }

void SetObvCoreRemotePcManager(IObvCoreRemotePcManager* manager) {
  g_RemotePcManager.store(manager, std::memory_order_release);
}
IObvCoreRemotePcManager* GetObvCoreRemotePcManager() { return g_RemotePcManager.load(std::memory_order_acquire); }

void SetObvCoreLibraryDeviceTypes(IObvCoreLibraryDeviceTypes* types) {
  g_LibraryDeviceTypes.store(types, std::memory_order_release);
}
IObvCoreLibraryDeviceTypes* GetObvCoreLibraryDeviceTypes() {
  return g_LibraryDeviceTypes.load(std::memory_order_acquire);
}

