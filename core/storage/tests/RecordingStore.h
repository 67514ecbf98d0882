#pragma once
// Test support: the storage location the recording tests record into.

#include <string>

#include "core/managers/StorageRecords.h"

// "Store" (id 1) in the folder, a path that ends in '/', for every trigger.
inline SStorageLocation RecordingStore(const std::string& folder) {
  SStorageLocation location;
  location.ID = SObvCoreDeviceId(1);
  location.Name = "Store";
  location.FullPath = folder.c_str();
  location.RecordType = 1 | 2 | 4 | 16;
  return location;
}
