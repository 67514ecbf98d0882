/*
 * Checks the plain records that the core's interface hands to applications: the values a new one
 * holds, the independence of a copy, and the conversion of a package between SWqzPackage and
 * SObvCoreWqzPackage. Expected defaults are partly literals and partly read from a new
 * SWqzPackage, so a change to the numbers, names or events of one family alone is noticed. The
 * conversion test runs one package through PackageToApi and feeds that same result to
 * ApiToPackage, so a field lost in either direction can show up at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreUtility.h"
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
    // A package's filters start with wider limits than a lone setting: 320 here against the 160
    // expected further down.
    EXPECT_EQ(filter.Setting.WidthUpperLimit, 320);
    EXPECT_EQ(filter.Setting.HeightUpperLimit, 240);
    EXPECT_EQ(filter.Setting.DvUpperLimit, 9999.0f);
  }
  for (int32_t k = 0; k < SObvCoreWqzPackage::kMaskAreaCount; ++k) {
    // Numbers count from 0 but the default names from 1: the area at index 2 has No 2 and the name
    // "MaskArea 3".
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
  package.Filters[1].Setting.Points[0] = {5, 6};
  // Taken between the two rounds of writes: a copy that shared its points or names with the source
  // would show 50 and "Gate" below instead of 5 and "MaskArea 3".
  const SObvCoreWqzPackage packageCopy = package;
  package.Filters[1].Setting.Points[0].x = 50;
  package.MaskAreas[2].Name = "Gate";
  EXPECT_EQ(packageCopy.Filters[1].Setting.Points[0].x, 5);
  EXPECT_EQ(packageCopy.MaskAreas[2].Name, "MaskArea 3");
}

TEST(ObvCoreValueRecords, PackagesTravelToTheInterfaceAndBack) {
  SWqzPackage package;
  package.ID = 5;
  package.PinNumber = 40;
  package.PackageType = 2;
  package.DetectionType = 1;
  package.Name = "Loading bay";
  SWqzFilter& filter = package.Filters[2];
  filter.No = 9;
  filter.Active = true;
  // Writes 128 characters and no terminator, so reading the name back as a C string relies on a
  // zero already standing behind them.
  std::memset(filter.Name, 'n', 128);
  SJvxFilterSetting& s = filter.Setting;
  s.Event = 4;
  s.NodeCount = 3;
  // Fills all eight slots although NodeCount is 3. Each slot differs, and x never equals y: slot 6
  // is (7, -6) and slot 7 is (8, -7), so a shifted or swapped copy fails.
  for (int32_t k = 0; k < 8; ++k) s.m_nodeList[k] = {k + 1, -k};
  s.WidthLowerLimit = 3;
  s.HeightUpperLimit = 99;
  s.DxLowerLimit = -1.5f;
  s.DyUpperLimit = 2.5f;
  // Just above the default of 9999, so a conversion that capped the value at the default would be
  // caught.
  s.DvUpperLimit = 10000.0f;
  s.DxActive = 1;
  s.DyActive = 1;
  s.DvActive = 0;
  s.DurationTimeUpperLimit = 77;
  s.CapacityLowerLimit = 4;
  s.MovingDirection = 1;
  s.Collision = 3;
  s.AreaIntersection = 2;
  s.SparseAlertInterval = 250;
  package.MaskAreas[5].NodeCount = 2;
  package.MaskAreas[5].Points[7] = {70, 71};
  package.MaskAreas[5].Active = true;
  package.ComboFilter.Filter[0] = 1;
  package.ComboFilter.Logic[1] = 2;
  package.ComboFilter.Interval[1] = 60;
  package.ComboFilter.Reserved = 8;

  SObvCoreWqzPackage api;
  // The source's first filter keeps its default name, so "stale" can only disappear if the
  // conversion replaces what the destination held.
  api.Filters[0].Name = "stale";
  CObvCoreUtility::PackageToApi(package, api);
  EXPECT_EQ(api.Filters[0].Name, "Filter 1") << "the destination starts anew";
  EXPECT_EQ(api.Name, "Loading bay");
  EXPECT_EQ(api.Filters[2].Name, std::string(128, 'n')) << "a full-length name arrives whole";
  EXPECT_EQ(api.Filters[2].Setting.Node, 3);
  EXPECT_EQ(api.Filters[2].Setting.Points[7].x, 8) << "slots beyond the count travel too";
  EXPECT_EQ(api.Filters[2].Setting.DvUpperLimit, 10000.0f);
  EXPECT_EQ(api.MaskAreas[5].Points[7].y, 71);

  SWqzPackage back;
  CObvCoreUtility::ApiToPackage(api, back);
  EXPECT_EQ(back.ID, 5);
  EXPECT_EQ(back.PinNumber, 40);
  EXPECT_EQ(back.PackageType, 2);
  EXPECT_EQ(back.DetectionType, 1);
  EXPECT_EQ(back.Name, "Loading bay");
  const SWqzFilter& f = back.Filters[2];
  EXPECT_EQ(f.No, 9);
  EXPECT_TRUE(f.Active);
  EXPECT_EQ(std::string(f.Name), std::string(128, 'n'));
  const SJvxFilterSetting& t = f.Setting;
  EXPECT_EQ(t.Event, 4);
  EXPECT_EQ(t.NodeCount, 3);
  for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(t.m_nodeList[k].m_x, k + 1) << k;
  EXPECT_EQ(t.m_nodeList[6].m_y, -6);
  EXPECT_EQ(t.WidthLowerLimit, 3);
  // Not set in the source above, so this is the package's default, next to a height limit that was
  // changed to 99.
  EXPECT_EQ(t.WidthUpperLimit, 320);
  EXPECT_EQ(t.HeightUpperLimit, 99);
  EXPECT_EQ(t.DxLowerLimit, -1.5f);
  EXPECT_EQ(t.DyUpperLimit, 2.5f);
  EXPECT_EQ(t.DvUpperLimit, 10000.0f);
  EXPECT_EQ(t.DxActive, 1);
  EXPECT_EQ(t.DyActive, 1);
  EXPECT_EQ(t.DvActive, 0);
  EXPECT_EQ(t.DurationTimeUpperLimit, 77u);
  EXPECT_EQ(t.CapacityLowerLimit, 4u);
  EXPECT_EQ(t.MovingDirection, 1);
  EXPECT_EQ(t.Collision, 3);
  EXPECT_EQ(t.AreaIntersection, 2);
  EXPECT_EQ(t.SparseAlertInterval, 250u);
  EXPECT_EQ(back.MaskAreas[5].NodeCount, 2);
  EXPECT_EQ(back.MaskAreas[5].Points[7].m_x, 70);
  EXPECT_TRUE(back.MaskAreas[5].Active);
  // The neighbour of the changed area must keep its default name, which a write to the wrong index
  // would disturb.
  EXPECT_STREQ(back.MaskAreas[4].Name, "MaskArea 5");
  EXPECT_EQ(back.ComboFilter.Filter[0], 1);
  EXPECT_EQ(back.ComboFilter.Filter[1], 255);
  EXPECT_EQ(back.ComboFilter.Logic[1], 2);
  EXPECT_EQ(back.ComboFilter.Interval[1], 60);
  EXPECT_EQ(back.ComboFilter.Reserved, 8);
  EXPECT_STREQ(back.ComboFilter.Name, "Sequential");

  // An interface name beyond the core's room is cut, never written past it.
  api.MaskAreas[0].Name = std::string(200, 'm');
  // Reuses the package filled by the first conversion. Of the 200 characters 128 remain, and the
  // comparison holds only if a terminator follows them.
  CObvCoreUtility::ApiToPackage(api, back);
  EXPECT_EQ(std::string(back.MaskAreas[0].Name), std::string(128, 'm'));
}

}  // namespace
