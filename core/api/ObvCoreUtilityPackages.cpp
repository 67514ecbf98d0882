/*
 * Translates detection packages between the core form and the interface form. PackageToApi and
 * ApiToPackage drive the work: each resets its target, copies the head values, then passes the
 * filters, the mask areas and the combo filter to their own converters. The filter converters in
 * turn use SettingToApi and ApiToSetting for the points and limits. These inner converters reset
 * nothing, so a field added to one of the structures has to be added to both directions by hand.
 */
#include "core/api/ObvCoreUtility.h"

namespace {

void SettingToApi(const SJvxFilterSetting& s, SObvCoreJvxFilterSetting& a) {
  a.Event = s.Event;
  a.Node = s.NodeCount;
  // Copies as many points as the interface array holds, whatever NodeCount says, so unused points
  // travel too; m_nodeList must have at least that many entries.
  for (size_t k = 0; k < a.Points.size(); ++k) a.Points[k] = SObvCorePoint(s.m_nodeList[k].m_x, s.m_nodeList[k].m_y);
  a.WidthLowerLimit = s.WidthLowerLimit;
  a.WidthUpperLimit = s.WidthUpperLimit;
  a.HeightLowerLimit = s.HeightLowerLimit;
  a.HeightUpperLimit = s.HeightUpperLimit;
  a.DxLowerLimit = s.DxLowerLimit;
  a.DxUpperLimit = s.DxUpperLimit;
  a.DyLowerLimit = s.DyLowerLimit;
  a.DyUpperLimit = s.DyUpperLimit;
  a.DvLowerLimit = s.DvLowerLimit;
  a.DvUpperLimit = s.DvUpperLimit;
  a.DxActive = s.DxActive;
  a.DyActive = s.DyActive;
  a.DvActive = s.DvActive;
  // These limits are signed in the interface and unsigned in the core. A core value of 4294967295
  // shows up as -1, and the opposite cast in ApiToSetting restores it.
  a.DurationTimeLowerLimit = static_cast<int32_t>(s.DurationTimeLowerLimit);
  a.DurationTimeUpperLimit = static_cast<int32_t>(s.DurationTimeUpperLimit);
  a.CapacityLowerLimit = static_cast<int32_t>(s.CapacityLowerLimit);
  a.CapacityUpperLimit = static_cast<int32_t>(s.CapacityUpperLimit);
  a.MovingDirection = s.MovingDirection;
  a.Collision = s.Collision;
  a.AreaIntersection = s.AreaIntersection;
  a.SparseAlertInterval = static_cast<int32_t>(s.SparseAlertInterval);
}

void ApiToSetting(const SObvCoreJvxFilterSetting& a, SJvxFilterSetting& s) {
  s.Event = a.Event;
  s.NodeCount = a.Node;
  // The loop bound is again the interface array, not Node, so points past the node count are
  // overwritten too.
  for (size_t k = 0; k < a.Points.size(); ++k) s.m_nodeList[k] = {a.Points[k].x, a.Points[k].y};
  s.WidthLowerLimit = a.WidthLowerLimit;
  s.WidthUpperLimit = a.WidthUpperLimit;
  s.HeightLowerLimit = a.HeightLowerLimit;
  s.HeightUpperLimit = a.HeightUpperLimit;
  s.DxLowerLimit = a.DxLowerLimit;
  s.DxUpperLimit = a.DxUpperLimit;
  s.DyLowerLimit = a.DyLowerLimit;
  s.DyUpperLimit = a.DyUpperLimit;
  s.DvLowerLimit = a.DvLowerLimit;
  s.DvUpperLimit = a.DvUpperLimit;
  s.DxActive = a.DxActive;
  s.DyActive = a.DyActive;
  s.DvActive = a.DvActive;
  // Negative interface values wrap: -1 becomes 4294967295, which as an upper limit is the largest
  // possible value.
  s.DurationTimeLowerLimit = static_cast<uint32_t>(a.DurationTimeLowerLimit);
  s.DurationTimeUpperLimit = static_cast<uint32_t>(a.DurationTimeUpperLimit);
  s.CapacityLowerLimit = static_cast<uint32_t>(a.CapacityLowerLimit);
  s.CapacityUpperLimit = static_cast<uint32_t>(a.CapacityUpperLimit);
  s.MovingDirection = a.MovingDirection;
  s.Collision = a.Collision;
  s.AreaIntersection = a.AreaIntersection;
  s.SparseAlertInterval = static_cast<uint32_t>(a.SparseAlertInterval);
}

}  // namespace

void CObvCoreUtility::FilterToApi(const SWqzFilter& filter, SObvCoreWqzPackage::SFilter& apiFilter) {
  apiFilter.No = filter.No;
  apiFilter.Active = filter.Active;
  apiFilter.Name = filter.Name;
  SettingToApi(filter.Setting, apiFilter.Setting);
}

void CObvCoreUtility::ApiToFilter(const SObvCoreWqzPackage::SFilter& apiFilter, SWqzFilter& filter) {
  filter.No = apiFilter.No;
  filter.Active = apiFilter.Active;
  // The inward direction goes through CopyPackageName, whereas the way out is a plain assignment.
  CopyPackageName(filter.Name, apiFilter.Name.c_str());
  ApiToSetting(apiFilter.Setting, filter.Setting);
}

void CObvCoreUtility::MaskAreaToApi(const SWqzMaskArea& mask, SObvCoreWqzPackage::SMaskArea& apiMask) {
  apiMask.No = mask.No;
  apiMask.Active = mask.Active;
  apiMask.Name = mask.Name;
  apiMask.NodeCount = mask.NodeCount;
  for (size_t k = 0; k < apiMask.Points.size(); ++k) apiMask.Points[k] = SObvCorePoint(mask.Points[k].m_x, mask.Points[k].m_y);
}

void CObvCoreUtility::ApiToMaskArea(const SObvCoreWqzPackage::SMaskArea& apiMask, SWqzMaskArea& mask) {
  mask.No = apiMask.No;
  mask.Active = apiMask.Active;
  CopyPackageName(mask.Name, apiMask.Name.c_str());
  mask.NodeCount = apiMask.NodeCount;
  for (size_t k = 0; k < apiMask.Points.size(); ++k) mask.Points[k] = {apiMask.Points[k].x, apiMask.Points[k].y};
}

void CObvCoreUtility::ComboFilterToApi(const SWqzComboFilter& combo, SObvCoreWqzPackage::SComboFilter& apiCombo) {
  apiCombo.No = combo.No;
  apiCombo.Name = combo.Name;
  for (size_t k = 0; k < 3; ++k) apiCombo.Filter[k] = combo.Filter[k];
  // Logic and Interval are copied for indexes 0 and 1, one fewer than Filter, so they need a loop
  // of their own.
  for (size_t k = 0; k < 2; ++k) {
    apiCombo.Logic[k] = combo.Logic[k];
    apiCombo.Interval[k] = combo.Interval[k];
  }
  apiCombo.Reserved = combo.Reserved;
}

void CObvCoreUtility::ApiToComboFilter(const SObvCoreWqzPackage::SComboFilter& apiCombo, SWqzComboFilter& combo) {
  combo.No = apiCombo.No;
  CopyPackageName(combo.Name, apiCombo.Name.c_str());
  for (size_t k = 0; k < 3; ++k) combo.Filter[k] = apiCombo.Filter[k];
  for (size_t k = 0; k < 2; ++k) {
    combo.Logic[k] = apiCombo.Logic[k];
    combo.Interval[k] = apiCombo.Interval[k];
  }
  combo.Reserved = apiCombo.Reserved;
}

void CObvCoreUtility::PackageToApi(const SWqzPackage& package, SObvCoreWqzPackage& apiPackage) {
  // Clears what a reused package held, since the converters below assign only the fields they
  // name.
  apiPackage = SObvCoreWqzPackage();
  apiPackage.ID = package.ID;
  apiPackage.PinNumber = package.PinNumber;
  apiPackage.PackageType = package.PackageType;
  apiPackage.DetectionType = package.DetectionType;
  apiPackage.Name = package.Name;
  // The counts come from the core package in both directions, so the interface's arrays must hold
  // at least kFilterCount and kMaskAreaCount elements.
  for (int32_t k = 0; k < SWqzPackage::kFilterCount; ++k) FilterToApi(package.Filters[k], apiPackage.Filters[k]);
  for (int32_t k = 0; k < SWqzPackage::kMaskAreaCount; ++k) MaskAreaToApi(package.MaskAreas[k], apiPackage.MaskAreas[k]);
  ComboFilterToApi(package.ComboFilter, apiPackage.ComboFilter);
}

void CObvCoreUtility::ApiToPackage(const SObvCoreWqzPackage& apiPackage, SWqzPackage& package) {
  package = SWqzPackage();
  package.ID = apiPackage.ID;
  package.PinNumber = apiPackage.PinNumber;
  package.PackageType = apiPackage.PackageType;
  package.DetectionType = apiPackage.DetectionType;
  package.Name = apiPackage.Name;
  // Inactive slots are converted as well: Active is copied as a value and does not select
  // anything, which keeps slot positions the same on both sides.
  for (int32_t k = 0; k < SWqzPackage::kFilterCount; ++k) ApiToFilter(apiPackage.Filters[k], package.Filters[k]);
  for (int32_t k = 0; k < SWqzPackage::kMaskAreaCount; ++k) ApiToMaskArea(apiPackage.MaskAreas[k], package.MaskAreas[k]);
  ApiToComboFilter(apiPackage.ComboFilter, package.ComboFilter);
}
