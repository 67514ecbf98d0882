/*
 * Passes each call on to the recording database that is current at that moment, and gives a fixed
 * answer when there is none. Each function takes its own shared pointer first, so the database
 * stays alive until the call is done even if another one becomes current meanwhile. Long jobs
 * bracket their work with TakeBusy and ClearBusy; the row writes go either straight to the
 * database or through its write queue.
 */
#include "core/storage/CurrentRecordingDatabase.h"

#include "core/storage/RecordingDatabase.h"
#include "platform/os/TickCount.h"

namespace recording_db {

bool Exists() {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  return database != nullptr && database->HasConnection();
}

bool TakeBusy() {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  if (database == nullptr) return false;
  // Test and set happen under the busy lock, so two callers cannot both find the mark clear.
  CSimpleLockGuard guard(database->GetBusyLock());
  if (database->DatabaseBusy.load()) return false;
  database->DatabaseBusy.store(true);
  return true;
}

// The pause comes before each attempt but the first: 3 attempts sleep twice, about 2 ms in all.
// With 0 attempts it returns false without trying.
bool TakeBusy(int32_t attempts) {
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) os::Sleep(1);
    if (TakeBusy()) return true;
  }
  return false;
}

// Nothing checks who set the mark, so this belongs to the caller whose TakeBusy returned true; a
// call by anyone else would end that caller's claim.
void ClearBusy() {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  if (database == nullptr) return;
  CSimpleLockGuard guard(database->GetBusyLock());
  database->DatabaseBusy.store(false);
}

bool SaveRecording(SRecordingItem& item, bool timesOnly) {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  return database != nullptr && database->SaveRecording(item, timesOnly);
}

bool UpdateRecordingList(const std::vector<SRecordingItem>& items, bool timesOnly) {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  return database != nullptr && database->UpdateRecordingList(items, timesOnly);
}

bool ReadRecordingsBefore(int32_t storageLocationId, const CDateTime& time, std::vector<SRecordingItem>& items) {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  return database != nullptr && database->ReadRecordingsBefore(storageLocationId, time, items);
}

bool DeleteRecordingList(const std::vector<SRecordingItem>& items, bool keepMarked) {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  return database != nullptr && database->DeleteRecordingList(items, keepMarked);
}

bool ReadRecordingDetails(int32_t recordingId, std::vector<SRecordingDetail>& details) {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  return database != nullptr && database->ReadRecordingDetails(recordingId, nullptr, nullptr, details);
}

bool ReadLocalRecordingDetails(std::vector<SRecordingDetail>& details) {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  return database != nullptr && database->ReadLocalRecordingDetails(details);
}

int64_t NewRowKey() {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  return database != nullptr ? database->GetWriteQueue().NewRowKey() : 0;
}

bool QueueSaveRecording(const SRecordingItem& item, bool timesOnly, bool last,
                        std::function<void(const SRecordingItem&, bool)> done, std::vector<std::string> filesAfter) {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  // HasConnection tells whether a connection was given, not whether it is open, so rows are still
  // queued while the server is away. On false, done is not called and filesAfter are not deleted;
  // the caller has to deal with both.
  if (database == nullptr || !database->HasConnection()) return false;
  database->GetWriteQueue().SaveRecording(item, timesOnly, last, std::move(done), std::move(filesAfter));
  return true;
}

void TakeUpKeptRows(const CStdStr& store) {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  if (database != nullptr && database->HasConnection()) database->GetWriteQueue().TakeUpStore(store);
}

bool WaitForQueuedWrites(uint32_t timeoutMs) {
  const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  // No database means nothing is waiting, hence true here where the other functions report false.
  return database == nullptr || database->GetWriteQueue().WaitUntilEmpty(timeoutMs);
}

}  // namespace recording_db
