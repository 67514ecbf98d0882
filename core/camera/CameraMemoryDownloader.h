#pragma once
// What a camera asks of the downloader that fetches the alarm buffer from the camera's own
// memory. The downloader belongs to the storage layer above the cameras; a driver that
// supports it gives its camera one, which the camera owns from then on.

class ICameraMemoryDownloader {
 public:
  virtual ~ICameraMemoryDownloader() = default;

  // Makes the downloader's recording folder for the camera's current name.
  virtual void SetUpRecordingDirectory(const char* cameraName) = 0;
};
