/*
 * Fills a new filter package with its defaults; slot numbers count from 0 and names from 1, so
 * filter 0 is "Filter 1".
 */
#include "core/api/ObvCoreValueRecords.h"

#include "core/camera/WqzPackage.h"

SObvCoreWqzPackage::SObvCoreWqzPackage() {
  for (int32_t k = 0; k < kFilterCount; ++k) {
    SFilter& filter = Filters[k];
    filter.No = k;
    filter.Name.Format("Filter %1d", k + 1);
    SetPackageFilterDefaults(filter.Setting);
  }
  for (int32_t k = 0; k < kMaskAreaCount; ++k) {
    MaskAreas[k].No = k;
    MaskAreas[k].Name.Format("MaskArea %1d", k + 1);
  }
}
