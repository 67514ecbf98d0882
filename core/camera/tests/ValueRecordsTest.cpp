/*
 * Pins down the values that new camera records start with and checks that copies are independent
 * of their source. The starting values matter because readers keep some of them when the XML lacks
 * an attribute. The copy test builds each source on the heap, copies it, changes and destroys the
 * source, and only then looks at the copy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/camera/CameraTourInfo.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/camera/ShadowTourInfo.h"
#include "core/camera/Tour.h"
#include "core/camera/WqzPackage.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

TEST(ValueRecords, NewTourRecords) {
  // The zone has to be set before the record is built, as the constructor works out local
  // midnight. Nine hours ahead of UTC, that midnight is 15:00 UTC on 31 December 2006.
  CScopedTimeZone zone("JST-9");
  SCameraTourInfo info;
  EXPECT_EQ(info.Select, 0);
  EXPECT_EQ(info.RsmTime, 5);
  // Applies to a record that was never read. Loading a camera tour without StayTime gives 1
  // instead.
  EXPECT_EQ(info.StayTime, 10);
  EXPECT_EQ(info.Speed, 1);
  EXPECT_EQ(info.Reserved, 1);
  EXPECT_TRUE(info.Positions.empty());
  for (const STourSchedule& schedule : info.Schedules) {
    EXPECT_FALSE(schedule.Enable);
    // The format letters are the date class's own: in strftime, %D would print a whole date.
    EXPECT_EQ(schedule.StartTime.Format("%Y-%O-%D %H:%M:%S"), "2007-01-01 00:00:00") << "local midnight";
    // A new schedule starts and ends at the same moment, so it spans no time until it is filled
    // in.
    EXPECT_EQ(schedule.EndTime, schedule.StartTime);
    EXPECT_EQ(schedule.Weekday, 1);
  }
  SCameraTourPosition position;
  EXPECT_EQ(position.StayTime, 10);
  EXPECT_EQ(position.Speed, 1);
  STourPosition step;
  EXPECT_EQ(step.MoveDuration, 3000);
  EXPECT_EQ(step.StayDuration, 3000);
  SShadowTourInfo shadow;
  EXPECT_TRUE(shadow.Flag);
  EXPECT_FALSE(shadow.SingleSettings.ShadowTourEnable);
  EXPECT_TRUE(shadow.EachSettings.empty());
}

TEST(ValueRecords, NewMotionDetectionSetting) {
  SMotionDetectionInfo info;
  EXPECT_EQ(info.MinimumObjectsForAlarm, 1);
  EXPECT_EQ(info.AreaMode, 2);
  EXPECT_EQ(info.DisplayColor, 0xFF00);
  EXPECT_FALSE(info.SparseFrame);
  const SMotionDetectionParameters& p = info.Parameters;
  // Collecting the nine numbers in one list lets a single comparison print them all when one
  // differs. The order must match the expected list below.
  EXPECT_EQ((std::vector<int32_t>{p.Threshold, p.PreviousFrames, p.CandidateFrames, p.BlockSizeWidth,
                                  p.BlockSizeHeight, p.MinimumObjectSizeWidth, p.MinimumObjectSizeHeight,
                                  p.MaximumObjectSizeWidth, p.MaximumObjectSizeHeight}),
            (std::vector<int32_t>{30, 10, 10, 4, 4, 0, 0, 10000, 10000}));
}

TEST(ValueRecords, NewFilterPackage) {
  // A setting built on its own differs from one inside a new package: Event is 0 here and 2 there,
  // and WidthUpperLimit is 160 here and 320 there. The package adjusts its filters after they are
  // built.
  const SJvxFilterSetting alone;
  EXPECT_EQ(alone.Event, 0);
  EXPECT_EQ(alone.WidthUpperLimit, 160);
  EXPECT_EQ(alone.DvUpperLimit, 9999.0f) << "not 10000";
  EXPECT_EQ(alone.DvActive, 1);

  const SWqzPackage package;
  EXPECT_EQ(package.PackageType, 1);
  EXPECT_TRUE(package.Name.empty());
  // Numbers count from 0 but names from 1, so the filter at index 0 has No 0 and the name "Filter
  // 1". The mask areas follow the same pattern.
  for (int32_t k = 0; k < SWqzPackage::kFilterCount; ++k) {
    const SWqzFilter& filter = package.Filters[k];
    EXPECT_EQ(filter.No, k);
    EXPECT_FALSE(filter.Active);
    EXPECT_STREQ(filter.Name, ("Filter " + std::to_string(k + 1)).c_str());
    EXPECT_EQ(filter.Setting.Event, 2);
    EXPECT_EQ(filter.Setting.WidthLowerLimit, 8);
    EXPECT_EQ(filter.Setting.WidthUpperLimit, 320);
    EXPECT_EQ(filter.Setting.HeightUpperLimit, 240);
    EXPECT_EQ(filter.Setting.DvUpperLimit, 9999.0f);
    EXPECT_EQ(filter.Setting.CapacityLowerLimit, 1u);
    EXPECT_EQ(filter.Setting.DurationTimeUpperLimit, 9999u);
  }
  for (int32_t k = 0; k < SWqzPackage::kMaskAreaCount; ++k) {
    EXPECT_EQ(package.MaskAreas[k].No, k);
    EXPECT_STREQ(package.MaskAreas[k].Name, ("MaskArea " + std::to_string(k + 1)).c_str());
    EXPECT_EQ(package.MaskAreas[k].NodeCount, 0);
  }
  EXPECT_STREQ(package.ComboFilter.Name, "Sequential");
  // 255 stands for no filter. 0 can't, because it is the number of the first filter.
  for (uint8_t filter : package.ComboFilter.Filter) EXPECT_EQ(filter, 255);

  // Index 4 is used because its No is not 0, so the reset of that field shows.
  SWqzMaskArea area = package.MaskAreas[4];
  area.Active = true;
  area.NodeCount = 3;
  area.Points[2] = {7, 8};
  // Reset sets No to 0, not back to the mask's index. A caller that resets a mask inside a package
  // has to set No again if it should match its place.
  area.Reset();
  EXPECT_EQ(area.No, 0);
  EXPECT_FALSE(area.Active);
  EXPECT_EQ(area.NodeCount, 0);
  EXPECT_EQ(area.Points[2].m_x, 0);
  EXPECT_STREQ(area.Name, "MaskArea 5") << "the name stays";
}

// Each copy outlives a source that was changed and then destroyed: a shared text or list
// would read freed memory (AddressSanitizer) or show the change.
TEST(ValueRecords, CopiesShareNothingWithTheirSource) {
  auto tourSource = std::make_unique<SCameraTourInfo>();
  tourSource->Sequence = {1, 2};
  tourSource->Positions.resize(2);
  tourSource->Positions[1].Sequence = {9};
  SCameraTourInfo tourCopy = *tourSource;
  SCameraTourInfo tourAssigned;
  // Assignment is checked as well as copy construction, since a class can define the two
  // differently. The loop below holds both to the same expectations.
  tourAssigned = *tourSource;
  // Changes a list nested inside another list, which a copy of only the outer level would still
  // share.
  tourSource->Positions[1].Sequence.push_back(10);
  tourSource->Sequence.clear();
  tourSource->Schedules[3].Enable = true;
  tourSource.reset();
  for (const SCameraTourInfo* copy : {&tourCopy, &tourAssigned}) {
    EXPECT_EQ(copy->Sequence, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(copy->Positions[1].Sequence, std::vector<int32_t>{9});
    EXPECT_FALSE(copy->Schedules[3].Enable);
  }

  auto softwareSource = std::make_unique<STour>();
  // Long enough to be stored on the heap. A short text would sit inside the string object, and
  // sharing could go unnoticed.
  softwareSource->Name = "A tour name longer than any small-string buffer holds";
  softwareSource->Positions.resize(3);
  softwareSource->Positions[2].Name = "A position name longer than any small-string buffer";
  const STour softwareCopy = *softwareSource;
  softwareSource->Positions[2].Name = "changed";
  softwareSource.reset();
  EXPECT_EQ(softwareCopy.Positions[2].Name, "A position name longer than any small-string buffer");

  auto shadowSource = std::make_unique<SShadowTourInfo>();
  shadowSource->EachSettings[1] = {true, 1, 2};
  const SShadowTourInfo shadowCopy = *shadowSource;
  shadowSource->EachSettings[1].RecordedTime = 99;
  shadowSource.reset();
  // The copy is const, so operator[] can't be used on the map. at() also throws if the entry is
  // missing instead of creating one.
  EXPECT_EQ(shadowCopy.EachSettings.at(1).RecordedTime, 2);

  auto settingSource = std::make_unique<SMotionDetectionInfo>();
  settingSource->Name = "A motion-detection setting with a long name";
  settingSource->AreaList = {{{0, 0}, {10000, 0}, {10000, 10000}}};
  const SMotionDetectionInfo settingCopy = *settingSource;
  // Moves one corner of the area two levels down. The copy must still show 10000.
  settingSource->AreaList[0][1].x = 5;
  settingSource.reset();
  EXPECT_EQ(settingCopy.AreaList[0][1].x, 10000);
  EXPECT_EQ(settingCopy.Name, "A motion-detection setting with a long name");

  auto packageSource = std::make_unique<SWqzPackage>();
  packageSource->Name = "A package name longer than any small-string buffer";
  const SWqzPackage packageCopy = *packageSource;
  // The names are fixed character arrays within the package, so the new text has to fit, including
  // its terminating zero.
  std::strcpy(packageSource->Filters[1].Name, "changed");
  packageSource->MaskAreas[0].Points[0] = {1, 1};
  packageSource.reset();
  EXPECT_EQ(packageCopy.Name, "A package name longer than any small-string buffer");
  EXPECT_STREQ(packageCopy.Filters[1].Name, "Filter 2");
  EXPECT_EQ(packageCopy.MaskAreas[0].Points[0].m_x, 0);
}

}  // namespace
