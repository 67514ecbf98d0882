// The camera's recorders and its schedule-driven recording: a real file recorder on the
// camera's frame store (frames of a fixture recording), the schedule pass driven with
// chosen times, and the files read back with the fixture dumper.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/camera/MaskingBlock.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/DeviceAudioLinks.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/TextTable.h"

namespace {

using CItem = CCameraSchedule::CScheduleItem;

CTimeInterval Seconds(int64_t seconds) { return CTimeInterval(seconds * kTicksPerSecond); }

// One storage location, the test's folder.
class CFolderStorage : public IDeviceStorageLocations {
 public:
  explicit CFolderStorage(std::string folder) : m_Folder(std::move(folder)) {}
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId&, int32_t) override {
    return Refuse ? SObvCoreDeviceId() : SObvCoreDeviceId(1);
  }
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId&) override { return m_Folder.c_str(); }
  int32_t GetStorageLocationMaxFileSize(const SObvCoreDeviceId&) override { return CFileRecorder::kDefaultMaxFileSize; }

  bool Refuse = false;

 private:
  std::string m_Folder;
};

// The pins of the test's I/O boxes: box 5 has inputs 1 and 2, box 9 an object-data pin 3.
class CPinIoManager : public CFakeCameraIoManager {
 public:
  int32_t GetPinState(const SObvCoreDeviceId& box, int32_t pinNumber) override {
    const auto found = States.find({box.LocalId, pinNumber});
    return found != States.end() ? found->second : 0;
  }
  bool HasPinOfType(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) override {
    return FindPin(box, pinNumber, pinType) != nullptr;
  }
  std::map<std::pair<int32_t, int32_t>, int32_t> States;
};

// A recorder that writes nothing and says which file of its series it writes.
class CCountingRecorder : public IDeviceRecorder {
 public:
  void SetSettings(const SDeviceRecorderSettings& settings) override {
    m_Interval = settings.FrameInterval;
    m_Label = settings.CallerText != nullptr ? settings.CallerText : "";
  }
  void StartRecording(int32_t trigger, const CDateTime* startTime, const char*) override {
    m_Start = startTime != nullptr ? *startTime : CDateTime::Now();
    m_Recording = true;
  }
  void StopRecording(bool) override { m_Recording = false; }
  CTimeInterval GetDuration() override { return m_Interval; }
  void SetDuration(CTimeInterval duration) override { m_Interval = duration; }
  CStdStr GetCallerText() override { return m_Label; }
  int32_t GetFileCount() override { return FilesClosed; }
  bool IsRecording() override { return m_Recording; }
  CDateTime GetStartTime() override { return m_Start; }
  CDateTime GetStopTime() override { return m_Start; }
  CDateTime GetFirstFrameTime() override { return m_Start; }
  CDateTime GetLastFrameTime() override { return m_Start; }
  CStdStr GetRecordingFolder() override { return "/recordings"; }
  CStdStr GetTriggerLetter() override { return "U"; }

  int32_t FilesClosed = 0;

 private:
  CTimeInterval m_Interval;
  CStdStr m_Label;
  CDateTime m_Start;
  bool m_Recording = false;
};

class CCountingRecorderFactory : public IDeviceRecorderFactory {
 public:
  std::unique_ptr<IDeviceRecorder> CreateRecorder() override {
    auto recorder = std::make_unique<CCountingRecorder>();
    Made.push_back(recorder.get());
    return recorder;
  }
  std::vector<CCountingRecorder*> Made;  // valid while their recorders exist
};

// A microphone grouped with the camera; closed like the camera.
class CGroupedAudio : public CTestAudioDevice {
 public:
  CGroupedAudio() {
    SetUsageTracked(false);
    SetDeviceId(21);
  }
  ~CGroupedAudio() override { DeleteRecorders(kRecordTriggerAll, false); }
};

class CAudioGroup : public IDeviceAudioLinks {
 public:
  std::vector<SObvCoreDeviceId> GetAudioGroupList(const SObvCoreDeviceId&) override { return Linked; }
  void UseDeviceById(const SObvCoreDeviceId& id, const std::function<void(CDevice*)>& use) override {
    const auto found = Devices.find(id.LocalId);
    use(found != Devices.end() ? found->second : nullptr);
  }
  std::vector<SObvCoreDeviceId> Linked;
  std::map<int32_t, CDevice*> Devices;
};

// A camera that stays closed while it records (no driver behind it), with the settings the
// tests set.
class CRecordingCamera : public CTestCamera {
 public:
  CRecordingCamera() {
    SetUsageTracked(false);
    m_Name.InitValue("Gate");
    SetDeviceId(7);
    m_RecordingRestartOverlap = CTimeInterval();
  }
  ~CRecordingCamera() override { DeleteRecorders(kRecordTriggerAll, false); }

  TListProperty<int32_t>& JpegFrameRateList() { return m_JpegFrameRateList; }
  TListProperty<int32_t>& Mpeg4FrameRateList() { return m_Mpeg4FrameRateList; }
  TListProperty<int32_t>& H264FrameRateList() { return m_H264FrameRateList; }
  TListProperty<int32_t>& ScheduleJpegFrameRateList() { return m_ScheduleJpegFrameRateList; }
  TListProperty<int32_t>& ScheduleH264FrameRateList() { return m_ScheduleH264FrameRateList; }
  TListProperty<int32_t>& JpegQualityList() { return m_JpegQualityList; }
  TProperty<int32_t>& CameraPlatform() { return m_CameraPlatform; }
  TProperty<bool>& FreezeDuringPtzMovement() { return m_FreezeDuringPtzMovement; }
  void SetMaximumJpegQuality(int32_t value) { m_MaximumJpegQuality = value; }
  int32_t AlarmMark2() { return m_AlarmMark2; }
  bool GetMaskWithoutPosition() override { return MaskWithoutPosition; }
  bool MaskWithoutPosition = false;

  uint8_t RecorderId(int32_t trigger) {
    const std::vector<uint8_t> ids = GetRecorderIds(trigger);
    return ids.empty() ? 0 : ids.front();
  }
  int32_t RecorderInterval(uint8_t id) {
    int32_t interval = -1;
    GetRecorderInfo(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    &interval, nullptr, nullptr, nullptr);
    return interval;
  }
  CDateTime RecorderLastFrame(uint8_t id) {
    CDateTime last;
    GetRecorderInfo(id, nullptr, nullptr, nullptr, nullptr, &last, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr);
    return last;
  }

  // The association request bits of "Trigger AlarmBuffer" events, in order.
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override {
    if (itemId == 41) AlarmBufferRequests.push_back(code);
    CTestCamera::OnPropertyChanged(groupId, itemId, code, text);
  }
  std::vector<int32_t> AlarmBufferRequests;
};

CItem AlarmItem(int32_t box, int32_t pin) {
  CItem item;
  item.AlarmRecording = true;
  item.PreRecordingEnable = true;
  item.PreRecordingDuration = 2;
  item.PostRecordingType = false;
  item.PostRecordingDuration = 10;
  item.Inputs.push_back({SObvCoreDeviceId(box), pin});
  return item;
}

CCameraSchedule Schedule(const std::vector<CItem>& items) {
  CCameraSchedule schedule;
  schedule.Items = items;
  return schedule;
}

CItem ScheduleItem() {
  CItem item;
  item.ScheduleRecording = true;
  return item;
}

std::vector<std::string> CamFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/Gate - 7")) {
    if (entry.path().extension() == ".cam") found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CameraRecording : public testing::Test {
 protected:
  void SetUp() override {
    SetDeviceStorageLocations(&m_Storage);
    SetDeviceAudioLinks(&m_Audio);
  }
  void TearDown() override {
    SetDeviceStorageLocations(nullptr);
    SetDeviceAudioLinks(nullptr);
  }

  // Frames 1.5 s apart, the last half a second before `end`, each first in the recording
  // (the recorder's last frame time is a second past its first until a second one comes).
  // The fixture is made before the test takes its time.
  static std::vector<SSourceFrame> Pictures() {
    const std::vector<std::string> jpeg =
        CRecordingFixtures::Get().Make("--codec jpeg --size 64x48 --rate 5 --duration 2");
    return jpeg.size() == 1 ? LoadFrames(jpeg[0], MovieRecordingMedia()) : std::vector<SSourceFrame>();
  }
  void StoreFrames(CRecordingCamera& camera, const std::vector<SSourceFrame>& frames, CDateTime end, size_t count) {
    ASSERT_GE(frames.size(), count);
    for (size_t i = 0; i < count; ++i) {
      const int64_t before = static_cast<int64_t>(count - 1 - i) * kTicksPerSecond * 3 / 2 + kTicksPerSecond / 2;
      m_LastStored = end - CTimeInterval(before);
      camera.Frames().Store(frames[i].Parts, m_LastStored, true);
    }
  }

  CTempFolder m_Folder;
  CFolderStorage m_Storage{m_Folder.Path()};
  CAudioGroup m_Audio;
  CPinIoManager m_Io;
  CDateTime m_LastStored;
};

TEST_F(CameraRecording, AnAlarmInputRecordsItsPreRecordingAndKeepsThePostDuration) {
  CFileRecorderFactory factory;
  CRecordingCamera camera;
  m_Io.Pins.push_back({SObvCoreDeviceId(5), 1, kInputPinType, "Door"});
  CItem item = AlarmItem(5, 1);
  item.PreRecordingDuration = 3;
  camera.SetSchedule(Schedule({item}));
  const std::vector<SSourceFrame> pictures = Pictures();
  const CDateTime start = CDateTime::Now();
  StoreFrames(camera, pictures, start, 3);

  // Input on: a recorder of trigger 4 with the 3 s before the start, the input as its alarm
  // device and pin, and the alarm marked.
  m_Io.States[{5, 1}] = 1;
  camera.ProcessSchedule(start);
  const uint8_t id = camera.RecorderId(eRecordTriggerAlarm);
  ASSERT_NE(id, 0);
  int32_t device = 0;
  int32_t pin = 0;
  ASSERT_TRUE(camera.GetRecorderInfo(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, &device, &pin, nullptr));
  EXPECT_EQ(device, 5);
  EXPECT_EQ(pin, 1);
  ASSERT_TRUE(WaitFor([&] { return camera.RecorderLastFrame(id) == m_LastStored; }));

  // Off: kept for 10 s after the last pass that saw it on, then every alarm recorder goes.
  m_Io.States[{5, 1}] = 0;
  struct SPass {
    int64_t seconds;
    int32_t recorders;
  };
  for (const SPass pass : {SPass{1, 1}, SPass{10, 1}, SPass{11, 0}, SPass{12, 0}}) {
    SCOPED_TRACE(pass.seconds);
    camera.ProcessSchedule(start + Seconds(pass.seconds));
    EXPECT_EQ(camera.GetRecorderCount(eRecordTriggerAlarm), pass.recorders);
  }

  const std::vector<std::string> files = CamFiles(m_Folder.Path());
  ASSERT_EQ(files.size(), 1u);
  const std::string dump = DumpRecording(files);
  // 3 s reach back over two frames (2 and 0.5 s before the start), not the one 3.5 s back.
  EXPECT_TRUE(Contains(dump, "index at ")) << dump;
  EXPECT_TRUE(Contains(dump, " entries 2\n")) << dump;
  EXPECT_TRUE(Contains(dump, "alarms at ")) << dump;
  EXPECT_TRUE(Contains(dump, "trigger 4 alarms 1")) << dump;
}

TEST_F(CameraRecording, PostRecordingFromTheStartEndsWhileTheInputStaysOn) {
  CCountingRecorderFactory factory;
  SetDeviceRecorderFactory(&factory);
  CRecordingCamera camera;
  CItem item = AlarmItem(5, 1);
  item.PostRecordingType = true;
  camera.SetSchedule(Schedule({item}));
  m_Io.Pins.push_back({SObvCoreDeviceId(5), 1, kInputPinType, "Door"});
  m_Io.States[{5, 1}] = 1;
  const CDateTime start = kNoon;
  struct SPass {
    int64_t seconds;
    int32_t recorders;
  };
  // Started at noon: running until noon + 10 s, then gone, and not started again while the
  // input never went off.
  for (const SPass pass : {SPass{0, 1}, SPass{5, 1}, SPass{10, 1}, SPass{11, 0}, SPass{12, 0}}) {
    SCOPED_TRACE(pass.seconds);
    camera.ProcessSchedule(start + Seconds(pass.seconds));
    EXPECT_EQ(camera.GetRecorderCount(eRecordTriggerAlarm), pass.recorders);
  }
  camera.DeleteRecorders(kRecordTriggerAll, false);
  SetDeviceRecorderFactory(nullptr);
}

TEST_F(CameraRecording, TheSchedulePassRunsOnceASecondUnlessForced) {
  CCountingRecorderFactory factory;
  SetDeviceRecorderFactory(&factory);
  CRecordingCamera camera;
  camera.ProcessSchedule(kNoon);
  camera.SetSchedule(Schedule({ScheduleItem()}));
  camera.ProcessSchedule(Ms(kNoon, 300));
  EXPECT_EQ(camera.GetRecorderCount(eRecordTriggerSchedule), 0);
  camera.ForceScheduleCheck();
  camera.ProcessSchedule(Ms(kNoon, 400));
  EXPECT_EQ(camera.GetRecorderCount(eRecordTriggerSchedule), 1);

  // A disabled item, an item of a cleanup job and one outside its window take no part.
  CItem disabled = ScheduleItem();
  disabled.Enable = false;
  CItem cleanup = ScheduleItem();
  cleanup.Special = std::make_unique<CCameraSchedule::CCleanupJobScheduleItem>();
  CItem elsewhere = ScheduleItem();
  elsewhere.Type = CItem::eTypeDateTime;
  elsewhere.StartDateTime = kNoon + Seconds(3600);
  camera.SetSchedule(Schedule({disabled, cleanup, elsewhere}));
  camera.ProcessSchedule(Ms(kNoon, 1400));
  EXPECT_EQ(camera.GetRecorderCount(eRecordTriggerSchedule), 0);
  camera.DeleteRecorders(kRecordTriggerAll, false);
  SetDeviceRecorderFactory(nullptr);
}

// A recording that starts over as a new series and fails to start leaves its trigger without
// recorder; the next pass starts one again while the wish holds.
TEST_F(CameraRecording, ARecordingLostAtItsSeriesChangeIsStartedAgain) {
  CCountingRecorderFactory factory;
  SetDeviceRecorderFactory(&factory);
  struct SCase {
    const char* name;
    CItem item;
    int32_t trigger;
  };
  const SCase cases[] = {{"schedule", ScheduleItem(), eRecordTriggerSchedule},
                         {"alarm", AlarmItem(5, 1), eRecordTriggerAlarm}};
  m_Io.Pins.push_back({SObvCoreDeviceId(5), 1, kInputPinType, "Door"});
  m_Io.States[{5, 1}] = 1;
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    CRecordingCamera camera;
    camera.SetSchedule(Schedule({test.item}));
    camera.ProcessSchedule(kNoon);
    ASSERT_EQ(camera.GetRecorderCount(test.trigger), 1);
    factory.Made.back()->FilesClosed = 10000;
    m_Storage.Refuse = true;
    EXPECT_TRUE(camera.ProcessCheckRecording(kNoon + Seconds(1)));
    EXPECT_EQ(camera.GetRecorderCount(test.trigger), 0);
    m_Storage.Refuse = false;
    camera.ProcessSchedule(kNoon + Seconds(2));
    EXPECT_EQ(camera.GetRecorderCount(test.trigger), 1);
  }
  SetDeviceRecorderFactory(nullptr);
}

TEST_F(CameraRecording, ASeriesPast10000FilesStartsOverWithItsAudio) {
  CCountingRecorderFactory factory;
  SetDeviceRecorderFactory(&factory);
  struct SCase {
    int32_t cameraClosed;  // files closed: the current file is the next one
    int32_t audioClosed;   // -1: no audio grouped
    bool restarted;
  };
  const SCase cases[] = {{9999, -1, false}, {10000, -1, true}, {49, 10000, true}, {49, 9999, false}};
  for (const SCase& test : cases) {
    SCOPED_TRACE(testing::Message() << test.cameraClosed << " " << test.audioClosed);
    CRecordingCamera camera;
    factory.Made.clear();
    CGroupedAudio audio;
    m_Audio.Linked.clear();
    m_Audio.Devices.clear();
    if (test.audioClosed >= 0) {
      m_Audio.Linked.push_back(SObvCoreDeviceId(21));
      m_Audio.Devices[21] = &audio;
    }
    const uint8_t old = camera.AddRecorder(500, 0, eRecordTriggerSchedule, &kNoon, nullptr, nullptr, "label", 0, 0);
    ASSERT_NE(old, 0);
    const std::vector<uint8_t> oldAudio = audio.GetRecorderIds(eRecordTriggerSchedule);
    ASSERT_EQ(oldAudio.size(), test.audioClosed >= 0 ? 1u : 0u);
    for (CCountingRecorder* made : factory.Made) made->FilesClosed = test.audioClosed;
    factory.Made.front()->FilesClosed = test.cameraClosed;

    EXPECT_EQ(camera.ProcessCheckRecording(kNoon), test.restarted);
    const std::vector<uint8_t> ids = camera.GetRecorderIds(eRecordTriggerSchedule);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.front() != old, test.restarted);
    if (test.restarted) {
      EXPECT_EQ(camera.RecorderInterval(ids.front()), 500);
      CStdStr label;
      camera.GetRecorderInfo(ids.front(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &label, nullptr, nullptr, nullptr, nullptr, nullptr);
      EXPECT_EQ(label, "label");
    }
    if (test.audioClosed >= 0) {
      const std::vector<uint8_t> audioIds = audio.GetRecorderIds(eRecordTriggerSchedule);
      ASSERT_EQ(audioIds.size(), 1u);
      EXPECT_EQ(audioIds.front() != oldAudio.front(), test.restarted);
    }
    // Within the minute the check does not look again.
    EXPECT_FALSE(camera.ProcessCheckRecording(kNoon + Seconds(59)));
    camera.DeleteRecorders(kRecordTriggerAll, false);
    audio.DeleteRecorders(kRecordTriggerAll, false);
  }
  SetDeviceRecorderFactory(nullptr);
}

// A recording asked for every picture has no frame interval whatever rate the camera's lists
// name, so that nothing the camera sends, a burst after a stall included, is thinned; an
// interval above a second becomes 90 % of itself.
TEST_F(CameraRecording, ARecordingOfEveryPictureHasNoFrameInterval) {
  CCountingRecorderFactory factory;
  SetDeviceRecorderFactory(&factory);
  struct SCase {
    int32_t codec;
    int32_t jpegRate;   // hundredths of a frame per second
    int32_t mpeg4Rate;
    int32_t interval;   // "Interval"
    int32_t trigger;
    int32_t given;      // the caller's interval
    int32_t recorded;
  };
  const SCase cases[] = {
      {0, 500, 0, 0, 1, 0, 0},         {0, 500, 0, 100, 1, 0, 0},      {0, 500, 0, 200, 1, 0, 0},
      {0, 500, 0, 300, 256, 0, 0},     {7, 0, 3000, 10, 1, 0, 0},      {7, 0, 3000, 40, 1, 0, 0},
      {4, 500, 3000, 10, 1, 0, 0},     {0, 50, 0, 100, 1, 0, 0},       {0, 500, 0, 100, 2, 0, 0},
      {0, 500, 0, 0, 1, -1, 0},        {0, 500, 0, 100, 2, -1, 0},     {0, 500, 0, 100, 4, -1, 0},
      {0, 500, 0, 100, 2, 2000, 1800}, {0, 500, 0, 100, 4, 1000, 1000}, {0, 500, 0, 100, 1, 300, 300},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(testing::Message() << test.codec << " " << test.jpegRate << " " << test.mpeg4Rate << " "
                                    << test.interval << " " << test.trigger << " " << test.given);
    CRecordingCamera camera;
    camera.VideoCodec().InitValue(test.codec);
    camera.JpegFrameRateList().InitValue(test.jpegRate);
    camera.Mpeg4FrameRateList().InitValue(test.mpeg4Rate);
    camera.Interval().InitValue(test.interval);
    const uint8_t id = camera.AddRecorder(test.given, 0, test.trigger, &kNoon, nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(id, 0);
    EXPECT_EQ(camera.RecorderInterval(id), test.recorded);
  }
  SetDeviceRecorderFactory(nullptr);
}

// The block carries the masks, the camera's freeze setting and its model's flag for frames
// without a position.
TEST_F(CameraRecording, AMaskedCamerasRecordingCarriesTheMaskingBlock) {
  CFileRecorderFactory factory;
  SPrivacyMask mask;
  mask.Type = 1;
  mask.Data = 0x00FF00FF;
  mask.Corners = {{-100000, 50000}, {100000, 50000}, {100000, -50000}, {-100000, -50000}};
  const std::vector<SSourceFrame> pictures = Pictures();
  for (const bool maskWithoutPosition : {false, true}) {
    SCOPED_TRACE(maskWithoutPosition);
    CRecordingCamera camera;
    camera.FreezeDuringPtzMovement().InitValue(true);
    camera.MaskWithoutPosition = maskWithoutPosition;
    camera.SetMaskList({mask});
    const CDateTime start = CDateTime::Now();
    StoreFrames(camera, pictures, start, 2);
    const CTimeInterval span = Seconds(3);
    const uint8_t id = camera.AddRecorder(0, 0, eRecordTriggerManual, &start, &span, nullptr, nullptr, 0, 0);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(WaitFor([&] { return camera.RecorderLastFrame(id) == m_LastStored; }));
    ASSERT_TRUE(camera.DeleteRecorder(id));

    const std::vector<std::string> files = CamFiles(m_Folder.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::string dump = DumpRecording(files);
    std::filesystem::remove(files[0]);
    // 14 bytes of head and 8 + 4 * 8 of the one mask.
    EXPECT_TRUE(Contains(dump, "tag 201 length 54")) << dump;
    EXPECT_TRUE(Contains(dump, "masking whole-without-position " + std::to_string(maskWithoutPosition) +
                                   " whole-with-flag 1 flip 0 masks 1"))
        << dump;
    EXPECT_TRUE(Contains(dump, "  mask 0 type 1 data 0x00FF00FF pairs (-100000,50000) (100000,50000) "
                               "(100000,-50000) (-100000,-50000)"))
        << dump;
  }

  // The block is the fixture writer's, byte for byte.
  EXPECT_EQ(Hex(BuildMaskingBlock({mask}, true, false, 180)),
            FixtureHex(m_Folder, "pack_masking([PrivacyMask(1, 0x00FF00FF, [(-100000, 50000), (100000, 50000), "
                                 "(100000, -50000), (-100000, -50000)])], 1, 0, 180)"));
}

TEST_F(CameraRecording, AScheduleRecordingOfAJpegStreamKeepsOneFramePerInterval) {
  CFileRecorderFactory factory;
  CRecordingCamera camera;
  const std::vector<SSourceFrame> pictures = Pictures();
  ASSERT_FALSE(pictures.empty());
  const CDateTime start = CDateTime::Now();
  const uint8_t id = camera.AddRecorder(500, 0, eRecordTriggerSchedule, &start, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(id, 0);
  // 2 s of pictures at 10 a second, every one a key frame: one every half second is kept.
  for (int64_t k = 0; k <= 20; ++k) {
    m_LastStored = start + CTimeInterval(k * kTicksPerSecond / 10);
    camera.Frames().Store(pictures[static_cast<size_t>(k) % pictures.size()].Parts, m_LastStored, true);
  }
  ASSERT_TRUE(WaitFor([&] { return camera.RecorderLastFrame(id) == m_LastStored; }));
  ASSERT_TRUE(camera.DeleteRecorder(id));
  const std::vector<std::string> files = CamFiles(m_Folder.Path());
  ASSERT_EQ(files.size(), 1u);
  const std::string dump = DumpRecording(files);
  EXPECT_TRUE(Contains(dump, "trigger 2 alarms 0")) << dump;
  EXPECT_TRUE(Contains(dump, " entries 5\n")) << dump;
}

TEST_F(CameraRecording, RecordingParametersFollowTheActiveItemsAndTheCodec) {
  struct SCase {
    const char* name;
    int32_t codec;
    int32_t streamRate;
    int32_t itemRate;
    int32_t interval;          // "Interval" afterwards
    int32_t scheduleInterval;
  };
  // The rates are hundredths of a frame per second; an item names its rate by caption.
  const SCase cases[] = {
      {"h264 item 5 fps", 4, 1000, 500, 200, 0},
      {"jpeg stream 10 fps, item 2 fps", 0, 1000, 200, 100, 500},
      {"jpeg stream 1 fps, item 0.5 fps", 0, 100, 50, 1000, 2000},
      {"h264 item 0.5 fps", 4, 1000, 50, 2000, 2000},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    CRecordingCamera camera;
    camera.VideoCodec().InitValue(test.codec);
    camera.JpegFrameRateList().InitValue(test.streamRate);
    camera.H264FrameRateList().InitValue(test.streamRate);
    auto& scheduleList = test.codec == 4 ? camera.ScheduleH264FrameRateList() : camera.ScheduleJpegFrameRateList();
    CTextTable::GetInstance()->AddText(90001, "Rate");
    scheduleList.AddItem(test.itemRate, 90001);
    CItem item = ScheduleItem();
    item.Framerate = "Rate";
    int32_t interval = -1;
    int32_t scheduleInterval = -1;
    int32_t alarmInterval = -1;
    camera.UpdateRecordingParameters({item}, interval, scheduleInterval, alarmInterval);
    EXPECT_EQ(camera.Interval().GetValue(), test.interval);
    EXPECT_EQ(scheduleInterval, test.scheduleInterval);
    EXPECT_EQ(alarmInterval, 0);
  }

  // Quality as a share of the codec's largest value; 100 while that is unknown.
  CRecordingCamera camera;
  camera.JpegQualityList().AddItem(40, 90002);
  camera.SetMaximumJpegQuality(0);
  EXPECT_EQ(camera.GetRecordingParameter(40), 100);
  camera.SetMaximumJpegQuality(80);
  EXPECT_EQ(camera.GetRecordingParameter(40), 50);
  int32_t interval = -1;
  int32_t scheduleInterval = -1;
  int32_t alarmInterval = -1;
  camera.UpdateRecordingParameters({}, interval, scheduleInterval, alarmInterval);
  EXPECT_EQ(camera.ImageQuality().GetValue(), 50);
}

TEST_F(CameraRecording, ThePictureMemoryFollowsTheObjectDetectionPinOfAnAlarmItem) {
  CCountingRecorderFactory factory;
  SetDeviceRecorderFactory(&factory);
  CRecordingCamera camera;
  camera.SetQuiet(false);
  camera.UseAlarmBuffer().InitValue(true);
  camera.CameraPlatform().InitValue(2);
  CItem item = AlarmItem(9, 3);
  item.Type = CItem::eTypeDateTime;
  item.StartDateTime = kNoon;
  item.Duration = Seconds(60);
  camera.SetSchedule(Schedule({item}));
  m_Io.Pins.push_back({SObvCoreDeviceId(9), 3, 1002, "Object"});

  camera.ProcessSchedule(kNoon + Seconds(10));
  camera.SetImageMemoryAssociation(0, true);  // the driver switched it on
  camera.ProcessSchedule(kNoon + Seconds(20));
  // With the alarm buffer the item stays for 4 s after its window, then the request to
  // switch the association off follows.
  camera.ProcessSchedule(kNoon + Seconds(63));
  camera.ProcessSchedule(kNoon + Seconds(65));
  EXPECT_EQ(camera.AlarmBufferRequests, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(camera.AlarmMark2(), -1);
  camera.DeleteRecorders(kRecordTriggerAll, false);
  SetDeviceRecorderFactory(nullptr);
}

TEST_F(CameraRecording, AnInputIsUsedByTheEnabledItemsThatAreActiveNow) {
  CRecordingCamera camera;
  camera.SetSchedule(Schedule({AlarmItem(5, 1)}));
  EXPECT_TRUE(camera.UsesInputPin(SObvCoreDeviceId(5), 1));
  EXPECT_FALSE(camera.UsesInputPin(SObvCoreDeviceId(5), 2));
  EXPECT_FALSE(camera.UsesInputPin(SObvCoreDeviceId(6), 1));
  CItem disabled = AlarmItem(5, 1);
  disabled.Enable = false;
  camera.SetSchedule(Schedule({disabled}));
  EXPECT_FALSE(camera.UsesInputPin(SObvCoreDeviceId(5), 1));
}

}  // namespace
