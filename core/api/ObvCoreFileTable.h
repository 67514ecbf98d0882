#pragma once
// A table of open recordings (the movie-file table, the audio-file table) as the core
// interface's frame reaches it: it lends its read lock to the use lock of an id, and gives
// the device that plays the file in a slot. The tables register through CObvCoreUtility at
// start-up and withdraw (null) before they go.

#include <cstdint>

#include "core/runtime/UseLock.h"

class CDevice;

class IObvCoreFileTable : public IObvCoreFileTableLock {
 public:
  // The device in the slot (1 to 256); null for a free slot or any other number. Takes no
  // lock: the caller holds the use lock of the id.
  virtual CDevice* FindDevice(int32_t fileId) = 0;

 protected:
  ~IObvCoreFileTable() = default;
};
