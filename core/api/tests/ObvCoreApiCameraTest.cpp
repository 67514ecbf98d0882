// The camera family of the core interface against cameras of a real device manager: codes,
// reports and trace lines of each kind of call.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreApiCamera.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreCameraServices.h"
#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreLimit.h"
#include "core/api/ObvCoreManagerAdapter.h"
#include "core/api/ObvCoreMask.h"
#include "core/api/ObvCoreMotionDetectionInfo.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/camera/CameraGeometry.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/managers/tests/ManagerTestSupport.h"
#include "core/media/MaskPolygon.h"
#include "core/runtime/ListProperty.h"

namespace {

using Texts = std::vector<std::string>;

// A camera whose pan/tilt head, presets and shadow tours the test sets.
class CApiCamera : public CTestCamera {
 public:
  using CCamera::SetShadowTourRecording;

  // Puts the raw bits into the Status word of a shadow tour record and hands that to
  // SetCapabilities. Each call replaces the earlier bits, which the capability tests rely on when
  // they set one bit and then its complement.
  void SetCapabilityMask(uint32_t mask) {
    SShadowTourStatus record;
    // Status is signed, so a mask such as ~0x1 (0xFFFFFFFE) is stored as -2. The cast keeps the
    // bit pattern, so the top bits can be set too.
    record.Status = static_cast<int32_t>(mask);
    SetCapabilities(record);
  }

  int32_t GetPresetNum() override { return Presets; }
  IProperty* GetPresets() override { return PresetList; }
  // Logs the call without checking the index, so a bad index that got past the interface would
  // show up in Commands. The name goes straight into a string concatenation and must not be null.
  void SetPreset(int32_t index, const char* name) override { Commands.push_back("preset " + std::to_string(index) + " " + name); }
  int32_t GetShadowTourNum() override { return ShadowTours; }
  // The four tour commands share Command, so one log holds their order and one flag decides
  // whether the camera takes them.
  bool StartShadowTour(int32_t number) override { return Command("start", number); }
  bool StartRecordShadowTour(int32_t number) override { return Command("record", number); }
  bool StartPreviewShadowTour(int32_t number) override { return Command("preview", number); }
  bool StopShadowTour() override { return Command("stop", 0); }

  int32_t Presets = 0;
  // Borrowed, not owned: a test that points this at a local list must set it back to null before
  // the list goes away. Null stands for a camera without a preset list, which GetPresets answers
  // with OBV_ERR_DEVICE_MANAGER_FATAL.
  IProperty* PresetList = nullptr;
  // Tour numbers count from 1, so with 3 here the numbers 1 to 3 are valid, and 0 and 4 are
  // refused before the camera is asked.
  int32_t ShadowTours = 0;
  // Answer given by the tour commands; SetPreset returns nothing and ignores it.
  bool Accepts = true;
  std::vector<std::string> Commands;

 private:
  // Logs before it answers, so a refused command leaves an entry as well. A test can thus tell a
  // call stopped by the interface's own checks (no entry) from one the camera turned down (entry
  // and false).
  bool Command(const char* what, int32_t number) {
    Commands.push_back(std::string(what) + " " + std::to_string(number));
    return Accepts;
  }
};

// The camera manager of the test: its factory makes test cameras of the type asked for.
class CCameraTestManager : public CTestManager {
 public:
  // 9 is the device category of this manager, the value the camera record test reads back as
  // Category. The fixture's box manager uses 10, so its devices fail the camera category check.
  CCameraTestManager() : CTestManager(9) {}

  // Returns a new camera as a raw pointer, or null when RefuseCreation is set. A null or empty
  // name leaves the camera with the name it was built with.
  CDevice* CreateNew(int32_t type, const char*, bool, const char* name, int32_t) override {
    if (RefuseCreation) return nullptr;
    auto* camera = new CApiCamera;
    camera->SetType(type);
    if (name != nullptr && *name != '\0') camera->SetName(name);
    // Reached only after the refusal check, so the list holds the types of cameras really made,
    // with the latest at the back.
    CreatedTypes.push_back(type);
    return camera;
  }

  std::vector<int32_t> CreatedTypes;
};

// Answers every question with 1234 and keeps the arguments in the order viewing angle, table,
// type. Tests can so check both that the answer is passed on and what the interface asked for.
class ZoomTables : public IObvCorePanTiltTables {
 public:
  int16_t ViewAngleToZoomPosition(int32_t viewingAngle, int32_t table, int32_t type) override {
    Asked.push_back({viewingAngle, table, type});
    return 1234;
  }
  std::vector<std::vector<int32_t>> Asked;
};

// Gives each test two device managers, one for cameras and one for boxes, reached through the
// globally registered adapter. The device keys 5, 6 and 7 used at creation match the extended ids
// below, which is how the calls find their devices, while 99 belongs to none.
class CameraCalls : public testing::Test {
 protected:
  CameraCalls() {
    SetObvCoreDeviceManagers(GetObvCoreManagerAdapter());
    const SObvCoreDeviceId cameraKey(5), boxKey(6), fileKey(7);
    // The cast yields null if the manager did not hand back a CApiCamera. The tests use m_Camera
    // without checking it, so this creation has to succeed.
    m_Camera = dynamic_cast<CApiCamera*>(m_Cameras.AddDevice(11, "", "Hall", nullptr, &cameraKey));
    // Type 34 is the one the connection checks treat as a file camera: it counts as connected
    // although no port is set up for it.
    m_FileCamera = dynamic_cast<CApiCamera*>(m_Cameras.AddDevice(34, "", "Playback", nullptr, &fileKey));
    m_Boxes.AddDevice(33, "", "Box", nullptr, &boxKey);
    // Drops the lines traced while the devices were added, so the exact comparisons in the tests
    // start from an empty capture.
    m_Trace.Take();
  }
  // The destructor body runs before the members are destroyed, so the global registration is gone
  // while both managers still exist. Without this the adapter would stay registered after the
  // test.
  ~CameraCalls() override { SetObvCoreDeviceManagers(nullptr); }

  CCameraTestManager m_Cameras;
  CTestManager m_Boxes{10};
  CApiCamera* m_Camera = nullptr;
  CApiCamera* m_FileCamera = nullptr;
  const SObvCoreExtendedId m_CameraId{5};
  const SObvCoreExtendedId m_BoxId{6};
  const SObvCoreExtendedId m_FileId{7};
  const SObvCoreExtendedId m_NothingId{99};
  CApiTraceCapture m_Trace;
};

// Each query is tried with its own bit alone and then with every bit but its own. The first shows
// that the bit is enough, the second that no other bit can stand in for it. The trace must show a
// start line and a result line each time.
TEST_F(CameraCalls, CapabilityQueriesAnswerTheirBitWithTrace) {
  struct SCase {
    int32_t (*Call)(const SObvCoreExtendedId&);
    const char* Name;
    uint32_t Bit;
  };
  // The values are not a plain run of powers of two: after 0x100 the table goes on with 0x800, so
  // a bit cannot be worked out from a query's place in the list.
  const SCase cases[] = {
      {CObvCoreApiCamera::CanPanTilt, "CanPanTilt", 0x1},          {CObvCoreApiCamera::CanZoom, "CanZoom", 0x2},
      {CObvCoreApiCamera::CanFocus, "CanFocus", 0x4},              {CObvCoreApiCamera::CanBright, "CanBright", 0x8},
      {CObvCoreApiCamera::CanPreset, "CanPreset", 0x10},           {CObvCoreApiCamera::CanMetaData, "CanMetaData", 0x20},
      {CObvCoreApiCamera::CanTour, "CanTour", 0x40},               {CObvCoreApiCamera::CanCameraTour, "CanCameraTour", 0x80},
      {CObvCoreApiCamera::CanDynamicMasking, "CanDynamicMasking", 0x100},
      {CObvCoreApiCamera::CanDayNight, "CanDayNight", 0x800},      {CObvCoreApiCamera::CanEflip, "CanEflip", 0x1000},
      {CObvCoreApiCamera::CanDrelvan, "CanDrelvan", 0x2000},       {CObvCoreApiCamera::CanClarivex, "CanClarivex", 0x4000},
      {CObvCoreApiCamera::CanNexor, "CanNexor", 0x8000},           {CObvCoreApiCamera::CanShadowTour, "CanShadowTour", 0x10000},
      {CObvCoreApiCamera::CanRendil, "CanRendil", 0x20000},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = std::string("CObvCoreApiCamera::") + c.Name + "()";
    m_Camera->SetCapabilityMask(c.Bit);
    EXPECT_EQ(c.Call(m_CameraId), OBV_OK);
    EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]" + text, "[R]" + text + " ReturnCode=OBV_OK"}));
    // For CanDynamicMasking, for example, ~0x100 is 0xFFFFFEFF: everything is set except the bit
    // in question, and the answer must still be OBV_FALSE.
    m_Camera->SetCapabilityMask(~c.Bit);
    EXPECT_EQ(c.Call(m_CameraId), OBV_FALSE);
    EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]" + text, "[R]" + text + " ReturnCode=OBV_FALSE"}));
  }
  // Audio is checked apart from the table because its trace lines carry the camera id between the
  // parentheses, where the table's queries leave them empty.
  m_Camera->SetCapabilityMask(0x2000000);
  EXPECT_EQ(CObvCoreApiCamera::GetAudioSupport(m_CameraId), OBV_OK);
  const std::string audio = "CObvCoreApiCamera::GetAudioSupport(" + std::string(CObvCoreApiTrace::FormatId(m_CameraId).c_str()) + ")";
  EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]" + audio, "[R]" + audio + " ReturnCode=OBV_OK"}));
}

// Function codes run from 1 to 18 and index this table with code - 1. Code 6 reads 0x20 and code 7
// reads 0x80, so the tour bit 0x40 is skipped and has no code.
TEST_F(CameraCalls, FunctionCodesNameOneBitEachAndNoneTheTourBit) {
  const uint32_t bits[] = {0x1,    0x2,    0x4,    0x8,     0x10,    0x20,    0x80,    0x100,   0x800,
                           0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000, 0x2000000};
  for (uint32_t code = 1; code <= 18; ++code) {
    SCOPED_TRACE(code);
    m_Camera->SetCapabilityMask(bits[code - 1]);
    EXPECT_EQ(CObvCoreApiCamera::CanFunction(m_CameraId, code), OBV_OK);
    m_Camera->SetCapabilityMask(~bits[code - 1]);
    EXPECT_EQ(CObvCoreApiCamera::CanFunction(m_CameraId, code), OBV_FALSE);
    // With only the tour bit set each of the codes must answer no, which would fail if the codes
    // were mapped to bits by simple shifting.
    m_Camera->SetCapabilityMask(0x40);
    EXPECT_EQ(CObvCoreApiCamera::CanFunction(m_CameraId, code), OBV_FALSE);
  }
  // The loop above never took its trace lines, so they are dropped here before exact comparisons
  // begin.
  m_Trace.Take();
  // 0 and 19 lie just outside the valid range and 0xFFFFFFFF is the largest code. Such a code is
  // refused after the start line, with neither a result line nor a report.
  for (uint32_t code : {0u, 19u, 0xFFFFFFFFu}) {
    EXPECT_EQ(CObvCoreApiCamera::CanFunction(m_CameraId, code), OBV_ERR_APP_PARAM_ERROR);
    EXPECT_EQ(m_Trace.TakeTexts(), Texts{"[S]CObvCoreApiCamera::CanFunction()"});
  }
}

// Runs three bad ids through three kinds of call: one with a start line, one that traces only the
// report, and one whose report ends in "(property)". The return code depends on the id and not on
// the kind of call.
TEST_F(CameraCalls, StandardChecksReportAndAnswerTheirCodes) {
  struct SCase {
    SObvCoreExtendedId Id;
    int32_t Code;
    const char* Report;
  };
  const SCase cases[] = {
      {SObvCoreExtendedId(), OBV_ERR_APP_PARAM_ERROR, "Camera : illegal parameter(id is empty)"},
      {m_NothingId, OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST, "Camera : device doesn't exist"},
      {m_BoxId, OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY, "Camera : invalid device category"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Report);
    EXPECT_EQ(CObvCoreApiCamera::CanZoom(c.Id), c.Code);
    EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]CObvCoreApiCamera::CanZoom()", c.Report}));
    // -5 is a marker: finding it again after the call proves that a failed check leaves the output
    // argument alone.
    int32_t index = -5;
    EXPECT_EQ(CObvCoreApiCamera::GetCurrentTour(c.Id, index), c.Code);
    EXPECT_EQ(index, -5);
    EXPECT_EQ(m_Trace.TakeTexts(), Texts{c.Report});
    EXPECT_EQ(CObvCoreApiCamera::CheckMotionDetectionMode(c.Id), c.Code);
    const Texts lines = m_Trace.TakeTexts();
    // An ASSERT, because the next line reads lines[1] and must not run on a shorter list.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string(c.Report) + " (property)");
  }
  // The geometry calls do not check for an empty id: it is simply not found.
  std::vector<SObvCorePolygon> polygons;
  EXPECT_EQ(CObvCoreApiCamera::GetPolygonList(SObvCoreExtendedId(), polygons, SObvCoreSize(640, 480), 0,
                                              SObvCoreCameraPosition()),
            OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(m_Trace.TakeTexts().back(), "Camera : GetPolygon List error(cannot access device." +
                                            std::string(CObvCoreApiTrace::FormatId(SObvCoreExtendedId()).c_str()) + ")");
}

TEST_F(CameraCalls, CameraFactsAndCommandsReachTheCamera) {
  m_Camera->Presets = 8;
  int32_t count = 0;
  EXPECT_EQ(CObvCoreApiCamera::GetPresetNum(m_CameraId, count), OBV_OK);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]CObvCoreApiCamera::GetPresetNum()",
                                        "[R]CObvCoreApiCamera::GetPresetNum(nPresetNum = 8) ReturnCode=OBV_OK"}));

  // Only the low eight bits count: 0x1FF is traced as 255.
  EXPECT_EQ(CObvCoreApiCamera::SetMotionDetectionPreviewMode(m_CameraId, 0x1FF), OBV_OK);
  EXPECT_EQ(m_Trace.TakeTexts(),
            (Texts{"[S]CObvCoreApiCamera::SetMotionDetectionPreviewMode(PreviewMode=255)" +
                       std::string(CObvCoreApiTrace::FormatId(m_CameraId).c_str()),
                   "[R]CObvCoreApiCamera::SetMotionDetectionPreviewMode(PreviewMode=255) ReturnCode=OBV_OK"}));
  EXPECT_EQ(CObvCoreApiCamera::GetMotionDetectionPreviewMode(m_CameraId), OBV_OK);
  // 0x100 has an empty low byte, so the mode becomes 0 and the query turns to OBV_FALSE although
  // the argument was not zero.
  EXPECT_EQ(CObvCoreApiCamera::SetMotionDetectionPreviewMode(m_CameraId, 0x100), OBV_OK);
  EXPECT_EQ(CObvCoreApiCamera::GetMotionDetectionPreviewMode(m_CameraId), OBV_FALSE);

  // The base camera knows no generic limitation: -1 reads as no.
  int32_t limitation = 0;
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiCamera::GetGenericCurrentLimitationId(m_CameraId, 1, 2, limitation), OBV_FALSE);
  // The output is written even though the call answers OBV_FALSE, so a caller sees -1 here and not
  // its own earlier value.
  EXPECT_EQ(limitation, -1);
  EXPECT_EQ(m_Trace.TakeTexts().back(), "[R]CObvCoreApiCamera::GetGenericCurrentLimitationId() ReturnCode=OBV_FALSE");
  EXPECT_EQ(CObvCoreApiCamera::SetGenericCurrentLimitationId(m_CameraId, 1, 2, 3), OBV_OK);

  EXPECT_EQ(CObvCoreApiCamera::HasMaskList(m_CameraId), OBV_FALSE);
  m_Camera->SetMaskList({{1, 0, {{0, 0}, {1000, 0}, {0, 1000}}}});
  EXPECT_EQ(CObvCoreApiCamera::HasMaskList(m_CameraId), OBV_OK);

  EXPECT_EQ(CObvCoreApiCamera::SetName(m_CameraId, "Gate"), OBV_OK);
  EXPECT_EQ(m_Camera->GetName(), "Gate");
  m_Camera->SetRetail(true, 2);
  // The answer runs against the first argument of SetRetail: true gives OBV_FALSE, false gives
  // OBV_OK, with the second argument at 2 both times.
  EXPECT_EQ(CObvCoreApiCamera::CheckRetailProcessing(m_CameraId), OBV_FALSE);
  m_Camera->SetRetail(false, 2);
  EXPECT_EQ(CObvCoreApiCamera::CheckRetailProcessing(m_CameraId), OBV_OK);
  EXPECT_EQ(CObvCoreApiCamera::IsCamera(m_CameraId), OBV_OK);
  EXPECT_EQ(CObvCoreApiCamera::IsCamera(m_BoxId), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  // Starting from 1 shows that all three outputs are written, since none of the expected values is
  // 1.
  int32_t pan = 1, tilt = 1, view = 1;
  EXPECT_EQ(CObvCoreApiCamera::GetPanTiltViewingAngles(m_CameraId, pan, tilt, view), OBV_OK);
  EXPECT_EQ(std::vector<int32_t>({pan, tilt, view}), std::vector<int32_t>({0, 0, 450000}));
  EXPECT_EQ(CObvCoreApiCamera::NoOperation(), OBV_OK);
}

// The capability bit is checked first: without it even index 0 is refused, with a report of its
// own. After that the index must lie between 0 and the preset count less one, so with 8 presets 7
// passes while 8 and -1 fail.
TEST_F(CameraCalls, PresetsNeedACameraThatCanPresetAndAKnownIndex) {
  const std::string id = CObvCoreApiTrace::FormatId(m_CameraId).c_str();
  EXPECT_EQ(CObvCoreApiCamera::SetPreset(m_CameraId, 0, "Door"), OBV_ERR_APP_PARAM_ERROR);
  EXPECT_EQ(m_Trace.TakeTexts().back(), "Camera : Set Preset error(cannot preset device. id = " + id + ")");
  // The marker entry must survive each failed GetPresets below, which shows that the list is
  // replaced only on success.
  std::vector<std::string> names = {"kept"};
  EXPECT_EQ(CObvCoreApiCamera::GetPresets(m_CameraId, names), OBV_ERR_APP_PARAM_ERROR);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  EXPECT_EQ(CObvCoreApiCamera::RefreshPresets(m_CameraId), OBV_ERR_APP_PARAM_ERROR);

  m_Camera->SetCapabilityMask(eCameraCanPreset);
  m_Camera->Presets = 8;
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiCamera::SetPreset(m_CameraId, 7, "Door"), OBV_OK);
  EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]CObvCoreApiCamera::SetPreset(" + id + ", Index=7, Name=Door)",
                                        "[R]CObvCoreApiCamera::SetPreset() ReturnCode=OBV_OK"}));
  for (int32_t index : {8, -1}) {
    EXPECT_EQ(CObvCoreApiCamera::SetPreset(m_CameraId, index, "Door"), OBV_ERR_APP_PARAM_ERROR);
    EXPECT_EQ(m_Trace.TakeTexts().back(),
              "Camera : Set Preset error(invalid parameter. " + id + ", Index = " + std::to_string(index) + ")");
  }
  // One entry for three SetPreset calls: the two bad indexes were stopped before they reached the
  // camera.
  EXPECT_EQ(m_Camera->Commands, std::vector<std::string>{"preset 7 Door"});
  // A camera that can preset but holds no preset list.
  EXPECT_EQ(CObvCoreApiCamera::GetPresets(m_CameraId, names), OBV_ERR_DEVICE_MANAGER_FATAL);
  EXPECT_EQ(m_Trace.TakeTexts().back(), "Camera : Get Presets error(internal error. " + id + ")");
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  EXPECT_EQ(CObvCoreApiCamera::ArePresetsFetched(m_CameraId), OBV_OK);
}

TEST_F(CameraCalls, PresetNamesAreTheItemsOfTheHeadsList) {
  // Lives on the test's stack while the camera belongs to the fixture and outlives it, hence the
  // reset of PresetList at the end of the test.
  TListProperty<CStdStr> list("", 0, nullptr, 64);
  list.AddItem("Door", kPropertyTextCustom);
  list.AddItem("Gate", kPropertyTextCustom);
  m_Camera->SetCapabilityMask(eCameraCanPreset);
  m_Camera->PresetList = &list;
  m_Trace.Take();

  SObvCoreDeviceProperty record;
  // This overload fills a property record with the item texts and the camera's id; a null record
  // pointer is answered with OBV_ERR_DEVICE_MANAGER_FATAL.
  EXPECT_EQ(CObvCoreApiCamera::GetPresets(m_CameraId, &record), OBV_OK);
  EXPECT_EQ(record.Kind, ePropertyKindList);
  EXPECT_EQ(record.ItemTexts, (Texts{"Door", "Gate"}));
  EXPECT_EQ(record.Id.LocalId, 5);
  EXPECT_EQ(CObvCoreApiCamera::GetPresets(m_CameraId, nullptr), OBV_ERR_DEVICE_MANAGER_FATAL);
  m_Trace.Take();

  // Three old names against two items: the result must have exactly two, so the call replaces the
  // contents and neither appends nor leaves a tail behind.
  Texts names = {"old", "older", "oldest"};
  EXPECT_EQ(CObvCoreApiCamera::GetPresets(m_CameraId, names), OBV_OK);
  EXPECT_EQ(names, (Texts{"Door", "Gate"}));
  // Two start lines followed by two result lines show one traced call inside another: the overload
  // for names runs through a second GetPresets call and reports after it.
  EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]CObvCoreApiCamera::GetPresets()", "[S]CObvCoreApiCamera::GetPresets()",
                                        "[R]CObvCoreApiCamera::GetPresets() ReturnCode=OBV_OK",
                                        "[R]CObvCoreApiCamera::GetPresets() ReturnCode=OBV_OK"}));
  EXPECT_EQ(CObvCoreApiCamera::GetPresets(m_BoxId, names), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiCamera::GetPresets(SObvCoreExtendedId(), names), OBV_ERR_APP_PARAM_ERROR);
  EXPECT_EQ(names, (Texts{"Door", "Gate"}));
  m_Camera->PresetList = nullptr;
}

TEST_F(CameraCalls, CameraRecordDescribesCamerasOnly) {
  SObvCoreCamera record;
  EXPECT_EQ(CObvCoreApiCamera::GetCameraRecord(m_CameraId, record), OBV_OK);
  EXPECT_EQ(record.Category, 9);
  EXPECT_EQ(record.Type, 11);
  EXPECT_EQ(record.Name, "Hall");
  EXPECT_EQ(record.Id.LocalId, 5);

  // For a device that is no camera the call answers OBV_FALSE, not an error, and sets category and
  // type to 0. The name stays as it was, so callers must go by the return code before reading the
  // record.
  record.Name = "kept";
  EXPECT_EQ(CObvCoreApiCamera::GetCameraRecord(m_BoxId, record), OBV_FALSE);
  EXPECT_EQ(record.Category, 0);
  EXPECT_EQ(record.Type, 0);
  EXPECT_EQ(record.Name, "kept");
  EXPECT_EQ(CObvCoreApiCamera::GetCameraRecord(m_NothingId, record), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  // No frame of its own: no trace, no report.
  EXPECT_TRUE(m_Trace.TakeTexts().empty());
}

TEST_F(CameraCalls, PerformanceCoefficientIsUnknownWithoutLibraryValues) {
  SObvCorePerformanceCoefficient performance;
  // A marker value: when no coefficient is known the answer is OBV_FALSE and the caller's record
  // is left untouched.
  performance.Values[0] = 7;
  EXPECT_EQ(CObvCoreApiCamera::GetCameraPerformanceCoefficient(m_CameraId, performance), OBV_FALSE);
  EXPECT_EQ(performance.Values[0], 7);
  EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]CObvCoreApiCamera::GetCameraPerformanceCoefficient()",
                                        "[R]CObvCoreApiCamera::GetCameraPerformanceCoefficient() ReturnCode=OBV_FALSE"}));
  struct SCase {
    SObvCoreExtendedId Id;
    int32_t Code;
    const char* Report;
  };
  const SCase cases[] = {
      {SObvCoreExtendedId(), OBV_ERR_APP_PARAM_ERROR, "Camera : illegal parameter(id is empty) (property)"},
      {m_NothingId, OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST, "Camera : device doesn't exist (property)"},
      {m_BoxId, OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY, "Camera : invalid device category (property)"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Report);
    EXPECT_EQ(CObvCoreApiCamera::GetCameraPerformanceCoefficient(c.Id, performance), c.Code);
    EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]CObvCoreApiCamera::GetCameraPerformanceCoefficient()", c.Report}));
  }
}

// The interface checks the tour number against the camera's count before it passes the command on.
// A bad number and a refusal by the camera return the same code, so only the report, "invalid
// parameter" or "internal error", tells them apart.
TEST_F(CameraCalls, ShadowTourNumbersAndRefusals) {
  const std::string id = CObvCoreApiTrace::FormatId(m_CameraId).c_str();
  m_Camera->ShadowTours = 3;
  struct SCase {
    int32_t Number;
    bool Accepts;
    int32_t Code;
    std::string Report;
  };
  const SCase cases[] = {
      {0, true, OBV_ERR_APP_PARAM_ERROR, "Start shadow tour error(invalid parameter. camera id = " + id + ", tour number = 0)"},
      {4, true, OBV_ERR_APP_PARAM_ERROR, "Start shadow tour error(invalid parameter. camera id = " + id + ", tour number = 4)"},
      {3, false, OBV_ERR_APP_PARAM_ERROR, "Start shadow tour error(internal error. camera id = " + id + ", tour number = 3)"},
      {3, true, OBV_OK, "[R]CObvCoreApiCamera::StartShadowTour() ReturnCode=OBV_OK"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Report);
    m_Camera->Accepts = c.Accepts;
    EXPECT_EQ(CObvCoreApiCamera::StartShadowTour(m_CameraId, c.Number), c.Code);
    EXPECT_EQ(m_Trace.TakeTexts(), (Texts{"[S]CObvCoreApiCamera::StartShadowTour()", c.Report}));
  }
  m_Camera->Accepts = false;
  EXPECT_EQ(CObvCoreApiCamera::StopShadowTour(m_CameraId), OBV_ERR_APP_PARAM_ERROR);
  EXPECT_EQ(m_Trace.TakeTexts().back(), "Stop shadow tour error(internal error. camera id = " + id + ")");

  // A recording start while one records: the number is checked first, then the refusal is 0.
  m_Camera->Accepts = true;
  m_Camera->SetShadowTourRecording(true);
  // Number 9 is out of range and gives the parameter error even while recording. The valid number
  // 2 gets as far as the recording check and is answered with OBV_FALSE.
  EXPECT_EQ(CObvCoreApiCamera::StartRecordShadowTour(m_CameraId, 9), OBV_ERR_APP_PARAM_ERROR);
  EXPECT_EQ(CObvCoreApiCamera::StartRecordShadowTour(m_CameraId, 2), OBV_FALSE);
  EXPECT_EQ(m_Trace.TakeTexts().back(), "Can't start record shadow tour(is now recording)");
  m_Camera->SetShadowTourRecording(false);
  EXPECT_EQ(CObvCoreApiCamera::StartRecordShadowTour(m_CameraId, 2), OBV_OK);
  EXPECT_EQ(CObvCoreApiCamera::StartPreviewShadowTour(m_CameraId, 1), OBV_OK);
  // The log lists the commands that reached the camera: a refused and an accepted start, the
  // refused stop, then one record and one preview. The start of tour 2 during recording is absent,
  // as are the numbers out of range.
  EXPECT_EQ(m_Camera->Commands, (std::vector<std::string>{"start 3", "start 3", "stop 0", "record 2", "preview 1"}));
}

TEST_F(CameraCalls, ConnectionChecksTakeFileCamerasAsConnected) {
  // The camera has no port: not connected.
  EXPECT_EQ(CObvCoreApiCamera::CheckNoConnection(m_CameraId), OBV_OK);
  EXPECT_EQ(CObvCoreApiCamera::CheckConnecting(m_CameraId, -1), OBV_FALSE);
  EXPECT_EQ(CObvCoreApiCamera::CheckNoConnection(m_FileId), OBV_FALSE);
  // With -1 the file camera counts as connected, while the specific value 5 on the next line does
  // not match it.
  EXPECT_EQ(CObvCoreApiCamera::CheckConnecting(m_FileId, -1), OBV_OK);
  EXPECT_EQ(CObvCoreApiCamera::CheckConnecting(m_FileId, 5), OBV_FALSE);
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiCamera::CheckConnecting(m_BoxId, -1), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(m_Trace.TakeTexts(), Texts{"Camera : check connecting error(invalid device category. id=" +
                                       std::string(CObvCoreApiTrace::FormatId(m_BoxId).c_str()) + ")"});
  EXPECT_EQ(CObvCoreApiCamera::IsLinkedInputActive(m_NothingId), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiCamera::IsLinkedInputActive(m_BoxId), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(CObvCoreApiCamera::IsLinkedInputActive(m_CameraId), OBV_FALSE);
  // The trace was last emptied before the three linked input calls, so this shows that they write
  // nothing, not even for their error codes.
  EXPECT_TRUE(m_Trace.TakeTexts().empty());
}

TEST_F(CameraCalls, ZoomPositionsComeFromThePanTiltTables) {
  int16_t zoom = 7;
  // Without registered tables there is nothing to ask: the call fails and leaves zoom at 7.
  EXPECT_EQ(CObvCoreApiCamera::GetZoomPosition1(m_CameraId, 300000, zoom), OBV_ERR_DEVICE_MANAGER_FATAL);
  EXPECT_EQ(zoom, 7);
  ZoomTables tables;
  // Registers a local object globally, so it has to be taken out again before the test returns.
  // The checks in this test are all EXPECTs, which do not leave early, so the reset at the end is
  // reached.
  SetObvCorePanTiltTables(&tables);
  EXPECT_EQ(CObvCoreApiCamera::GetZoomPosition1(m_CameraId, 300000, zoom), OBV_OK);
  EXPECT_EQ(zoom, 1234);
  EXPECT_EQ(CObvCoreApiCamera::GetZoomPosition2(m_CameraId, 200000, 1, zoom), OBV_OK);
  // GetZoomPosition1 asks table 0, while GetZoomPosition2 passes on the table it was given. The
  // last number, 11, is the type the fixture gave the camera.
  EXPECT_EQ(tables.Asked, (std::vector<std::vector<int32_t>>{{300000, 0, 11}, {200000, 1, 11}}));
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiCamera::GetZoomPosition2(m_CameraId, 200000, 2, zoom), OBV_ERR_APP_PARAM_ERROR);
  EXPECT_EQ(m_Trace.TakeTexts(), Texts{"Camera : Get Zoom position2 error(illegal parameter)"});
  // Table 2 is illegal here too, yet the category error is returned, so the device is checked
  // before the table number.
  EXPECT_EQ(CObvCoreApiCamera::GetZoomPosition2(m_BoxId, 200000, 2, zoom), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  SetObvCorePanTiltTables(nullptr);
}

// Feeds the same position, size and masks to the interface and directly to the camera and compares
// the results. The expected values come from the camera itself, so the test guards the conversion
// between the two sets of types, not the geometry.
TEST_F(CameraCalls, GeometryMatchesTheCamerasOwn) {
  m_Camera->SetViewingAngles(450000, 337500);
  m_Camera->SetMaskList({{4, 0xFF, {{-50000, 50000}, {50000, 50000}, {0, -50000}}}});
  SObvCoreCameraPosition position;
  position.CenterPan = 10000;
  position.ViewHorizontal = 450000;
  position.ViewVertical = 337500;
  // Must mirror the interface position field by field; a value changed in only one of them would
  // make the comparisons below meaningless.
  SCameraPosition same;
  same.Pan = 10000;
  same.HorizontalView = 450000;
  same.VerticalView = 337500;

  SObvCoreAnglePair pair;
  ASSERT_EQ(CObvCoreApiCamera::PointToAnglePair(m_CameraId, SObvCorePoint(100, 50), SObvCoreSize(640, 480), 0,
                                                position, pair),
            OBV_OK);
  SPrivacyMask::SAnglePair expectedPair;
  m_Camera->ConvertPointToAnglePair(expectedPair, {100, 50}, {640, 480}, 0, same);
  EXPECT_EQ(pair.Horizontal, expectedPair.Horizontal);
  EXPECT_EQ(pair.Vertical, expectedPair.Vertical);

  // Starts with three empty polygons; the camera has one mask, so a size of 1 proves that the old
  // contents were replaced.
  std::vector<SObvCorePolygon> polygons(3);
  ASSERT_EQ(CObvCoreApiCamera::GetPolygonList(m_CameraId, polygons, SObvCoreSize(640, 480), 90, position), OBV_OK);
  CPolygonList expected;
  m_Camera->GetPolygonList(expected, {640, 480}, 90, same);
  ASSERT_EQ(polygons.size(), 1u);
  ASSERT_EQ(polygons[0].Points.size(), expected[0].size());
  for (size_t i = 0; i < expected[0].size(); ++i) {
    EXPECT_EQ(polygons[0].Points[i].x, expected[0][i].x);
    EXPECT_EQ(polygons[0].Points[i].y, expected[0][i].y);
  }

  // Masks being edited: two of them, the camera's own list untouched.
  SObvCoreMask edited;
  edited.Type = 2;
  edited.Pairs = {{0, 0}, {20000, 0}, {20000, 20000}};
  // The same mask is passed twice and gives two polygons, whereas the camera's own list would give
  // one. The preview therefore draws the masks passed in.
  ASSERT_EQ(CObvCoreApiCamera::GetPolygonListPreview(m_CameraId, polygons, SObvCoreSize(640, 480), 0, position,
                                                     {edited, edited}),
            OBV_OK);
  EXPECT_EQ(polygons.size(), 2u);
  ASSERT_EQ(CObvCoreApiCamera::GetMaskSnapshotPreview(m_CameraId, polygons, {edited}, SObvCoreSize(640, 480), position),
            OBV_OK);
  std::vector<SMaskPolygon> drawn;
  // The edited mask again, written in the camera's own form with type 2 and the same three angle
  // pairs, as the reference for the snapshot.
  m_Camera->BuildMaskPolygonsForList(drawn, {{2, 0, {{0, 0}, {20000, 0}, {20000, 20000}}}}, {640, 480}, same, 0);
  ASSERT_EQ(polygons.size(), drawn.size());
  EXPECT_EQ(polygons[0].Kind, drawn[0].Kind);
  EXPECT_EQ(polygons[0].Points.size(), drawn[0].Points.size());
}

// A camera of a recording server, found through the camera manager's cache.
class RemoteCameraCalls : public CameraCalls {
 protected:
  // Runs after the base fixture is ready and describes one camera on server "srv": id 12, camera
  // category 9, type 58. The server name and the id must agree with m_RemoteId or the lookup finds
  // nothing.
  RemoteCameraCalls() {
    m_Remote.Servers["srv"] = SRemoteServerConnection();
    m_Remote.DescribedId = 12;
    m_Remote.Category = 9;
    m_Remote.Info.Type = 58;
  }
  CFakeRemotePcServices m_Remote;
  const SObvCoreExtendedId m_RemoteId{0, 12, "srv"};
};

// The preview needs a camera object to do the geometry, so one of the server camera's type is
// created through the manager. The test follows the case where that works and the case where the
// factory returns null.
TEST_F(RemoteCameraCalls, MaskPreviewUsesATemporaryCameraOfTheModel) {
  SObvCoreMask edited;
  edited.Pairs = {{0, 0}, {20000, 0}, {20000, 20000}};
  std::vector<SObvCorePolygon> polygons(2);
  m_Cameras.RefuseCreation = false;
  ASSERT_EQ(CObvCoreApiCamera::GetMaskSnapshotPreview(m_RemoteId, polygons, {edited}, SObvCoreSize(640, 480),
                                                      SObvCoreCameraPosition()),
            OBV_OK);
  // Guards the next line, since back() on an empty vector is undefined.
  ASSERT_FALSE(m_Cameras.CreatedTypes.empty());
  EXPECT_EQ(m_Cameras.CreatedTypes.back(), 58);

  m_Cameras.RefuseCreation = true;
  // Brings the list back to two entries, so the size check after the failed call can show that the
  // output was not cleared.
  polygons.assign(2, SObvCorePolygon());
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiCamera::GetMaskSnapshotPreview(m_RemoteId, polygons, {edited}, SObvCoreSize(640, 480),
                                                      SObvCoreCameraPosition()),
            OBV_ERR_DEVICE_MANAGER_FATAL);
  EXPECT_EQ(polygons.size(), 2u);
  EXPECT_EQ(m_Trace.TakeTexts(), Texts{"Camera : get mask snap shot preview error.(Internal error. Device cannot create)"});
}

TEST_F(RemoteCameraCalls, ZoomAndStoppedDetectionTakeTheServersCamera) {
  ZoomTables tables;
  SetObvCorePanTiltTables(&tables);
  int16_t zoom = 0;
  // The zoom tables look the camera up among the manager's devices of servers, which owns it.
  m_Cameras.AddRemoteEntry(SObvCoreDeviceId(0, 12, "srv"), new CApiCamera);
  EXPECT_EQ(CObvCoreApiCamera::GetZoomPosition2(m_RemoteId, 100000, 0, zoom), OBV_OK);
  // Type 58 is the one the fixture put into the server's description; the test itself sets no type
  // on the camera it adds.
  EXPECT_EQ(tables.Asked, (std::vector<std::vector<int32_t>>{{100000, 0, 58}}));
  SetObvCorePanTiltTables(nullptr);

  // The detection calls take the camera of the manager's cache.
  auto* camera = dynamic_cast<CApiCamera*>(CObvCoreUtility::GetDevice(m_RemoteId, true, false, true));
  // Stops the test if the lookup gave no camera or one of another class, because the pointer is
  // used right after.
  ASSERT_NE(camera, nullptr);
  // One default entry is enough to see the effect: stopping detection empties the list of the
  // server's camera, while the local camera further down still has its one entry.
  camera->ApplyMotionDetectionInfo({SMotionDetectionInfo()});
  EXPECT_EQ(CObvCoreApiCamera::StopMotionDetectionProcessor(m_RemoteId), OBV_OK);
  EXPECT_TRUE(camera->GetMotionDetectionInfo().empty());
  // A camera of this PC keeps its settings when its detection stops.
  m_Camera->ApplyMotionDetectionInfo({SMotionDetectionInfo()});
  EXPECT_EQ(CObvCoreApiCamera::StopMotionDetectionProcessor(m_CameraId), OBV_OK);
  EXPECT_EQ(m_Camera->GetMotionDetectionInfo().size(), 1u);
}

// The return code tells whether the list was changed. With a first argument of 0 it stays as it
// is; with 4 a sparse entry is made dense and its previous frames go from 3 to 10.
TEST_F(CameraCalls, MotionDetectionModeCheckDensifiesForFrameCodecs) {
  std::vector<SObvCoreMotionDetectionInfo> list(2);
  list[0].SparseFrame = true;
  list[0].Parameters.PreviousFrames = 3;
  list[1].Name = "Door";
  EXPECT_EQ(CObvCoreApiCamera::CheckMotionDetectionMode2(0, list), OBV_FALSE);
  EXPECT_TRUE(list[0].SparseFrame);
  EXPECT_EQ(CObvCoreApiCamera::CheckMotionDetectionMode2(4, list), OBV_OK);
  EXPECT_FALSE(list[0].SparseFrame);
  EXPECT_EQ(list[0].Parameters.PreviousFrames, 10);
  EXPECT_EQ(list[1].Name, "Door");
  // The same call again finds no sparse entry left and changes nothing, so it answers OBV_FALSE.
  EXPECT_EQ(CObvCoreApiCamera::CheckMotionDetectionMode2(4, list), OBV_FALSE);
  EXPECT_EQ(m_Trace.TakeTexts().back(), "[R]CObvCoreApiCamera::CheckMotionDetectionMode2() ReturnCode=OBV_FALSE");
}

TEST_F(CameraCalls, CallsServedByLaterLayersFailWhileTheyAreMissing) {
  EXPECT_EQ(CObvCoreApiCamera::FetchCameraInstallation(m_CameraId), OBV_FALSE);
  // A failed fetch must not leave the camera marked as fetching or running.
  EXPECT_FALSE(m_Camera->IsFetchingInstallation());
  EXPECT_FALSE(m_Camera->IsRunning());
  EXPECT_EQ(CObvCoreApiCamera::AreCameraInstallationFetched(m_CameraId), OBV_FALSE);
  std::vector<SObvCoreStorageLocationItem> items;
  EXPECT_EQ(CObvCoreApiCamera::GetStorageLocationListFromDevice(m_CameraId, items), OBV_ERR_RECODING_FATAL);
  int32_t mask = 0;
  EXPECT_EQ(CObvCoreApiCamera::AddStorageLocationToDevice(m_CameraId, SObvCoreExtendedId(3), mask),
            OBV_ERR_RECODING_FATAL);

  struct SStorage : IObvCoreRecordingStorage {
    int32_t GetStorageLocationListFromDevice(const SObvCoreExtendedId&,
                                             std::vector<SObvCoreStorageLocationItem>& list) override {
      list.assign(2, SObvCoreStorageLocationItem());
      return OBV_OK;
    }
    int32_t AddStorageLocationToDevice(const SObvCoreExtendedId&, const SObvCoreExtendedId&, int32_t& mask) override {
      mask = 5;
      return OBV_OK;
    }
  } storage;
  // From here the same two calls go to this service and succeed. It is a local object, so the
  // registration is taken back on the last line of the test.
  SetObvCoreRecordingStorage(&storage);
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiCamera::GetStorageLocationListFromDevice(m_CameraId, items), OBV_OK);
  // ItemNum is the size of the list the service filled, so the count is traced after the service
  // has answered.
  EXPECT_EQ(m_Trace.TakeTexts().back(),
            "[R]CObvCoreApiCamera::GetStorageLocationListFromDevice(ItemNum = 2) ReturnCode=OBV_OK");
  EXPECT_EQ(CObvCoreApiCamera::AddStorageLocationToDevice(m_CameraId, SObvCoreExtendedId(3), mask), OBV_OK);
  EXPECT_EQ(mask, 5);
  SetObvCoreRecordingStorage(nullptr);
}

}  // namespace
