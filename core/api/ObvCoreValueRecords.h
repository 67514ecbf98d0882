#pragma once
// Value records of the core interface beside their internal forms: analytics filter
// packages and the pin reference (the tour and motion-detection records are in ObvCoreTour.h
// and ObvCoreMotionDetectionInfo.h, the storage-location and recording records in
// ObvCoreRecordingItem.h). Each owns its texts, lists and nested records, so a copy shares
// nothing with its source; each has a virtual destructor, like the interface's other records.
// New records start as the defaults given.

#include <array>
#include <cstdint>
#include <vector>

#include "core/api/ObvCoreGeometry.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

// One analytics filter's parameters. All eight node slots travel, whatever Node says.
struct SObvCoreJvxFilterSetting {
  virtual ~SObvCoreJvxFilterSetting() = default;

  uint16_t Event = 0;
  uint16_t Node = 0;
  std::array<SObvCorePoint, 8> Points;
  int32_t WidthLowerLimit = 2;
  int32_t WidthUpperLimit = 160;
  int32_t HeightLowerLimit = 2;
  int32_t HeightUpperLimit = 120;
  // The engine's horizontal and vertical velocity limits, carried unchanged.
  float DxLowerLimit = 0.0f;
  float DxUpperLimit = 0.0f;
  float DyLowerLimit = 0.0f;
  float DyUpperLimit = 0.0f;
  float DvLowerLimit = 0.0f;
  float DvUpperLimit = 9999.0f;
  uint8_t DxActive = 0;
  uint8_t DyActive = 0;
  uint8_t DvActive = 1;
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

struct SObvCorePinRef {
  virtual ~SObvCorePinRef() = default;

  SObvCoreExtendedId IoBox;
  int32_t PinNumber = -1;
  int32_t PinType = -1;
};
