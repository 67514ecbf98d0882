#include "core/camera/WqzPackage.h"

#include <cstdio>

namespace {

void SetName(char (&name)[SWqzPackage::kNameSize], const char* format, int32_t number) {
  std::snprintf(name, sizeof(name), format, number);
}

}  // namespace

void SWqzPackage::SMaskArea::Reset() {
  No = 0;
  Active = false;
  NodeCount = 0;
  for (SJvxPoint& point : Points) point = SJvxPoint();
}

SWqzPackage::SWqzPackage() {
  for (int32_t k = 0; k < kFilterCount; ++k) {
    SFilter& filter = Filters[k];
    filter.No = k;
    SetName(filter.Name, "Filter %1d", k + 1);
    SetPackageFilterDefaults(filter.Setting);
  }
  for (int32_t k = 0; k < kMaskAreaCount; ++k) {
    MaskAreas[k].No = k;
    SetName(MaskAreas[k].Name, "MaskArea %1d", k + 1);
  }
  std::snprintf(ComboFilter.Name, sizeof(ComboFilter.Name), "%s", "Sequential");
}
