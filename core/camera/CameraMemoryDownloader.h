#pragma once
// What a camera asks of the downloader that fetches the alarm buffer from the camera's own
// memory. The downloader belongs to the storage layer above the cameras, which registers
// its maker at start-up; a driver that supports it gives its camera one when a maker is
// registered, and the camera owns it from then on.

#include <cstdint>
#include <memory>

class CCamera;

class ICameraMemoryDownloader {
 public:
  virtual ~ICameraMemoryDownloader() = default;

  // Makes the downloader's recording folder for the camera's current name.
  virtual void SetUpRecordingDirectory(const char* cameraName) = 0;
  // Prepares the transfer of the alarm buffer: `downloaderSwitch` as the driver set it, and
  // the longest the download may take in seconds. False when it cannot.
  virtual bool CreatePorts(bool downloaderSwitch, int32_t timeoutSeconds) { return false; }
  // Fetches the last `seconds` of alarm pictures (0: the camera's whole buffer).
  virtual bool Start(int32_t seconds) { return false; }
  // No download runs.
  virtual bool IsIdle() { return false; }
};

// Makes the downloader of the camera, which it keeps for the camera's life. Called while the
// camera is being constructed: it may keep the camera, not call it yet.
using FCameraMemoryDownloaderMaker = std::unique_ptr<ICameraMemoryDownloader> (*)(CCamera& camera);

// Replaces the maker; null removes it. Any thread.
void RegisterCameraMemoryDownloaderMaker(FCameraMemoryDownloaderMaker maker);
// A new downloader for the camera; null without a registered maker.
std::unique_ptr<ICameraMemoryDownloader> MakeCameraMemoryDownloader(CCamera& camera);
