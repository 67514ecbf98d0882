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

class CStructuredElement;

struct SStorageLocation {
  SStorageLocation() = default;
  // Copies every value; each record keeps its own lock.
  SStorageLocation(const SStorageLocation& other) { CopyValues(other); }
  SStorageLocation& operator=(const SStorageLocation& other) {
    if (this != &other) CopyValues(other);
    return *this;
  }

  // With write true the record becomes the element's attributes, otherwise it is read from
  // them. A given server name (reading only) replaces the "ServerName" attribute.
  void XmlExchange(CStructuredElement& element, bool write, const char* serverName = nullptr);

  SObvCoreDeviceId ID;
  int32_t StorageType = 0;
  int32_t MediaTypeMask = 7;
  CStdStr Name;
  CStdStr FullPath;
  int32_t MaxFileSize = 52428800;
  bool Enabled = true;
  bool RunCleanupJob = false;
  int32_t CheckType = 1;  // 1 free percent, 2 free GiB; other values never fire
  int32_t CheckData = 10;
  int32_t ActionType = 3;
  int32_t ActionData = 30;
  int32_t RemoteAccess = 1;
  int32_t CleanupType = 1;
  int64_t FreeBytes = 0;
  int64_t TotalBytes = 0;
  int64_t TotalFree = 0;
  bool Modified = false;  // to be written back; not exchanged
  bool AlertDiskFull = false;
  int32_t AlertDiskFullCheckType = 1;
  int32_t AlertDiskFullCheckData = 15;
  bool OverwritingEnabled = true;
  int32_t OverwritingCheckData = 15;
  int32_t OverwritingCheckType = 1;
  int32_t Reserved = 0;  // kept for the core interface only
  int32_t RecordType = 0;
  bool AlertRaised = false;  // guarded by Lock; not exchanged
  CSimpleLock Lock{"SStorageLocation::Lock"};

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
    Modified = other.Modified;
    AlertDiskFull = other.AlertDiskFull;
    AlertDiskFullCheckType = other.AlertDiskFullCheckType;
    AlertDiskFullCheckData = other.AlertDiskFullCheckData;
    OverwritingEnabled = other.OverwritingEnabled;
    OverwritingCheckData = other.OverwritingCheckData;
    OverwritingCheckType = other.OverwritingCheckType;
    Reserved = other.Reserved;
    RecordType = other.RecordType;
    AlertRaised = other.AlertRaised;
  }
};

// The storage locations assigned to one device. Device is the device's key (id and
// category); each item holds a location's id and the record types (mask in Category) the
// device records there. No two items have equal location ids.
struct SDeviceStorageLocations {
  STypedExtendedId Device;
  std::vector<STypedExtendedId> Items;

  // The new item's index; -1 when an item with an equal id exists.
  int32_t AddItem(const SObvCoreDeviceId& location, int32_t mask);
  // The empty id removes every item; otherwise the first equal one, if any.
  void RemoveItem(const SObvCoreDeviceId& location);
  bool GetItem(const SObvCoreDeviceId& location, STypedExtendedId& item) const;
  // Overwrites id and mask of the first equal item.
  bool SetItem(const SObvCoreDeviceId& location, const STypedExtendedId& item);
  // Both indexes within the list as it is before the move; otherwise nothing changes.
  void MoveItem(int32_t from, int32_t to);

 private:
  int32_t FindItem(const SObvCoreDeviceId& location) const;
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
