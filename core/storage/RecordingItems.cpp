// The active recordings of this PC's devices and their rows in the recording database.

#include <algorithm>

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/AudioManager.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/LogRouter.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/StorageLocationManager.h"

namespace {

const char* TriggerWord(int32_t trigger) {
  switch (trigger) {
    case 4: return "alarm";
    case 2: return "normal";
    case 1: return "manual";
    case 16: return "event";
    default: return "unknown";
  }
}

CStdStr DeviceName(const STypedExtendedId& device) {
  const CStdStr name = GetDeviceNameByTypedId(device);
  return name.empty() ? CStdStr("Unknown") : name;
}

bool SameRecorder(const SRecordingItem& item, const STypedExtendedId& device, uint8_t recorderId) {
  return item.RecorderId == recorderId && item.Device.Equals(device);
}

}  // namespace

// The device reports its recorder's values; the row keeps them in its own columns. The folder
// is kept relative to the location's path, which the row stores apart.
void CStorageLocationManager::TakeRecorderValues(SRecordingItem& item, const CStdStr& locationPath) {
  item.EndTime = item.StopTime;
  item.NumberOfFiles = item.FileCount;
  item.StorageLocationID = item.StorageLocation;
  item.InputGUID = item.CallerText;
  item.TriggerIoBoxID = item.ValueA;
  item.TriggerIoPinID = item.ValueB;
  CStdStr folder = item.RecordingFolder;
  if (!locationPath.empty() && folder.compare(0, locationPath.size(), locationPath) == 0) {
    folder.erase(0, locationPath.size());
    while (!folder.empty() && (folder[0] == '/' || folder[0] == '\\')) folder.erase(0, 1);
  }
  item.SubDirectory = folder;
}

bool CStorageLocationManager::ReadRecorder(CDevice& device, SRecordingItem& item) {
  return device.GetRecorderInfo(item.RecorderId, &item.Trigger, &item.StartTime, &item.StopTime, &item.FirstFrameTime,
                                &item.LastFrameTime, &item.TriggerLetter, &item.FileCount, &item.RecordingFolder,
                                &item.CallerText, &item.StorageLocation, &item.DurationMs, &item.ValueA, &item.ValueB,
                                &item.MetaData, &item.FileName);
}

bool CStorageLocationManager::WriteRecordingItem(SRecordingItem& item) {
  // Without a recording database no recording has a row.
  if (!recording_db::Exists()) return true;
  // An item that came while the database was busy has no row yet: it is inserted whole.
  if (recording_db::SaveRecording(item, !item.ID.IsEmpty())) return true;
  CStdStr text;
  text.Format("FinishRecordingItem: Database error occured when saving %s recording for device \"%s\" (FileName: %s)",
              TriggerWord(item.Trigger), DeviceName(item.Device).c_str(), item.FileName.c_str());
  CLogRouter::GetInstance()->Log(this, text.c_str(), eLogError);
  return false;
}

void CStorageLocationManager::FlushFinishedItems() {
  std::vector<SRecordingItem> finished;
  {
    CSimpleLockGuard guard(GetDeviceDeletionLock());
    auto split = std::stable_partition(m_ActiveItems.begin(), m_ActiveItems.end(),
                                       [](const SRecordingItem& item) { return !item.Finished; });
    finished.assign(split, m_ActiveItems.end());
    m_ActiveItems.erase(split, m_ActiveItems.end());
  }
  for (SRecordingItem& item : finished) WriteRecordingItem(item);
}

bool CStorageLocationManager::AddActiveRecordingItem(const SRecordingItem& source) {
  SRecordingItem item = source;
  item.StartTimeAvailable = item.StartTime;
  const CStdStr name = DeviceName(item.Device);
  if (!recording_db::Exists()) {
    // No rows to keep: the item only lists the recording.
  } else if (!recording_db::TakeBusy()) {
    CStdStr text;
    text.Format("AddRecordingItem: Database is busy, adding %s recording is skipped for device \"%s\" (FileName: %s)",
                TriggerWord(item.Trigger), name.c_str(), item.FileName.c_str());
    CLogRouter::GetInstance()->Log(this, text.c_str(), eLogWarning);
  } else {
    FlushFinishedItems();
    const bool saved = recording_db::SaveRecording(item, false);
    CStdStr text;
    text.Format(saved ? "AddRecordingItem: Successfully added %s recording to database for device \"%s\" (FileName: %s)"
                      : "AddRecordingItem: Database error occured when adding %s recording entry for device \"%s\" "
                        "(FileName: %s)",
                TriggerWord(item.Trigger), name.c_str(), item.FileName.c_str());
    CLogRouter::GetInstance()->Log(this, text.c_str(), saved ? eLogInfo : eLogError);
    recording_db::ClearBusy();
    if (!saved) return false;
  }
  CSimpleLockGuard guard(GetDeviceDeletionLock());
  m_ActiveItems.push_back(item);
  return true;
}

void CStorageLocationManager::AddRecordingItem(const SRecordingItem& source) {
  SRecordingItem item = source;
  TakeRecorderValues(item, GetStorageLocationFullPath(item.StorageLocation));
  AddActiveRecordingItem(item);
}

void CStorageLocationManager::OnRecorderAdded(void* caller, uint8_t recorderId) {
  if (caller == nullptr) return;
  auto* device = static_cast<CDevice*>(caller);
  SRecordingItem item;
  item.Device = device->GetTypedExtendedId();
  item.RecorderId = recorderId;
  if (!ReadRecorder(*device, item)) {
    CLogRouter::GetInstance()->Log(this, "Invalid recorder notification received", eLogError);
    return;
  }
  AddRecordingItem(item);
  CLogRouter::GetInstance()->Log(this, ("Start recording for device " + device->GetFullName()).c_str(), eLogInfo);
}

bool CStorageLocationManager::OnRecorderDeleted(const STypedExtendedId& device, uint8_t recorderId) {
  const bool owner = recording_db::TakeBusy() || !recording_db::Exists();
  const auto fail = [owner]() {
    if (owner) recording_db::ClearBusy();
    return false;
  };
  SRecordingItem copy;
  {
    CSimpleLockGuard guard(GetDeviceDeletionLock());
    auto found = std::find_if(m_ActiveItems.begin(), m_ActiveItems.end(),
                              [&](const SRecordingItem& item) { return SameRecorder(item, device, recorderId); });
    if (found == m_ActiveItems.end()) return fail();
    CDeviceManager* manager = GetDeviceManager(device.Category);
    if (manager == nullptr) return fail();
    CReadLockGuard list(manager->GetListLock());
    CDevice* owningDevice = manager->FindDeviceById(device, false);
    if (owningDevice == nullptr) return fail();
    if (!ReadRecorder(*owningDevice, *found)) {
      CLogRouter::GetInstance()->Log(this, "Invalid recorder notification received", eLogError);
      return fail();
    }
    TakeRecorderValues(*found, GetStorageLocationFullPath(found->StorageLocation));
    found->NumberOfFiles = found->FileCount - found->FilesRemovedByCleanup;
    // One file from the start on; after a cleanup the start of what is left stays.
    if (found->NumberOfFiles == 1 && found->FilesRemovedByCleanup == 0) found->StartTimeAvailable = found->StartTime;
    found->Finished = true;
    copy = *found;
    // A busy database keeps it listed: the mark's next user writes it.
    if (!owner) return true;
    m_ActiveItems.erase(found);
  }
  FlushFinishedItems();
  return FinishRecordingItem(copy);
}

bool CStorageLocationManager::FinishRecordingItem(SRecordingItem& item) {
  const bool written = WriteRecordingItem(item);
  recording_db::ClearBusy();
  if (item.Device.Category == eDeviceCategoryCamera) StopLinkedMicrophones(item);
  if (!item.Device.IsEmpty()) {
    CStdStr text;
    text.Format("Stop %s recording of device %s",
                item.Trigger == 2   ? "scheduled"
                : item.Trigger == 1 ? "manual"
                                    : "alarm",
                DeviceName(item.Device).c_str());
    CLogRouter::GetInstance()->Log(this, text.c_str(), eLogInfo);
  }
  return written;
}

void CStorageLocationManager::StopLinkedMicrophones(const SRecordingItem& item) {
  auto* audio = dynamic_cast<CAudioManager*>(GetDeviceManager(eDeviceCategoryAudio));
  if (audio == nullptr) return;
  std::vector<SObvCoreDeviceId> microphones;
  audio->GetAudioGroupList(item.Device, microphones);
  for (const SObvCoreDeviceId& microphone : microphones) {
    std::vector<SObvCoreDeviceId> cameras;
    audio->FindAudioGroup(microphone, cameras, false);
    bool stillNeeded = false;
    {
      CSimpleLockGuard guard(GetDeviceDeletionLock());
      for (const SRecordingItem& active : m_ActiveItems) {
        if (active.Finished || active.Trigger != item.Trigger || active.Device.Equals(item.Device)) continue;
        if (std::any_of(cameras.begin(), cameras.end(),
                        [&](const SObvCoreDeviceId& camera) { return active.Device.Equals(camera); })) {
          stillNeeded = true;
          break;
        }
      }
    }
    if (stillNeeded) continue;
    CReadLockGuard list(audio->GetListLock());
    CDevice* device = audio->FindDeviceById(microphone, false);
    if (device != nullptr && !device->GetRecorderIds(item.Trigger).empty()) device->DeleteRecorders(item.Trigger, true);
  }
}

bool CStorageLocationManager::RemoveActiveRecordingItem(const STypedExtendedId& device, uint8_t recorderId) {
  const bool owner = recording_db::TakeBusy();
  bool removed = false;
  {
    CSimpleLockGuard guard(GetDeviceDeletionLock());
    auto found = std::find_if(m_ActiveItems.begin(), m_ActiveItems.end(),
                              [&](const SRecordingItem& item) { return SameRecorder(item, device, recorderId); });
    if (found != m_ActiveItems.end()) {
      m_ActiveItems.erase(found);
      removed = true;
    }
  }
  if (owner) recording_db::ClearBusy();
  return removed;
}

void CStorageLocationManager::GetActiveRecordingFiles(std::vector<CStdStr>& names, bool clearFirst,
                                                      bool includeFinished) {
  if (clearFirst) names.clear();
  CSimpleLockGuard guard(GetDeviceDeletionLock());
  for (const SRecordingItem& item : m_ActiveItems) {
    if (item.Finished && !includeFinished) continue;
    const char* extension = item.Device.Category == eDeviceCategoryAudio ? "aud" : "cam";
    const int32_t first = item.NumberOfFiles + item.FilesRemovedByCleanup;
    for (int32_t n = first; n < first + 20; ++n) {
      CStdStr name;
      name.Format("%s %06d.%s", item.FileName.c_str(), n, extension);
      names.push_back(name);
    }
  }
}

