#include "core/api/ObvCoreValueRecords.h"

SObvCoreWqzPackage::SObvCoreWqzPackage() {
  for (int32_t k = 0; k < kFilterCount; ++k) {
    SFilter& filter = Filters[k];
    filter.No = k;
    filter.Name.Format("Filter %1d", k + 1);
    // A package's filter starts as an exit filter sized for a 320 x 240 picture.
    SObvCoreJvxFilterSetting& setting = filter.Setting;
    setting.Event = 2;
    setting.WidthLowerLimit = 8;
    setting.WidthUpperLimit = 320;
    setting.HeightLowerLimit = 8;
    setting.HeightUpperLimit = 240;
  }
  for (int32_t k = 0; k < kMaskAreaCount; ++k) {
    MaskAreas[k].No = k;
    MaskAreas[k].Name.Format("MaskArea %1d", k + 1);
  }
}
