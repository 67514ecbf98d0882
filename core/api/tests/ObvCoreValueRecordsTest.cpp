#include <gtest/gtest.h>

#include "core/api/ObvCoreValueRecords.h"
#include "core/camera/CameraTourInfo.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/camera/WqzPackage.h"

namespace {

TEST(ObvCoreValueRecords, NewRecordsHoldTheInterfaceDefaults) {
  // The interface's tour record is all zero where the camera's has its working values.
  const SObvCoreCameraTourInfo tour;
  const SCameraTourInfo internalTour;
  EXPECT_EQ(tour.RsmTime, 0);
  EXPECT_EQ(tour.StayTime, 0);
  EXPECT_EQ(tour.Speed, 0);
  EXPECT_EQ(internalTour.RsmTime, 5);
  EXPECT_EQ(internalTour.StayTime, 10);
  EXPECT_EQ(internalTour.Speed, 1);
  for (const SObvCoreCameraTourSchedule& schedule : tour.Schedules) {
    EXPECT_FALSE(schedule.Enable);
    EXPECT_EQ(schedule.StartTime.Seconds, 0);
    EXPECT_EQ(schedule.EndTime.Seconds, 0);
  }

  const SObvCoreMotionDetectionInfo motion;
  const SMotionDetectionInfo internalMotion;
  EXPECT_EQ(motion.AreaMode, 1);
  EXPECT_EQ(internalMotion.AreaMode, 2);
  EXPECT_EQ(motion.MinimumObjectsForAlarm, internalMotion.MinimumObjectsForAlarm);
  EXPECT_EQ(motion.DisplayColor, internalMotion.DisplayColor);
  EXPECT_EQ(motion.Parameters.Threshold, 30);
  EXPECT_EQ(motion.Parameters.PreviousFrames, 10);
  EXPECT_EQ(motion.Parameters.CandidateFrames, 10);
  EXPECT_EQ(motion.Parameters.BlockSize.Width, 4);
  EXPECT_EQ(motion.Parameters.BlockSize.Height, 4);
  EXPECT_EQ(motion.Parameters.MaximumObjectSize.Width, 10000);
  EXPECT_EQ(motion.Parameters.MaximumObjectSize.Height, 10000);

  const SObvCoreStorageLocation location;
  EXPECT_EQ(location.MediaTypeMask, 7);
  EXPECT_EQ(location.ActionData, 30);
  EXPECT_EQ(location.MaxFileSize, 52428800);
  EXPECT_TRUE(location.Enabled);
  EXPECT_TRUE(location.OverwritingEnabled);
  EXPECT_EQ(location.AlertCheckType, 2);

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

TEST(ObvCoreValueRecords, CopiesShareNothingWithTheirSource) {
  SObvCoreCameraTourInfo tour;
  tour.Positions.resize(1);
  tour.Positions[0].Sequence = {1, 2};
  tour.Schedules[3].Enable = true;
  SObvCoreCameraTourInfo tourCopy = tour;
  tour.Positions[0].Sequence.push_back(3);
  tour.Schedules[3].Enable = false;
  EXPECT_EQ(tourCopy.Positions[0].Sequence, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(tourCopy.Schedules[3].Enable);

  SObvCoreMotionDetectionInfo motion;
  motion.Name = "Door";
  motion.AreaList.resize(1);
  motion.AreaList[0].Points = {{1, 2}, {3, 4}};
  SObvCoreMotionDetectionInfo motionCopy;
  motionCopy = motion;
  motion.Name += " 2";
  motion.AreaList[0].Points.clear();
  EXPECT_EQ(motionCopy.Name, "Door");
  ASSERT_EQ(motionCopy.AreaList[0].Points.size(), 2u);

  SObvCoreWqzPackage package;
  package.Filters[1].Setting.Points = {{5, 6}};
  const SObvCoreWqzPackage packageCopy = package;
  package.Filters[1].Setting.Points[0].x = 50;
  package.MaskAreas[2].Name = "Gate";
  EXPECT_EQ(packageCopy.Filters[1].Setting.Points[0].x, 5);
  EXPECT_EQ(packageCopy.MaskAreas[2].Name, "MaskArea 3");

  SObvCoreShadowTourInfo shadow;
  shadow.EachSettings[4].RecordedTime = 30;
  const SObvCoreShadowTourInfo shadowCopy = shadow;
  shadow.EachSettings[4].RecordedTime = 60;
  EXPECT_EQ(shadowCopy.EachSettings.at(4).RecordedTime, 30);
}

}  // namespace
