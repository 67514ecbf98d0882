#include <gtest/gtest.h>

#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreValueRecords.h"
#include "core/camera/WqzPackage.h"

namespace {

TEST(ObvCoreValueRecords, NewRecordsHoldTheInterfaceDefaults) {
  const SObvCoreStorageLocation location;
  EXPECT_EQ(location.MediaTypeMask, 7);
  EXPECT_EQ(location.ActionData, 30);
  EXPECT_EQ(location.MaxFileSize, 52428800);
  EXPECT_TRUE(location.Enabled);
  EXPECT_TRUE(location.OverwritingEnabled);
  EXPECT_EQ(location.AlertDiskFullCheckType, 2);
  EXPECT_EQ(location.AlertDiskFullCheckData, 10);
  EXPECT_EQ(location.OverwritingCheckType, 2);

  const SObvCorePinRef pin;
  EXPECT_EQ(pin.PinNumber, -1);
  EXPECT_EQ(pin.PinType, -1);
  EXPECT_TRUE(pin.IoBox.IsEmpty());
}

TEST(ObvCoreValueRecords, APackageStartsLikeTheCamerasPackage) {
  const SObvCoreWqzPackage package;
  const SWqzPackage internal;
  EXPECT_EQ(package.PackageType, 1);
  for (int32_t k = 0; k < SObvCoreWqzPackage::kFilterCount; ++k) {
    SCOPED_TRACE(k);
    const SObvCoreWqzPackage::SFilter& filter = package.Filters[k];
    EXPECT_EQ(filter.No, internal.Filters[k].No);
    EXPECT_EQ(filter.Name, internal.Filters[k].Name);
    EXPECT_EQ(filter.Setting.Event, internal.Filters[k].Setting.Event);
    EXPECT_EQ(filter.Setting.WidthUpperLimit, 320);
    EXPECT_EQ(filter.Setting.HeightUpperLimit, 240);
    EXPECT_EQ(filter.Setting.DvUpperLimit, 9999.0f);
  }
  for (int32_t k = 0; k < SObvCoreWqzPackage::kMaskAreaCount; ++k) {
    EXPECT_EQ(package.MaskAreas[k].No, k);
    EXPECT_EQ(package.MaskAreas[k].Name, internal.MaskAreas[k].Name);
  }
  EXPECT_EQ(package.ComboFilter.Name, "Sequential");
  EXPECT_EQ(package.ComboFilter.Filter, (std::array<uint8_t, 3>{255, 255, 255}));
  // A filter setting on its own keeps the small-picture limits.
  const SObvCoreJvxFilterSetting setting;
  EXPECT_EQ(setting.WidthUpperLimit, 160);
  EXPECT_EQ(setting.DvUpperLimit, 9999.0f);
  EXPECT_TRUE(setting.DvActive);
}

TEST(ObvCoreValueRecords, ACopiedPackageSharesNothingWithItsSource) {
  SObvCoreWqzPackage package;
  package.Filters[1].Setting.Points = {{5, 6}};
  const SObvCoreWqzPackage packageCopy = package;
  package.Filters[1].Setting.Points[0].x = 50;
  package.MaskAreas[2].Name = "Gate";
  EXPECT_EQ(packageCopy.Filters[1].Setting.Points[0].x, 5);
  EXPECT_EQ(packageCopy.MaskAreas[2].Name, "MaskArea 3");
}

}  // namespace
