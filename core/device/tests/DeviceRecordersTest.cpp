/*
 * Checks how a device starts, lists, finishes and deletes its recorders, with fakes in place of
 * the recorder factory, the storage locations and the audio links. AddRecorder asks the storage
 * for a location, has the factory make a recorder, passes it settings, starts it and registers a
 * recording item; deletion has the storage finish that item while the recorder is still listed.
 * The fakes note each step in logs that outlive the recorders, and the tests read those. The last
 * tests cover how recorders and other uses keep a device running, and the frames that a slow
 * recorder loses.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/device/DeviceAudioLinks.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceRecorder.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/RingBuffer.h"
#include "core/device/tests/DeviceTestSupport.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/device/ports/tests/SocketPeers.h"
#include "platform/os/SpecialFolders.h"

namespace {

using socket_peers::CDataChannelCollector;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// What one fake recorder was given and did.
struct SRecorderLog {
  // This copy keeps the raw pointers of the settings, and what they point to belongs to the caller
  // of AddRecorder. The caller's text is therefore copied into CallerText, and of the header parts
  // only their presence is kept.
  SDeviceRecorderSettings Settings;
  CStdStr CallerText;
  bool HeaderParts = false;
  int32_t Trigger = 0;
  CStdStr Extension;
  // Counts every call of StopRecording, also the repeated ones that close no further file.
  int32_t Stops = 0;
  // Set by the recorder's destructor; the log is shared, so a test can read it after the recorder
  // is gone.
  bool Deleted = false;
};

// Keeps what it is given; a file counts as closed at the first stop. With a ring-buffer
// handle it holds its place in the source's buffer and reads nothing.
class CFakeRecorder : public IDeviceRecorder {
 public:
  CFakeRecorder(std::shared_ptr<SRecorderLog> log, bool takeHandle) : m_Log(std::move(log)), m_TakeHandle(takeHandle) {}
  // Gives back the ring-buffer place also when the recorder is destroyed without having been
  // stopped.
  ~CFakeRecorder() override {
    ReleaseHandle();
    m_Log->Deleted = true;
  }

  // Must run before StartRecording, which takes the source device from the settings kept here. The
  // frame interval doubles as the duration until SetDuration replaces it.
  void SetSettings(const SDeviceRecorderSettings& settings) override {
    m_Log->Settings = settings;
    m_Log->CallerText = settings.CallerText != nullptr ? settings.CallerText : "";
    m_Log->HeaderParts = settings.HeaderParts != nullptr;
    m_Duration = settings.FrameInterval;
  }
  void StartRecording(int32_t trigger, const CDateTime* startTime, const char* extension) override {
    m_Log->Trigger = trigger;
    m_Log->Extension = extension;
    m_Start = startTime != nullptr ? *startTime : CDateTime::Now();
    m_Recording = true;
    if (m_TakeHandle) m_Source = m_Log->Settings.Source;
    // When the ring buffer grants no place, m_Source goes back to null, so that ReleaseHandle does
    // not remove a handle that was never given.
    if (m_Source != nullptr && !m_Source->GetRingBuffer(0)->AddRecorder(&m_Handle)) m_Source = nullptr;
  }
  // Deleting a recorder may stop it more than once, so only the first call raises the file count,
  // while Stops goes on counting.
  void StopRecording(bool) override {
    if (m_Log->Stops++ == 0) ++m_FileCount;
    m_Recording = false;
    ReleaseHandle();
  }
  // Clears only the recording flag, as if the recorder had ended without being asked. Stops stays
  // as it is and the ring-buffer place is kept until the recorder is stopped or destroyed.
  void StopByItself() { m_Recording = false; }

  CTimeInterval GetDuration() override { return m_Duration; }
  void SetDuration(CTimeInterval duration) override { m_Duration = duration; }
  CStdStr GetCallerText() override { return m_Log->CallerText; }
  int32_t GetFileCount() override { return m_FileCount; }
  bool IsRecording() override { return m_Recording; }
  CDateTime GetStartTime() override { return m_Start; }
  CDateTime GetStopTime() override { return m_Start; }
  CDateTime GetFirstFrameTime() override { return m_Start; }
  CDateTime GetLastFrameTime() override { return m_Start; }
  CStdStr GetRecordingFolder() override { return m_Log->Settings.RecordingFolder; }
  // Looks up the trigger the recorder was started with. The keys are single bits, so a combined
  // mask such as 12 finds nothing and gives "U".
  CStdStr GetTriggerLetter() override {
    static const std::map<int32_t, const char*> kLetters = {{1, "M"}, {2, "S"}, {4, "A"}, {8, "L"}, {16, "E"}};
    const auto found = kLetters.find(m_Log->Trigger);
    return found != kLetters.end() ? found->second : "U";
  }

 private:
  // Setting m_Source to null makes a second call do nothing, so a stop followed by the destructor
  // removes the handle once.
  void ReleaseHandle() {
    if (m_Source != nullptr) m_Source->GetRingBuffer(0)->RemoveRecorder(m_Handle);
    m_Source = nullptr;
  }

  std::shared_ptr<SRecorderLog> m_Log;
  bool m_TakeHandle;
  // Not owned, and set only while a place in its ring buffer is held.
  CDevice* m_Source = nullptr;
  int32_t m_Handle = -1;
  CTimeInterval m_Duration;
  CDateTime m_Start;
  bool m_Recording = false;
  int32_t m_FileCount = 0;
};

class CFakeRecorderFactory : public IDeviceRecorderFactory {
 public:
  // The device owns the recorder it gets. Logs and Made grow together, so the same index in both
  // means the same recorder, in the order of creation.
  std::unique_ptr<IDeviceRecorder> CreateRecorder() override {
    Logs.push_back(std::make_shared<SRecorderLog>());
    auto recorder = std::make_unique<CFakeRecorder>(Logs.back(), TakeHandles);
    Made.push_back(recorder.get());
    return recorder;
  }
  std::vector<std::shared_ptr<SRecorderLog>> Logs;
  std::vector<CFakeRecorder*> Made;  // valid while not deleted
  bool TakeHandles = false;
};

// Two locations: "/first" (mode 1) and "/assigned" (each device's own); every recording
// item is kept, and finishing one reads the recorder back as the manager does.
class CFakeStorage : public IDeviceStorageLocations {
 public:
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  int32_t GetStorageMode() override { return Mode; }
  // Notes the trigger it was asked for as text, for example "first:2", so a test can check both
  // which lookup was used and with what. A default id stands for "no storage".
  SObvCoreDeviceId GetFirstStorageLocationByRecordType(int32_t triggerMask) override {
    Calls.push_back("first:" + std::to_string(triggerMask));
    return None ? SObvCoreDeviceId() : SObvCoreDeviceId(1);
  }
  // Noted as "assigned:", then the device id, its category and the trigger: "assigned:7/9:1" is
  // device 7 of category 9 with trigger 1.
  SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId& device, int32_t trigger) override {
    Calls.push_back("assigned:" + std::to_string(device.LocalId) + "/" + std::to_string(device.Category) + ":" +
                    std::to_string(trigger));
    return None ? SObvCoreDeviceId() : SObvCoreDeviceId(2);
  }
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId& location) override {
    return location.LocalId == 1 ? "/first" : "/assigned";
  }
  int32_t GetStorageLocationMaxFileSize(const SObvCoreDeviceId& location) override {
    return location.LocalId == 1 ? 1000 : 2000;
  }
  void AddRecordingItem(const SRecordingItem& item) override { Items.push_back(item); }
  // Asks the device about the recorder by its id, which works only while the recorder is still in
  // the list. One removed too early is noted with " unknown" after its id, and the comparison in
  // the test fails.
  void FinishRecordingItem(CDevice& device, uint8_t recorderId) override {
    const bool known = device.GetRecorderInfo(recorderId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Finished.push_back(std::to_string(recorderId) + (known ? "" : " unknown"));
    if (OnFinish) {
      // The callback is moved out of the member before it runs, because it may delete recorders
      // itself and so come back into this method.
      auto once = std::move(OnFinish);
      once(recorderId);
    }
  }

  int32_t Mode = 0;
  bool None = false;
  std::function<void(uint8_t)> OnFinish;
  std::vector<std::string> Calls;
  std::vector<SRecordingItem> Items;
  std::vector<std::string> Finished;
};

class CFakeAudioLinks : public IDeviceAudioLinks {
 public:
  std::vector<SObvCoreDeviceId> GetAudioGroupList(const SObvCoreDeviceId& camera) override {
    Asked.push_back(camera.LocalId);
    return Linked;
  }
  // The callback runs in either case and gets a null pointer for an id that is not in Devices;
  // this is how a test plays a linked device that no longer exists.
  void UseDeviceById(const SObvCoreDeviceId& id, const std::function<void(CDevice*)>& use) override {
    const auto found = Devices.find(id.LocalId);
    use(found != Devices.end() ? found->second : nullptr);
  }
  std::vector<SObvCoreDeviceId> Linked;
  std::map<int32_t, CDevice*> Devices;
  std::vector<int32_t> Asked;
};

// A device of a category, with "Audio Record" when it is an audio device.
class CRecordedDevice : public CTestDevice {
 public:
  CRecordedDevice(const char* name, int32_t category, int32_t id, bool audioRecord = true)
      : CTestDevice(false, name), m_AudioRecord(audioRecord, 14, 5, 19, "%d", 10) {
    Category().InitValue(category);
    SetDeviceId(id);
    // Only an audio device gets the property, so the audioRecord argument has no effect on the
    // other categories.
    if (category == eDeviceCategoryAudio) AddProperty(&m_AudioRecord, false, true, true, true);
  }
  TProperty<bool> m_AudioRecord;
};

class DeviceRecorders : public testing::Test {
 protected:
  // The three setters are global and take pointers to members of this fixture. The devices are
  // locals of the test body, so they are destroyed before TearDown, while the fakes are still
  // installed.
  void SetUp() override {
    SetDeviceRecorderFactory(&m_Factory);
    SetDeviceStorageLocations(&m_Storage);
    SetDeviceAudioLinks(&m_AudioLinks);
  }
  void TearDown() override {
    SetDeviceRecorderFactory(nullptr);
    SetDeviceStorageLocations(nullptr);
    SetDeviceAudioLinks(nullptr);
  }

  CFakeRecorderFactory m_Factory;
  CFakeStorage m_Storage;
  CFakeAudioLinks m_AudioLinks;
};

// Starts a recorder with no duration, start time, header or caller text. The trigger is manual
// unless given, and the result is the new recorder's id, or 0 when the start was refused.
uint8_t AddManual(CDevice& device, int32_t trigger = eRecordTriggerManual) {
  return device.AddRecorder(0, 0, trigger, nullptr, nullptr, nullptr, nullptr, 0, 0);
}

TEST_F(DeviceRecorders, AStartedRecorderIsListedAndRegistered) {
  CRecordedDevice camera("Cam", eDeviceCategoryCamera, 7);
  CWaitingLogCollector log(&camera);
  const CDateTime start(CDateTime::Now().GetValue());
  const CTimeInterval interval(0, 0, 0, 0, 3, 0);
  CDeviceFrame header;
  header.Add(CTaggedDataArray(1, CDataArray("h")));
  const uint8_t id = camera.AddRecorder(5000, 2000, eRecordTriggerManual, &start, &interval, &header, "caller", 11, 22);
  ASSERT_EQ(id, 1);

  const SRecorderLog& made = *m_Factory.Logs.at(0);
  EXPECT_EQ(made.Settings.Source, &camera);
  EXPECT_EQ(made.Settings.RecordingFolder, "/assigned");
  EXPECT_EQ(made.Settings.FileSizeLimit, 2000);
  // The arguments are in milliseconds and the interval's value in units of 100 ns, 10000 to a
  // millisecond: 5000 ms become 50,000,000.
  EXPECT_EQ(made.Settings.FrameInterval.GetValue(), 5000 * 10000);
  EXPECT_EQ(made.Settings.PreRecordingSpan.GetValue(), 2000 * 10000);
  EXPECT_EQ(made.Settings.PreRecordingInterval.GetValue(), interval.GetValue());
  EXPECT_EQ(made.Settings.FormatVersion, 2);
  EXPECT_TRUE(made.HeaderParts);
  EXPECT_EQ(made.CallerText, "caller");
  EXPECT_EQ(made.Trigger, eRecordTriggerManual);
  EXPECT_EQ(made.Extension, "cam");
  // Storage mode 0 asks for the device's own location. That is location 2, which explains
  // "/assigned" and the limit of 2000 above.
  EXPECT_THAT(m_Storage.Calls, ElementsAre("assigned:7/9:1"));

  ASSERT_EQ(m_Storage.Items.size(), 1u);
  const SRecordingItem& item = m_Storage.Items[0];
  EXPECT_EQ(item.Device.LocalId, 7);
  EXPECT_EQ(item.Device.Category, eDeviceCategoryCamera);
  EXPECT_EQ(item.RecorderId, 1);
  EXPECT_EQ(item.Trigger, eRecordTriggerManual);
  EXPECT_EQ(item.StartTime, start);
  EXPECT_EQ(item.TriggerLetter, "M");
  EXPECT_EQ(item.RecordingFolder, "/assigned");
  EXPECT_EQ(item.CallerText, "caller");
  EXPECT_EQ(item.StorageLocation.LocalId, 2);
  EXPECT_EQ(item.DurationMs, 5000);
  EXPECT_EQ(item.ValueA, 11);
  EXPECT_EQ(item.ValueB, 22);
  EXPECT_FALSE(item.MetaData);
  EXPECT_THAT(log.Lines(), Contains("Info|Start recording for device Cam"));

  EXPECT_THAT(camera.GetRecorderIds(kRecordTriggerAll), ElementsAre(1));
  EXPECT_EQ(camera.GetRecorderCount(kRecordTriggerAll), 1);
  EXPECT_EQ(camera.GetRecorderCount(eRecordTriggerAlarm), 0);
  // The new duration is in milliseconds like the one given at the start, and GetRecorderInfo below
  // reads it back as 7000. An unknown id changes nothing and returns false.
  EXPECT_TRUE(camera.SetRecorderDuration(1, 7000));
  EXPECT_FALSE(camera.SetRecorderDuration(2, 7000));
  int32_t duration = 0;
  CStdStr folder;
  EXPECT_TRUE(camera.GetRecorderInfo(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &folder, nullptr,
                                     nullptr, &duration, nullptr, nullptr, nullptr));
  EXPECT_EQ(duration, 7000);
  EXPECT_EQ(folder, "/assigned");
  EXPECT_FALSE(camera.GetRecorderInfo(9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(DeviceRecorders, StorageModeCategoryAndTriggerChooseTheRecording) {
  struct SCase {
    int32_t Category;
    int32_t Mode;
    int32_t Trigger;
    const char* Call;
    const char* Folder;
    int32_t FileSizeLimit;
    const char* Extension;
    int32_t StartedWith;
    int32_t Stored;
  };
  // Mode 1 takes the first location for the trigger, mode 0 the device's own. An audio device gets
  // a tenth of the location's file size limit, 200 of 2000. In the last case 12 is 8 | 4: the
  // storage is asked with 4, the recorder starts with 8 and the item is stored under 4.
  const SCase cases[] = {
      {eDeviceCategoryCamera, 1, eRecordTriggerSchedule, "first:2", "/first", 1000, "cam", 2, 2},
      {eDeviceCategoryAudio, 0, eRecordTriggerEvent, "assigned:3/14:16", "/assigned", 200, "aud", 16, 16},
      {eDeviceCategoryIoBox, 0, eRecordTriggerAlarm, "assigned:3/10:4", "/assigned", 2000, "dat", 4, 4},
      // A linked alarm (alone or with the alarm bit) is stored as an alarm.
      {eDeviceCategoryCamera, 0, 12, "assigned:3/9:4", "/assigned", 2000, "cam", 8, 4},
  };
  for (const SCase& entry : cases) {
    // Each case has fakes of its own, so index 0 is always the recorder and the item of this case.
    CFakeRecorderFactory factory;
    CFakeStorage storage;
    storage.Mode = entry.Mode;
    SetDeviceRecorderFactory(&factory);
    SetDeviceStorageLocations(&storage);
    CRecordedDevice device("Dev", entry.Category, 3);
    const uint8_t id = AddManual(device, entry.Trigger);
    ASSERT_NE(id, 0);
    EXPECT_THAT(storage.Calls, ElementsAre(entry.Call));
    EXPECT_EQ(factory.Logs[0]->Settings.RecordingFolder, entry.Folder);
    EXPECT_EQ(factory.Logs[0]->Settings.FileSizeLimit, entry.FileSizeLimit);
    EXPECT_EQ(factory.Logs[0]->Extension, entry.Extension);
    EXPECT_EQ(factory.Logs[0]->Trigger, entry.StartedWith);
    EXPECT_EQ(device.GetRecorderCount(entry.Stored), 1);
    EXPECT_EQ(storage.Items.at(0).Trigger, entry.Stored);
    device.DeleteRecorders(kRecordTriggerAll, false);
  }
  // The fakes of the last case are gone by now, so the fixture's own are installed again for what
  // still runs.
  SetDeviceRecorderFactory(&m_Factory);
  SetDeviceStorageLocations(&m_Storage);
}

TEST_F(DeviceRecorders, WithoutStorageNothingStarts) {
  m_Storage.None = true;
  CRecordedDevice camera("Cam", eDeviceCategoryCamera, 7);
  CWaitingLogCollector log(&camera);
  CDataChannelCollector channel(32);
  // The storage is asked before a recorder is made, so the factory's log stays empty. The refusal
  // shows in three places: the device's log, data channel 32 and a marker file.
  EXPECT_EQ(AddManual(camera), 0);
  EXPECT_TRUE(m_Factory.Logs.empty());
  EXPECT_THAT(log.Lines(), ElementsAre("Error|AddRecorder: Cannot start recording, no available storage"));
  EXPECT_THAT(channel.Take(),
              ElementsAre("0000-0000|Cannot start recording, no available storage(or storage setting is none)"));
  std::string program;
  ASSERT_TRUE(os::GetProgramPath(&program));
  // The marker file is looked for in the folder of the running program, not in the working
  // directory.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(program).parent_path() / ".errorled"));
}

TEST_F(DeviceRecorders, IdsComeFromTheSequenceCounterAndWrap) {
  CRecordedDevice camera("Cam", eDeviceCategoryCamera, 7);
  // The id is the counter's value plus one: 254 gives 255. Id 0 is never given out, as AddRecorder
  // returns 0 for a failure.
  camera.SetSequenceNumber(254);
  EXPECT_EQ(AddManual(camera), 255);
  camera.SetSequenceNumber(254);
  EXPECT_EQ(AddManual(camera), 1);  // 255 is taken
  // The search past the taken id does not move the counter. The start took only the value 254, so
  // the next one is 255, although the recorder got id 1.
  EXPECT_EQ(camera.NextSequenceNumber(), 255);
  // The counter gives 0, so id 1 is tried first; it is taken, and 2 is the next free one.
  EXPECT_EQ(AddManual(camera), 2);  // the counter itself wraps to 0
}

TEST_F(DeviceRecorders, AFullListRefusesAnotherRecorder) {
  CRecordedDevice camera("Cam", eDeviceCategoryCamera, 7);
  std::vector<uint8_t> ids;
  for (int i = 0; i < 255; ++i) ids.push_back(AddManual(camera));
  std::sort(ids.begin(), ids.end());
  // 255 different ids between 1 and 255 mean that each possible id is in use. The next start must
  // fail instead of giving an id twice.
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(ids.back(), 255);
  EXPECT_EQ(AddManual(camera), 0);
  EXPECT_EQ(camera.GetRecorderCount(kRecordTriggerAll), 255);
}

TEST_F(DeviceRecorders, ACameraRecordingBringsItsLinkedAudioAlong) {
  CRecordedDevice camera("Cam", eDeviceCategoryCamera, 7);
  CRecordedDevice recording("Mic", eDeviceCategoryAudio, 20);
  CRecordedDevice muted("Muted", eDeviceCategoryAudio, 22, false);
  CRecordedDevice busy("Busy", eDeviceCategoryAudio, 23);
  ASSERT_NE(AddManual(busy), 0);
  // Four kinds of linked device: 20 can record, 21 does not exist, 22 has "Audio Record" off and
  // 23 is recording already.
  m_AudioLinks.Linked = {SObvCoreDeviceId(20), SObvCoreDeviceId(21), SObvCoreDeviceId(22), SObvCoreDeviceId(23)};
  m_AudioLinks.Devices = {{20, &recording}, {22, &muted}, {23, &busy}};
  // Drops the item that the busy device registered above, so that the indexes below count only
  // what the camera's start brings.
  m_Storage.Items.clear();
  CWaitingLogCollector log(&camera);

  const CDateTime start(CDateTime::Now().GetValue());
  const uint8_t id = camera.AddRecorder(0, 0, eRecordTriggerManual, &start, nullptr, nullptr, "caller", 5, 6);
  ASSERT_NE(id, 0);
  EXPECT_THAT(m_AudioLinks.Asked, ElementsAre(7));
  EXPECT_EQ(recording.GetRecorderCount(eRecordTriggerManual), 1);
  EXPECT_EQ(muted.GetRecorderCount(kRecordTriggerAll), 0);
  // Still 1: a linked device that already records gets no second recorder.
  EXPECT_EQ(busy.GetRecorderCount(kRecordTriggerAll), 1);
  EXPECT_EQ(AddManual(muted), 0);  // "Audio Record" off

  // The audio recorder: until stopped, the camera's start, 3 s ahead for a manual start.
  const SRecorderLog& audio = *m_Factory.Logs.back();
  // The last log is the audio recorder's, as it was made after the camera's, and the refused start
  // on the muted device made none.
  EXPECT_EQ(audio.Settings.Source, &recording);
  EXPECT_TRUE(audio.Settings.FrameInterval.IsZero());
  EXPECT_EQ(audio.Settings.PreRecordingInterval.GetValue(), CTimeInterval(0, 0, 0, 0, 3, 0).GetValue());
  // The caller's text stays with the camera's recording, while the start time and the two values
  // are passed on, as the checks below show for the first of them.
  EXPECT_EQ(audio.CallerText, "");
  int32_t valueA = 0;
  CDateTime audioStart;
  ASSERT_TRUE(recording.GetRecorderInfo(recording.GetRecorderIds(kRecordTriggerAll).at(0), nullptr, &audioStart,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        &valueA, nullptr, nullptr));
  EXPECT_EQ(audioStart, start);
  EXPECT_EQ(valueA, 5);

  // The missing device is reported, and the camera's recording is registered all the same.
  EXPECT_THAT(log.Lines(), Contains("Error|Invalid recorder information. Audio device doesn't exist."));
  // The camera's item is registered last because it names the linked audio devices, and those are
  // looked up and started first.
  ASSERT_EQ(m_Storage.Items.size(), 2u);  // the audio recording's, then the camera's
  const SRecordingItem& item = m_Storage.Items[1];
  EXPECT_EQ(item.Device.LocalId, 7);
  std::vector<int32_t> linked;
  for (const STypedExtendedId& audioId : item.LinkedAudioDevices) {
    EXPECT_EQ(audioId.Category, eDeviceCategoryAudio);
    linked.push_back(audioId.LocalId);
  }
  // Each linked device that exists is named, whether or not this start made it record; only the
  // missing 21 is left out.
  EXPECT_THAT(linked, ElementsAre(20, 22, 23));
}

TEST_F(DeviceRecorders, ALinkedAlarmRecordsTheCameraAlone) {
  CRecordedDevice camera("Cam", eDeviceCategoryCamera, 7);
  CRecordedDevice microphone("Mic", eDeviceCategoryAudio, 20);
  m_AudioLinks.Linked = {SObvCoreDeviceId(20)};
  m_AudioLinks.Devices = {{20, &microphone}};
  ASSERT_NE(AddManual(camera, eRecordTriggerLinkedAlarm), 0);
  // The links are not even looked up for this trigger, so the microphone stays idle although it is
  // linked and able to record.
  EXPECT_THAT(m_AudioLinks.Asked, IsEmpty());
  EXPECT_EQ(microphone.GetRecorderCount(kRecordTriggerAll), 0);
  EXPECT_EQ(camera.GetRecorderCount(eRecordTriggerAlarm), 1);
}

TEST_F(DeviceRecorders, DeleteRecordersStopsFinishesAndDeletesTheMatchingOnes) {
  CRecordedDevice camera("Cam", eDeviceCategoryCamera, 7);
  ASSERT_EQ(AddManual(camera, eRecordTriggerManual), 1);
  ASSERT_EQ(AddManual(camera, eRecordTriggerAlarm), 2);
  ASSERT_EQ(AddManual(camera, eRecordTriggerManual), 3);
  // A recorder started while the others are being finished is not touched.
  m_Storage.OnFinish = [&](uint8_t) { AddManual(camera, eRecordTriggerManual); };
  CWaitingLogCollector log(&camera);

  // Recorders 1 and 3 match the mask, 2 is an alarm. The callback adds recorder 4 with a matching
  // trigger while 3 is being finished; it survives because the recorders to delete are chosen
  // beforehand. The result is 1 for two deleted recorders, so it is not their number.
  EXPECT_EQ(camera.DeleteRecorders(eRecordTriggerManual | eRecordTriggerSchedule, true), 1);
  EXPECT_THAT(m_Storage.Finished, ElementsAre("3", "1"));  // read back while still listed
  EXPECT_THAT(camera.GetRecorderIds(kRecordTriggerAll), ElementsAre(2, 4));
  // Logs 0 and 2 belong to recorders 1 and 3. Each was stopped twice before it was deleted, so a
  // recorder has to put up with a repeated stop.
  for (const size_t index : {0u, 2u}) {
    EXPECT_TRUE(m_Factory.Logs[index]->Deleted);
    EXPECT_EQ(m_Factory.Logs[index]->Stops, 2);
  }
  EXPECT_FALSE(m_Factory.Logs[1]->Deleted);
  EXPECT_THAT(log.Lines(), Not(Contains(HasSubstr("disappeared"))));
  // -1 says that no recorder matched the mask.
  EXPECT_EQ(camera.DeleteRecorders(eRecordTriggerEvent, false), -1);
}

TEST_F(DeviceRecorders, DeleteRecorderAndItsFailures) {
  CRecordedDevice camera("Cam", eDeviceCategoryCamera, 7);
  ASSERT_EQ(AddManual(camera), 1);
  ASSERT_EQ(AddManual(camera), 2);
  CWaitingLogCollector log(&camera);
  CDataChannelCollector channel(32);

  EXPECT_TRUE(camera.DeleteRecorder(1));
  EXPECT_THAT(m_Storage.Finished, ElementsAre("1"));
  EXPECT_TRUE(m_Factory.Logs[0]->Deleted);

  // An id that is not in the list is reported to the user on data channel 32, with the device's
  // name.
  EXPECT_FALSE(camera.DeleteRecorder(9));
  EXPECT_THAT(channel.Take(), ElementsAre("0000-0000|Failed to stop recording: (Cam)"));

  // Someone else deletes it while its item is finished.
  m_Storage.OnFinish = [&](uint8_t) { camera.DeleteRecorders(kRecordTriggerAll, false); };
  // While the storage finishes item 2, the callback deletes all recorders. When DeleteRecorder
  // goes on, its recorder is no longer listed; it must notice this, log it and return false
  // instead of using the deleted object.
  EXPECT_FALSE(camera.DeleteRecorder(2));
  EXPECT_THAT(log.Lines(), Contains("Error|DeleteRecorder: Recorder has disappeared ?"));
  EXPECT_EQ(camera.GetRecorderCount(kRecordTriggerAll), 0);
}

TEST_F(DeviceRecorders, StoppedRecordersAreDeletedOnRequest) {
  CRecordedDevice camera("Cam", eDeviceCategoryCamera, 7);
  ASSERT_EQ(AddManual(camera), 1);
  ASSERT_EQ(AddManual(camera), 2);
  // The raw pointer is still valid here, because no recorder has been deleted yet.
  m_Factory.Made[0]->StopByItself();
  camera.DeleteStoppedRecorders();
  EXPECT_THAT(camera.GetRecorderIds(kRecordTriggerAll), ElementsAre(2));
}

// Every recorder operation refuses to run on the device's own thread.
TEST_F(DeviceRecorders, RefusedOnTheDevicesOwnThread) {
  CTransportScript script;
  CScriptedPort port(script);
  CScriptedDevice device("Cam");
  CDataChannelCollector schedule(64);
  CDataChannelCollector recording(32);
  std::vector<std::string> results;
  // OnReply runs on the device's own thread, so these calls come from the thread that has to be
  // refused. The results are kept as text and compared only after the device is closed.
  device.OnReply = [&](const CCommandBlock&) {
    results.push_back(std::to_string(AddManual(device)));
    results.push_back(std::to_string(device.GetRecorderCount(kRecordTriggerAll)));
    results.push_back(std::to_string(device.GetRecorderIds(kRecordTriggerAll).size()));
    results.push_back(std::to_string(device.DeleteRecorders(eRecordTriggerSchedule, true)));
    results.push_back(device.DeleteRecorder(1) ? "deleted" : "refused");
  };
  // Added from the test's thread before the device runs. With a recorder in the list, the zeros
  // among the results mean a refusal and not an empty list.
  ASSERT_EQ(AddManual(device), 1);
  device.SetDeviceMode(eDeviceModeCommandOnlyClient);
  device.Create(&port, nullptr, nullptr);
  device.Open();
  device.QueueCommand(ScriptedCommand("Run"), false);
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Replies.size() == 1; }));
  device.Close(false, true);
  EXPECT_THAT(results, ElementsAre("0", "0", "0", "-1", "refused"));
  // The two refused deletions report on different channels: DeleteRecorders for the schedule
  // trigger on 64, DeleteRecorder on 32.
  EXPECT_THAT(schedule.Take(), ElementsAre("0000-0000|Failed to stot schedule"));
  EXPECT_THAT(recording.Take(), ElementsAre("0000-0000|Failed to stop recording: (Cam)"));
  // Back on the test's thread the count is right again, and the refused calls have left the
  // recorder in place.
  EXPECT_EQ(device.GetRecorderCount(kRecordTriggerAll), 1);
  device.DeleteRecorders(kRecordTriggerAll, false);
}

// A generic camera that never read its description files.
class CUsageDevice : public CScriptedDevice {
 public:
  CUsageDevice() : CScriptedDevice("Used") {}
  // Closes the device while this class is still whole, since a running thread may call the
  // HasGenericInfo override. The test leaves this device running at its end.
  ~CUsageDevice() override { Close(false, false); }
  bool HasGenericInfo() override { return false; }
  using CDevice::m_Type;
};

// A command-only client with its usage tracked, created on a scripted port.
struct SUsedDevice {
  // The order of the members matters: the port refers to the script and the device to the port, so
  // the device, declared last, is destroyed first.
  CTransportScript Script;
  CScriptedPort Port{Script};
  CScriptedDevice Device{"Used"};

  SUsedDevice() {
    Device.SetDeviceMode(eDeviceModeCommandOnlyClient);
    Device.SetUsageTracked(true);
    Device.Create(&Port, nullptr, nullptr);
  }
};

TEST_F(DeviceRecorders, UsageOpensAndEndsTheDevice) {
  struct SCase {
    bool Forced;
    bool SignalOnly;
    bool RunningAfter;
    bool Suspended;
  };
  // An unused device is stopped, whether UpdateUsage only signals the stop or not. A forced
  // command keeps it running: it is suspended and no stop is requested.
  const SCase cases[] = {
      {false, false, false, false},
      {false, true, false, false},
      {true, false, true, true},
  };
  for (const SCase& entry : cases) {
    SUsedDevice used;
    CScriptedDevice& device = used.Device;
    // Nothing calls Open here; starting a recorder is what opens a device whose usage is tracked.
    ASSERT_EQ(AddManual(device), 1);
    EXPECT_TRUE(device.IsRunning());
    device.SetForcedCommand(entry.Forced);
    device.DeleteRecorders(kRecordTriggerAll, false);
    device.UpdateUsage(entry.SignalOnly);
    EXPECT_EQ(device.IsRunning(), entry.RunningAfter);
    EXPECT_EQ(device.IsSuspended(), entry.Suspended);
    EXPECT_EQ(device.IsStopRequested(), !entry.Forced);
    // The forced state is taken back before closing, so that the device leaves each case in the
    // same way.
    device.SetForcedCommand(false);
    device.Close(false, false);
  }

  CTransportScript script;
  CScriptedPort port(script);
  CUsageDevice generic;
  generic.m_Type.InitValue(eDeviceTypeGenericCamera);
  generic.SetDeviceMode(eDeviceModeCommandOnlyClient);
  generic.SetUsageTracked(true);
  generic.Create(&port, nullptr, nullptr);
  // No recorder was ever added, yet the device runs after the update, because a generic camera
  // without its description still has to fetch it.
  generic.UpdateUsage(false);
  EXPECT_TRUE(generic.IsRunning());
}

// Kept active or fetching its installation, a device is used without readers or recorders.
TEST_F(DeviceRecorders, KeptActiveOrFetchingInstallationKeepsTheDeviceRunning) {
  struct SCase {
    const char* Name;
    // A pointer to the setter lets both flags go through the same steps.
    void (CDevice::*Set)(bool);
  };
  for (const SCase& entry : {SCase{"kept active", &CDevice::SetKeptActive},
                             SCase{"fetching installation", &CDevice::SetFetchingInstallation}}) {
    SCOPED_TRACE(entry.Name);
    SUsedDevice used;
    CScriptedDevice& device = used.Device;
    (device.*entry.Set)(true);
    // The flag alone opens the device, without any recorder; once it is cleared, the next update
    // ends the device again.
    device.UpdateUsage(false);
    EXPECT_TRUE(device.IsRunning());
    (device.*entry.Set)(false);
    device.UpdateUsage(false);
    EXPECT_FALSE(device.IsRunning());
  }
}

// A recorder that does not keep up with its device loses the frames the ring buffer has to
// drop; the loss is counted and reported under the device's name.
TEST_F(DeviceRecorders, FramesASlowRecorderMissesAreCountedAndReported) {
  // Makes the recorder take a place in the ring buffer that it never moves on from.
  m_Factory.TakeHandles = true;
  CTransportScript script;
  script.DefaultReply = "ok";
  CScriptedPort port(script);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CScriptedDevice device("Cam");
  // With room for 2 frames and 5 stored, 5 - 2 = 3 are dropped before the recorder has read them.
  device.GetRingBuffer(0)->SetCapacity(2);
  // The loss is logged by the ring buffer and not by the device, so the collector listens under
  // the ring buffer's key.
  CWaitingLogCollector ringLog(CLogRouter::MakeKey(eLogCallerRingBuffer));
  device.Create(&port, &packetiser, &flowController);
  // The recorder takes its place before the device opens, so all five frames come after it and
  // each dropped one counts as missed.
  ASSERT_EQ(AddManual(device), 1);
  device.Open();
  for (int i = 0; i < 5; ++i) device.QueueCommand(ScriptedCommand("Frame"), false);
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Replies.size() == 5; }));
  device.Close(false, true);
  EXPECT_EQ(device.GetRingBuffer(0)->GetDroppedCount(), 3);
  // The first drop is reported at once; the ring buffer sums later ones.
  EXPECT_THAT(ringLog.Lines(),
              Contains("Warning|Store: Dropped 1 frame(s) of Cam that a recorder had not read yet (1 in all)"));
  device.DeleteRecorders(kRecordTriggerAll, false);
}

}  // namespace
