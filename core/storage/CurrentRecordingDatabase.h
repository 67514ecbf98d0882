#pragma once
// The current recording database's operations that the storage-location manager uses, each
// false while no database can hold rows (none exists, or it has no connection to a server).
// The manager's own records and the database's tables cannot share a translation unit (both
// name a comment record), so it reaches them here.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/device/DeviceStorageLocations.h"

namespace recording_db {

// A database that holds rows: one exists and it was given a connection (which may be away
// for the moment: its writes then wait in its queue).
bool Exists();
// The busy mark: true when this call found it clear and set it.
bool TakeBusy();
// The same, tried up to attempts times 1 ms apart, for work that cannot simply be skipped.
bool TakeBusy(int32_t attempts);
void ClearBusy();
bool SaveRecording(SRecordingItem& item, bool timesOnly);
bool UpdateRecordingList(const std::vector<SRecordingItem>& items, bool timesOnly);
bool ReadRecordingsBefore(int32_t storageLocationId, const CDateTime& time, std::vector<SRecordingItem>& items);
bool DeleteRecordingList(const std::vector<SRecordingItem>& items, bool keepMarked);
bool ReadRecordingDetails(int32_t recordingId, std::vector<SRecordingDetail>& details);
bool ReadLocalRecordingDetails(std::vector<SRecordingDetail>& details);

// The write queue (see CRecordingWriteQueue): a key for a new recording's row (0 without a
// database); the item's row queued, done called on the queue's thread once it is written
// (true) or refused (false); false when there is no database to queue it to. filesAfter
// are deleted once the row is written.
int64_t NewRowKey();
bool QueueSaveRecording(const SRecordingItem& item, bool timesOnly, bool last,
                        std::function<void(const SRecordingItem&, bool)> done,
                        std::vector<std::string> filesAfter = {});
// Queues the rows an earlier run kept in the store's folder (see CRecordingWriteQueue).
void TakeUpKeptRows(const CStdStr& store);
// True once everything queued so far is written or dropped (also without a database).
bool WaitForQueuedWrites(uint32_t timeoutMs);

}  // namespace recording_db
