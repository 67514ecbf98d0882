#pragma once
// Value records of the core interface beside their internal forms: analytics filter
// packages, and the storage-location, recording-detail and pin-reference records (the tour
// and motion-detection records are in ObvCoreTour.h and ObvCoreMotionDetectionInfo.h). Each owns its texts,
// lists and nested records, so a copy shares nothing with its source; each has a virtual
// destructor, like the interface's other records. New records start as the defaults given.

#include <array>
#include <cstdint>
#include <vector>

#include "core/api/ObvCoreGeometry.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/StdStr.h"

struct SObvCoreJvxFilterSetting {
  virtual ~SObvCoreJvxFilterSetting() = default;

  uint16_t Event = 0;
  std::vector<SObvCorePoint> Points;
  int32_t WidthLowerLimit = 2;
  int32_t WidthUpperLimit = 160;
  int32_t HeightLowerLimit = 2;
  int32_t HeightUpperLimit = 120;
  float DvLowerLimit = 0.0f;
  float DvUpperLimit = 9999.0f;
  bool DvActive = true;
  int32_t DurationTimeLowerLimit = 0;
  int32_t DurationTimeUpperLimit = 9999;
  int32_t CapacityLowerLimit = 1;
  int32_t CapacityUpperLimit = 9999;
  uint16_t MovingDirection = 0;
  uint16_t Collision = 0;
  uint16_t AreaIntersection = 0;
  int32_t SparseAlertInterval = 0;
};

// An analytics filter package as the core interface hands it out; a new one holds the
// package defaults: filters "Filter 1" to "Filter 3", mask areas "MaskArea 1" to
// "MaskArea 6" and the "Sequential" combination of no filters.
struct SObvCoreWqzPackage {
  static constexpr int32_t kFilterCount = 3;
  static constexpr int32_t kMaskAreaCount = 6;
  // Names hold at most this many characters.
  static constexpr int32_t kNameLength = 128;

  struct SFilter {
    virtual ~SFilter() = default;
    int32_t No = 0;
    bool Active = false;
    CStdStr Name;
    SObvCoreJvxFilterSetting Setting;
  };
  struct SMaskArea {
    virtual ~SMaskArea() = default;
    int32_t No = 0;
    bool Active = false;
    CStdStr Name;
    int32_t NodeCount = 0;
    std::array<SObvCorePoint, 8> Points;
  };
  struct SComboFilter {
    virtual ~SComboFilter() = default;
    int32_t No = 0;
    CStdStr Name = "Sequential";
    std::array<uint8_t, 3> Filter = {255, 255, 255};
    std::array<uint8_t, 2> Logic = {0, 0};
    std::array<int32_t, 2> Interval = {0, 0};
    int32_t Reserved = 0;
  };

  SObvCoreWqzPackage();
  virtual ~SObvCoreWqzPackage() = default;

  int32_t ID = 0;
  int32_t PinNumber = 0;
  int32_t PackageType = 1;
  int32_t DetectionType = 0;
  CStdStr Name;
  std::array<SFilter, kFilterCount> Filters;
  std::array<SMaskArea, kMaskAreaCount> MaskAreas;
  SComboFilter ComboFilter;
};

struct SObvCoreStorageLocation {
  virtual ~SObvCoreStorageLocation() = default;

  int32_t StorageType = 0;
  int32_t MediaTypeMask = 7;
  int32_t RemoteAccess = 1;
  int32_t CheckType = 1;
  int32_t CheckData = 10;
  int32_t ActionType = 3;
  int32_t ActionData = 30;
  int32_t CleanupType = 1;
  int32_t MaxFileSize = 52428800;
  bool Enabled = true;
  bool RunCleanupJob = false;
  bool DiskFullAlert = false;
  int32_t AlertCheckType = 2;
  int32_t AlertCheckData = 10;
  bool OverwritingEnabled = true;
  int32_t OverwritingCheckData = 10;
  int32_t OverwritingCheckType = 2;
  int32_t RecordType = 0;
  int64_t TotalBytes = 0;
  int64_t FreeBytes = 0;
  CStdStr Name;
  CStdStr Path;
  SObvCoreExtendedId StorageKey;
};

struct SObvCoreRecordingDetail {
  virtual ~SObvCoreRecordingDetail() = default;

  SObvCoreExtendedId Device;
  SObvCoreExtendedId StorageLocation;
  CStdStr FileName;
  bool Archived = false;
  bool Local = false;
  SObvCoreTime StartTime;
  SObvCoreTime EndTime;
  SObvCoreTime RecordedTime;
};

struct SObvCorePinRef {
  virtual ~SObvCorePinRef() = default;

  SObvCoreExtendedId IoBox;
  int32_t PinNumber = -1;
  int32_t PinType = -1;
};
