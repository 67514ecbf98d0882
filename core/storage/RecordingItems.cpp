// The active recordings of this PC's devices and their rows in the recording database.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/AudioManager.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/UseLock.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/StorageLocationManager.h"

namespace {

// The mark is tried a few times, a millisecond apart: recorders starting or ending together
// hold it only for a moment, a cleanup holds it long.
constexpr int32_t kBusyAttempts = 5;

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

// Completions of the database's write queue reach the manager through it while the manager
// exists; its destructor detaches it.
struct CStorageLocationManager::SRowSink {
  CCheckedMutex Mutex{"CStorageLocationManager::SRowSink::Mutex"};
  CStorageLocationManager* Manager = nullptr;
  // By row key: who waits for a finished row to be written. Kept here, not in the manager,
  // so that a row written after the manager went still reaches them.
  std::map<int64_t, RowWritten> Waiting;
  // By row key: the files that go with a finished row once it is written.
  std::map<int64_t, std::vector<std::string>> FilesAfter;
};

std::shared_ptr<CStorageLocationManager::SRowSink> CStorageLocationManager::MakeRowSink(
    CStorageLocationManager* manager) {
  auto sink = std::make_shared<SRowSink>();
  sink->Manager = manager;
  return sink;
}

void CStorageLocationManager::DetachRowSink() {
  TCheckedLock guard(m_RowSink->Mutex);
  m_RowSink->Manager = nullptr;
}

void CStorageLocationManager::OnRowWritten(SRowSink& sink, const SRecordingItem& item, const CStdStr& deviceName,
                                           bool written, bool adding) {
  const char* format = nullptr;
  uint32_t level = eLogError;
  if (adding) {
    format = written ? "AddRecordingItem: Successfully added %s recording to database for device \"%s\" (FileName: %s)"
                     : "AddRecordingItem: Database error occured when adding %s recording entry for device \"%s\" "
                       "(FileName: %s)";
    level = written ? eLogInfo : eLogError;
  } else if (!written) {
    format = "FinishRecordingItem: Database error occured when saving %s recording for device \"%s\" (FileName: %s)";
  }
  CStdStr text;
  if (format != nullptr) text.Format(format, TriggerWord(item.Trigger), deviceName.c_str(), item.FileName.c_str());
  RowWritten waiting;
  {
    TCheckedLock guard(sink.Mutex);
    const auto found = adding || item.RowKey == 0 ? sink.Waiting.end() : sink.Waiting.find(item.RowKey);
    if (found != sink.Waiting.end()) {
      waiting = std::move(found->second);
      sink.Waiting.erase(found);
    }
  }
  // Outside the lock: it may delete files and log.
  if (waiting) waiting(written);
  TCheckedLock guard(sink.Mutex);
  CStorageLocationManager* manager = sink.Manager;
  if (manager == nullptr) return;
  if (adding && written && item.RowKey != 0) {
    // The row's ID, for the item while it is active.
    CSimpleLockGuard active(GetDeviceDeletionLock());
    for (SRecordingItem& each : manager->m_ActiveItems) {
      if (each.RowKey == item.RowKey && each.ID.IsEmpty()) each.ID = item.ID;
    }
  }
  if (!text.empty()) CLogRouter::GetInstance()->Log(manager, text.c_str(), level);
}

bool CStorageLocationManager::WriteRecordingItem(SRecordingItem& item, bool adding) {
  // Without a recording database no recording has a row.
  if (!recording_db::Exists()) return true;
  // Written on the database's own thread, in order; a row that has none yet (it came while
  // the database was busy) is inserted whole. The device is named now: by the time the row
  // is written it may be gone.
  const std::shared_ptr<SRowSink> sink = m_RowSink;
  std::vector<std::string> filesAfter;
  if (!adding && item.RowKey != 0) {
    TCheckedLock guard(sink->Mutex);
    const auto found = sink->FilesAfter.find(item.RowKey);
    if (found != sink->FilesAfter.end()) {
      filesAfter = std::move(found->second);
      sink->FilesAfter.erase(found);
    }
  }
  return recording_db::QueueSaveRecording(
      item, !adding, !adding,
      [sink, adding, name = DeviceName(item.Device)](const SRecordingItem& written, bool done) {
        OnRowWritten(*sink, written, name, done, adding);
      },
      std::move(filesAfter));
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
  for (SRecordingItem& item : finished) WriteRecordingItem(item, false);
}

bool CStorageLocationManager::AddActiveRecordingItem(const SRecordingItem& source) {
  SRecordingItem item = source;
  item.StartTimeAvailable = item.StartTime;
  bool queue = false;
  if (!recording_db::Exists()) {
    // No rows to keep: the item only lists the recording.
  } else if (!recording_db::TakeBusy(kBusyAttempts)) {
    CStdStr text;
    text.Format("AddRecordingItem: Database is busy, adding %s recording is skipped for device \"%s\" (FileName: %s)",
                TriggerWord(item.Trigger), DeviceName(item.Device).c_str(), item.FileName.c_str());
    CLogRouter::GetInstance()->Log(this, text.c_str(), eLogWarning);
  } else {
    FlushFinishedItems();
    item.RowKey = recording_db::NewRowKey();
    queue = true;
  }
  // Listed before its row is queued, so that the row's ID finds it. The recording is listed
  // whether or not the server is there: its files are being written.
  {
    CSimpleLockGuard guard(GetDeviceDeletionLock());
    m_ActiveItems.push_back(item);
  }
  if (queue) {
    WriteRecordingItem(item, true);
    recording_db::ClearBusy();
  }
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
  return EndRecorderItem(device, recorderId, nullptr);
}

void CStorageLocationManager::FinishRecordingItem(CDevice& device, uint8_t recorderId) {
  EndRecorderItem(device.GetTypedExtendedId(), recorderId, &device);
}

bool CStorageLocationManager::EndRecorderItem(const STypedExtendedId& device, uint8_t recorderId, CDevice* known) {
  const bool owner = recording_db::TakeBusy(kBusyAttempts) || !recording_db::Exists();
  const auto fail = [owner]() {
    if (owner) recording_db::ClearBusy();
    return false;
  };
  SRecordingItem copy;
  {
    CSimpleLockGuard guard(GetDeviceDeletionLock());
    // A finished item a busy database left listed is no longer its recorder's, whose id may
    // have been given to a new recording since.
    auto found = std::find_if(m_ActiveItems.begin(), m_ActiveItems.end(), [&](const SRecordingItem& item) {
      return !item.Finished && SameRecorder(item, device, recorderId);
    });
    if (found == m_ActiveItems.end()) return fail();
    // A device that ends its own recorders may already have left the list, on its way out.
    CDevice* owningDevice = known;
    std::optional<CReadLockGuard> list;
    if (owningDevice == nullptr) {
      CDeviceManager* manager = GetDeviceManager(device.Category);
      if (manager == nullptr) return fail();
      list.emplace(manager->GetListLock());
      owningDevice = manager->FindDeviceById(device, false);
    }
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
  const bool written = WriteRecordingItem(item, false);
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

bool CStorageLocationManager::FinishFilledRecordingItem(const SRecordingItem& source, RowWritten written,
                                                        std::vector<std::string> filesAfter) {
  if (!recording_db::Exists()) return false;
  const bool owner = recording_db::TakeBusy(kBusyAttempts);
  SRecordingItem item = source;
  item.Finished = true;
  const auto running = [&](const SRecordingItem& each) {
    return !each.Finished && SameRecorder(each, item.Device, item.RecorderId);
  };
  // The row's key first, and who waits for it, outside the recording lock (the sink's lock
  // comes first): a recording whose start made no row is inserted whole under a key of its own.
  const int64_t spareKey = recording_db::NewRowKey();
  {
    CSimpleLockGuard guard(GetDeviceDeletionLock());
    const auto found = std::find_if(m_ActiveItems.begin(), m_ActiveItems.end(), running);
    if (found != m_ActiveItems.end() && found->RowKey == 0) found->RowKey = spareKey;
    item.RowKey = found != m_ActiveItems.end() ? found->RowKey : spareKey;
  }
  {
    TCheckedLock sink(m_RowSink->Mutex);
    if (written) m_RowSink->Waiting[item.RowKey] = std::move(written);
    if (!filesAfter.empty()) m_RowSink->FilesAfter[item.RowKey] = std::move(filesAfter);
  }
  {
    CSimpleLockGuard guard(GetDeviceDeletionLock());
    const auto found = std::find_if(m_ActiveItems.begin(), m_ActiveItems.end(), running);
    if (found != m_ActiveItems.end()) {
      // The row its start queued: the finish updates it, whether or not it is written yet.
      if (item.ID.IsEmpty()) item.ID = found->ID;
      item.FilesRemovedByCleanup = found->FilesRemovedByCleanup;
      if (found->FilesRemovedByCleanup > 0) {
        item.NumberOfFiles = std::max(item.NumberOfFiles - found->FilesRemovedByCleanup, 0);
        item.StartTimeAvailable = found->StartTimeAvailable;
      }
    }
    if (!owner) {
      // The mark's holder writes it when it is done.
      if (found != m_ActiveItems.end()) {
        *found = item;
      } else {
        m_ActiveItems.push_back(item);
      }
      return true;
    }
    if (found != m_ActiveItems.end()) m_ActiveItems.erase(found);
  }
  FlushFinishedItems();
  const bool queued = WriteRecordingItem(item, false);
  recording_db::ClearBusy();
  if (!queued) {
    TCheckedLock sink(m_RowSink->Mutex);
    m_RowSink->Waiting.erase(item.RowKey);
    m_RowSink->FilesAfter.erase(item.RowKey);
  }
  return queued;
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
    // Held, not under the list lock: stopping its recorders takes the device deletion lock.
    CObvCoreDeviceHolds holds;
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

