/*
 * Checks the live metadata camera from its package table to the pins and samples that follow from
 * it. The table tests write through one camera and compare the stored package with the preview
 * copy; the preview mode decides which a write reaches: 0 the stored one, 1 the preview, 2 both.
 * The CPackagePins tests add cameras through a manager, because pins need a device id and the I/O
 * manager's box. CSampleFeed sends frames there under a clock it sets itself; for evaluation the
 * list, the active id and UpdateActiveWqzPackage have to come before the first frame.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/iobox/WqzIoBox.h"
#include "core/managers/CameraDetailsXml.h"
#include "core/managers/CameraManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/IoManager.h"
#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/cameras/tests/MetaDataCameraTestSupport.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaRingBuffer.h"
#include "core/metadata/library/tests/MetaTestFrames.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

constexpr int32_t kCameraType = 17;

// Answers the questions that would need a real camera and opens the properties, so that a test can
// set a state directly.
class CTestMetaCamera : public CMetaDataCamera {
 public:
  // CCamera is a virtual base, so this most derived class has to construct it and pass quiet on
  // itself.
  explicit CTestMetaCamera(bool quiet = false) : CCamera(quiet), CMetaDataCamera() {}
  bool CanMetaData() override { return true; }
  int32_t GetMetaMonitoringStatus() override { return Monitoring ? 1 : CMetaDataCamera::GetMetaMonitoringStatus(); }
  bool StopMetaMonitoring() override { return true; }

  void SetActive(int32_t id) { m_ActiveWqzId.SetValue(id); }
  void SetDefaultActive(int32_t id) { m_DefaultActiveWqzId.SetValue(id); }
  int32_t Active() const { return m_ActiveWqzId.GetValue(); }
  int32_t DefaultActive() const { return m_DefaultActiveWqzId.GetValue(); }
  bool UseMetaData() const { return m_UseMetaData.GetValue(); }
  void SetUseMetaData(bool on) { m_UseMetaData.InitValue(on); }
  void SetUseVmd(bool on) { m_UseVmd.InitValue(on); }

  bool Monitoring = false;
};

// A pin of 0 asks for no particular number: a camera with an id then gives the package the first
// free one.
SWqzPackage Package(int32_t id, const char* name, int32_t pin = 0, int32_t detection = 0) {
  SWqzPackage package;
  package.ID = id;
  package.Name = name;
  package.PinNumber = pin;
  package.DetectionType = detection;
  return package;
}

SWqzPackage Stored(CTestMetaCamera& camera, int32_t id) {
  SWqzPackage package;
  EXPECT_TRUE(camera.GetWqzPackageInfo(id, package));
  return package;
}

SWqzPackage Preview(CTestMetaCamera& camera) {
  SWqzPackage package;
  camera.GetPreviewPackageInfo(package);
  return package;
}

TEST(MetaDataCamera, AFreshCameraHoldsNothing) {
  CTestMetaCamera camera;
  std::vector<SWqzPackage> list(1);
  EXPECT_TRUE(camera.GetWqzPackageList(list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(camera.GetMetaDataPreviewMode(), 0);
  EXPECT_EQ(camera.GetFreeWqzId(), 1);
  EXPECT_FALSE(camera.UseMetaData());
  EXPECT_EQ(camera.GetMetaMonitoringStatus(), 0);
  // The camera base's operation only answers; the package goes through the mix-in's own.
  CCamera& base = camera;
  EXPECT_TRUE(base.SetWqzPackageConfiguration(Package(1, "x")));
  // Filled with other values, so that an untouched package would be noticed.
  SWqzPackage fallback = Package(9, "changed");
  EXPECT_TRUE(camera.GetWqzPackageInfo(0, fallback));
  EXPECT_EQ(fallback.ID, 0) << "id 0 is the default package";
  EXPECT_EQ(fallback.PackageType, 1);

  // 17 and -1 lie outside the ids the camera keeps track of and are refused.
  EXPECT_FALSE(camera.SetWqzIdFree(17, true));
  EXPECT_FALSE(camera.SetWqzIdFree(-1, true));
  EXPECT_TRUE(camera.SetWqzIdFree(1, false));
  EXPECT_EQ(camera.GetFreeWqzId(), 2);
  ASSERT_TRUE(camera.SetWqzPackageList({Package(2, "a"), Package(3, "b")}));
  EXPECT_EQ(camera.GetFreeWqzId(), 1) << "a new list frees every id it does not use";
  // This camera has no id and so gets no pins: both packages keep number 0, and the first in the
  // list answers.
  EXPECT_EQ(camera.GetWqzPackageIdByPinNumber(0), 2);
  EXPECT_EQ(camera.GetWqzPackageIdByPinNumber(7), -1);
}

// One writer of the table: what it does to filter or mask 1 of a package, and whether a
// package shows it.
struct SWriter {
  const char* Name;
  std::function<bool(CTestMetaCamera&, int32_t id)> Write;
  std::function<bool(const SWqzPackage&)> Shows;
};

// A writer's values must differ from those of a fresh package. Otherwise Shows would already be
// true for the copy that the mode leaves alone, and the test would fail.
std::vector<SWriter> Writers() {
  return {
      {"name", [](CTestMetaCamera& c, int32_t id) { return c.SetFilterName(id, 1, "Gate"); },
       [](const SWqzPackage& p) { return std::string(p.Filters[1].Name) == "Gate"; }},
      {"active", [](CTestMetaCamera& c, int32_t id) { return c.SetFilterActive(id, 1, 1); },
       [](const SWqzPackage& p) { return p.Filters[1].Active; }},
      {"minimum", [](CTestMetaCamera& c, int32_t id) { return c.SetFilterMinimumSize(id, 1, 21, 22); },
       [](const SWqzPackage& p) { return p.Filters[1].Setting.WidthLowerLimit == 21 && p.Filters[1].Setting.HeightLowerLimit == 22; }},
      {"maximum", [](CTestMetaCamera& c, int32_t id) { return c.SetFilterMaximumSize(id, 1, 121, 122); },
       [](const SWqzPackage& p) { return p.Filters[1].Setting.WidthUpperLimit == 121 && p.Filters[1].Setting.HeightUpperLimit == 122; }},
      {"duration", [](CTestMetaCamera& c, int32_t id) { return c.SetFilterDurationTime(id, 1, 3, 33); },
       [](const SWqzPackage& p) { return p.Filters[1].Setting.DurationTimeUpperLimit == 33u; }},
      {"capacity", [](CTestMetaCamera& c, int32_t id) { return c.SetFilterCapacityLimits(id, 1, 4, 44); },
       [](const SWqzPackage& p) { return p.Filters[1].Setting.CapacityUpperLimit == 44u; }},
      {"direction", [](CTestMetaCamera& c, int32_t id) { return c.SetFilterMovingDirection(id, 1, 2); },
       [](const SWqzPackage& p) { return p.Filters[1].Setting.MovingDirection == 2; }},
      {"collision", [](CTestMetaCamera& c, int32_t id) { return c.SetFilterCollision(id, 1, 3); },
       [](const SWqzPackage& p) { return p.Filters[1].Setting.Collision == 3; }},
      {"speed", [](CTestMetaCamera& c, int32_t id) { return c.SetFilterDvUpperLimit(id, 1, 500); },
       [](const SWqzPackage& p) { return p.Filters[1].Setting.DvUpperLimit == 500.0f; }},
      {"mask", [](CTestMetaCamera& c, int32_t id) { return c.SetMaskActive(id, 1, 1); },
       [](const SWqzPackage& p) { return p.MaskAreas[1].Active; }},
      {"filter", [](CTestMetaCamera& c, int32_t id) {
         SWqzFilter filter;
         filter.No = 1;
         filter.Setting.Event = 5;
         return c.SetWqzFilter(id, 1, filter);
       },
       [](const SWqzPackage& p) { return p.Filters[1].Setting.Event == 5; }},
  };
}

// Each pair of writer and mode gets new cameras, so that no earlier write can show through.
TEST(MetaDataCamera, WritersChangeTheCopiesThePreviewModeNames) {
  for (const SWriter& writer : Writers()) {
    for (int32_t mode = 0; mode <= 2; ++mode) {
      SCOPED_TRACE(std::string(writer.Name) + " in mode " + std::to_string(mode));
      CTestMetaCamera camera;
      ASSERT_TRUE(camera.SetWqzPackageList({Package(3, "p")}));
      camera.SetPreviewMode(mode);
      CRuntimeLogCapture log;
      EXPECT_TRUE(writer.Write(camera, 3));
      // For mode 0 the two checks expect true and false, for mode 1 false and true, for mode 2
      // true twice.
      EXPECT_EQ(writer.Shows(Stored(camera, 3)), mode != 1);
      EXPECT_EQ(writer.Shows(Preview(camera)), mode != 0);
      EXPECT_TRUE(log.TakeErrors().empty());

      // An unknown package: the preview alone does not look it up.
      CTestMetaCamera other;
      other.SetPreviewMode(mode);
      CRuntimeLogCapture otherLog;
      // Package 9 does not exist. Mode 2 looks it up before it touches the preview, so the write
      // fails and changes neither copy.
      EXPECT_EQ(writer.Write(other, 9), mode == 1);
      EXPECT_EQ(writer.Shows(Preview(other)), mode == 1) << "a failing lookup leaves the preview alone";
      if (mode != 1) {
        EXPECT_EQ(otherLog.TakeErrors(), std::vector<std::string>{"MetaDataDevice: Error Not Found FilterPackage"});
      }
      EXPECT_TRUE(writer.Write(other, 0)) << "id 0 does nothing";
    }
  }
}

// Both copies start with DvActive 0. After the lower limit is set to 7, the stored filter has the
// limit with the switch still at 0, while the preview has the switch at 1.
TEST(MetaDataCamera, SpeedLimitsSwitchTheSpeedOnInThePreviewOnly) {
  CTestMetaCamera camera;
  SWqzPackage package = Package(1, "p");
  package.Filters[0].Setting.DvActive = 0;
  ASSERT_TRUE(camera.SetWqzPackageList({package}));
  SWqzPackage preview = Package(1, "p");
  preview.Filters[0].Setting.DvActive = 0;
  camera.SetPreviewMode(2);
  ASSERT_TRUE(camera.SetWqzPackageInfo(preview));
  EXPECT_TRUE(camera.SetFilterDvLowerLimit(1, 0, 7));
  EXPECT_EQ(Stored(camera, 1).Filters[0].Setting.DvLowerLimit, 7.0f);
  EXPECT_EQ(Stored(camera, 1).Filters[0].Setting.DvActive, 0);
  EXPECT_EQ(Preview(camera).Filters[0].Setting.DvActive, 1);
}

// A polygon grows by one node per call and loses its last node when the point is {0, 0}, so that
// point cannot be added as a node. The test also fixes what a full or empty polygon answers, which
// differs between the stored package and the preview.
TEST(MetaDataCamera, AreasTakeSevenNodesAndGiveThemBack) {
  CTestMetaCamera camera;
  ASSERT_TRUE(camera.SetWqzPackageList({Package(1, "p")}));
  CRuntimeLogCapture log;
  for (int32_t k = 1; k <= 3; ++k) {
    const int32_t point[2] = {10 * k, 10 * k};
    EXPECT_TRUE(camera.SetFilterArea(1, 0, point));
  }
  SJvxFilterSetting s = Stored(camera, 1).Filters[0].Setting;
  EXPECT_EQ(s.NodeCount, 3);
  EXPECT_EQ(s.m_nodeList[2].m_x, 30);
  // Takes the last node off: of 10, 20 and 30 the first two stay, and the place that became free
  // is zeroed.
  const int32_t remove[2] = {0, 0};
  EXPECT_TRUE(camera.SetFilterArea(1, 0, remove));
  s = Stored(camera, 1).Filters[0].Setting;
  EXPECT_EQ(s.NodeCount, 2);
  EXPECT_EQ(s.m_nodeList[2].m_x, 0);
  EXPECT_EQ(s.m_nodeList[1].m_x, 20);

  const int32_t point[2] = {5, 6};
  for (int32_t k = 0; k < 7; ++k) camera.SetMaskArea(1, 5, point);
  EXPECT_EQ(Stored(camera, 1).MaskAreas[5].NodeCount, 7);
  EXPECT_TRUE(log.TakeErrors().empty());
  // The eighth node is refused under the same text as an unknown package.
  EXPECT_FALSE(camera.SetMaskArea(1, 5, point)) << "a full polygon";
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{"MetaDataDevice: Error Not Found FilterPackage"});
  EXPECT_FALSE(camera.SetFilterArea(1, 1, remove)) << "an empty polygon";
  camera.SetPreviewMode(1);
  // Eight calls leave seven nodes: in mode 1 the eighth changes nothing and still answers true.
  for (int32_t k = 0; k < 8; ++k) EXPECT_TRUE(camera.SetMaskArea(1, 5, point)) << "the preview ignores it";
  EXPECT_EQ(Preview(camera).MaskAreas[5].NodeCount, 7);
  camera.SetPreviewMode(0);
  // Drops what was logged so far, so that the list below starts with the next call.
  log.Take();

  // Positions beyond the package, and clearing, which looks id 0 up like any id.
  EXPECT_FALSE(camera.SetFilterArea(1, 3, point));
  // A package has three filters and six masks, so 3 and 6 are the first positions past the end.
  EXPECT_FALSE(camera.SetMaskArea(1, 6, point));
  EXPECT_FALSE(camera.ClearFilterArea(0, 0));
  EXPECT_TRUE(camera.ClearMaskArea(1, 5));
  EXPECT_EQ(Stored(camera, 1).MaskAreas[5].NodeCount, 0);
  EXPECT_EQ(Stored(camera, 1).MaskAreas[5].Points[3].m_x, 0);
  SWqzFilter filter;
  SWqzMaskArea mask;
  SWqzComboFilter combo;
  EXPECT_FALSE(camera.GetFilter(1, 3, filter));
  EXPECT_FALSE(camera.GetMaskArea(1, 6, mask));
  EXPECT_FALSE(camera.GetFilter(4, 0, filter));
  EXPECT_FALSE(camera.GetMaskArea(4, 0, mask));
  EXPECT_FALSE(camera.GetComboFilter(4, combo));
  EXPECT_FALSE(camera.GetWqzPackageInfo(4, *std::make_unique<SWqzPackage>()));
  // One line per refused call, in the order of the calls; writing and reading a mask position have
  // different texts.
  EXPECT_EQ(log.TakeErrors(), (std::vector<std::string>{
                             "MetaDataDevice: Error Out of Range Filter ID",
                             "MetaDataDevice: Error Out of Range Mask ID",
                             "MetaDataDevice: Error Not Found FilterPackage",
                             "MetaDataDevice: Error Out of Range Filter ID",
                             "MetaDataDevice: Error Out of Range MaskArea ID",
                             "MetaDataDevice: Error Not Found Filter in This Package",
                             "MetaDataDevice: Error Not Found Mask Area in This Package",
                             "MetaDataDevice: Error Not Found Combo Filter in This Package",
                             "MetaDataDevice: Error Not Found PackageInfo",
                         }));
}

// Changing the event resets what belongs to the rule left behind. In the cases here the area goes
// when exactly one of the two events is 4, the duration when 2 or 5 is left, the capacity when 3
// is left, direction and collision when 4 is left.
TEST(MetaDataCamera, ANewEventResetsWhatTheOldRuleUsed) {
  struct SCase {
    uint16_t From;
    uint16_t To;
    bool AreaCleared;
    bool SpeedReset;
    bool DurationReset;
    bool CapacityReset;
    bool PassReset;
  };
  // Traced for {4, 5}: the three nodes are dropped, the speed limits 5 and 50 become 0 and 9999,
  // direction and collision become 0, while the duration 6 to 60 and the capacity 7 to 70 stay.
  const SCase cases[] = {
      {4, 0, true, false, false, false, true},  {0, 0, false, false, false, false, false},
      {0, 4, true, false, false, false, false}, {1, 3, false, true, false, false, false},
      {2, 4, true, false, true, false, false},  {5, 1, false, false, true, false, false},
      {3, 4, true, false, false, true, false},  {4, 5, true, true, false, false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + " to " + std::to_string(c.To));
    CTestMetaCamera camera;
    SWqzPackage package = Package(1, "p");
    SJvxFilterSetting& s = package.Filters[2].Setting;
    s.Event = c.From;
    // None of the starting values equals its reset value, so a part that was reset can be told
    // from one that was not.
    s.NodeCount = 3;
    s.m_nodeList[0] = {1, 1};
    s.DvLowerLimit = 5.0f;
    s.DvUpperLimit = 50.0f;
    s.DurationTimeLowerLimit = 6;
    s.DurationTimeUpperLimit = 60;
    s.CapacityLowerLimit = 7;
    s.CapacityUpperLimit = 70;
    s.MovingDirection = 1;
    s.Collision = 2;
    ASSERT_TRUE(camera.SetWqzPackageList({package}));
    EXPECT_TRUE(camera.SetFilterEvent(1, 2, c.To));
    const SJvxFilterSetting t = Stored(camera, 1).Filters[2].Setting;
    EXPECT_EQ(t.Event, c.To);
    EXPECT_EQ(t.NodeCount == 0, c.AreaCleared);
    EXPECT_EQ(t.DvLowerLimit == 0.0f && t.DvUpperLimit == 9999.0f, c.SpeedReset);
    EXPECT_EQ(t.DurationTimeLowerLimit == 0u && t.DurationTimeUpperLimit == 9999u, c.DurationReset);
    EXPECT_EQ(t.CapacityLowerLimit == 1u && t.CapacityUpperLimit == 9999u, c.CapacityReset);
    EXPECT_EQ(t.MovingDirection == 0 && t.Collision == 0, c.PassReset);
  }

  CTestMetaCamera camera;
  SWqzPackage package = Package(1, "p");
  package.Filters[0].Setting.Event = 9;
  ASSERT_TRUE(camera.SetWqzPackageList({package}));
  CRuntimeLogCapture log;
  // Event 9 is unknown, so there is no old rule to reset and the call answers false, but the event
  // is replaced all the same.
  EXPECT_FALSE(camera.SetFilterEvent(1, 0, 1));
  EXPECT_EQ(Stored(camera, 1).Filters[0].Setting.Event, 1) << "the new event stays";
  // Mode 2 replaces the preview's event before it looks the package up.
  camera.SetPreviewMode(2);
  EXPECT_FALSE(camera.SetFilterEvent(8, 0, 3));
  // The writers tested above leave the preview alone when the lookup fails; this one has changed
  // it by then.
  EXPECT_EQ(Preview(camera).Filters[0].Setting.Event, 3);
  EXPECT_EQ(log.TakeErrors(), (std::vector<std::string>{"MetaDataDevice: Unknown Filter Event",
                                                   "MetaDataDevice: Error Not Found FilterPackage"}));
  // Mode 1 resets the preview alone.
  camera.SetPreviewMode(1);
  // The temporary vector lives until the end of the statement, long enough for the call to read
  // its data.
  EXPECT_TRUE(camera.SetFilterArea(1, 0, std::vector<int32_t>{4, 4}.data()));
  // The preview's event is 3 from the refused call above, so going to 4 clears the area just
  // begun.
  EXPECT_TRUE(camera.SetFilterEvent(1, 0, 4));
  EXPECT_EQ(Preview(camera).Filters[0].Setting.DurationTimeUpperLimit, 9999u);
  EXPECT_EQ(Preview(camera).Filters[0].Setting.NodeCount, 0);
  EXPECT_EQ(Stored(camera, 1).Filters[0].Setting.Event, 1);
}

// Event 4 starts with two nodes, event 0 with four. The name is made from the position plus one,
// so position 1 becomes "Filter 2".
TEST(MetaDataCamera, ResetFilterGivesTheStoredFilterItsStartingRule) {
  CTestMetaCamera camera;
  ASSERT_TRUE(camera.SetWqzPackageList({Package(1, "p")}));
  camera.SetPreviewMode(1);
  EXPECT_TRUE(camera.ResetFilter(1, 1, 4));
  EXPECT_EQ(Preview(camera).Filters[1].Setting.NodeCount, 0) << "whatever the mode, the stored package";
  SWqzFilter f = Stored(camera, 1).Filters[1];
  EXPECT_TRUE(f.Active);
  EXPECT_STREQ(f.Name, "Filter 2");
  EXPECT_EQ(f.Setting.Event, 4);
  EXPECT_EQ(f.Setting.NodeCount, 2);
  EXPECT_EQ(f.Setting.m_nodeList[1].m_y, 10);
  EXPECT_TRUE(camera.ResetFilter(1, 1, 0));
  f = Stored(camera, 1).Filters[1];
  EXPECT_EQ(f.Setting.NodeCount, 4);
  EXPECT_EQ(f.Setting.m_nodeList[3].m_x, 316);
  EXPECT_EQ(f.Setting.WidthUpperLimit, 319);
  EXPECT_EQ(f.Setting.HeightUpperLimit, 239);
  EXPECT_EQ(f.Setting.DxLowerLimit, -32767.0f);
  EXPECT_EQ(f.Setting.DvUpperLimit, 32767.0f);
  EXPECT_EQ(f.Setting.DurationTimeUpperLimit, 120u);
  EXPECT_EQ(f.Setting.CapacityUpperLimit, 10u);
  EXPECT_EQ(f.Setting.AreaIntersection, 2);
  CRuntimeLogCapture log;
  // Unlike the writers, for which id 0 does nothing and succeeds, a reset needs a package that
  // exists.
  EXPECT_FALSE(camera.ResetFilter(0, 1, 0)) << "id 0 is looked up";
  EXPECT_FALSE(camera.ResetFilter(1, 3, 0));
  EXPECT_EQ(log.TakeErrors(), (std::vector<std::string>{"MetaDataDevice: Error Not Found FilterPackage",
                                                   "MetaDataDevice: Error Out of Range Filter ID"}));
}

// The number 9 is refused with a log line, while the rest of the package is taken and the call
// succeeds; an unknown id makes it fail. In mode 1 the unknown id is no failure, since only the
// preview copy is written.
TEST(MetaDataCamera, SetWqzPackageInfoKeepsThePinNumber) {
  CTestMetaCamera camera;
  ASSERT_TRUE(camera.SetWqzPackageList({Package(2, "p", 6)}));
  CRuntimeLogCapture log;
  EXPECT_TRUE(camera.SetWqzPackageInfo(Package(2, "q", 9)));
  EXPECT_EQ(Stored(camera, 2).Name, "q");
  EXPECT_EQ(Stored(camera, 2).PinNumber, 6);
  EXPECT_FALSE(camera.SetWqzPackageInfo(Package(3, "r")));
  EXPECT_EQ(log.TakeErrors(), (std::vector<std::string>{"MetaDataDevice: Error Invalid PinNumber",
                                                   "MetaDataDevice: Error Can't find PackageInfo"}));
  camera.SetPreviewMode(1);
  EXPECT_TRUE(camera.SetWqzPackageInfo(Package(3, "r")));
  EXPECT_EQ(Preview(camera).Name, "r");
}

// The camera and I/O managers of a process, with the metadata-filter box and test cameras.
class CPackagePins : public ::testing::Test {
 protected:
  // The creator returns the test's class, so that cameras added by type are CTestMetaCamera. It
  // has to be registered before AddCamera, and the box made before the first package list.
  void SetUp() override {
    RegisterDeviceClass(9, kCameraType, [](bool quiet, const char*) -> CDevice* { return new CTestMetaCamera(quiet); });
    m_Io.CreateWqzIoBox();
  }
  // Takes the creator back, since the registration outlives the fixture.
  void TearDown() override { RegisterDeviceClass(9, kCameraType, nullptr); }

  // The camera belongs to m_Cameras; the pointer is null if the manager made none or one of
  // another class.
  CTestMetaCamera* AddCamera(int32_t id, const char* name) {
    const SObvCoreDeviceId key(id, 0, "");
    return dynamic_cast<CTestMetaCamera*>(m_Cameras.AddDevice(kCameraType, "", name, nullptr, &key));
  }
  // Type 1006 is the pin of a package with detection type 0, 1007 that of one with type 1. A
  // number without such a pin gives a PinNumber of -1.
  CIoBox::CIoPin Pin(int32_t number, int32_t type = 1006) {
    CIoBox::CIoPin pin;
    m_Io.WithWqzIoBox([&](CWqzIoBox* box) { pin = box->GetPin(number, type); });
    return pin;
  }
  int32_t PinCount() {
    int32_t count = 0;
    m_Io.WithWqzIoBox([&](CWqzIoBox* box) { count = box->GetPinCount(); });
    return count;
  }
  // Collects the local ids of the cameras bound to a pin, which is how a test sees whose pin it
  // is.
  std::vector<int32_t> Bound(int32_t number, int32_t type = 1006) {
    std::vector<SObvCoreDeviceId> cameras;
    m_Io.GetGroupDevices(SObvCoreDeviceId(CIoManager::kWqzIoBoxId, 0, ""), number, type, cameras);
    std::vector<int32_t> ids;
    for (const SObvCoreDeviceId& id : cameras) ids.push_back(id.LocalId);
    return ids;
  }

  CCameraManager m_Cameras;
  CIoManager m_Io;
};

// Follows the pins of two cameras through new lists, a conflict, a rename, a change of type and
// removal. Each step builds on the pins left by the one before, so the expected numbers depend on
// their order.
TEST_F(CPackagePins, PackagesOwnPinsNamedAfterCameraAndPackage) {
  CTestMetaCamera* north = AddCamera(21, "North");
  CTestMetaCamera* south = AddCamera(22, "South");
  ASSERT_NE(north, nullptr);
  ASSERT_NE(south, nullptr);
  const std::string northName = north->GetFullName();

  ASSERT_TRUE(north->SetWqzPackageList({Package(1, "Door"), Package(2, "Hall", 0, 1)}));
  std::vector<SWqzPackage> list;
  north->GetWqzPackageList(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].PinNumber, 1);
  EXPECT_EQ(list[1].PinNumber, 2) << "1006 and 1007 share their numbers";
  EXPECT_EQ(std::string(Pin(1).Name), northName + " - Door");
  EXPECT_EQ(Pin(2, 1007).Type, 1007);
  EXPECT_EQ(Bound(1), std::vector<int32_t>{21});
  EXPECT_EQ(m_Cameras.FindCameraWithPackagePin(2), north);

  // A number another camera's package holds gives way to the first free one.
  ASSERT_TRUE(south->SetWqzPackageList({Package(1, "Yard", 1)}));
  south->GetWqzPackageList(list);
  // 1 and 2 belong to the first camera, so the wish for 1 ends at 3.
  EXPECT_EQ(list[0].PinNumber, 3);
  EXPECT_EQ(std::string(Pin(1).Name), northName + " - Door");
  EXPECT_EQ(Bound(3), std::vector<int32_t>{22});

  // Renamed and re-typed: the old number stays whatever the new list says.
  north->SetActive(2);
  north->SetDefaultActive(1);
  // Package 1 had pin 1 and keeps it despite the 9, but the pin moves from type 1006 to 1007.
  ASSERT_TRUE(north->SetWqzPackageList({Package(1, "Gate", 9, 1), Package(2, "Hall", 2, 1)}));
  north->GetWqzPackageList(list);
  EXPECT_EQ(list[0].PinNumber, 1);
  EXPECT_EQ(Pin(1, 1007).Type, 1007);
  EXPECT_EQ(std::string(Pin(1, 1007).Name), northName + " - Gate");
  EXPECT_EQ(north->Active(), 2) << "a list that holds the active package leaves it";

  // Removing the active package takes its pin and the two active ids.
  ASSERT_TRUE(north->SetWqzPackageList({Package(1, "Gate", 1, 1)}));
  EXPECT_EQ(Pin(2, 1007).PinNumber, -1);
  // Package 2 was active and is gone, so the active id falls to 0; package 1 is the default and
  // still in the list.
  EXPECT_EQ(north->Active(), 0);
  EXPECT_EQ(north->DefaultActive(), 1);
  ASSERT_TRUE(north->SetWqzPackageList({}));
  EXPECT_EQ(north->DefaultActive(), 0);
  EXPECT_EQ(PinCount(), 1) << "only the other camera's pin is left";

  // SetWqzPackageInfo follows name and type.
  ASSERT_TRUE(south->SetWqzPackageInfo(Package(1, "Lawn", 3, 1)));
  // Pin 3 keeps its number while its name and type follow the package.
  EXPECT_EQ(std::string(Pin(3, 1007).Name), std::string(south->GetFullName()) + " - Lawn");
}

// Without a device id there is no camera to bind a pin to: the list is stored with its number 4 as
// given, and the box stays empty.
TEST_F(CPackagePins, ACameraWithoutIdTouchesNoPin) {
  CTestMetaCamera loose;
  ASSERT_TRUE(loose.SetWqzPackageList({Package(1, "Door", 4)}));
  std::vector<SWqzPackage> list;
  loose.GetWqzPackageList(list);
  EXPECT_EQ(list[0].PinNumber, 4);
  EXPECT_EQ(PinCount(), 0);
}

// With true the package gets a new pin under its bare name, here number 2 because pin 1 is still
// there. With false the existing pins and their binding are kept.
TEST_F(CPackagePins, PinRebuildsCreateFreshNumbersOrRefreshServers) {
  CTestMetaCamera* north = AddCamera(21, "North");
  ASSERT_TRUE(north->SetWqzPackageList({Package(1, "Door")}));
  ASSERT_EQ(Pin(1).PinNumber, 1);
  EXPECT_TRUE(north->UpdateWqzPackagePins(true));
  std::vector<SWqzPackage> list;
  north->GetWqzPackageList(list);
  EXPECT_EQ(list[0].PinNumber, 2) << "the existing pin is not reused";
  EXPECT_EQ(std::string(Pin(2).Name), "Door");
  EXPECT_EQ(Bound(2), std::vector<int32_t>{21});

  EXPECT_TRUE(north->UpdateWqzPackagePins(false));
  EXPECT_EQ(Bound(2), std::vector<int32_t>{21});
  EXPECT_EQ(PinCount(), 2) << "without create no pin is added";
}

// Two threads replace the same list with packages of different names. Whichever comes last, its
// packages must own exactly the pins in the box; replacements that mixed could leave an extra pin,
// a missing one or a wrong name.
TEST_F(CPackagePins, ReplacementsOfOneCameraDoNotInterleave) {
  CTestMetaCamera* north = AddCamera(21, "North");
  std::thread other([&] {
    for (int32_t k = 0; k < 20; ++k) north->SetWqzPackageList({Package(1, "a"), Package(2, "b")});
  });
  for (int32_t k = 0; k < 20; ++k) north->SetWqzPackageList({Package(2, "c")});
  other.join();
  std::vector<SWqzPackage> list;
  north->GetWqzPackageList(list);
  int32_t owned = 0;
  for (const SWqzPackage& package : list) {
    EXPECT_EQ(std::string(Pin(package.PinNumber).Name), std::string(north->GetFullName()) + " - " + package.Name);
    ++owned;
  }
  EXPECT_EQ(PinCount(), owned) << "every pin belongs to a package of the list";
}

// Shows how much of a package reaches the engine when a number is wrong, then what a change of the
// active package does to the pins.
TEST_F(CPackagePins, ApplyingPackagesToTheEngine) {
  CTestMetaCamera* north = AddCamera(21, "North");
  SWqzPackage package = Package(3, "Door");
  package.Filters[0].Active = true;
  package.Filters[0].Setting.WidthLowerLimit = 33;
  package.Filters[1].No = 5;
  ASSERT_TRUE(north->SetWqzPackageList({package, Package(5, "Hall")}));
  CRuntimeLogCapture log;
  EXPECT_FALSE(north->SetWqzPackageConfiguration(package, false, false));
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{"MetaDataDevice: Invalid Filter Number(5)"});
  SMetaFilterSetting handed;
  ASSERT_EQ(north->GetMetaData().GetControl().GetJvxFilterSetting(0, 0, &handed), 1);
  EXPECT_TRUE(handed.Active);
  EXPECT_EQ(handed.Filter.WidthLowerLimit, 33) << "the first filter was handed over";
  ASSERT_EQ(north->GetMetaData().GetControl().GetJvxFilterSetting(0, 1, &handed), 1);
  EXPECT_NE(handed.Filter.WidthLowerLimit, 33);
  SWqzPackage badMask = Package(3, "Door");
  // A mask in the wrong place stops the load as a filter does, and this camera logs it under the
  // filter's text.
  badMask.MaskAreas[4].No = 0;
  EXPECT_FALSE(north->SetWqzPackageConfiguration(badMask, false, false));
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{"MetaDataDevice: Invalid Filter Number(0)"});

  // Active 0: the default package, no filter active (-2208 counts as success); not
  // monitoring, so the camera is not asked to switch its detection.
  EXPECT_TRUE(north->UpdateActiveWqzPackage(true));
  EXPECT_TRUE(north->ClearFilterObjectCount(false));
  EXPECT_TRUE(log.TakeErrors().empty());

  // The package that gives way takes its input off.
  north->SetActive(3);
  // The stored package 3 still has a filter numbered 5 and would fail to load, so the list is
  // replaced by packages numbered in order.
  ASSERT_TRUE(north->SetWqzPackageList({Package(3, "Door"), Package(5, "Hall")}));
  EXPECT_TRUE(north->UpdateActiveWqzPackage(false));
  m_Io.WithWqzIoBox([](CWqzIoBox* box) { box->SetInput(1, 2, "[alert]"); });
  ASSERT_EQ(m_Io.GetPinState(SObvCoreDeviceId(CIoManager::kWqzIoBoxId, 0, ""), 1), 1);
  // Pin 1 belongs to package 3 and is on. Making 5 active has to switch it off, because later
  // frames set only the pin of the package that is active then.
  north->SetActive(5);
  EXPECT_TRUE(north->UpdateActiveWqzPackage(false));
  EXPECT_EQ(m_Io.GetPinState(SObvCoreDeviceId(CIoManager::kWqzIoBoxId, 0, ""), 1), 0);
  north->SetActive(7);
  EXPECT_FALSE(north->UpdateActiveWqzPackage(false));
  EXPECT_EQ(log.TakeErrors(), (std::vector<std::string>{"MetaDataDevice: Error Not Found PackageInfo",
                                                   "MetaDataDevice: Error Not Found Active Wqz Package"}));
}

// Writes one camera's packages into an element and reads them into another camera. The settings
// travel unchanged, but pin number 1 is held by the first camera, so the second gets 2.
TEST_F(CPackagePins, DeviceDetailsCarryThePackages) {
  SetWqzPackageXmlExchange(&SWqzPackage::Exchange);
  CTestMetaCamera* north = AddCamera(21, "North");
  CTestMetaCamera* south = AddCamera(22, "South");
  SWqzPackage package = Package(4, "Door");
  package.Filters[2].Setting.CapacityUpperLimit = 12;
  ASSERT_TRUE(north->SetWqzPackageList({package}));
  CStructuredElement details("details");
  ExportCameraDetails(&details, north, {"metadata"});
  ParseCameraDetails(&details, south);
  // Set back before the assertions below, so that a failing one does not leave the exchange
  // registered for later tests.
  SetWqzPackageXmlExchange(nullptr);
  std::vector<SWqzPackage> list;
  south->GetWqzPackageList(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "Door");
  EXPECT_EQ(list[0].Filters[2].Setting.CapacityUpperLimit, 12u);
  EXPECT_EQ(list[0].PinNumber, 2) << "its own pin";
}

TEST_F(CPackagePins, SwitchingMetadataOffClearsTheActiveInput) {
  CTestMetaCamera* north = AddCamera(21, "North");
  north->SetActive(1);
  ASSERT_TRUE(north->SetWqzPackageList({Package(1, "Door")}));
  const SObvCoreDeviceId box(CIoManager::kWqzIoBoxId, 0, "");

  // "Use Meta Data" off while monitoring runs.
  m_Io.WithWqzIoBox([](CWqzIoBox* wqz) { wqz->SetInput(1, 2, "[alert]"); });
  north->Monitoring = true;
  north->SetUseMetaData(false);
  // The notification is delivered by hand; the cast picks the CPropertyManager part of the camera
  // as its sender.
  m_Io.OnNotify(static_cast<CPropertyManager*>(north), 2, 9, 43, 0);
  EXPECT_EQ(m_Io.GetPinState(box, 1), 0);

  // "Use VMD" off.
  m_Io.WithWqzIoBox([](CWqzIoBox* wqz) { wqz->SetInput(1, 2, "[alert]"); });
  // Switched on again, so that the check below shows UpdateMotionDetectionPins turning it off.
  north->SetUseMetaData(true);
  north->SetUseVmd(false);
  north->UpdateMotionDetectionPins();
  EXPECT_FALSE(north->UseMetaData());
  EXPECT_EQ(m_Io.GetPinState(box, 1), 0);
}

// Takes the place of the camera's stream: it sets the clock, builds a frame and passes it in on
// the calling thread, so that results that depend on time are exact.
class CSampleFeed {
 public:
  explicit CSampleFeed(CTestMetaCamera& camera) : m_Camera(camera) {
    m_Now.SetFromFields(2026, 12, 14, 10, 0, 0, 0, 0, true);
    // The clock function refers to this object, so the feed has to live as long as frames are sent
    // to the camera.
    camera.GetMetaData().SetClock([this] { return m_Now; });
  }
  // A frame at ms milliseconds after the start, with the objects given.
  void Frame(int32_t ms, const std::vector<SObject>& objects) {
    // Ticks are 100 nanoseconds: 1200 ms are 12000000 ticks. Samples are filed under this clock,
    // not under the time inside the frame.
    m_Now = Start() + CTimeInterval(int64_t{ms} * 10000);
    const Bytes frame = MetaFrame(1765706400 + ms / 1000, 1000 + ms, objects);
    SMetaSliceInfo slice;
    slice.length = static_cast<int32_t>(frame.size());
    slice.data = reinterpret_cast<const char*>(frame.data());
    m_Camera.GetMetaData().SetMetaDataObjectAlarmInfo(slice);
  }
  CDateTime Start() const {
    CDateTime start;
    start.SetFromFields(2026, 12, 14, 10, 0, 0, 0, 0, true);
    return start;
  }

 private:
  CTestMetaCamera& m_Camera;
  CDateTime m_Now;
};

// The object stays in the same place, and only the first frame raises alarms. They count until
// 1000 ms: at 500 the pin stays on, at 1200 it goes off.
TEST_F(CPackagePins, AlarmsHoldThePackagesPinForASecond) {
  CTestMetaCamera* north = AddCamera(21, "North");
  north->SetActive(1);
  ASSERT_TRUE(north->SetWqzPackageList({EnterPackage(1)}));
  ASSERT_TRUE(north->UpdateActiveWqzPackage(false));
  const SObvCoreDeviceId box(CIoManager::kWqzIoBoxId, 0, "");
  CSampleFeed feed(*north);
  north->SetUseMetaData(true);

  feed.Frame(0, {{7, 10, 10, 30, 30}});
  EXPECT_EQ(m_Io.GetPinState(box, 1), 1);
  SWqzFilterPinInfo info;
  m_Io.WithWqzIoBox([&](CWqzIoBox* wqz) { wqz->GetFilterPinInfo(1, info); });
  // Both filters raise an alarm in the same frame, so their names are joined with a comma in the
  // order of their positions.
  EXPECT_NE(std::string(info.Comment).find("Filter 1, Filter 3"), std::string::npos) << info.Comment;
  feed.Frame(500, {{7, 10, 10, 30, 30}});
  EXPECT_EQ(m_Io.GetPinState(box, 1), 1) << "the alarm of half a second ago still counts";
  feed.Frame(1200, {{7, 10, 10, 30, 30}});
  EXPECT_EQ(m_Io.GetPinState(box, 1), 0);

  // The samples went into the ring, evaluated, with the history behind them.
  SMetaDataAllData sample;
  CDateTime time;
  EXPECT_GE(north->GetCurrentMetaData(sample, -1, &time, CDateTime(), CTimeInterval(), false), 0);
  EXPECT_EQ(time, feed.Start() + CTimeInterval(12000000));
  EXPECT_TRUE(sample.Evaluated);
  EXPECT_EQ(sample.Alerts.size(), 3u);
  EXPECT_EQ(sample.Alerts.back().Lists[0].AlarmCount, 1) << "the oldest record last";
  // 200 ms lies between the frames at 0 and 500; the answer is 500 although 0 is closer.
  EXPECT_GE(north->GetNearestMetaData(sample, -1, &time, feed.Start() + CTimeInterval(2000000), CTimeInterval(), false),
            0);
  EXPECT_EQ(time, feed.Start() + CTimeInterval(5000000)) << "between two frames the later one, as every camera answers";
  // The newest frame is at 1.2 seconds, 58.8 seconds from the reference, with one second allowed.
  EXPECT_EQ(north->GetNearestMetaData(sample, -1, &time, feed.Start() + CTimeInterval(60 * kTicksPerSecond),
                                      CTimeInterval(kTicksPerSecond), false),
            -1)
      << "further from the reference than allowed";
  EXPECT_TRUE(sample.Alerts.empty());
  EXPECT_EQ(north->GetCurrentMetaData(sample, -1, &time, CDateTime(), CTimeInterval(), true), -1) << "no preview";
  north->SetUseMetaData(false);
  EXPECT_EQ(north->GetCurrentMetaData(sample, -1, &time, CDateTime(), CTimeInterval(), false), -1);
}

TEST_F(CPackagePins, WithoutAnActivePackageTheFirstFrameSendsTheQuietState) {
  CTestMetaCamera* north = AddCamera(21, "North");
  ASSERT_TRUE(north->SetWqzPackageList({EnterPackage(1)}));
  // Switched on beforehand to show that the frame does not reach this pin: the active id 0 names
  // no package of the list, so the state 0 goes elsewhere.
  m_Io.WithWqzIoBox([](CWqzIoBox* wqz) { wqz->SetInput(1, 2, "[alert]"); });
  CSampleFeed feed(*north);
  feed.Frame(0, {{7, 10, 10, 30, 30}});
  EXPECT_EQ(north->GetMetaData().GetLastPinState(), 0);
  EXPECT_EQ(m_Io.GetPinState(SObvCoreDeviceId(CIoManager::kWqzIoBoxId, 0, ""), 1), 1) << "sent to pin -1";
  // The frame was stored while this was off; the switch is needed only for reading.
  north->SetUseMetaData(true);
  SMetaDataAllData sample;
  EXPECT_GE(north->GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), false), 0);
  EXPECT_FALSE(sample.Evaluated);
}

// Of the two filters that react to the object, the stored package keeps Filters[0] and the edited
// one Filters[2]. One frame must therefore raise the alarm in list 0 of the normal sample and in
// list 2 of the preview sample.
TEST_F(CPackagePins, APreviewEvaluatesTheEditedPackageBesideTheActiveOne) {
  CTestMetaCamera* north = AddCamera(21, "North");
  north->SetActive(1);
  SWqzPackage active = EnterPackage(1);
  active.Filters[2].Active = false;
  ASSERT_TRUE(north->SetWqzPackageList({active}));
  ASSERT_TRUE(north->UpdateActiveWqzPackage(false));
  CRuntimeLogCapture log;
  // Four refusals in a row: metadata off, then mode 0 for the start and for the update, then a
  // mode above 2, which leaves the mode at 0.
  EXPECT_FALSE(north->StartMetaDataPreview(-1));
  north->SetUseMetaData(true);
  EXPECT_FALSE(north->StartMetaDataPreview(-1));
  EXPECT_FALSE(north->UpdatePreviewSetting());
  north->SetPreviewMode(3);
  EXPECT_EQ(north->GetMetaDataPreviewMode(), 0);
  EXPECT_EQ(log.TakeErrors(), (std::vector<std::string>{"StartMetaDataPreview: not use MetaData.",
                                                   "StartMetaDataPreview: PreviewMode Error.",
                                                   "UpdatePreviewSetting: PreviewMode Error.",
                                                   "SetPreviewMode: Fatal Error."}));

  // The preview copy differs: filter 2 only.
  north->SetPreviewMode(1);
  SWqzPackage edited = EnterPackage(1);
  edited.Filters[0].Active = false;
  // In mode 1 this writes the preview copy only, so the active package stays as it was loaded.
  ASSERT_TRUE(north->SetWqzPackageInfo(edited));
  ASSERT_TRUE(north->StartMetaDataPreview(-1));
  EXPECT_FALSE(north->StartMetaDataPreview(-1));
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{"StartMetaDataPreview: Preview mode already."});
  ASSERT_TRUE(north->UpdatePreviewSetting());
  CSampleFeed feed(*north);
  feed.Frame(0, {{7, 10, 10, 30, 30}});
  SMetaDataAllData normal;
  SMetaDataAllData preview;
  ASSERT_GE(north->GetCurrentMetaData(normal, -1, nullptr, CDateTime(), CTimeInterval(), false), 0);
  ASSERT_GE(north->GetCurrentMetaData(preview, -1, nullptr, CDateTime(), CTimeInterval(), true), 0);
  ASSERT_EQ(normal.Alerts.size(), 1u);
  ASSERT_EQ(preview.Alerts.size(), 1u);
  EXPECT_EQ(normal.Alerts[0].Lists[0].AlarmCount, 1);
  EXPECT_EQ(normal.Alerts[0].Lists[2].AlarmCount, 0);
  EXPECT_EQ(preview.Alerts[0].Lists[0].AlarmCount, 0);
  EXPECT_EQ(preview.Alerts[0].Lists[2].AlarmCount, 1) << "the preview engine saw the boxes as they came";
  EXPECT_TRUE(preview.Evaluated);

  // Leaving preview mode stops the preview; its samples go with it.
  north->SetPreviewMode(0);
  EXPECT_FALSE(north->IsMetaDataPreviewRunning());
  EXPECT_EQ(north->GetCurrentMetaData(preview, -1, nullptr, CDateTime(), CTimeInterval(), true), -1);
  EXPECT_FALSE(north->StopMetaDataPreview());
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{"StopMetaDataPreview: Stop preview already."});
}

// While a preview of detection type 1 runs, slot 0 of the normal engine holds a package without
// active filters; stopping the preview loads the active one again. The slot is read back to see
// both.
TEST_F(CPackagePins, APreviewOfAnotherDetectionSwitchesTheNormalEngineAndBack) {
  CTestMetaCamera* north = AddCamera(21, "North");
  north->SetActive(1);
  north->SetUseMetaData(true);
  ASSERT_TRUE(north->SetWqzPackageList({EnterPackage(1)}));
  ASSERT_TRUE(north->UpdateActiveWqzPackage(false));
  SMetaFilterSetting handed;
  north->SetPreviewMode(2);
  ASSERT_TRUE(north->StartMetaDataPreview(1));
  ASSERT_EQ(north->GetMetaData().GetControl().GetJvxFilterSetting(0, 0, &handed), 1);
  EXPECT_FALSE(handed.Active) << "an empty unattended-object package in force meanwhile";
  ASSERT_TRUE(north->StopMetaDataPreview());
  ASSERT_EQ(north->GetMetaData().GetControl().GetJvxFilterSetting(0, 0, &handed), 1);
  EXPECT_TRUE(handed.Active) << "the active package again";
  // Destroyed during a preview: stopped, released, nothing left behind.
  ASSERT_TRUE(north->StartMetaDataPreview(1));
  EXPECT_TRUE(m_Cameras.RemoveDevice(north->GetDeviceId()));
}

}  // namespace
