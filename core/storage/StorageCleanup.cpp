// Cleanup of a storage location short of space, and the database update after it.

#include <algorithm>

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/DeviceManager.h"
#include "core/recordings/ArchiveProcessor.h"
#include "core/recordings/FileRecorder.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/StorageLocationManager.h"

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;
// How long a cleanup waits for the rows queued before it.
constexpr uint32_t kQueuedWritesWaitMs = 5000;

bool KnownBy(int32_t category, const SObvCoreDeviceId& device) {
  CDeviceManager* manager = GetDeviceManager(category);
  if (manager == nullptr) return false;
  CReadLockGuard guard(manager->GetListLock());
  return manager->FindDeviceById(device, false) != nullptr;
}

// The percentage comes from the byte counts, so a location under 1 GiB is checked too.
bool ShortOfSpace(const SStorageLocation& location) {
  if (location.CheckType == 1) {
    if (location.TotalBytes <= 0) return false;
    const float freePercent =
        static_cast<float>(100.0 * static_cast<double>(location.FreeBytes) / static_cast<double>(location.TotalBytes));
    // With 4 of 100 GiB free and CheckData 5 the free share is 4 percent, below 5, so the location
    // is short; at exactly 5 percent it is not.
    return static_cast<float>(location.CheckData) > freePercent;
  }
  if (location.CheckType == 2) return location.FreeBytes / kGiB < location.CheckData;
  return false;
}

// A row's sub-directory must stay inside its location.
bool SafeSubDirectory(const CStdStr& subDirectory) {
  if (!subDirectory.empty() && (subDirectory[0] == '/' || subDirectory[0] == '\\')) return false;
  if (subDirectory.size() > 1 && subDirectory[1] == ':') return false;
  size_t start = 0;
  // Looks at one part between separators at a time, so "a/../b" is refused and "a..b" passes. A
  // trailing separator leaves start at the size, an empty last part that compare still accepts.
  while (start <= subDirectory.size()) {
    const size_t end = subDirectory.find_first_of("/\\", start);
    const size_t length = (end == CStdStr::npos ? subDirectory.size() : end) - start;
    if (subDirectory.compare(start, length, "..") == 0 && length == 2) return false;
    if (end == CStdStr::npos) break;
    start = end + 1;
  }
  return true;
}

// An entry that begins with the name is enough: "Door 10" in keep also holds "Door 1", which errs
// towards keeping a row.
bool KeptName(const std::vector<CStdStr>& keep, const CStdStr& fileName) {
  return std::any_of(keep.begin(), keep.end(),
                     [&](const CStdStr& name) { return name.compare(0, fileName.size(), fileName) == 0; });
}

}  // namespace

// Brings the file counts of the running recordings up to date and returns a copy of the list,
// which the caller can use after the lock is gone. Finished ones keep the count they have. The
// deletion lock is taken first and a manager's list lock inside it; taking them the other way
// round elsewhere could deadlock.
std::vector<SRecordingItem> CStorageLocationManager::CountRunningRecordingFiles() {
  CSimpleLockGuard guard(GetDeviceDeletionLock());
  for (SRecordingItem& item : m_ActiveItems) {
    if (item.Finished) continue;
    CDeviceManager* manager = GetDeviceManager(item.Device.Category);
    if (manager == nullptr) continue;
    CReadLockGuard list(manager->GetListLock());
    CDevice* device = manager->FindDeviceById(item.Device, false);
    int32_t closed = 0;
    if (device == nullptr || !device->GetRecorderInfo(item.RecorderId, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, &closed, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr))
      continue;
    // The file being written is not closed yet, hence the 1: 4 closed and 2 removed by earlier
    // cleanups leave 3.
    item.NumberOfFiles = std::max(closed + 1 - item.FilesRemovedByCleanup, 0);
  }
  return m_ActiveItems;
}

// Gathers the names whose files must stay, from the recording details and the active recordings.
// After a false the list is incomplete and must not be used for deleting.
bool CStorageLocationManager::ReadKeptNames(std::vector<CStdStr>& keep) {
  keep.clear();
  std::vector<SRecordingDetail> details;
  if (!recording_db::ReadLocalRecordingDetails(details)) return false;
  for (const SRecordingDetail& detail : details) keep.push_back(detail.FileName);
  GetActiveRecordingFiles(keep, false, true);
  return true;
}

// Each way out of Cleanup after TakeBusy has to pass through here, or the database stays marked
// busy.
void CStorageLocationManager::ReleaseBusy() {
  // The recordings that ended meanwhile wait for the mark's holder: no later user of the mark
  // may come soon.
  FlushFinishedItems();
  recording_db::ClearBusy();
}

// Deletes or archives recording files up to the cutoff, then, for CleanupType 1, brings the rows
// in line, and may sweep the folders at the end. The busy mark is held from before the rows are
// read until they are rewritten; the sweep runs without it. Returns how many recordings were
// touched, which stays 0 when archiving.
int32_t CStorageLocationManager::Cleanup(const SStorageLocation& location, const CDateTime& cutoff, bool allowSweep,
                                         bool force, int32_t* filesDeleted) {
  if (!recording_db::Exists()) return 0;
  if (filesDeleted != nullptr) *filesDeleted = 0;
  if (!location.Enabled) return 0;
  if (!force && !ShortOfSpace(location)) return 0;
  if (location.ActionType != 3 && location.ActionType != 4) return 0;

  if (!recording_db::TakeBusy(10)) {
    CStdStr text;
    text.Format("Cleanup: Database is busy, cleanup for storage location \"%s\" is skipped", location.Name.c_str());
    CLogRouter::GetInstance()->Log(this, text.c_str(), eLogError);
    return 0;
  }
  FlushFinishedItems();
  // The rows it reads and rewrites must be those the recorders' queued writes leave.
  if (!recording_db::WaitForQueuedWrites(kQueuedWritesWaitMs)) {
    CStdStr text;
    text.Format("Cleanup: Database writes are still waiting, cleanup for storage location \"%s\" is skipped",
                location.Name.c_str());
    CLogRouter::GetInstance()->Log(this, text.c_str(), eLogError);
    ReleaseBusy();
    return 0;
  }
  // A copy: recorders may change the list while files are deleted, and the loop below goes by the
  // state at this point.
  const std::vector<SRecordingItem> active = CountRunningRecordingFiles();

  std::vector<CStdStr> keep;
  if (!ReadKeptNames(keep)) {
    ReleaseBusy();
    return 0;
  }
  std::vector<SRecordingItem> candidates;
  if (!recording_db::ReadRecordingsBefore(location.ID.LocalId, cutoff, candidates)) {
    CStdStr text;
    text.Format("Cleanup: Error retrieving recording list from database for storage location \"%s\"",
                location.Name.c_str());
    CLogRouter::GetInstance()->Log(this, text.c_str(), eLogDebug);
    candidates.clear();
  }

  CArchiveProcessor* archive = location.CleanupType == 2 ? CArchiveProcessor::GetInstance() : nullptr;
  const CDateTime now = CDateTime::Now();
  int32_t touched = 0;
  int32_t files = 0;
  // index moves on just when the item stays in the list; erasing brings the next one to the same
  // place.
  for (size_t index = 0; index < candidates.size();) {
    // A stop ends the loop; what was deleted so far is still written.
    if (IsStopping()) break;
    SRecordingItem& item = candidates[index];
    // A device known to neither manager leaves this null, and then both extensions are tried.
    const char* extension = KnownBy(eDeviceCategoryCamera, item.Device)  ? "cam"
                            : KnownBy(eDeviceCategoryAudio, item.Device) ? "aud"
                                                                   : nullptr;
    if (!SafeSubDirectory(item.SubDirectory)) {
      CStdStr text;
      text.Format("Cleanup: Recording %d of storage location \"%s\" has the sub-directory \"%s\" outside the "
                  "location, its files are left alone",
                  item.ID.LocalId, location.Name.c_str(), item.SubDirectory.c_str());
      CLogRouter::GetInstance()->Log(this, text.c_str(), eLogError);
      // Taken out of the list so that its row is neither updated nor deleted.
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
      continue;
    }
    const CStdStr base = item.FullPath + item.SubDirectory + MakeValidFileName(item.FileName.c_str());
    CDateTime outTime = cutoff;
    // A listed recording's row holds its start values: its files are the recorder's now, and
    // its end is still to come, or, for one that ended while the mark was held, is the listed one.
    const auto running = std::find_if(active.begin(), active.end(),
                                      [&](const SRecordingItem& each) { return each.ID.Equals(item.ID); });
    if (running != active.end()) {
      item.NumberOfFiles = running->NumberOfFiles;
      // A running recording ends now at the earliest, so with a cutoff in the past it is not taken
      // as wholly old below.
      item.EndTime = running->Finished ? running->EndTime : std::max(item.EndTime, now);
    }
    // Archiving leaves the row as it is: touched does not grow and DeleteRecordingList is not
    // called. Without an archive processor the recording is passed over, and the sweep is left out
    // too.
    if (location.CleanupType == 2) {
      if (archive != nullptr) {
        CStdStr archiveName;
        archiveName.Format("%s %s", GetLocalHostName().c_str(), item.SubDirectory.c_str());
        bool found = false;
        for (const char* each : {"cam", "aud"}) {
          if (extension != nullptr && CStdStr(extension) != each) continue;
          archive->ArchiveFiles(base.c_str(), each, item.SubDirectory.c_str(), item.ID.LocalId, item.NumberOfFiles,
                                &cutoff, &found, &outTime, &keep, archiveName.c_str());
        }
      }
      ++index;
      continue;
    }
    int32_t deleted = 0;
    for (const char* each : {"cam", "aud"}) {
      if (extension != nullptr && CStdStr(extension) != each) continue;
      deleted += DeleteRecordingFiles(base.c_str(), each, &cutoff, &outTime, &keep, nullptr);
    }
    files += deleted;
    item.FilesRemovedByCleanup += std::max(deleted, 0);
    if (running != active.end()) item.NumberOfFiles = std::max(item.NumberOfFiles - std::max(deleted, 0), 0);
    // Nothing was deleted and the recording reaches the cutoff or beyond, so its row stays as it
    // stands.
    if (deleted <= 0 && cutoff <= item.EndTime) {
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
      continue;
    }
    ++touched;
    const bool kept = KeptName(keep, item.FileName);
    if (item.NumberOfFiles > 0) {
      if (cutoff > item.EndTime) {
        item.StartTimeAvailable = item.EndTime;
        if (location.CleanupType == 1 && !kept) item.Deleted = true;
      } else {
        // With the cutoff inside the recording, the available start is what the delete calls put
        // in outTime, or the cutoff when they left that alone; a recording begun after the cutoff
        // gets its own start.
        item.StartTimeAvailable = cutoff < item.StartTime ? item.StartTime : outTime;
      }
    }
    // With deleted at 0 the check above has let through just recordings that ended before the
    // cutoff. Those with a file count are marked already, so this adds the rows with a count of 0,
    // once their end is further back than this interval.
    if (deleted == 0 && location.CleanupType == 1 && !kept && item.EndTime < now - CTimeInterval(0, 0, 1, 0, 0, 0))
      item.Deleted = true;
    ++index;
  }
  if (touched > 0 && location.CleanupType == 1) DeleteRecordingList(candidates, false);
  ReleaseBusy();

  // Read again, since recordings may have started while the files were deleted and their names
  // must be kept as well.
  const bool listed = ReadKeptNames(keep);
  if (listed && allowSweep && (location.CleanupType != 2 || archive != nullptr) && (force || ShortOfSpace(location))) {
    files += DeleteRecordingFiles(location.FullPath.c_str(), "cam", &cutoff, nullptr, &keep, nullptr);
    files += DeleteRecordingFiles(location.FullPath.c_str(), "aud", &cutoff, nullptr, &keep, nullptr);
    CDateTime outTime = cutoff;
    files += DeleteDeviceFolderFiles(location.FullPath, CStdStr(), cutoff, &outTime, keep);
  }

  CStdStr text;
  text.Format("Cleanup: Storage location '%s', deleted %d of %d (partial) recordings and %d files",
              location.Name.c_str(), touched, static_cast<int32_t>(candidates.size()), files);
  CLogRouter::GetInstance()->Log(this, text.c_str(), touched > 0 || files > 0 ? eLogInfo : eLogDebug);
  if (filesDeleted != nullptr) *filesDeleted = files;
  return touched;
}

// Sorts the items three ways: those still in m_ActiveItems pass their new values to the entry
// there and have a copy written at the end; those with recording details are left alone; the
// others are deleted when marked Deleted and updated otherwise. items is used up on the way, so
// the caller's list is shorter afterwards.
void CStorageLocationManager::DeleteRecordingList(std::vector<SRecordingItem>& items, bool dropFinished) {
  if (!recording_db::Exists()) return;
  std::vector<SRecordingItem> updatedActive;
  for (size_t index = 0; index < items.size();) {
    SRecordingItem& item = items[index];
    // KnownBy lets the list lock go before the deletion lock is taken, so the two are not nested
    // against the order in CountRunningRecordingFiles.
    if (!KnownBy(eDeviceCategoryCamera, item.Device) && !KnownBy(eDeviceCategoryAudio, item.Device)) {
      ++index;
      continue;
    }
    CSimpleLockGuard guard(GetDeviceDeletionLock());
    auto active = std::find_if(m_ActiveItems.begin(), m_ActiveItems.end(),
                               [&](const SRecordingItem& each) { return each.ID.Equals(item.ID); });
    if (active == m_ActiveItems.end()) {
      ++index;
      continue;
    }
    active->StartTimeAvailable = item.StartTimeAvailable;
    // Added, as the entry holds the total: 2 from earlier and 3 now make 5. The file count is
    // replaced instead, being the new one already.
    active->FilesRemovedByCleanup += item.FilesRemovedByCleanup;
    active->NumberOfFiles = item.NumberOfFiles;
    updatedActive.push_back(*active);
    if (dropFinished && active->Finished && active->Deleted) m_ActiveItems.erase(active);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  }

  for (size_t index = 0; index < items.size();) {
    std::vector<SRecordingDetail> details;
    if (!recording_db::ReadRecordingDetails(items[index].ID.LocalId, details)) return;
    if (!details.empty()) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
      ++index;
    }
  }
  std::vector<SRecordingItem> updates;
  // The marked items go to the front in their old order, and those from split on are the rows to
  // update. Marked, unmarked, marked leaves two in items to delete and one in updates.
  auto split =
      std::stable_partition(items.begin(), items.end(), [](const SRecordingItem& item) { return item.Deleted; });
  updates.assign(split, items.end());
  items.erase(split, items.end());

  const char* writeError = "DeleteRecordingList: Error occured while write active recording list";
  if (!recording_db::UpdateRecordingList(updates, false)) CLogRouter::GetInstance()->Log(this, writeError, eLogError);
  if (!recording_db::DeleteRecordingList(items, false)) {
    const char* text = "DeleteRecordingList: Error occured while cleaning up recordings";
    CLogRouter::GetInstance()->Log(this, text, eLogError);
    CLogRouter::GetInstance()->Log(nullptr, text, 64, "0000-0000");
  }

  // The active items' rows are queued from the copies taken above, outside the recording
  // lock: a recorder that starts or ends meanwhile never waits for the server. The queue asks
  // again while the server is away, and about an insert whose answer was lost, where a direct
  // write would be told "failed" for a row that is there.
  for (SRecordingItem& active : updatedActive) {
    if (!active.ID.IsEmpty()) {
      // By its ID: the key stays for the row's own writes.
      SRecordingItem row = active;
      row.RowKey = 0;
      recording_db::QueueSaveRecording(row, true, false, nullptr);
      continue;
    }
    // An active item that came while the database was busy gets its row now; its later writes
    // find that row by its key rather than make a second one.
    if (active.RowKey == 0) {
      active.RowKey = recording_db::NewRowKey();
      // active is a copy, so the key has to go into the list as well, under the lock. With no ID
      // yet, recorder and device tell which entry it is; one that got an ID or a key meanwhile is
      // left alone.
      CSimpleLockGuard guard(GetDeviceDeletionLock());
      for (SRecordingItem& listed : m_ActiveItems) {
        if (listed.ID.IsEmpty() && listed.RowKey == 0 && listed.RecorderId == active.RecorderId &&
            listed.Device.Equals(active.Device))
          listed.RowKey = active.RowKey;
      }
    }
    WriteRecordingItem(active, true);
  }
}

// Goes through the folders of the devices in m_Devices that their manager still finds, and returns
// the sum of the counts. The list is copied first so that its lock is not held while files are
// deleted.
int32_t CStorageLocationManager::DeleteDeviceFolderFiles(const CStdStr& basePath, const CStdStr& subFolder,
                                                         const CDateTime& cutoff, CDateTime* outTime,
                                                         const std::vector<CStdStr>& keep) {
  std::vector<SDeviceStorageLocations> entries;
  {
    CReadLockGuard guard(m_LocalLock);
    entries = m_Devices;
  }
  int32_t total = 0;
  for (const SDeviceStorageLocations& entry : entries) {
    CDeviceManager* manager = GetDeviceManager(entry.Device.Category);
    if (manager == nullptr) continue;
    CStdStr name;
    {
      CReadLockGuard guard(manager->GetListLock());
      CDevice* device = manager->FindDeviceById(entry.Device, false);
      if (device == nullptr) continue;
      name = device->GetName();
    }
    CStdStr folder;
    // basePath must bring its own separator: "D:/rec/", a device "Door" with ID 7 and an empty
    // sub-folder give "D:/rec/Door - 7/".
    folder.Format("%s%s - %ld/%s", basePath.c_str(), MakeValidFileName(name.c_str()).c_str(),
                  static_cast<long>(entry.Device.LocalId), subFolder.c_str());
    total += DeleteRecordingFiles(folder.c_str(), entry.Device.Category == eDeviceCategoryAudio ? "aud" : "cam", &cutoff,
                                  outTime, &keep, nullptr);
  }
  return total;
}
