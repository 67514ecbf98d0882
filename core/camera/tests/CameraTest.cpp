/*
 * Checks what CCamera does with no driver behind it: which settings it registers, how capability
 * bits become answers, how settings travel through XML, and what opening, closing, errors and
 * destruction leave behind. CTestCamera opens the protected properties and the frame store, so a
 * test can set a state directly, call the step it is about and read the result. The I/O manager
 * and the alert handler are reached through process-wide hooks. The tests that need them install a
 * fake for their own scope and take it out again, so two such tests must not run at once in one
 * process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/SystemAlert.h"
#include "core/device/tests/DeviceTestSupport.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/StructuredElement.h"

namespace {

// The properties every device registers come first.
constexpr int32_t kCameraDeviceProperties = 17;

TEST(Camera, RegistersItsOwnSettingsOnly) {
  CTestCamera camera;
  // An ASSERT, because the comparison below makes sense only with this count: 17 shared settings
  // plus 9 of the camera's own put the latter at positions 17 to 25. A setting added to either
  // group shifts these numbers. The order of registration matters as well, since the names are
  // compared as a list.
  ASSERT_EQ(camera.GetPropertyCount(), kCameraDeviceProperties + 9);
  std::vector<std::string> names;
  for (int32_t index = kCameraDeviceProperties; index < camera.GetPropertyCount(); ++index)
    names.push_back(camera.GetProperty(index)->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"Alert VIDEO LOSS", "Camera Platform", "Use VMD", "Last IoBox Id",
                                             "Eflip Mode", "MotionDetection Active ID", "Stream Type",
                                             "Clarivex Mode", "Nexor Mode"}));
  for (const char* level : {"Clarivex Mode", "Nexor Mode"}) {
    IProperty* property = camera.FindProperty(level, false, false);
    // Stops here on a missing setting, because the next lines go through the pointer.
    ASSERT_NE(property, nullptr) << level;
    EXPECT_EQ(property->GetValueText(), "Middle") << level;
    EXPECT_EQ(property->GetItemCount(), 4) << level;
  }
  EXPECT_EQ(camera.FindProperty("Camera Platform", false, false)->GetValueText(), "-1");
  EXPECT_EQ(camera.FindProperty("Last IoBox Id", false, false)->GetValueText(), "1");
  // A driver registers the settings it serves; until then they are not there.
  EXPECT_EQ(camera.FindProperty("Video Source", false, false), nullptr);
  EXPECT_EQ(camera.FindProperty("TV Standard", false, false), nullptr);
  camera.RegisterTvStandard();
  EXPECT_EQ(camera.FindProperty("TV Standard", false, false)->GetItemText(1), "NTSC");

  EXPECT_EQ(camera.GetCategory(), 9);
  CStructuredElement devices("Devices");
  // With true the camera writes itself as a new child of the element passed in. Reading with
  // false, in the tests below, takes that child itself and not its parent.
  camera.XmlExchangeAttributes(devices, true);
  ASSERT_EQ(devices.GetChildCount(), 1);
  EXPECT_EQ(devices.GetChild(0)->GetName(), "camera");

  EXPECT_EQ(camera.Frames().GetCapacity(), 1500);
  EXPECT_EQ(camera.Frames().GetMaxBytes(), 2097152);
  EXPECT_EQ(camera.Frames().GetMaxAge(), CTimeInterval(0, 0, 0, 0, 3, 0));
}

TEST(Camera, CapabilityBitsAnswerTheirTests) {
  CTestCamera camera;
  SShadowTourStatus record;
  // Starts off nonzero, so the 0 expected below shows that GetCapabilities writes the field
  // instead of leaving it alone.
  record.Status = 7;
  camera.GetCapabilities(record);
  EXPECT_EQ(record.Status, 0);
  EXPECT_EQ(record.PanTiltSpeed.Max, 0);

  struct STest {
    const char* Name;
    bool (CCamera::*Test)();
    uint32_t Bit;
  };
  const STest tests[] = {
      {"CanPanTilt", &CCamera::CanPanTilt, 0x1},         {"CanZoom", &CCamera::CanZoom, 0x2},
      {"CanFocus", &CCamera::CanFocus, 0x4},             {"CanBright", &CCamera::CanBright, 0x8},
      {"CanPreset", &CCamera::CanPreset, 0x10},          {"CanMetaData", &CCamera::CanMetaData, 0x20},
      {"CanTour", &CCamera::CanTour, 0x40},              {"CanCameraTour", &CCamera::CanCameraTour, 0x80},
      {"CanDynamicMasking", &CCamera::CanDynamicMasking, 0x100},
      {"CanDayNight", &CCamera::CanDayNight, 0x800},     {"CanEflip", &CCamera::CanEflip, 0x1000},
      {"CanDrelvan", &CCamera::CanDrelvan, 0x2000},      {"CanClarivex", &CCamera::CanClarivex, 0x4000},
      {"CanNexor", &CCamera::CanNexor, 0x8000},          {"CanShadowTour", &CCamera::CanShadowTour, 0x10000},
      {"CanRendil", &CCamera::CanRendil, 0x20000},       {"HasCapabilityBit18", &CCamera::HasCapabilityBit18, 0x40000},
      {"GetAudioSupport", &CCamera::GetAudioSupport, 0x2000000},
  };
  for (const STest& test : tests) EXPECT_FALSE((camera.*test.Test)()) << test.Name << " of a new camera";
  for (const STest& set : tests) {
    // Each round hands over a mask with a single bit, and SetCapabilities must replace the former
    // mask, not add to it: in the CanZoom round (0x2) CanPanTilt has to answer false again,
    // although the round before had set 0x1.
    SShadowTourStatus only;
    only.Status = static_cast<int32_t>(set.Bit);
    camera.SetCapabilities(only);
    // Both loops walk the same array by reference, so the addresses are equal just when the test
    // asked is the one whose bit is set. With 18 entries that makes 324 checks, 18 of them
    // expecting true. Copying the entry in either loop would make them all expect false.
    for (const STest& test : tests) EXPECT_EQ((camera.*test.Test)(), &test == &set) << set.Name << ": " << test.Name;
  }
  // The metadata defaults follow their capability.
  EXPECT_FALSE(camera.StartMetaMonitoring(0));
  // The loop left only the last entry's bit, 0x2000000, so the call above was refused. Setting the
  // metadata bit is all that changes the answer.
  SShadowTourStatus metaData;
  metaData.Status = eCameraCanMetaData;
  camera.SetCapabilities(metaData);
  EXPECT_TRUE(camera.StartMetaMonitoring(0));
  EXPECT_TRUE(camera.RequestStopMetaMonitoring());
  EXPECT_EQ(camera.GetWqzPackageIdByPinNumber(3), -1);

  // Every bit of the mask counts, the sign bit too.
  SShadowTourStatus all;
  all.Status = -1;
  all.OdStatus = 2;
  all.PresetNum = 3;
  all.ShadowTourNum = 4;
  all.PanTiltSpeed = {5, 6, 7};
  camera.SetCapabilities(all);
  EXPECT_TRUE(camera.CanFunction(0x80000000));
  EXPECT_TRUE(camera.CanFunction(0x200));
  // A mask of zero asks for no function and is refused even with all 32 bits set. A check of the
  // form (status & mask) == mask would accept it.
  EXPECT_FALSE(camera.CanFunction(0));
  camera.GetCapabilities(record);
  EXPECT_EQ(record.Status, -1);
  EXPECT_EQ(record.ShadowTourNum, 4);
  EXPECT_EQ(record.PanTiltSpeed.Step, 7);
  // With 0x1 alone the answer for 0x80000000 turns false, so the true one above came from the
  // stored sign bit.
  SShadowTourStatus low;
  low.Status = 0x1;
  camera.SetCapabilities(low);
  EXPECT_FALSE(camera.CanFunction(0x80000000));
}

TEST(Camera, FixedAnswersOfACameraWithoutProtocol) {
  CTestCamera camera;
  // The three outputs start at 1, so a 0 read back was written by the call.
  int32_t pan = 1;
  int32_t tilt = 1;
  int32_t view = 1;
  EXPECT_TRUE(camera.GetPanTiltViewingAngles(pan, tilt, view));
  EXPECT_EQ(pan, 0);
  EXPECT_EQ(tilt, 0);
  EXPECT_EQ(view, 450000);
  CStdStr text = "left over";
  camera.SetEflip(text);
  EXPECT_EQ(text, "") << "no flip command is sent";
  text = "left over";
  camera.GetGenericDescription(text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(camera.GetGenericCurrentLimitationId(1, 2), -1);
  EXPECT_TRUE(camera.SetGenericCurrentLimitationId(1, 2, 3));
  EXPECT_TRUE(camera.ArePresetsFetched());
  EXPECT_TRUE(camera.IsPanTiltInfoReady());
  EXPECT_FALSE(camera.StartShadowTour(1));
  EXPECT_EQ(camera.GetFlipAngle(), 0);
  EXPECT_FALSE(camera.GetMaskWithoutPosition());
}

TEST(Camera, TvStandardChangesRefreshTheFrameRateLists) {
  CTestCamera camera;
  EXPECT_FALSE(camera.RefreshSettings());
  // A change is reported once: the first refresh after it returns true and fills the lists, the
  // next finds nothing new. CTestCamera counts the fills in its FillFrameRateList override, so the
  // count is 1 after three refreshes.
  camera.TvStandard().InitValue(1);
  EXPECT_TRUE(camera.RefreshSettings());
  EXPECT_FALSE(camera.RefreshSettings());
  EXPECT_EQ(camera.FrameRateListFills, 1);

  // Settings read with another TV standard are read again against the new lists.
  CTestCamera stored;
  stored.RegisterTvStandard();
  stored.TvStandard().InitValue(1);
  CStructuredElement devices("Devices");
  stored.XmlExchangeAttributes(devices, true);
  CTestCamera read;
  read.RegisterTvStandard();
  read.XmlExchangeAttributes(*devices.GetChild(0), false);
  EXPECT_EQ(read.TvStandard().GetValue(), 1);
  // The stored 1 differs from the value a new camera starts with, so the first read refills the
  // lists. The second read brings the same 1 and must leave the count alone.
  EXPECT_EQ(read.FrameRateListFills, 1);
  read.XmlExchangeAttributes(*devices.GetChild(0), false);
  EXPECT_EQ(read.FrameRateListFills, 1) << "nothing changed the second time";
}

TEST(Camera, SettingsCarryTheScheduleWhenThereIsOne) {
  CTestCamera camera;
  // Kept to the end of the test, where these settings without a schedule are read into a camera
  // that already has one.
  CStructuredElement empty("Devices");
  camera.XmlExchange(empty, true);
  EXPECT_EQ(empty.GetChild(0)->FindChild("Schedule", true), nullptr) << "an empty schedule is never written";

  CCameraSchedule schedule;
  CCameraSchedule::CScheduleItem item;
  item.Name = "Always";
  item.ScheduleRecording = true;
  schedule.Items = {item};
  camera.SetSchedule(schedule);
  CStructuredElement devices("Devices");
  camera.XmlExchange(devices, true);
  const CStructuredElement& device = *devices.GetChild(0);
  // The schedule is expected as the last child, so it has to be written after whatever else the
  // camera puts into its element.
  EXPECT_EQ(device.GetChild(device.GetChildCount() - 1)->GetName(), "Schedule");

  CTestCamera read;
  read.XmlExchange(*devices.GetChild(0), false);
  EXPECT_TRUE(read.GetSchedule() == schedule);
  // Settings without a schedule leave the schedule as it is.
  read.XmlExchange(*empty.GetChild(0), false);
  EXPECT_TRUE(read.GetSchedule() == schedule);
}

TEST(Camera, RenamingFollowsThePinAndTheDownloader) {
  CFakeCameraIoManager manager;
  // The pin number equals the device id set later, 5, because RenameCameraPin looks for the pin by
  // camera id in this box.
  manager.Pins = {{SObvCoreDeviceId(kMotionDetectionIoBoxLocalId, 0, nullptr), 5, kMotionDetectionPinType, "Old"}};
  // Declared before the camera and so destroyed after it, since the downloader keeps only a
  // pointer to this list.
  std::vector<std::string> folders;
  CTestCamera camera;
  camera.SetMemoryDownloader(std::make_unique<CRecordingDownloader>(&folders));
  camera.SetName("Gate");
  EXPECT_TRUE(folders.empty()) << "a camera without an id has no folder yet";
  camera.SetDeviceId(5);
  camera.SetName("Gate 2");
  EXPECT_EQ(camera.GetName(), "Gate 2");
  EXPECT_EQ(folders, std::vector<std::string>{"Gate 2"});
  // The camera has no motion-detection settings: its pin keeps its name.
  EXPECT_EQ(manager.RenameCalls, 2) << "once per renaming";
  // The fake manager counts a call before it looks for a pin, so the renaming without an id counts
  // too. It changes the name only if the pin is found and the camera's callback agrees. With id 5
  // the pin is found, so here it is the callback that refuses.
  EXPECT_EQ(manager.Pins[0].Name, "Old");
}

// Counts the "Camera Destruction" events of every camera.
class CDestructionCounter : public CObvCoreNotifyListener {
 public:
  CDestructionCounter() { AddFilterTriple(2, 9, 0); }
  // Leaves the listener list before the object is gone, as a later event would call into a
  // destroyed listener.
  ~CDestructionCounter() override { NotifyRemoveListener(this); }
  void OnNotify(void*, int32_t, int32_t, int32_t, uint16_t) override { ++Count; }
  std::atomic<int> Count{0};
};

// The inner braces end each camera's life before the count is read, while the counter outside them
// is still listening.
TEST(Camera, DestructionIsAnnouncedOnce) {
  CDestructionCounter counter;
  { CTestCamera camera(false); }
  EXPECT_EQ(counter.Count.load(), 1);
  { CTestCamera quiet(true); }
  EXPECT_EQ(counter.Count.load(), 1) << "a quiet camera posts nothing";
}

// The I/O manager's video-loss switch and the pin states it was asked to set.
struct SAlertRecord {
  // One record for the whole process, because the handler's lambdas capture nothing and find their
  // state through this call.
  static SAlertRecord& Get() {
    static SAlertRecord record;
    return record;
  }
  std::mutex Mutex;
  bool On = true;
  std::vector<std::pair<int32_t, bool>> Pins;  // code, state
};

// Installs the alert handler for its own lifetime. The constructor empties the record first and
// releases the lock before the handler goes in, so a case never sees the pin calls of the one
// before.
class CAlertHandler {
 public:
  explicit CAlertHandler(bool on) {
    SAlertRecord& record = SAlertRecord::Get();
    {
      std::lock_guard<std::mutex> guard(record.Mutex);
      record.On = on;
      record.Pins.clear();
    }
    SSystemAlertHandler handler;
    handler.IsVideoLossAlertOn = [] {
      std::lock_guard<std::mutex> guard(SAlertRecord::Get().Mutex);
      return SAlertRecord::Get().On;
    };
    // Calls for another box or pin are refused and not recorded, so a recorded entry also proves
    // that the camera addressed the video-loss pin.
    handler.SetPinState = [](int32_t code, bool state, const SObvCoreDeviceId& box, int32_t pin) {
      if (box.LocalId != kSystemIoBoxLocalId || pin != kVideoLossPin) return false;
      std::lock_guard<std::mutex> guard(SAlertRecord::Get().Mutex);
      SAlertRecord::Get().Pins.emplace_back(code, state);
      return true;
    };
    SetSystemAlertHandler(handler);
  }
  ~CAlertHandler() { SetSystemAlertHandler(SSystemAlertHandler()); }
  // Returns a copy made under the lock, so the caller can inspect it without holding the mutex.
  std::vector<std::pair<int32_t, bool>> Pins() {
    std::lock_guard<std::mutex> guard(SAlertRecord::Get().Mutex);
    return SAlertRecord::Get().Pins;
  }
};

// Two switches and the outcome: Armed is true only in the case where both are on.
struct SAlertCase {
  const char* Name;
  bool AlertsOn;
  bool CameraAlert;
  bool Armed;
};

TEST(Camera, OpeningArmsTheVideoLossAlertOfItsPort) {
  const SAlertCase cases[] = {
      {"both on", true, true, true},
      {"video-loss alerts off", false, true, false},
      {"the camera's alert off", true, false, false},
  };
  for (const SAlertCase& c : cases) {
    // Fresh objects for each case, destroyed in reverse order: the camera goes before the port,
    // packetiser and flow controller it was given pointers to, and the alert handler goes last.
    CAlertHandler alerts(c.AlertsOn);
    CTestPort port;
    CHttpPacketiser packetiser;
    CHttpFlowController flowController;
    CTestCamera camera(false);
    camera.SetDeviceId(12);
    camera.SetType(15);
    camera.AlertVideoLoss().InitValue(c.CameraAlert);
    camera.Create(&port, &packetiser, &flowController);
    camera.Open();
    int32_t id = 0;
    int32_t category = 0;
    int32_t value = 0;
    port.GetSystemAlertDevice(id, category, value);
    if (c.Armed) {
      EXPECT_EQ(id, 12) << c.Name;
      EXPECT_EQ(category, 9) << c.Name;
      EXPECT_EQ(value, 15) << c.Name;
      EXPECT_TRUE(port.IsAlertArmed()) << c.Name;
    } else {
      EXPECT_FALSE(port.HasSystemAlertDevice()) << c.Name;
    }
    // A raised alert is switched off and the port forgets the camera.
    port.SetAlertArmed(false);
    // Closing must arm the port again in each case, but it switches a pin off only where opening
    // had registered the camera with the port.
    camera.Close(true, false);
    EXPECT_FALSE(port.HasSystemAlertDevice()) << c.Name;
    EXPECT_TRUE(port.IsAlertArmed()) << c.Name;
    const auto pins = alerts.Pins();
    if (c.Armed) {
      // An ASSERT, because pins[0] of an empty list would be undefined behaviour.
      ASSERT_EQ(pins.size(), 1U) << c.Name;
      EXPECT_EQ(pins[0].first, MakeErrorCode(1, 9, 12, 3, 1)) << c.Name;
      EXPECT_FALSE(pins[0].second) << c.Name;
    } else {
      EXPECT_TRUE(pins.empty()) << c.Name;
    }
  }
}

TEST(Camera, ThreadStartTakesTheDefaultsAndTheConnectFrame) {
  CTestCamera camera;
  camera.DefaultInterval().InitValue(250);
  camera.DefaultImageQuality().InitValue(70);
  camera.DefaultResolution().InitValue(3);
  // Frame indices count from 0, so "a" is 0 and "b" is 1. The connect frame is -1 until the thread
  // starts and then takes the newest index, 1.
  camera.Frames().Store(VideoFrame(1, kNoon, "a"), kNoon, true);
  camera.Frames().Store(VideoFrame(1, Ms(kNoon, 40), "b"), Ms(kNoon, 40), true);
  EXPECT_EQ(camera.GetConnectFrameIndex(), -1);
  camera.OnThreadStart();
  EXPECT_EQ(camera.Interval().GetValue(), 250);
  EXPECT_EQ(camera.ImageQuality().GetValue(), 70);
  EXPECT_EQ(camera.Resolution().GetValue(), 3);
  EXPECT_EQ(camera.ColorLevel().GetValue(), 50);
  EXPECT_EQ(camera.GetConnectFrameIndex(), 1);

  camera.Frames().Store(VideoFrame(1, Ms(kNoon, 80), "c"), Ms(kNoon, 80), true);
  // An error moves the connect frame to the newest one again, now "c" at index 2, and clearing the
  // error sets it back to -1.
  camera.OnError(CCommandBlock(), eDeviceErrorReceiving);
  EXPECT_EQ(camera.GetConnectFrameIndex(), 2);
  camera.ClearLastError();
  EXPECT_EQ(camera.GetConnectFrameIndex(), -1);
}

TEST(Camera, CodecPairsAndRetailJobs) {
  CTestCamera camera;
  struct SCase {
    int32_t DefaultCodec;
    int32_t Codec;
    bool Allowed;
  };
  // Default 2 goes with codec 0 and not with 1, default 3 the other way round. Defaults 0 and 1
  // are each tried with the other's number, which is allowed.
  const SCase pairs[] = {{2, 0, true}, {2, 1, false}, {3, 1, true}, {3, 0, false}, {0, 1, true}, {1, 0, true}};
  for (const SCase& c : pairs) {
    camera.DefaultVideoCodec().InitValue(c.DefaultCodec);
    camera.VideoCodec().InitValue(c.Codec);
    EXPECT_EQ(camera.IsCodecPairAllowed(), c.Allowed) << c.DefaultCodec << "/" << c.Codec;
  }

  EXPECT_TRUE(camera.IsRetailIdle());
  // While a job is running, the processing value decides: 1 and 3 count as idle, 0 and 2 as busy.
  const std::pair<int32_t, bool> jobs[] = {{0, false}, {1, true}, {2, false}, {3, true}};
  for (const auto& [processing, idle] : jobs) {
    camera.SetRetail(true, processing);
    EXPECT_EQ(camera.IsRetailIdle(), idle) << processing;
  }
  // The value 0 was busy above, so the idle answer here comes from the running flag alone.
  camera.SetRetail(false, 0);
  EXPECT_TRUE(camera.IsRetailIdle());
}

}  // namespace
