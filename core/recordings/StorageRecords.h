#pragma once
// Records of the recording storage and of recording servers that the core interface
// converts: a storage location, a comment on a camera and the file paths of a recording
// on a server.

#include <cstdint>
#include <vector>

#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

struct SStorageLocation {
  SStorageLocation() = default;
  // Copies every value; each record keeps its own lock.
  SStorageLocation(const SStorageLocation& other) { CopyValues(other); }
  SStorageLocation& operator=(const SStorageLocation& other) {
    if (this != &other) CopyValues(other);
    return *this;
  }

  SObvCoreDeviceId ID;
  int32_t StorageType = 0;
  int32_t MediaTypeMask = 0;
  CStdStr Name;
  CStdStr FullPath;
  int32_t MaxFileSize = 0;
  bool Enabled = false;
  bool RunCleanupJob = false;
  int32_t CheckType = 0;
  int32_t CheckData = 0;
  int32_t ActionType = 0;
  int32_t ActionData = 0;
  int32_t RemoteAccess = 0;
  int32_t CleanupType = 0;
  int64_t FreeBytes = 0;
  int64_t TotalBytes = 0;
  int64_t TotalFree = 0;
  bool AlertDiskFull = false;
  int32_t AlertDiskFullCheckType = 0;
  int32_t AlertDiskFullCheckData = 0;
  bool OverwritingEnabled = false;
  int32_t OverwritingCheckData = 0;
  int32_t OverwritingCheckType = 0;
  int32_t Reserved = 0;
  int32_t RecordType = 0;
  CSimpleLock Lock;

 private:
  void CopyValues(const SStorageLocation& other) {
    ID = other.ID;
    StorageType = other.StorageType;
    MediaTypeMask = other.MediaTypeMask;
    Name = other.Name;
    FullPath = other.FullPath;
    MaxFileSize = other.MaxFileSize;
    Enabled = other.Enabled;
    RunCleanupJob = other.RunCleanupJob;
    CheckType = other.CheckType;
    CheckData = other.CheckData;
    ActionType = other.ActionType;
    ActionData = other.ActionData;
    RemoteAccess = other.RemoteAccess;
    CleanupType = other.CleanupType;
    FreeBytes = other.FreeBytes;
    TotalBytes = other.TotalBytes;
    TotalFree = other.TotalFree;
    AlertDiskFull = other.AlertDiskFull;
    AlertDiskFullCheckType = other.AlertDiskFullCheckType;
    AlertDiskFullCheckData = other.AlertDiskFullCheckData;
    OverwritingEnabled = other.OverwritingEnabled;
    OverwritingCheckData = other.OverwritingCheckData;
    OverwritingCheckType = other.OverwritingCheckType;
    Reserved = other.Reserved;
    RecordType = other.RecordType;
  }
};

// A row of the Comment table.
struct SComment {
  int32_t ID = 0;
  CStdStr Comment;
  int32_t Importance = 0;
  CDateTime TimeStamp;
  SObvCoreDeviceId Camera;
  int32_t UserID = 0;
};

// The movie and audio files of a recording on a recording server.
struct SRecordingFilePath {
  CStdStr CamFilePath;
  std::vector<CStdStr> CamFileNames;
  CStdStr AudFilePath;
  std::vector<CStdStr> AudFileNames;
};
