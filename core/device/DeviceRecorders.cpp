// Readers, recorders and the usage decision of a device.
//
// A recorder is a file recorder made by the recordings layer's factory (DeviceRecorder.h);
// the storage locations and the linked audio devices are reached through their seams too.
// Every operation here refuses to run on one of the device's own threads: the lifecycle
// lock it takes may be held by someone waiting for those threads.

#include <algorithm>

#include "core/device/Device.h"
#include "core/device/DeviceAudioLinks.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MarkerFile.h"
#include "core/runtime/TimeInterval.h"

namespace {

// What the recording system's listeners see: no source, the component "0000-0000".
constexpr uint32_t kRecordingSystemLevel = 32;
constexpr uint32_t kScheduleSystemLevel = 64;
constexpr const char* kRecordingSystemComponent = "0000-0000";

// "Audio Record" of an audio device (group 14, item 5); a device without it records.
bool IsAudioRecordOn(CDevice& device) {
  // The scan ends at the first null, so the properties have to be numbered without gaps.
  for (int32_t index = 0;; ++index) {
    IProperty* property = device.GetProperty(index);
    if (property == nullptr) return true;
    if (property->GetGroupId() == 14 && property->GetItemId() == 5) {
      // A property with these numbers that is not a bool counts as switched on.
      if (const auto* audioRecord = dynamic_cast<const TProperty<bool>*>(property)) return audioRecord->GetValue();
      return true;
    }
  }
}

}  // namespace

// Takes one reader off and lets the usage decision follow. On a device thread nothing changes and
// the current count is returned.
int32_t CDevice::RemoveReader() {
  if (IsDeviceThread()) return GetReaderCount();
  CSimpleLockGuard guard(m_LifecycleLock);
  const int32_t count = GetReaderCount();
  // The last reader is about to go, so the quiet setting returns to its saved value.
  if (count == 1) SetQuiet(m_SavedQuiet);
  // A call too many is logged and changes nothing, so the count does not fall below 0 here and
  // stays usable as a test for readers.
  if (count <= 0) {
    CStdStr text;
    text.Format("RemoveReader: Reader count is %d, can't decrease", count);
    Log(text.c_str(), eLogError);
  } else {
    m_ReaderCount.fetch_sub(1, std::memory_order_acq_rel);
  }
  // UpdateUsage takes the lifecycle lock again on this thread, so that lock has to allow nested
  // use.
  UpdateUsage(false);
  return GetReaderCount();
}

int32_t CDevice::GetRecorderCount(int32_t triggerMask) {
  if (IsDeviceThread()) return 0;
  CSimpleLockGuard guard(m_LifecycleLock);
  // The full mask counts each entry in the list, whatever its trigger bits; a smaller mask counts
  // those that share at least one bit with it.
  if ((triggerMask & kRecordTriggerAll) == kRecordTriggerAll) return static_cast<int32_t>(m_Recorders.size());
  int32_t count = 0;
  for (const SDeviceRecorder& recorder : m_Recorders) {
    if ((recorder.Trigger & triggerMask) != 0) ++count;
  }
  return count;
}

// The ids are a snapshot. A recorder may be gone by the time the caller uses its id, which is why
// the methods that take an id look it up anew.
std::vector<uint8_t> CDevice::GetRecorderIds(int32_t triggerMask) {
  std::vector<uint8_t> ids;
  if (IsDeviceThread()) return ids;
  CSimpleLockGuard guard(m_LifecycleLock);
  for (const SDeviceRecorder& recorder : m_Recorders) {
    if ((recorder.Trigger & triggerMask) != 0) ids.push_back(recorder.Id);
  }
  return ids;
}

// Works out whether the device is needed and opens, resumes, suspends or stops it to match. The
// lifecycle lock covers the decision and the action, so two callers cannot undo each other
// halfway; the state lock is held only for the short reads and writes of the flags.
void CDevice::UpdateUsage(bool signalOnly) {
  if (IsDeviceThread()) return;
  CSimpleLockGuard guard(m_LifecycleLock);
  bool keptActive;
  bool fetching;
  bool previous;
  {
    CSimpleLockGuard state(m_StateLock);
    // A device without usage tracking is neither opened nor closed here.
    if (!m_UsageTracked) return;
    keptActive = m_KeptActive;
    fetching = m_FetchingInstallation;
    previous = m_InUse;
  }
  // Recorders that have stopped but are still in the list count too, so the device stays in use
  // until they are erased.
  const bool used = keptActive || GetReaderCount() > 0 || GetRecorderCount(kRecordTriggerAll) > 0;
  const int32_t type = GetTypeCode();
  // A generic camera without its information and an auto-connect device not yet identified count
  // as in use even with no reader or recorder.
  const bool inUse = used || fetching || (type == eDeviceTypeGenericCamera && !HasGenericInfo()) ||
                     (type == eDeviceTypeAutoConnect && !IsIdentified());
  {
    CSimpleLockGuard state(m_StateLock);
    m_InUse = inUse;
  }
  // Woken only once the change is made, or the thread may find the device unused still
  // and sleep on.
  if (inUse != previous && IsRunning()) OnPropertySet();
  if (inUse) {
    if (!IsRunning()) {
      // A running device with forced commands may only be suspended, so it is resumed and woken
      // instead of opened.
      Open();
    } else if (IsForcedCommand()) {
      SetSuspended(false);
      OnPropertySet();
    }
    return;
  }
  if (IsMainThreadStarted() || IsRunning()) {
    // Such a device keeps its threads and is suspended, so that it can be resumed later without
    // being opened again.
    if (IsForcedCommand()) {
      SetSuspended(true);
    } else if (signalOnly && !IsStopRequested()) {
      SignalStop(false);
    } else {
      Close(true, false);
    }
  }
}

// Stores the flag and no more; the device opens or closes for it at the next UpdateUsage.
void CDevice::SetKeptActive(bool keptActive) {
  CSimpleLockGuard guard(m_StateLock);
  m_KeptActive = keptActive;
}

bool CDevice::IsKeptActive() {
  CSimpleLockGuard guard(m_StateLock);
  return m_KeptActive;
}

// Counts as use just as a reader does, but also takes effect only at the next UpdateUsage.
void CDevice::SetFetchingInstallation(bool fetching) {
  CSimpleLockGuard guard(m_StateLock);
  m_FetchingInstallation = fetching;
}

bool CDevice::IsFetchingInstallation() {
  CSimpleLockGuard guard(m_StateLock);
  return m_FetchingInstallation;
}

// Starts a recorder and returns its id, 1 to 255, or 0 when none was started. The storage is
// chosen first, the recorder is made and listed under the lifecycle lock, and the recording item
// is registered after this method has released that lock.
uint8_t CDevice::AddRecorder(int32_t durationMs, int32_t preRecordingMs, int32_t trigger, const CDateTime* startTime,
                             const CTimeInterval* preRecordingInterval, const CDeviceFrame* headerParts,
                             const char* callerText, int32_t valueA, int32_t valueB) {
  if (IsDeviceThread()) return 0;
  const int32_t category = GetCategory();
  if (category == eDeviceCategoryAudio && !IsAudioRecordOn(*this)) return 0;
  const bool linked = (trigger & eRecordTriggerLinkedAlarm) != 0;
  // From here on a linked alarm is treated as a plain alarm in the storage choice, the record and
  // the counts; only the start of the recorder and the test for linked audio devices still tell
  // them apart.
  if (linked) trigger = eRecordTriggerAlarm;

  IDeviceStorageLocations* locations = GetDeviceStorageLocations();
  SObvCoreDeviceId location;
  if (locations != nullptr) {
    // Mode 1 chooses by the trigger alone; the other modes also take the device into account.
    location = locations->GetStorageMode() == 1 ? locations->GetFirstStorageLocationByRecordType(trigger)
                                                : locations->GetAvailableStorageLocation(GetTypedExtendedId(), trigger);
  }
  // Without registered storage locations the id is still empty, so this exit also guarantees that
  // the pointer used below is not null.
  if (location.IsEmpty()) {
    Log("AddRecorder: Cannot start recording, no available storage", eLogError);
    CLogRouter::GetInstance()->Log(nullptr, "Cannot start recording, no available storage(or storage setting is none)",
                                   kRecordingSystemLevel, kRecordingSystemComponent);
    CreateErrorLedMarker();
    return 0;
  }
  SDeviceRecorderSettings settings;
  settings.Source = this;
  settings.RecordingFolder = locations->GetStorageLocationFullPath(location);
  settings.FileSizeLimit = locations->GetStorageLocationMaxFileSize(location);
  // An audio file gets a tenth of the location's limit in whole numbers: 105 becomes 10.
  if (category == eDeviceCategoryAudio) settings.FileSizeLimit /= 10;
  settings.FrameInterval = MillisecondSpan(durationMs);
  settings.PreRecordingSpan = MillisecondSpan(preRecordingMs);
  if (preRecordingInterval != nullptr) settings.PreRecordingInterval = *preRecordingInterval;
  settings.HeaderParts = headerParts;
  settings.CallerText = callerText;
  const char* extension = category == eDeviceCategoryCamera ? "cam" : category == eDeviceCategoryAudio ? "aud" : "dat";

  uint8_t id = 0;
  {
    CSimpleLockGuard guard(m_LifecycleLock);
    // The starting number moves on with each recorder, so a freed id is not handed out again at
    // once, and 0 is never tried because it means failure. With 254 the first candidate is 255; if
    // that is taken, k = 1 gives 1.
    for (int32_t k = 0; k < 255 && id == 0; ++k) {
      const auto candidate = static_cast<uint8_t>((m_SequenceNumber + k) % 255 + 1);
      if (FindRecorder(candidate) == nullptr) id = candidate;
    }
    // All 255 ids are in use.
    if (id == 0) return 0;
    ++m_SequenceNumber;

    IDeviceRecorderFactory* factory = GetDeviceRecorderFactory();
    std::unique_ptr<IDeviceRecorder> recorder = factory != nullptr ? factory->CreateRecorder() : nullptr;
    if (recorder == nullptr) {
      Log("AddRecorder: Cannot start recording, no recorder available", eLogError);
      return 0;
    }
    // StartRecording opens the first file, so the settings have to be in place before it.
    recorder->SetSettings(settings);
    recorder->StartRecording(linked ? eRecordTriggerLinkedAlarm : trigger, startTime, extension);
    SDeviceRecorder record;
    record.Id = id;
    record.Trigger = trigger;
    record.StorageLocation = location;
    record.Recorder = std::move(recorder);
    record.ValueA = valueA;
    record.ValueB = valueB;
    record.MetaData = GetMetaDataState() > 0;
    m_Recorders.push_back(std::move(record));
    // Has to follow the push: UpdateUsage looks at the list, and before the push it could find the
    // device unused and leave it closed.
    UpdateUsage(false);
  }

  SRecordingItem item;
  item.Device = GetTypedExtendedId();
  item.RecorderId = id;
  // Another thread may have deleted the recorder since the lock was released. Then the id is still
  // returned, but no item is registered and no audio device is started.
  if (!GetRecorderInfo(id, &item.Trigger, &item.StartTime, &item.StopTime, &item.FirstFrameTime, &item.LastFrameTime,
                       &item.TriggerLetter, &item.FileCount, &item.RecordingFolder, &item.CallerText,
                       &item.StorageLocation, &item.DurationMs, &item.ValueA, &item.ValueB, &item.MetaData,
                       &item.FileName)) {
    Log("Invalid recorder information", eLogError);
    return id;
  }

  // A camera's recording brings its linked audio devices along. One that has gone is
  // reported and skipped: the recording started all the same and is registered.
  IDeviceAudioLinks* audioLinks = GetDeviceAudioLinks();
  if (category == eDeviceCategoryCamera && !linked && audioLinks != nullptr) {
    for (const SObvCoreDeviceId& audioId : audioLinks->GetAudioGroupList(GetDeviceId())) {
      audioLinks->UseDeviceById(audioId, [&](CDevice* audio) {
        if (audio == nullptr) {
          Log("Invalid recorder information. Audio device doesn't exist.", eLogError);
          return;
        }
        // A device that already records for this trigger gets no second recorder, and one with
        // audio recording switched off gets none at all; both are still listed in the item below.
        if (IsAudioRecordOn(*audio) && audio->GetRecorderCount(trigger) == 0) {
          const CTimeInterval interval = trigger == eRecordTriggerManual ? MillisecondSpan(3000) : CTimeInterval();
          // Passes on the start time of the camera's recorder, so that both recordings begin at
          // the same moment. The nested call goes no further, since only a camera brings linked
          // devices along.
          audio->AddRecorder(0, 0, trigger, &item.StartTime, &interval, nullptr, nullptr, item.ValueA, item.ValueB);
        }
        item.LinkedAudioDevices.push_back(audio->GetTypedExtendedId());
      });
    }
  }

  // Comes after the loop, so that the item is handed over with its linked audio devices filled in.
  locations->AddRecordingItem(item);
  Log(("Start recording for device " + GetFullName()).c_str(), eLogInfo);
  return id;
}

// Works in three steps: stop the matching recorders under the lock, have their items finished with
// the lock released, then erase them under the lock. Stopping and erasing cannot be merged,
// because finishing needs the recorders still in the list. The result is a file count, or -1 when
// none matched.
int32_t CDevice::DeleteRecorders(int32_t triggerMask, bool updateUsage) {
  if (IsDeviceThread()) {
    if (triggerMask == eRecordTriggerSchedule)
      CLogRouter::GetInstance()->Log(nullptr, "Failed to stot schedule", kScheduleSystemLevel,
                                     kRecordingSystemComponent);
    return -1;
  }
  int32_t result = -1;
  std::vector<uint8_t> stopped;
  {
    CSimpleLockGuard guard(m_LifecycleLock);
    // Runs from the newest to the oldest, so the returned file count is that of the recorder added
    // last among those that match.
    for (auto it = m_Recorders.rbegin(); it != m_Recorders.rend(); ++it) {
      if ((it->Trigger & triggerMask) == 0) continue;
      // Keeps DeleteStoppedRecorders from picking up this recorder as one that ended by itself.
      it->Stopping = true;
      it->Recorder->StopRecording(false);
      if (stopped.empty()) result = it->Recorder->GetFileCount();
      stopped.push_back(it->Id);
    }
  }
  if (stopped.empty()) {
    if (updateUsage) UpdateUsage(false);
    return result;
  }
  // The manager reads the stopped recorders' final values back through GetRecorderInfo.
  if (IDeviceStorageLocations* locations = GetDeviceStorageLocations()) {
    for (const uint8_t id : stopped) locations->FinishRecordingItem(*this, id);
  }
  // Only the recorders stopped above go: one added meanwhile has an item still to finish.
  size_t deleted = 0;
  {
    CSimpleLockGuard guard(m_LifecycleLock);
    // Runs backwards, so that an erase moves only entries already looked at.
    for (size_t index = m_Recorders.size(); index-- > 0;) {
      SDeviceRecorder& recorder = m_Recorders[index];
      if ((recorder.Trigger & triggerMask) == 0 || !recorder.Stopping ||
          std::find(stopped.begin(), stopped.end(), recorder.Id) == stopped.end())
        continue;
      recorder.Recorder->StopRecording(false);
      m_Recorders.erase(m_Recorders.begin() + static_cast<std::ptrdiff_t>(index));
      ++deleted;
    }
  }
  // A caller that passes false has to see to the update itself, or the device keeps running for
  // recorders that are gone.
  if (updateUsage) UpdateUsage(false);
  // Fewer erased than stopped means that another call removed some of them while the lock was
  // free.
  if (deleted != stopped.size()) Log("DeleteRecorders: Recorders have disappeared ?", eLogError);
  return result;
}

// The caller must hold the lifecycle lock. The pointer leads into the vector, so it is good only
// until a recorder is added or erased or the lock is released.
SDeviceRecorder* CDevice::FindRecorder(uint8_t id) {
  const auto it = std::find_if(m_Recorders.begin(), m_Recorders.end(),
                               [id](const SDeviceRecorder& recorder) { return recorder.Id == id; });
  return it != m_Recorders.end() ? &*it : nullptr;
}

// Takes the same three steps as DeleteRecorders for a single recorder: stop, finish the item
// without this method's lock, erase. True only when this call did the erasing.
bool CDevice::DeleteRecorder(uint8_t id) {
  bool found = false;
  if (!IsDeviceThread()) {
    CSimpleLockGuard guard(m_LifecycleLock);
    if (SDeviceRecorder* recorder = FindRecorder(id)) {
      recorder->Stopping = true;
      recorder->Recorder->StopRecording(false);
      found = true;
    }
  }
  // A call on a device thread and an unknown id both end here.
  if (!found) {
    const CStdStr text = "Failed to stop recording: (" + GetFullName() + ")";
    CLogRouter::GetInstance()->Log(nullptr, text.c_str(), kRecordingSystemLevel, kRecordingSystemComponent);
    CreateErrorLedMarker();
    return false;
  }
  if (IDeviceStorageLocations* locations = GetDeviceStorageLocations())
    locations->FinishRecordingItem(*this, id);
  {
    CSimpleLockGuard guard(m_LifecycleLock);
    // Searched again, because the list may have changed while the lock was free and the earlier
    // pointer would then lead to another entry or none.
    if (SDeviceRecorder* recorder = FindRecorder(id)) {
      recorder->Recorder->StopRecording(false);
      m_Recorders.erase(m_Recorders.begin() + (recorder - m_Recorders.data()));
      UpdateUsage(false);
      return true;
    }
  }
  Log("DeleteRecorder: Recorder has disappeared ?", eLogError);
  return false;
}

// Clears away recorders that ended by themselves. The ids are collected first and deleted after
// the loop, since DeleteRecorder erases from the very list that is walked here.
void CDevice::DeleteStoppedRecorders() {
  if (IsDeviceThread()) return;
  std::vector<uint8_t> ids;
  {
    CSimpleLockGuard guard(m_LifecycleLock);
    for (const SDeviceRecorder& recorder : m_Recorders) {
      // A recorder marked as stopping is left out: another call is already taking it down.
      if (!recorder.Stopping && !recorder.Recorder->IsRecording()) ids.push_back(recorder.Id);
    }
  }
  for (const uint8_t id : ids) DeleteRecorder(id);
}

// False on a device thread and for an unknown id; otherwise the new interval goes straight to the
// recorder.
bool CDevice::SetRecorderDuration(uint8_t id, int32_t durationMs) {
  if (IsDeviceThread()) return false;
  CSimpleLockGuard guard(m_LifecycleLock);
  SDeviceRecorder* recorder = FindRecorder(id);
  if (recorder == nullptr) return false;
  recorder->Recorder->SetDuration(MillisecondSpan(durationMs));
  return true;
}

// Each output may be null when the caller does not need it, and a result of false leaves all of
// them untouched. The lifecycle lock keeps the recorder in the list, but its getters lock one by
// one, so while it writes, the times and the file count may belong to slightly different moments.
bool CDevice::GetRecorderInfo(uint8_t id, int32_t* trigger, CDateTime* startTime, CDateTime* stopTime,
                              CDateTime* firstFrameTime, CDateTime* lastFrameTime, CStdStr* triggerLetter,
                              int32_t* fileCount, CStdStr* recordingFolder, CStdStr* callerText,
                              SObvCoreDeviceId* storageLocation, int32_t* durationMs, int32_t* valueA, int32_t* valueB,
                              bool* metaData, CStdStr* fileName) {
  if (IsDeviceThread()) return false;
  CSimpleLockGuard guard(m_LifecycleLock);
  if (const SDeviceRecorder* found = FindRecorder(id)) {
    const SDeviceRecorder& record = *found;
    IDeviceRecorder& recorder = *record.Recorder;
    if (trigger != nullptr) *trigger = record.Trigger;
    if (startTime != nullptr) *startTime = recorder.GetStartTime();
    if (stopTime != nullptr) *stopTime = recorder.GetStopTime();
    if (firstFrameTime != nullptr) *firstFrameTime = recorder.GetFirstFrameTime();
    if (lastFrameTime != nullptr) *lastFrameTime = recorder.GetLastFrameTime();
    if (triggerLetter != nullptr) *triggerLetter = recorder.GetTriggerLetter();
    if (fileCount != nullptr) *fileCount = recorder.GetFileCount();
    if (recordingFolder != nullptr) *recordingFolder = recorder.GetRecordingFolder();
    if (callerText != nullptr) *callerText = recorder.GetCallerText();
    if (storageLocation != nullptr) *storageLocation = record.StorageLocation;
    // Intervals count in units of 100 ns, so 10000 of them make a millisecond: 400000 gives 40.
    if (durationMs != nullptr) *durationMs = static_cast<int32_t>(recorder.GetDuration().GetValue() / 10000);
    if (valueA != nullptr) *valueA = record.ValueA;
    if (valueB != nullptr) *valueB = record.ValueB;
    if (metaData != nullptr) *metaData = record.MetaData;
    if (fileName != nullptr) *fileName = recorder.GetBaseName();
    return true;
  }
  return false;
}
