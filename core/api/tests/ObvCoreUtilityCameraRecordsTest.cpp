// The camera, detection, recording, list and tree records of the core interface against
// their core forms: round trips and the rules that are not plain copies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreCameraGroup.h"
#include "core/api/ObvCoreMotionDetectionInfo.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreRemoteDevice.h"
#include "core/api/ObvCoreScheduleItem.h"
#include "core/api/ObvCoreTour.h"
#include "core/api/ObvCoreUtility.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/camera/CameraGroup.h"
#include "core/camera/CameraTourInfo.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/camera/ShadowTourInfo.h"
#include "core/camera/Tour.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/iobox/PositionParameter.h"
#include "core/managers/RemoteDeviceTree.h"
#include "core/managers/StorageRecords.h"
#include "core/runtime/tests/Noon.h"

namespace {

// The second position is left at its defaults, so the test also shows that default values, such as
// a move duration of 3000, come through the conversion as they are.
TEST(ObvCoreCameraRecords, PresetToursCarryEveryValue) {
  STour tour;
  tour.Name = "Round";
  STourPosition position;
  position.Name = "Door";
  position.PanAngle = -100;
  position.TiltAngle = 200;
  position.ViewingAngle = 300;
  position.MoveDuration = 1;
  position.MoveSpeed = 2;
  position.StayDuration = 4;
  tour.Positions = {position, STourPosition()};
  // Starts with five entries for a list of one tour. The size check below shows that the
  // conversion replaces what the vector held instead of appending to it or leaving a tail.
  std::vector<SObvCoreTour> apiTours(5);
  CObvCoreUtility::TourListToApi({tour}, apiTours);
  ASSERT_EQ(apiTours.size(), 1u);
  EXPECT_EQ(apiTours[0].Name, "Round");
  ASSERT_EQ(apiTours[0].Positions.size(), 2u);
  EXPECT_EQ(apiTours[0].Positions[0].Name, "Door");
  EXPECT_EQ(apiTours[0].Positions[1].MoveDuration, 3000);
  std::vector<STour> back;
  CObvCoreUtility::ApiToTourList(apiTours, back);
  EXPECT_EQ(back, std::vector<STour>{tour});
}

// Two things change on the way. Periods 5 and -2 both come out as 1, and the weekday isn't
// carried, so 7 and 3 both return as 1. The other values checked, among them the sequences, the
// speed and the resume time, return unchanged.
TEST(ObvCoreCameraRecords, CameraToursNormalisePeriodAndDropWeekdays) {
  SCameraTourInfo info;
  info.Select = 2;
  info.Enable = true;
  info.RsmTime = 7;
  info.Period = 5;
  info.Sequence = {3, 1};
  info.Schedules[6].Enable = true;
  info.Schedules[6].StartTime = kNoon;
  info.Schedules[6].Weekday = 7;
  SCameraTourPosition position;
  position.Period = -2;
  position.Sequence = {4};
  position.Speed = 9;
  position.Schedules[0].Weekday = 3;
  info.Positions = {position};

  SObvCoreCameraTourInfo apiInfo;
  CObvCoreUtility::CameraTourInfoToApi(info, apiInfo);
  EXPECT_EQ(apiInfo.Period, 1);
  EXPECT_EQ(apiInfo.Positions.at(0).Period, 1);
  // Schedule times travel as Unix seconds. The way back must rebuild exactly kNoon from them,
  // which is checked on the returned record below.
  EXPECT_EQ(apiInfo.Schedules[6].StartTime.Seconds, kNoon.ToUnixTime());

  SCameraTourInfo back;
  back.Positions.resize(3);  // replaced
  CObvCoreUtility::ApiToCameraTourInfo(apiInfo, back);
  EXPECT_EQ(back.Select, 2);
  EXPECT_EQ(back.RsmTime, 7);
  EXPECT_EQ(back.Period, 1);
  EXPECT_EQ(back.Sequence, (std::vector<int32_t>{3, 1}));
  ASSERT_EQ(back.Positions.size(), 1u);
  EXPECT_EQ(back.Positions[0].Sequence, std::vector<int32_t>{4});
  EXPECT_EQ(back.Positions[0].Speed, 9);
  EXPECT_TRUE(back.Schedules[6].Enable);
  EXPECT_EQ(back.Schedules[6].StartTime, kNoon);
  EXPECT_EQ(back.Schedules[6].Weekday, 1);
  EXPECT_EQ(back.Positions[0].Schedules[0].Weekday, 1);
  // A schedule time of 0 stays "not set" both ways.
  EXPECT_TRUE(apiInfo.Positions[0].Schedules[1].StartTime.IsZero() ==
              info.Positions[0].Schedules[1].StartTime.IsZero());
}

// The two directions follow different rules. Going out, the map is rebuilt with keys counted from
// 1. Coming in, the given tours are laid over the current settings, and values that belong to the
// recorder's side are not taken from the input.
TEST(ObvCoreCameraRecords, ShadowToursRenumberOutAndMergeIn) {
  SShadowTourInfo camera;
  camera.Flag = false;
  camera.SingleSettings = {true, 4, 60};
  // Keys 2, 5 and 9 have gaps on purpose. In ascending order they become 1, 2 and 3, so recorded
  // time 11 moves from key 2 to key 1 and 33 from key 9 to key 3.
  camera.EachSettings[2] = {true, 1, 11};
  camera.EachSettings[5] = {false, 2, 22};
  camera.EachSettings[9] = {true, 3, 33};
  SObvCoreShadowTourInfo apiInfo;
  // A stale entry that must be gone afterwards. If the map were only added to, its size would be 4
  // and not 3.
  apiInfo.Tours[40] = {};
  CObvCoreUtility::ShadowTourInfoToApi(camera, apiInfo);
  ASSERT_EQ(apiInfo.Tours.size(), 3u);
  EXPECT_EQ(apiInfo.Tours[1].RecordedTime, 11);
  EXPECT_EQ(apiInfo.Tours[2].PeriodType, 2);
  EXPECT_EQ(apiInfo.Tours[3].RecordedTime, 33);
  EXPECT_EQ(apiInfo.MaxRecordTime, 60);

  // The settings already in force. Each recorded time differs, so the checks can tell which entry
  // was overwritten and which one was kept.
  SShadowTourInfo current;
  current.EachSettings[1] = {false, 0, 100};
  current.EachSettings[2] = {false, 0, 200};
  current.EachSettings[3] = {false, 0, 300};
  current.SingleSettings.MaxRecordTime = 90;
  SObvCoreShadowTourInfo input;
  input.ShadowTourEnable = true;
  input.ResumeTime = 8;
  input.MaxRecordTime = 1;
  // Input keys count only by their order: 7 lands on entry 1 and 9 on entry 2. Both entries take
  // the new period type and restart with a recorded time of 0, dropping the earlier 100 and 200.
  // Entry 3 has no counterpart in the input and keeps its 300.
  input.Tours[7] = {true, 5, 77};
  input.Tours[9] = {true, 6, 99};
  SShadowTourInfo merged;
  CObvCoreUtility::ApiToShadowTourInfo(input, current, merged);
  EXPECT_TRUE(merged.SingleSettings.ShadowTourEnable);
  EXPECT_EQ(merged.SingleSettings.ResumeTime, 8);
  // The maximum comes from the current settings, 90, and not from the input's 1, while the enable
  // flag and the resume time do come from the input.
  EXPECT_EQ(merged.SingleSettings.MaxRecordTime, 90);
  ASSERT_EQ(merged.EachSettings.size(), 3u);
  EXPECT_EQ(merged.EachSettings[1].PeriodType, 5);
  EXPECT_EQ(merged.EachSettings[1].RecordedTime, 0);
  EXPECT_EQ(merged.EachSettings[2].PeriodType, 6);
  EXPECT_EQ(merged.EachSettings[2].RecordedTime, 0);
  EXPECT_EQ(merged.EachSettings[3].RecordedTime, 300);
}

// The defaults of the two forms differ: a new interface record has area mode 1, a new core record
// 2. Comparing the returned mode with the original therefore shows that the value was really
// carried and not left at the interface default.
TEST(ObvCoreCameraRecords, MotionDetectionKeepsAreasAndValues) {
  const SObvCoreMotionDetectionInfo fresh;
  EXPECT_EQ(fresh.AreaMode, 1);
  EXPECT_EQ(fresh.MinimumObjectsForAlarm, 1);
  EXPECT_EQ(fresh.DisplayColor, 0xFF00);
  EXPECT_EQ(SMotionDetectionInfo().AreaMode, 2);

  SMotionDetectionInfo info;
  info.ID = 4;
  info.Name = "Yard";
  info.PresetName = "Gate";
  info.SparseFrame = true;
  info.Parameters.BlockSizeWidth = 8;
  info.Parameters.BlockSizeHeight = 6;
  info.Parameters.MaximumObjectSizeHeight = 900;
  // A triangle, a single point and an area without points. All three must survive in order, so a
  // conversion may not skip areas that are too small to enclose anything.
  info.AreaList = {{{0, 0}, {10, 0}, {10, 10}}, {{5, 5}}, {}};
  const std::vector<SObvCoreMotionDetectionInfo> apiList = CObvCoreUtility::MotionDetectionInfoListToApi({info});
  ASSERT_EQ(apiList.size(), 1u);
  ASSERT_EQ(apiList[0].Areas.size(), 3u);
  EXPECT_EQ(apiList[0].Areas[0].Points.size(), 3u);
  // The core form keeps block width and height as two flat fields, the interface form as one
  // nested size. Using 8 and 6 makes a swap visible.
  EXPECT_EQ(apiList[0].Parameters.BlockSize.Width, 8);
  EXPECT_EQ(apiList[0].Parameters.BlockSize.Height, 6);
  const SMotionDetectionInfo back = CObvCoreUtility::ApiToMotionDetectionInfoList(apiList).at(0);
  EXPECT_EQ(back.AreaList, info.AreaList);
  EXPECT_EQ(back.Name, "Yard");
  EXPECT_EQ(back.PresetName, "Gate");
  EXPECT_TRUE(back.SparseFrame);
  EXPECT_EQ(back.Parameters.BlockSizeHeight, 6);
  EXPECT_EQ(back.Parameters.MaximumObjectSizeHeight, 900);
  EXPECT_EQ(back.AreaMode, info.AreaMode);
}

// Each interface value is a pair: index 0 is read from Sent and index 1 from Edited. Points become
// one comma-separated string, and the mode is reduced to a flag that is 1 only where the library's
// mode is 0 in the cases here.
TEST(ObvCoreCameraRecords, LibraryPositionsReadAsTheMakersForm) {
  SLibraryPositionParameter position;
  // A reference, so the lines below write into position.Sent itself.
  SLibDDetectionParam& first = position.Sent;
  first.windows[0] = {{{10, 20}, {30, 40}, {50, 60}}, 1, 0, 11, 12, 13, 14, 15};
  // Limits of 91 to 95 differ clearly from the first window's 11 to 15, so a value taken from the
  // wrong window would be noticed. Mode 3 must read as 0, and the single point as "5,7".
  first.windows[1] = {{{5, 7}}, 0, 3, 91, 92, 93, 94, 95};
  first.windows[2].on = 0;
  first.windows[2].mode = 0;
  // Switches off all the edited windows first, so the Enable values expected in set 1 don't depend
  // on the library record's defaults.
  for (SLibDDetectionWindow& window : position.Edited.windows) window.on = 0;
  position.Edited.windows[0].threshold = 25;
  position.Edited.windows[2].mode = 0;
  // A negative mode is treated like 3: Win4 in set 1 must read 0.
  position.Edited.windows[3].mode = -1;
  const std::vector<SObvCorePositionParameter> apiList = CObvCoreUtility::LibraryPositionParameterListToApi({&position});
  ASSERT_EQ(apiList.size(), 1u);
  const SObvCorePositionParameter& api = apiList[0];
  struct SCase {
    // Refers into apiList, which must therefore outlive the table of cases.
    const SObvCorePositionParameter::SWindow& Window;
    size_t Set;
    std::string Area;
    int32_t Enable;
    int32_t Mode;
  };
  const SCase cases[] = {
      {api.Win1, 0, "10,20,30,40,50,60", 1, 1}, {api.Win2, 0, "5,7", 0, 0}, {api.Win3, 0, "", 0, 1},
      {api.Win3, 1, "", 0, 1},                  {api.Win4, 1, "", 0, 0},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(c.Window.Area[c.Set], c.Area);
    EXPECT_EQ(c.Window.Enable[c.Set], c.Enable);
    EXPECT_EQ(c.Window.Mode[c.Set], c.Mode);
  }
  EXPECT_EQ(api.DetectionType, (std::array<int32_t, 2>{0, 0}));
  // Only the first window's limits.
  EXPECT_EQ(api.MinObjectWidth[0], 11);
  EXPECT_EQ(api.MaxObjectHeight[0], 14);
  EXPECT_EQ(api.Threshold[0], 15);
  // Set 1 is the edited record.
  EXPECT_EQ(api.Threshold[1], 25);

  // A record already in the maker's form needs no translation, so both sets of each array are
  // expected to pass through unchanged.
  SPositionParameter maker;
  maker.DetectionType = {1, 0};
  maker.Win4.Area = {"1,2", "3,4"};
  maker.Threshold = {7, 8};
  const SObvCorePositionParameter copied = CObvCoreUtility::PositionParameterListToApi({&maker}).at(0);
  EXPECT_EQ(copied.DetectionType, maker.DetectionType);
  EXPECT_EQ(copied.Win4.Area[1], "3,4");
  EXPECT_EQ(copied.Threshold, maker.Threshold);
}

// The recording records need the devices they name: a camera of a stand-in manager.
class ObvCoreRecordingRecords : public testing::Test {
 protected:
  // The category and id here match those given to m_Camera, 9 and 5. Local id 5 is the only device
  // registered, so the tests can use id 6 as one that no longer exists.
  ObvCoreRecordingRecords() {
    m_CameraManager.Category = 9;
    m_CameraManager.Devices = {{SObvCoreDeviceId(5), &m_Camera}};
  }
  CApiTestDevice m_Camera{9, 5};
  STestManager m_CameraManager;
  // Declared last, so it is built after the manager it points to and destroyed before it.
  // Reordering these members would leave it with a pointer to an object not yet built or already
  // gone.
  CTestDeviceManagers m_Managers{{&m_CameraManager}};
};

// The full path is set on the core record but must come back empty. The device's category returns
// as 9, the category of the manager that lists device 5. An available time that was never set
// stays zero in the interface form and becomes a default CDateTime again.
TEST_F(ObvCoreRecordingRecords, RecordingItemsKeepTheirValuesButNotThePath) {
  SRecordingItem item;
  item.ID = SObvCoreDeviceId(0, 41, "srv");
  item.Device = STypedExtendedId(SObvCoreDeviceId(5), 9);
  item.StorageLocationID = SObvCoreDeviceId(3);
  item.AssociatedDeviceID = SObvCoreDeviceId(0, 8, "srv");
  item.RecorderId = 2;
  item.Trigger = 4;
  item.Access = 2;
  item.StartTime = kNoon;
  // 600 seconds, ten minutes, expressed in ticks.
  item.EndTime = kNoon + CTimeInterval(600 * kTicksPerSecond);
  item.FileName = "Hall 000001";
  item.SubDirectory = "Hall";
  item.FullPath = "/rec/Hall";
  item.NumberOfFiles = 3;
  item.Protect = true;
  SRecordingDetail detail;
  detail.ID = SObvCoreDeviceId(77);
  detail.FileName = "Hall 000001.cam";
  detail.StartTime = kNoon;
  item.Details = {detail, SRecordingDetail()};

  const SObvCoreRecordingItem apiItem = CObvCoreUtility::RecordingItemListToApi({item}).at(0);
  EXPECT_TRUE(apiItem.StartAvailableTime.IsZero());
  EXPECT_EQ(apiItem.RecordingID.RemoteServerName, "srv");
  EXPECT_EQ(apiItem.Details.size(), 2u);
  const SRecordingItem back = CObvCoreUtility::ApiToRecordingItem(apiItem);
  EXPECT_EQ(back.Device.LocalId, 5);
  EXPECT_EQ(back.Device.Category, 9);
  EXPECT_TRUE(back.FullPath.empty());
  EXPECT_EQ(back.StartTimeAvailable, CDateTime());
  EXPECT_EQ(back.EndTime, item.EndTime);
  EXPECT_EQ(back.ID.RemoteId, 41);
  EXPECT_EQ(back.AssociatedDeviceID.ServerName, "srv");
  EXPECT_EQ(back.FileName, "Hall 000001");
  EXPECT_TRUE(back.Protect);
  ASSERT_EQ(back.Details.size(), 2u);
  EXPECT_EQ(back.Details[0].FileName, "Hall 000001.cam");
  EXPECT_EQ(back.Details[0].StartTime, kNoon);
  EXPECT_EQ(back.Details[1].StartTime, CDateTime());
}

// Only the device key depends on the registered devices: id 6 is unknown, so both its id and its
// category end up empty. The recording and storage location ids keep their values although no
// device matches them.
TEST_F(ObvCoreRecordingRecords, AGoneDeviceLeavesAnEmptyKeyAndFileHandlesAreDropped) {
  SObvCoreRecordingItem apiItem;
  apiItem.DeviceID = SObvCoreExtendedId(6, 0, nullptr, 3, 4);
  apiItem.RecordingID = SObvCoreExtendedId(0, 41, "srv", 9, 9);
  apiItem.StorageLocationID = SObvCoreExtendedId(3, 0, nullptr, 1);
  const SRecordingItem item = CObvCoreUtility::ApiToRecordingItem(apiItem);
  EXPECT_TRUE(item.Device.IsEmpty());
  EXPECT_EQ(item.Device.Category, 0);
  EXPECT_EQ(item.ID.RemoteId, 41);
  EXPECT_EQ(item.StorageLocationID.LocalId, 3);
  const SObvCoreRecordingItem again = CObvCoreUtility::RecordingItemToApi(item);
  // The file handles given in the last arguments above have no place in the core ids, so a trip
  // through the core form returns them as 0.
  EXPECT_EQ(again.RecordingID.MovieFileId, 0);
  EXPECT_EQ(again.StorageLocationID.MovieFileId, 0);

  const std::vector<STypedExtendedId> typed = CObvCoreUtility::ExtendedIdListToTypedIds(
      {SObvCoreExtendedId(5), SObvCoreExtendedId(6), SObvCoreExtendedId(5, 0, nullptr, 0, 2)});
  // An unknown device leaves an empty entry and isn't skipped, so results stay aligned with the
  // input: entry 1 is empty, and entry 2 still belongs to the third id.
  ASSERT_EQ(typed.size(), 3u);
  EXPECT_EQ(typed[0].Category, 9);
  EXPECT_TRUE(typed[1].IsEmpty());
  EXPECT_EQ(typed[1].Category, 0);
  EXPECT_TRUE(CObvCoreUtility::ExtendedIdListToTypedIds({}).empty());
  const std::vector<SObvCoreExtendedId> ids =
      CObvCoreUtility::TypedIdListToExtendedIds({STypedExtendedId(SObvCoreDeviceId(0, 3, "srv"), 9)});
  EXPECT_EQ(ids.at(0).RemoteServerName, "srv");
  EXPECT_EQ(ids.at(0).AudioFileId, 0);
}

TEST(ObvCoreRecordingRecordsPlain, StorageLocationsAndCommentsRoundTrip) {
  const SObvCoreStorageLocation fresh;
  EXPECT_EQ(fresh.MediaTypeMask, 7);
  // 50 * 1024 * 1024 bytes.
  EXPECT_EQ(fresh.MaxFileSize, 52428800);
  EXPECT_TRUE(fresh.OverwritingEnabled);

  SStorageLocation location;
  location.ID = SObvCoreDeviceId(3);
  location.Name = "Disk";
  location.FullPath = "/rec";
  // The operand has to be 64 bits wide before the shift. 5 * 2^40 doesn't fit in 32 bits, so the
  // value also reveals any narrowing on the way.
  location.TotalBytes = int64_t{5} << 40;
  location.Reserved = 17;
  location.AlertDiskFullCheckData = 12;
  location.RecordType = 6;
  const SObvCoreStorageLocation apiLocation = CObvCoreUtility::StorageLocationListToApi({location}).at(0);
  EXPECT_EQ(apiLocation.TotalBytes, int64_t{5} << 40);
  EXPECT_EQ(apiLocation.Reserved, 17);
  const SStorageLocation back = CObvCoreUtility::ApiToStorageLocationList({apiLocation}).at(0);
  EXPECT_EQ(back.Name, "Disk");
  EXPECT_EQ(back.FullPath, "/rec");
  EXPECT_EQ(back.ID.LocalId, 3);
  EXPECT_EQ(back.Reserved, 17);
  EXPECT_EQ(back.AlertDiskFullCheckData, 12);
  EXPECT_EQ(back.RecordType, 6);

  const SObvCoreStorageLocationItem item =
      CObvCoreUtility::StorageLocationItemListToApi({STypedExtendedId(SObvCoreDeviceId(3), 5)}).at(0);
  // The second part of the typed id, elsewhere a device category, is read here as the media type
  // mask, so 5 must arrive in that field.
  EXPECT_EQ(item.MediaTypeMask, 5);
  EXPECT_EQ(item.StorageLocationID.LocalId, 3);

  SComment comment;
  comment.ID = 9;
  comment.Comment = "left open";
  comment.Importance = 2;
  comment.TimeStamp = kNoon;
  comment.Camera = SObvCoreDeviceId(0, 4, "srv");
  comment.UserID = 3;
  // Both conversions are chained over temporaries. The element is copied into commentBack, so it
  // stays valid after the lists are gone.
  const SComment commentBack = CObvCoreUtility::ApiToCommentList(CObvCoreUtility::CommentListToApi({comment})).at(0);
  EXPECT_EQ(commentBack.Comment, "left open");
  EXPECT_EQ(commentBack.TimeStamp, kNoon);
  EXPECT_EQ(commentBack.Camera.ServerName, "srv");
  EXPECT_EQ(commentBack.UserID, 3);

  SRecordingFilePath path;
  path.CamFilePath = "/rec/Hall";
  path.CamFileNames = {"a.cam", "b.cam"};
  path.AudFileNames = {"a.aud"};
  const SObvCoreRecordingFilePath apiPath = CObvCoreUtility::RecordingFilePathListToApi({path}).at(0);
  EXPECT_EQ(apiPath.CamFileNames, (std::vector<std::string>{"a.cam", "b.cam"}));
  EXPECT_EQ(apiPath.AudFileNames, std::vector<std::string>{"a.aud"});
  EXPECT_EQ(apiPath.CamFilePath, "/rec/Hall");
}

// Builds one node with the same server name "srv" at each level, so the group test can check that
// the name is present in the interface tree and lost at the root as well as deeper down on the way
// back.
SCameraGroup Group(const char* name, int32_t id, std::vector<SObvCoreDeviceId> cameras,
                   std::vector<SCameraGroup> children) {
  SCameraGroup group;
  group.GroupName = name;
  group.ID = id;
  group.ServerName = "srv";
  group.DeviceIds = std::move(cameras);
  group.Groups = std::move(children);
  return group;
}

TEST(ObvCoreListRecords, CameraGroupsKeepTheirShapeAndLoseTheServerOnTheWayBack) {
  const SCameraGroup tree = Group("All", 1, {SObvCoreDeviceId(0, 3, "a")},
                                  {Group("Hall", 2, {}, {Group("Door", 3, {SObvCoreDeviceId(0, 4, "b"), SObvCoreDeviceId(5)}, {})}),
                                   Group("Yard", 4, {}, {})});
  const SObvCoreCameraGroup apiTree = CObvCoreUtility::CameraGroupToApi(tree);
  EXPECT_EQ(apiTree.Groups.at(0).Groups.at(0).ServerName, "srv");
  const SCameraGroup back = CObvCoreUtility::ApiToCameraGroup(apiTree);
  ASSERT_EQ(back.Groups.size(), 2u);
  const SCameraGroup& door = back.Groups[0].Groups.at(0);
  EXPECT_EQ(door.GroupName, "Door");
  EXPECT_EQ(door.ID, 3);
  ASSERT_EQ(door.DeviceIds.size(), 2u);
  // Only the groups lose their server name. The cameras keep their own, here "b", since it is part
  // of their id.
  EXPECT_EQ(door.DeviceIds[0].ServerName, "b");
  EXPECT_EQ(door.DeviceIds[1].LocalId, 5);
  EXPECT_TRUE(back.ServerName.empty());
  EXPECT_TRUE(door.ServerName.empty());
  EXPECT_EQ(back.Groups[1].GroupName, "Yard");

  EXPECT_EQ(SObvCoreIoPinRef().PinNumber, -1);
  EXPECT_EQ(SObvCoreIoPinRef().PinType, -1);
  const std::vector<SObvCoreIoPinRef> pins =
      CObvCoreUtility::PinRefListToApi({SIoPinRef(SObvCoreDeviceId(6), 2, 1001), SIoPinRef()});
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[0].Device.LocalId, 6);
  EXPECT_EQ(pins[0].PinType, 1001);
  // An unset pin must stay -1. A 0 here would look like a real pin number.
  EXPECT_EQ(pins[1].PinNumber, -1);
}

// User name and password are left out when a tree is converted for the interface, but accepted
// when a device comes in. Firmware version and the parent's category don't survive the full trip
// either, while names, ports and nesting do.
TEST(ObvCoreListRecords, RemoteDeviceTreesCarryNoCredentialsOut) {
  SDeviceDescription device;
  device.Key = SObvCoreDeviceId(0, 12, "srv");
  device.Type = 58;
  device.Category = 9;
  device.Name = "Gate";
  device.ServerPort = 8080;
  device.UseProxy = 1;
  device.MacAddress = "00:11";
  device.FirmwareVersion = "1.2";
  device.Parent = STypedExtendedId(SObvCoreDeviceId(0, 2, "srv"), 16);
  device.CameraUserName = "admin";
  device.CameraPassword = "secret";
  SRemoteDeviceTree leaf;
  leaf.Name = "leaf";
  leaf.Devices = {device, device};
  SRemoteDeviceTree middle;
  middle.Name = "middle";
  middle.Port = 81;
  middle.Private = 1;
  middle.Children = {leaf};
  SRemoteDeviceTree root;
  root.Name = "root";
  root.Devices = {device};
  // The empty second child must be kept as a node, which the size check on the converted root
  // confirms.
  root.Children = {middle, SRemoteDeviceTree()};

  const SObvCoreRemoteDeviceTree apiRoot = CObvCoreUtility::RemoteDeviceTreeToApi(root);
  ASSERT_EQ(apiRoot.Children.size(), 2u);
  EXPECT_EQ(apiRoot.Children[0].Private, 1);
  // Follows root, middle and leaf to the second of two equal devices, so the credentials are
  // checked at the deepest level.
  const SObvCoreRemoteDevice& apiDevice = apiRoot.Children[0].Children.at(0).Devices.at(1);
  EXPECT_EQ(apiDevice.Name, "Gate");
  EXPECT_TRUE(apiDevice.UseProxy);
  EXPECT_EQ(apiDevice.ParentID.RemoteId, 2);
  EXPECT_TRUE(apiDevice.CameraUserName.empty());
  EXPECT_TRUE(apiDevice.CameraPassword.empty());

  // A copy, because apiDevice is a const reference into apiRoot, which is converted back further
  // down and must stay as it was.
  SObvCoreRemoteDevice adding = apiDevice;
  adding.CameraUserName = "admin";
  adding.CameraPassword = "secret";
  adding.ID.MovieFileId = 3;
  const SDeviceDescription back = CObvCoreUtility::ApiToRemoteDevice(adding);
  EXPECT_EQ(back.CameraPassword, "secret");
  EXPECT_EQ(back.Key.RemoteId, 12);
  EXPECT_TRUE(back.FirmwareVersion.empty());
  EXPECT_EQ(back.Parent.Category, 0);
  const SRemoteDeviceTree rootBack = CObvCoreUtility::ApiToRemoteDeviceTree(apiRoot);
  EXPECT_EQ(rootBack.Children.at(0).Children.at(0).Devices.size(), 2u);
  EXPECT_EQ(rootBack.Children[0].Port, 81);

  const std::vector<STypedExtendedId> typed = CObvCoreUtility::DeviceListToTypedIds({apiDevice});
  EXPECT_EQ(typed.at(0).RemoteId, 12);
  // No device managers are set up in this test, so the category has to come from the device record
  // itself, unlike the typed ids made from bare extended ids above.
  EXPECT_EQ(typed.at(0).Category, 9);
}

}  // namespace

namespace {

// The edges of the schedule times: a recurrent start given as a span, and types that carry
// no time at all.
TEST(ObvCoreScheduleTimes, OnlyTheTypesTimeTravelsAndASpanStartsAtMidnight) {
  // A new record has type 1, which uses StartTime. The span of minus five seconds isn't taken as
  // an offset: the start becomes 0, midnight. The StartDateTime set below is ignored and the core
  // item keeps its default.
  SObvCoreScheduleItem recurrent;
  recurrent.StartTime.Span = -5 * kTicksPerSecond;
  recurrent.StartDateTime = SObvCoreTime(1800000000, 0);
  const CCameraSchedule::CScheduleItem fromSpan = CObvCoreUtility::ApiToScheduleItem(recurrent);
  EXPECT_EQ(fromSpan.StartTime.GetValue(), 0);
  EXPECT_EQ(fromSpan.StartDateTime, CCameraSchedule::CScheduleItem().StartDateTime);

  // For types 0 and 3 both times are filled in, yet neither may reach the core item.
  for (int32_t type : {0, 3}) {
    SObvCoreScheduleItem other;
    other.Type = type;
    other.StartTime = SObvCoreTime(1800000000, 0);
    other.StartDateTime = SObvCoreTime(1800000000, 0);
    const CCameraSchedule::CScheduleItem item = CObvCoreUtility::ApiToScheduleItem(other);
    EXPECT_EQ(item.StartTime.GetValue(), CCameraSchedule::CScheduleItem().StartTime.GetValue());
    EXPECT_EQ(item.StartDateTime, CCameraSchedule::CScheduleItem().StartDateTime);
    // The way back must yield the defaults too, so the 1800000000 set above can't reappear.
    const SObvCoreScheduleItem back = CObvCoreUtility::ScheduleItemToApi(item);
    EXPECT_EQ(back.StartTime.Seconds, SObvCoreScheduleItem().StartTime.Seconds);
    EXPECT_EQ(back.StartDateTime.Seconds, SObvCoreScheduleItem().StartDateTime.Seconds);
  }
}

}  // namespace
