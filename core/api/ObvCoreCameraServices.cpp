#include "core/api/ObvCoreCameraServices.h"

#include <atomic>

namespace {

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
