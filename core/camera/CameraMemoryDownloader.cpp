/*
 * Holds one process-wide maker function in an atomic, so registering a maker and making a
 * downloader need no lock; without a registered maker the result is null.
 */
#include "core/camera/CameraMemoryDownloader.h"

#include <atomic>

namespace {

std::atomic<FCameraMemoryDownloaderMaker>& Maker() {
  static std::atomic<FCameraMemoryDownloaderMaker> maker{nullptr};
  return maker;
}

}  // namespace

void RegisterCameraMemoryDownloaderMaker(FCameraMemoryDownloaderMaker maker) { Maker().store(maker); }

std::unique_ptr<ICameraMemoryDownloader> MakeCameraMemoryDownloader(CCamera& camera) {
  const FCameraMemoryDownloaderMaker maker = Maker().load();
  return maker != nullptr ? maker(camera) : nullptr;
}
