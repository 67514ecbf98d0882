#pragma once
// An analytics filter package of a metadata camera: up to three filters, six mask areas and
// a combination filter that chains the filters. The analytics engine's own settings record
// (SJvxFilterSetting) is carried inside each filter. A plain value: copies share nothing.

#include <cstdint>

#include "core/camera/JvxSettings.h"
#include "core/runtime/StdStr.h"

class CStructuredElement;

// A point of a filter or mask area, in the analytics engine's own layout.
using SWqzPoint = SJvxPoint;

// Names are at most 128 characters, as the stored and exchanged forms hold them.
constexpr int32_t kWqzNameSize = 129;

struct SWqzFilter {
  int32_t No = 0;
  bool Active = false;
  char Name[kWqzNameSize] = {};
  SJvxFilterSetting Setting;
};

struct SWqzMaskArea {
  int32_t No = 0;
  bool Active = false;
  char Name[kWqzNameSize] = {};
  int32_t NodeCount = 0;
  SWqzPoint Points[8] = {};

  // Number, switch and corners back to 0; the name stays.
  void Reset();
};

struct SWqzComboFilter {
  int32_t No = 0;
  char Name[kWqzNameSize] = {};
  uint8_t Filter[3] = {255, 255, 255};
  uint8_t Logic[2] = {};
  int32_t Interval[2] = {};
  int32_t Reserved = 0;
};

struct SWqzPackage {
  static constexpr int32_t kFilterCount = 3;
  static constexpr int32_t kMaskAreaCount = 6;
  static constexpr int32_t kNameSize = kWqzNameSize;

  // Filters numbered 0-2 and named "Filter 1" to "Filter 3", mask areas numbered 0-5 and
  // named "MaskArea 1" to "MaskArea 6", and the "Sequential" combination of no filters.
  SWqzPackage();

  // Writing appends one "PackageInfo" element to element; reading takes element itself as
  // the "PackageInfo" element and keeps what is absent or does not parse (PinNumber,
  // PackageType, DetectionType and the Active switches fall back to 0). The velocity limits
  // and their switches are not part of the form.
  void XmlExchange(CStructuredElement& element, bool write);
  // The same as a free function, the form the camera manager's seam takes.
  static void Exchange(SWqzPackage& package, CStructuredElement& element, bool write);
  // The combination filter's chain, logic and gaps into the engine's setting; the reserved
  // bytes and the alert interval keep their values.
  void CopyComboFilterSetting(SJvxComboFilterSetting& setting) const;

  int32_t ID = 0;
  int32_t PinNumber = 0;
  int32_t PackageType = 1;
  int32_t DetectionType = 0;
  CStdStr Name;
  SWqzFilter Filters[kFilterCount];
  SWqzMaskArea MaskAreas[kMaskAreaCount];
  SWqzComboFilter ComboFilter;
};

// Copies a name of at most 128 bytes with its terminator; a longer one is cut before the
// UTF-8 character that would not fit whole. Null gives an empty name.
void CopyPackageName(char (&target)[SWqzPackage::kNameSize], const char* name);

// What the metadata cameras hand out for a package id.
using SWqzPackageInfo = SWqzPackage;

// A package's filter starts as an exit filter sized for a 320 x 240 picture (the internal
// and the core interface's filter settings alike).
template <class TSetting>
void SetPackageFilterDefaults(TSetting& setting) {
  setting.Event = 2;
  setting.WidthLowerLimit = 8;
  setting.WidthUpperLimit = 320;
  setting.HeightLowerLimit = 8;
  setting.HeightUpperLimit = 240;
}
