#pragma once
// The current recording database's operations that the storage-location manager uses, each
// false while no database exists. The manager's own records and the database's tables
// cannot share a translation unit (both name a comment record), so it reaches them here.

#include <cstdint>
#include <vector>

#include "core/device/DeviceStorageLocations.h"

namespace recording_db {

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

}  // namespace recording_db
