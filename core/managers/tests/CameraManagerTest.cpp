#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/device/ports/tests/SocketPeers.h"
#include "core/iobox/SystemIoBox.h"
#include "core/managers/AudioManager.h"
#include "core/managers/CameraManager.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/managers/IoManager.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/managers/tests/IoTestSupport.h"
#include "core/runtime/tests/DeadlockWatchdog.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const SObvCoreDeviceId kGate(5, 0, "");
const SObvCoreDeviceId kHall(6, 0, "");
const SObvCoreDeviceId kCameraManagerSystemBox(CIoManager::kSystemIoBoxId, 0, "");
const std::string kGateLine = "0000-0000|CameraName=Gate Video loss";

CManagedTestCamera* AddCamera(CCameraManager& manager, const SObvCoreDeviceId& key, const char* name) {
  return static_cast<CManagedTestCamera*>(manager.AddDevice(17, "", name, nullptr, &key));
}

void PostFrom(CManagedTestCamera* camera, int32_t notifyId, uint16_t data) {
  NotifyPost(static_cast<CPropertyManager*>(camera), 2, 9, notifyId, data, "");
}

bool IsAlertHeld(CIoManager& io, const SObvCoreDeviceId& camera) {
  const int32_t code = MakeErrorCode(1, 9, camera.LocalId, 3, 1);
  CReadLockGuard guard(io.GetListLock());
  for (const SSystemAlertInfo& alert : io.GetSystemIoBox(kCameraManagerSystemBox)->GetAlertInfoList()) {
    if (alert.Code == code) return true;
  }
  return false;
}

void SetVideoLoss(CIoManager& io, bool on) {
  SSystemAlertSettings settings = io.GetSystemAlertSettings();
  settings.UseVideoLoss = on;
  io.SetSystemAlertSettings(settings);
}

// The port lost its connection and raised the camera's alert itself.
void RaiseFromPort(CIoManager& io, CManagedTestCamera* camera) {
  CPort* port = camera->GetPort();
  port->SetSystemAlertDevice(camera->GetDeviceIdNumber(), 9, 17);
  port->SetAlertArmed(false);
  io.SetPinState(MakeErrorCode(1, 9, camera->GetDeviceIdNumber(), 3, 1), true, kCameraManagerSystemBox, 32667);
}

TEST(CameraManager, FactoryByTypeCode) {
  CRegisteredTestCameras classes({17, 21, 41, 48, 60});
  CCameraManager manager;
  CRuntimeLogCapture log;
  EXPECT_EQ(manager.GetCategory(), 9);
  EXPECT_EQ(manager.GetManagerName(), "Camera Manager");
  EXPECT_FALSE(manager.IsAutoOpen());
  EXPECT_EQ(GetDeviceManager(9), &manager);
  EXPECT_EQ(GetCameraManagerServices(), &manager);

  struct SCase {
    int32_t Type;
    const char* Model;
    int32_t TypeAfter;
    std::string ModelGiven;
    bool VideoSource;
  };
  const SCase cases[] = {
      {17, "", 17, "", false},
      {60, "Generic Camera", 60, "", false},  // the generic name means no particular model
      {60, "JQM-Q60", 60, "JQM-Q60", false},
      {21, "", 21, "", false},  // one class for 21 and 41: the code is set afterwards
      {41, "", 41, "", true},
      {48, "", 48, "", true},
  };
  for (const SCase& c : cases) {
    auto* camera = static_cast<CManagedTestCamera*>(manager.CreateNew(c.Type, c.Model, true, "Named", 0));
    ASSERT_NE(camera, nullptr) << c.Type;
    EXPECT_EQ(camera->GetTypeCode(), c.TypeAfter) << c.Type;
    EXPECT_EQ(camera->Model, c.ModelGiven) << c.Type;
    EXPECT_EQ(camera->IsVideoSourceSupported(), c.VideoSource) << c.Type;
    EXPECT_EQ(camera->GetName(), "Named") << c.Type;
    EXPECT_TRUE(camera->IsQuiet()) << c.Type;
    delete camera;
  }
  log.Take();
  EXPECT_EQ(manager.CreateNew(18, "", false, "Cam", 0), nullptr);
  const std::vector<SCapturedLine> lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "CreateNew: Could not create Cam, type not supported.");
  EXPECT_EQ(lines[0].Level, 1u);
}

TEST(CameraManager, DeviceListCarriesTheCameraDetailsAndLimitsComeFromItsStore) {
  CRegisteredTestCameras classes({17});
  CCameraManager manager;
  AddCamera(manager, kGate, "Gate");
  CStructuredElement list("devices");
  ASSERT_EQ(manager.ExportDevicesXml(&list, {}, {}, {CStdStr("masks"), CStdStr("schedule")}, false), 1);
  const std::string xml = list.ExportToXml().c_str();
  EXPECT_NE(xml.find("<masks"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<schedule"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<tours"), std::string::npos) << xml;

  // A camera of this PC is no remote device: nothing is asked of any server.
  int32_t job = 0;
  EXPECT_FALSE(GetCameraManagerServices()->RequestLimitation("Server", &job, kGate));
  EXPECT_EQ(job, -1);
  std::list<SGenericLimitation> all;
  EXPECT_TRUE(manager.GetLimitationStore().GetAllLimitations(all));
  EXPECT_TRUE(all.empty());
}

TEST(CameraManager, Groups) {
  CRegisteredTestCameras classes({17});
  CCameraManager manager;
  auto ids = [&] {
    std::vector<std::string> texts;
    for (const CDeviceGroup& group : manager.GetGroups())
      texts.push_back(std::to_string(group.Id) + ":" + group.Name.c_str() + ":" + std::to_string(group.SecondAttribute));
    return texts;
  };
  EXPECT_THAT(ids(), ElementsAre("1:Root:0"));

  EXPECT_EQ(manager.AddGroup("Lobby", 0, 1, -1), 2);
  EXPECT_EQ(manager.AddGroup("Yard", 0, 1, -1), 3);
  manager.AddGroup(CDeviceGroup(0, "Gate", 0, 1), 1);  // before the second group of its kind
  manager.AddGroup(CDeviceGroup(0, "Top", 7, 0), -1);  // one top group: it is renamed
  EXPECT_THAT(ids(), ElementsAre("1:Top:0", "2:Lobby:1", "4:Gate:1", "3:Yard:1"));
  EXPECT_EQ(manager.GetGroups()[0].FirstAttribute, 7);
  manager.AddGroup(CDeviceGroup(9, "Far", 0, 2), 5);
  EXPECT_EQ(manager.GetNextGroupId(), 5);

  manager.ResetGroups();
  EXPECT_THAT(ids(), ElementsAre("1:Root:0"));

  // Members that no manager knows any more go; a listed camera stays.
  ASSERT_NE(AddCamera(manager, kGate, "Gate"), nullptr);
  CDeviceGroup group(0, "Mixed", 0, 1);
  group.Devices = {kGate, SObvCoreDeviceId(42, 0, ""), kHall};
  manager.AddGroup(group, -1);
  EXPECT_TRUE(manager.PurgeGroupMembers());
  EXPECT_FALSE(manager.PurgeGroupMembers());
  ASSERT_EQ(manager.GetGroups().size(), 2u);
  ASSERT_EQ(manager.GetGroups()[1].Devices.size(), 1u);
  EXPECT_TRUE(manager.GetGroups()[1].Devices[0].Equals(kGate));

  // Deleting the camera takes it out of its groups.
  EXPECT_TRUE(manager.DeleteDevice(kGate));
  EXPECT_THAT(manager.GetGroups()[1].Devices, IsEmpty());
  EXPECT_FALSE(manager.DeleteDevice(kGate));
  EXPECT_FALSE(manager.DeleteDevice(static_cast<CDevice*>(nullptr)));
}

// A camera "Gate" whose video-loss alert is wanted, beside the system box.
class VideoLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Io.CreateSystemIoBox();
    m_Gate = AddCamera(m_Cameras, kGate, "Gate");
    ASSERT_NE(m_Gate, nullptr);
    m_Gate->InitAlertVideoLoss(true);
  }

  CRegisteredTestCameras m_Classes{{17}};
  socket_peers::CDataChannelCollector m_Channel{64};
  CIoManager m_Io;
  CCameraManager m_Cameras;
  CManagedTestCamera* m_Gate = nullptr;
};

TEST_F(VideoLoss, WithdrawnWhileAlertsAreOff) {
  SetVideoLoss(m_Io, false);
  RaiseFromPort(m_Io, m_Gate);
  ASSERT_TRUE(IsAlertHeld(m_Io, kGate));

  m_Cameras.ReportVideoLoss();
  EXPECT_THAT(m_Channel.Take(), ElementsAre(kGateLine));
  EXPECT_FALSE(IsAlertHeld(m_Io, kGate));
  EXPECT_TRUE(m_Gate->GetPort()->IsAlertArmed());
  EXPECT_FALSE(m_Gate->GetPort()->HasSystemAlertDevice());
  m_Cameras.ReportVideoLoss();
  EXPECT_THAT(m_Channel.Take(), IsEmpty()) << "withdrawn once";
  EXPECT_EQ(m_Gate->Opens.load(), 0);
}

TEST_F(VideoLoss, RaisedAgainWhileAlertsAreOn) {
  CManagedTestCamera* hall = AddCamera(m_Cameras, kHall, "Hall");
  ASSERT_NE(hall, nullptr);
  SetVideoLoss(m_Io, true);
  RaiseFromPort(m_Io, m_Gate);

  for (int call = 1; call <= 2; ++call) {
    m_Cameras.ReportVideoLoss();
    EXPECT_EQ(m_Gate->Opens.load(), call);
    EXPECT_THAT(m_Channel.Take(), ElementsAre(kGateLine)) << call;
    EXPECT_TRUE(IsAlertHeld(m_Io, kGate)) << call;
    EXPECT_FALSE(m_Gate->GetPort()->IsAlertArmed()) << "still raised after call " << call;
  }
  EXPECT_EQ(hall->Opens.load(), 0) << "a camera without an alert is left alone";

  // The system box's alert pin was disabled: every armed camera counts as not raised.
  NotifyPost(nullptr, 2, 10, 39, 0, "");
  EXPECT_TRUE(m_Gate->GetPort()->IsAlertArmed());
  m_Cameras.ReportVideoLoss();
  EXPECT_THAT(m_Channel.Take(), IsEmpty());

  // "Alert VIDEO LOSS" switched off: the alert goes, the port forgets the camera.
  m_Gate->GetPort()->SetAlertArmed(false);
  m_Gate->InitAlertVideoLoss(false);
  PostFrom(m_Gate, 32, 16);
  EXPECT_THAT(m_Channel.Take(), ElementsAre(kGateLine));
  EXPECT_FALSE(IsAlertHeld(m_Io, kGate));
  EXPECT_FALSE(m_Gate->GetPort()->HasSystemAlertDevice());
  // And on again: the port raises for the camera.
  m_Gate->InitAlertVideoLoss(true);
  PostFrom(m_Gate, 32, 16);
  EXPECT_TRUE(m_Gate->GetPort()->HasSystemAlertDevice());

  // A camera that goes while its alert is wanted takes its alert with it.
  RaiseFromPort(m_Io, m_Gate);
  m_Channel.Take();
  EXPECT_TRUE(m_Cameras.DeleteDevice(kGate));
  EXPECT_THAT(m_Channel.Take(), ElementsAre(kGateLine));
  EXPECT_FALSE(IsAlertHeld(m_Io, kGate));
}

TEST(CameraManager, CameraEventsBecomeCameraCommands) {
  CRegisteredTestCameras classes({17});
  CCameraManager manager;
  CManagedTestCamera* gate = AddCamera(manager, kGate, "Gate");
  ASSERT_NE(gate, nullptr);

  // The camera's own clock check raises the event; the manager completes the command.
  gate->InitUseAlarmBuffer(true);
  gate->NotifyTimeSynchronization(CDateTime::Now());
  const CStdStr text = gate->GetSynchronisationText();
  ASSERT_EQ(text.size(), 13u);
  EXPECT_THAT(gate->TakeCommands(), ElementsAre("Command Forced /command/date.cgi?DateTime=" + std::string(text.c_str())));

  PostFrom(gate, 41, 0x24);
  EXPECT_THAT(gate->TakeCommands(), ElementsAre("TriggerAlarm 36"));

  const std::string on =
      "Command Forced /command/imagememory.cgi?ImageMemoryFunc=on&ImOverWrite=on&ImAlarmFunc=on&ImAlmAssignedName=&"
      "ImAlmSuffix=date&ImAlmPeriod=always&ImAlmBuffer=on&ImAlmSensor1=off&ImAlmMotion=off";
  struct SCase {
    int32_t Platform;
    bool UseAlarmBuffer;
    uint16_t Data;
    std::vector<std::string> Commands;
  };
  const SCase cases[] = {
      {3, true, 16, {"Command Forced /command/ftpserver.cgi?FtpServerFunc=on", on + "&ImAlmSensor2=off"}},
      {2, true, 16, {"Command Forced /command/ftpserver.cgi?FtpServerFunc=on", on}},
      {2, false, 16,
       {"Command Forced /command/ftpserver.cgi?FtpServerFunc=off",
        "Command Forced /command/imagememory.cgi?ImageMemoryFunc=off"}},
      {1, true, 16, {}},  // not a platform with picture memory
      {3, true, 2, {}},   // not a value that was set
  };
  for (const SCase& c : cases) {
    gate->InitPlatform(c.Platform);
    gate->InitUseAlarmBuffer(c.UseAlarmBuffer);
    PostFrom(gate, 40, c.Data);
    EXPECT_EQ(gate->TakeCommands(), c.Commands) << c.Platform << " " << c.UseAlarmBuffer << " " << c.Data;
  }
  // Switching the buffer off lets the clock be set again at once.
  gate->InitUseAlarmBuffer(true);
  gate->NotifyTimeSynchronization(CDateTime::Now());
  EXPECT_THAT(gate->TakeCommands(), ::testing::SizeIs(1));
}

// An analytics package pin of the metadata filter box.
CCameraSchedule::CScheduleItem PackageItem(int32_t pin) {
  CCameraSchedule::CScheduleItem item;
  CCameraSchedule::SInput input;
  input.IoBoxId = SObvCoreDeviceId(CIoManager::kWqzIoBoxId, 0, "");
  input.PinNumber = pin;
  item.Inputs.push_back(input);
  return item;
}

void SetWeekdays(CManagedTestCamera* camera, int32_t weekdays) {
  CCameraSchedule schedule = camera->GetSchedule();
  for (CCameraSchedule::CScheduleItem& item : schedule.Items) item.Weekdays = weekdays;
  camera->SetSchedule(schedule);
}

TEST(CameraManager, PackagesFollowTheSchedules) {
  CRegisteredTestCameras classes({17});
  CCameraManager manager;
  CManagedTestCamera* gate = AddCamera(manager, kGate, "Gate");
  CManagedTestCamera* hall = AddCamera(manager, kHall, "Hall");
  for (CManagedTestCamera* camera : {gate, hall}) {
    camera->MetaData = true;
    camera->InitPackages(1, 1);
  }
  gate->Packages = {{5, 3}};
  hall->Packages = {{6, 4}};
  // The gate's item selects its own package 3; the hall's item selects the gate's pin too,
  // but the gate's own choice comes first. The hall has no item of its own package.
  CCameraSchedule gateSchedule;
  gateSchedule.AddItem(PackageItem(5));
  gate->SetSchedule(gateSchedule);
  CCameraSchedule hallSchedule;
  hallSchedule.AddItem(PackageItem(5));
  hall->SetSchedule(hallSchedule);

  const CDateTime start = CDateTime::Now();
  auto ms = [](int64_t count) { return CTimeInterval(count * 10000); };
  const CTimeInterval ms500 = ms(500);
  manager.OnTimer(start);
  EXPECT_THAT(gate->TakeActivated(), ElementsAre(3));
  EXPECT_THAT(hall->TakeActivated(), IsEmpty());
  EXPECT_EQ(gate->TourPasses.load(), 1);

  // 500 ms later the package step waits; the cameras' steps run.
  gate->InitPackages(1, 1);
  manager.OnTimer(start + ms500);
  EXPECT_THAT(gate->TakeActivated(), IsEmpty());
  EXPECT_EQ(gate->TourPasses.load(), 2);
  // A clock that went back runs it at once: the package is chosen again.
  manager.OnTimer(start + (-ms500));
  EXPECT_THAT(gate->TakeActivated(), ElementsAre(3));

  // Active with the package already set: nothing to do.
  manager.ApplyPackageSchedules(start + ms(1000));
  EXPECT_THAT(gate->TakeActivated(), IsEmpty());
  // Off: the default comes back. On again: the package is applied again although the
  // active id never changed.
  SetWeekdays(gate, 0);
  SetWeekdays(hall, 0);
  manager.ApplyPackageSchedules(start + ms(2000));
  EXPECT_THAT(gate->TakeActivated(), ElementsAre(1));
  gate->InitPackages(3, 1);
  SetWeekdays(gate, 0x7F);
  manager.ApplyPackageSchedules(start + ms(3000));
  EXPECT_THAT(gate->TakeActivated(), ElementsAre(3));
  EXPECT_FALSE(gate->GetSchedule().Items[0].CarriedFlag);
}

TEST(CameraManager, TimerPassWhileCamerasComeAndGo) {
  CRegisteredTestCameras classes({17});
  CCameraManager manager;
  std::atomic<bool> done{false};
  std::atomic<int> passes{0};
  std::thread timer([&] {
    CDateTime now = CDateTime::Now();
    while (!done.load()) {
      manager.OnTimer(now);
      manager.ReportVideoLoss();
      manager.PurgeGroupMembers();
      now += CTimeInterval(int64_t{100} * 10000);
      ++passes;
    }
  });
  for (int round = 0; round < 40; ++round) {
    const SObvCoreDeviceId key(100 + round % 3, 0, "");
    CManagedTestCamera* camera = AddCamera(manager, key, "Moving");
    if (camera == nullptr) continue;
    CDeviceGroup group(0, "Moving", 0, 1);
    group.Devices = {key};
    manager.AddGroup(group, -1);
    EXPECT_TRUE(manager.DeleteDevice(key));
  }
  // At least one pass saw the list change under it.
  while (passes.load() < 2) std::this_thread::yield();
  done = true;
  timer.join();
  for (const CDeviceGroup& group : manager.GetGroups()) EXPECT_THAT(group.Devices, IsEmpty());
}

// An alarm item named so, armed by the inputs.
CCameraSchedule AlarmSchedule(const char* name, const std::vector<CCameraSchedule::SInput>& inputs) {
  CCameraSchedule schedule;
  CCameraSchedule::CScheduleItem item;
  item.Name = name;
  item.AlarmRecording = true;
  item.Inputs = inputs;
  schedule.AddItem(item);
  return schedule;
}

// Removing a pin's last link has the cameras drop inputs that went (camera list, then each
// schedule) while schedule passes ask the I/O manager for pin states and boxes come and go
// (the I/O list's writer): no order of these closes a cycle.
TEST(CameraManager, LinkRemovalsBesideSchedulePassesAndBoxChanges) {
  CRegisteredTestCameras cameraClasses({17});
  CRegisteredTestBoxes boxClasses({40});
  CIoManager io;
  CCameraManager manager;
  const SObvCoreDeviceId box(7, 0, ""), passingBox(8, 0, "");
  auto* testBox = static_cast<CTestIoBox*>(io.AddDevice(40, "", "Box", nullptr, &box));
  ASSERT_NE(testBox, nullptr);
  testBox->AddTestPin(1, kInputPinType);
  CManagedTestCamera* gate = AddCamera(manager, kGate, "Gate");
  ASSERT_NE(gate, nullptr);
  gate->SetSchedule(AlarmSchedule("Alarm", {{box, 1}}));

  constexpr int kRounds = 200;
  CDeadlockWatchdog watchdog("link removals beside schedule passes and box changes");
  std::thread passes([&] {
    for (int i = 0; i < kRounds; ++i) {
      gate->ForceScheduleCheck();
      gate->ProcessSchedule(CDateTime::Now());
    }
  });
  std::thread links([&] {
    for (int i = 0; i < kRounds; ++i) {
      io.SetCameraList(box, 1, kInputPinType, {kGate});
      io.RemoveLastPinCameraLink(SIoPinRef(box, 1, kInputPinType));
    }
  });
  std::thread boxes([&] {
    for (int i = 0; i < kRounds / 4; ++i) {
      if (io.AddDevice(40, "", "Passing", nullptr, &passingBox) != nullptr) io.DeleteDevice(passingBox);
    }
  });
  passes.join();
  links.join();
  boxes.join();
  EXPECT_EQ(gate->GetSchedule().Items.at(0).Inputs.size(), 1u) << "the valid input stays";
}

// Schedules set one after another while inputs that went are dropped and packages are
// stepped: each of those changes the schedule in place, so the last schedule set is the one
// that stays.
TEST(CameraManager, ScheduleChangesBesideSetsKeepTheLastSchedule) {
  CRegisteredTestCameras cameraClasses({17});
  CIoManager io;
  CCameraManager manager;
  CManagedTestCamera* gate = AddCamera(manager, kGate, "Gate");
  ASSERT_NE(gate, nullptr);
  const SObvCoreDeviceId unknownBox(9, 0, "");
  gate->MetaData = true;

  constexpr int kSets = 300;
  std::atomic<bool> setting{true};
  CDeadlockWatchdog watchdog("schedule changes beside sets");
  std::thread changes([&] {
    CDateTime now = CDateTime::Now();
    while (setting.load()) {
      manager.RemoveInvalidScheduleInputs();
      now += CTimeInterval(int64_t{1000} * 10000);
      manager.ApplyPackageSchedules(now);
    }
  });
  for (int i = 1; i <= kSets; ++i) {
    const std::string name = "Plan " + std::to_string(i);
    gate->SetSchedule(AlarmSchedule(name.c_str(), {{unknownBox, 1}}));
  }
  setting = false;
  changes.join();
  EXPECT_EQ(gate->GetSchedule().Items.at(0).Name, "Plan 300");
}

}  // namespace
