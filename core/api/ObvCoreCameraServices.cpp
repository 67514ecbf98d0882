/*
 * Keeps process-wide pointers to services that other layers register, and runs the
 * storage-location calls through one of them. A setter stores with release order and its getter
 * loads with acquire order, so a thread that sees an object also sees it fully built. The pointers
 * own nothing: an object must outlive the calls still using it.
 */
#include "core/api/ObvCoreCameraServices.h"

#include <atomic>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"

namespace {

// Constant initialisation sets these before any dynamic initialiser runs, so a registration made
// by a static constructor elsewhere is not overwritten later.
constinit std::atomic<IObvCorePanTiltTables*> g_PanTiltTables{nullptr};
constinit std::atomic<IObvCoreRemoteCameras*> g_RemoteCameras{nullptr};
constinit std::atomic<IObvCoreRecordingStorage*> g_RecordingStorage{nullptr};

}  // namespace

void SetObvCorePanTiltTables(IObvCorePanTiltTables* tables) { g_PanTiltTables.store(tables, std::memory_order_release); }
IObvCorePanTiltTables* GetObvCorePanTiltTables() { return g_PanTiltTables.load(std::memory_order_acquire); }

void SetObvCoreRemoteCameras(IObvCoreRemoteCameras* cameras) { g_RemoteCameras.store(cameras, std::memory_order_release); }
IObvCoreRemoteCameras* GetObvCoreRemoteCameras() { return g_RemoteCameras.load(std::memory_order_acquire); }

void SetObvCoreRecordingStorage(IObvCoreRecordingStorage* storage) {
  g_RecordingStorage.store(storage, std::memory_order_release);
}
IObvCoreRecordingStorage* GetObvCoreRecordingStorage() { return g_RecordingStorage.load(std::memory_order_acquire); }

int32_t ObvCoreGetStorageLocationList(const char* facade, const SObvCoreExtendedId& id,
                                      std::vector<SObvCoreStorageLocationItem>& items) {
  CObvCoreApiTrace::BeginWithId(id, "%s::GetStorageLocationListFromDevice()", facade);
  // One load serves both the check and the call; a second load could give null after a withdrawal
  // in between.
  IObvCoreRecordingStorage* storage = GetObvCoreRecordingStorage();
  // Entries from an earlier call would otherwise be handed back and counted in the closing trace.
  if (storage == nullptr) items.clear();
  const int32_t code = storage != nullptr ? storage->GetStorageLocationListFromDevice(id, items) : OBV_ERR_RECODING_FATAL;
  CObvCoreApiTrace::End(code, "%s::GetStorageLocationListFromDevice(ItemNum = %d)", facade,
                        static_cast<int32_t>(items.size()));
  return code;
}

int32_t ObvCoreAddStorageLocation(const SObvCoreExtendedId& id, const SObvCoreExtendedId& location,
                                  int32_t& mediaTypeMask) {
  IObvCoreRecordingStorage* storage = GetObvCoreRecordingStorage();
  return storage != nullptr ? storage->AddStorageLocationToDevice(id, location, mediaTypeMask) : OBV_ERR_RECODING_FATAL;
}
