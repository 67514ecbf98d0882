#pragma once
// The core's table of open movie files, behind CObvCoreApiMovieFile: the operations that
// have no interface function. Each answers as the interface does (106 for an id that names
// no open file).

#include <cstdint>
#include <vector>

#include "core/runtime/DeviceId.h"

struct SObvCoreRecordingItem;

// One query to a recording server whose answer a loaded recording waits for: the movie file
// it was made for, the order the answer is to be sorted in (associated recordings only),
// and the remote PC manager's ids of its messages.
struct SPendingRecordingRequest {
  SObvCoreExtendedId Id;
  int32_t Order = 0;
  std::vector<int32_t> RequestIds;
  // Given when the query is appended: names it while its ids change.
  uint64_t Serial = 0;
};

class CObvCoreMovieFile {
 public:
  CObvCoreMovieFile() = delete;

  // 1 when the id's slot holds a file, 0 when it is free, 106 for a number outside 1 to 256.
  static int32_t IsFileLoaded(const SObvCoreExtendedId& id);
  static int32_t GetReaderCount(const SObvCoreExtendedId& id, int32_t& count);
  // One reader more; the new count.
  static int32_t StartMonitoring(const SObvCoreExtendedId& id, int32_t& count);
  // One reader less; with the last one the file camera unloads and deletes itself and the
  // slot is free.
  static int32_t StopMonitoring(const SObvCoreExtendedId& id, int32_t& remaining);

  // What a server's answers store for a loaded recording: 1, or the lookup's code.
  static int32_t SetNextRecordingItem(const SObvCoreExtendedId& id, const SObvCoreRecordingItem& item);
  static int32_t SetPreviousRecordingItem(const SObvCoreExtendedId& id, const SObvCoreRecordingItem& item);
  // Orders the associated recordings against the loaded one: most overlap first (equal
  // overlaps in reverse list order), or nearest start and end first (equal ones in list
  // order). Fewer than two: unchanged.
  static int32_t SortAssociatedByOverlap(const SObvCoreExtendedId& id);
  static int32_t SortAssociatedByDistance(const SObvCoreExtendedId& id);
  // Mode 0 by overlap, 1 by distance; any other mode leaves the list as it is. 1, or the
  // lookup's code.
  static int32_t SelectAssociatedRecording(const SObvCoreExtendedId& id, int32_t mode);
  // The queries under way: appended once sent; taken (removed) by the answer that carries
  // one of its request ids. Unloading a file drops its queries. Their lock is a leaf, taken
  // after the table's write lock by an unload: an answer claims its query under it and lets
  // it go before it calls any operation that takes the table's lock.
  static void AddPendingRequest(SPendingRecordingRequest request);
  static bool TakePendingRequest(int32_t requestId, SPendingRecordingRequest& request);
  // The answer of one request: a copy of its query, from which the request id is removed.
  // last: it was the query's last request, and the query is gone. False when no query has
  // the id.
  static bool TakePendingReply(int32_t requestId, SPendingRecordingRequest& request, bool& last);
  // Ends the query (one failed answer ends it whole); nothing when it is gone.
  static void DropPendingRequest(uint64_t serial);
};
