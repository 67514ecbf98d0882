#pragma once
// Recordings, their files, storage locations and comments as the core interface hands them
// out and takes them in: keyed by extended ids (no movie-file or audio-file handle) and timed
// by SObvCoreTime. Plain values; a new record is all zero and empty unless said otherwise.

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/DeviceId.h"
#include "core/runtime/ObvCoreTime.h"

// One file of a recording.
struct SObvCoreRecordingDetail {
  SObvCoreExtendedId ID;
  SObvCoreExtendedId RecordingID;
  bool IsArchived = false;
  bool IsLocal = false;
  SObvCoreTime ArchiveDate;
  SObvCoreTime StartTime;
  SObvCoreTime EndTime;
  std::string FileName;
};

// One recording: one run of a recorder of one device.
struct SObvCoreRecordingItem {
  int32_t Trigger = 0;  // 1 manual, 2 schedule, 4 alarm, 16 event
  int32_t Access = 0;   // 1 streaming through the server, 2 direct file access, 0 not stated
  SObvCoreExtendedId RecordingID;
  SObvCoreExtendedId DeviceID;
  SObvCoreExtendedId StorageLocationID;
  uint8_t RecorderId = 0;
  SObvCoreTime StartTime;
  SObvCoreTime StartAvailableTime;  // the first moment whose files are still there
  SObvCoreTime EndTime;
  int32_t NumberOfFiles = 0;
  bool Deleted = false;
  bool Finished = false;  // the recorder that wrote it is gone
  std::string FileName;
  std::string SubDirectory;
  std::string InputGUID;
  int32_t TriggerIoBoxID = 0;
  int32_t TriggerIoPinID = 0;
  bool MetaData = false;
  bool Protect = false;
  SObvCoreExtendedId AssociatedDeviceID;
  std::vector<SObvCoreRecordingDetail> Details;
};

// A storage location, with the defaults of a new location.
struct SObvCoreStorageLocation {
  int32_t StorageType = 0;
  int32_t MediaTypeMask = 7;
  int32_t RemoteAccess = 1;
  int32_t CheckType = 1;
  int32_t ActionType = 3;
  int32_t CleanupType = 1;
  SObvCoreExtendedId ID;
  int32_t MaxFileSize = 52428800;
  bool Enabled = true;
  int64_t TotalBytes = 0;
  int64_t TotalFree = 0;
  int64_t FreeBytes = 0;
  bool RunCleanupJob = false;
  int32_t CheckData = 10;
  int32_t ActionData = 30;
  bool AlertDiskFull = false;
  int32_t AlertDiskFullCheckType = 2;
  int32_t AlertDiskFullCheckData = 10;
  bool OverwritingEnabled = true;
  int32_t OverwritingCheckData = 10;
  int32_t OverwritingCheckType = 2;
  int32_t Reserved = 0;  // carried both ways unread
  std::string Name;
  std::string FullPath;
  int32_t RecordType = 0;
};

// A storage location a device uses, with the media kinds it stores there.
struct SObvCoreStorageLocationItem {
  int32_t MediaTypeMask = 0;
  SObvCoreExtendedId StorageLocationID;
};

struct SObvCoreComment {
  int32_t Importance = 0;
  int32_t ID = 0;  // row id
  SObvCoreTime TimeStamp;
  SObvCoreExtendedId CameraID;
  int32_t UserID = 0;
  std::string Comment;
};

// The files of a recording on a recording server.
struct SObvCoreRecordingFilePath {
  std::string CamFilePath;
  std::vector<std::string> CamFileNames;
  std::string AudFilePath;
  std::vector<std::string> AudFileNames;
};
