#pragma once
// The recording database: the four recording tables and the operations the rest of the
// system calls on them. Each operation takes the statement lock, opens the set it needs,
// runs one table operation and closes the set; without a connection every one fails (false)
// after the set's open failure is logged.
//
// The process's current recording database is held by shared references: whoever calls it
// holds one for the length of the call, so the database outlives its last call even when its
// maker has let it go.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/storage/BaseDatabase.h"
#include "core/storage/CommentRecordSet.h"
#include "core/storage/RecordingDetailRecordSet.h"
#include "core/storage/RecordingRecordSet.h"
#include "core/storage/RecordingWriteQueue.h"
#include "core/storage/StorageLocationRecordSet.h"

class CRecordingDatabase : public CBaseDatabase {
 public:
  CRecordingDatabase();
  // Stops the write queue first (see StopWriting).
  ~CRecordingDatabase() override;

  // Creates or upgrades the four tables and logs every column a table still lacks; true.
  bool Open() override;

  bool SaveRecording(SRecordingItem& item, bool timesOnly);
  // See CRecordingRecordSet::FindRecording.
  bool FindRecording(const SRecordingItem& item, int32_t& id);
  bool SetRecordingArchived(int32_t recordingId, int32_t archived);
  bool UpdateRecordingList(const std::vector<SRecordingItem>& items, bool timesOnly);
  bool ReadRecordingsBefore(int32_t storageLocationId, const CDateTime& time, std::vector<SRecordingItem>& items);
  bool DeleteRecordingList(const std::vector<SRecordingItem>& items, bool keepMarked);
  bool UpdateCommentList(const std::vector<SComment>& comments);
  bool ReadCommentList(std::vector<SComment>& comments, const CDateTime& start, const CDateTime& end, bool importance1,
                       bool importance2, bool importance0);
  bool SetDetailArchived(int32_t detailId, bool localCopyRemoved);
  bool SetDetailLocal(int32_t detailId);
  bool DeleteRecordingDetail(int32_t detailId);
  bool AddRecordingDetail(SRecordingDetail& detail);
  bool ReadRecordingDetails(int32_t recordingId, const bool* archived, const bool* local,
                            std::vector<SRecordingDetail>& details);
  bool ReadRecordingDetail(int32_t detailId, SRecordingDetail& detail);
  bool ReadLocalRecordingDetails(std::vector<SRecordingDetail>& details);
  // Appends the matching recordings (see CRecordingRecordSet::ReadRecordings); with details,
  // those with archived files get their archived detail rows.
  bool ReadRecordingList(const std::vector<STypedExtendedId>& devices, const CDateTime& start, const CDateTime& end,
                         int32_t triggerMask, const std::vector<STriggerPin>& pins, std::vector<SRecordingItem>& items,
                         bool withDetails, const std::vector<CStdStr>* inputGuids);
  bool ReadRecordingList(const std::vector<STypedExtendedId>& devices, const CDateTime& start, const CDateTime& end,
                         int32_t triggerMask, std::vector<SRecordingItem>& items, bool withDetails,
                         const std::vector<CStdStr>* inputGuids);
  // By the item's ID.
  bool ReadRecording(SRecordingItem& item, bool withDetails);

  // The key under which the database logs.
  const void* GetLogKey() const { return static_cast<const CBaseDatabase*>(this); }

  // The writes that no caller waits for.
  CRecordingWriteQueue& GetWriteQueue() { return m_WriteQueue; }
  // Writes what is queued while the server lets it, then refuses further queued writes; a
  // database built on this one calls it first in its destructor, while all of it still
  // stands.
  void StopWriting() { m_WriteQueue.Stop(); }

  // For a database whose server was not there when it was to open: opens the tables (Open)
  // as soon as every statement of the opening reaches the server. Every operation calls it
  // first and does not run before; true once they are open, otherwise false with a failure
  // that is transient (or a refused login), so that a queued write waits.
  bool EnsureOpen();

 protected:
  // The tables are opened by the first operation that reaches the server.
  void OpenLater();
  CRecordingRecordSet m_Recordings;
  CCommentRecordSet m_Comments;
  CStorageLocationRecordSet m_StorageLocations;
  CRecordingDetailRecordSet m_Details;
  // Last: its thread uses the sets above.
  CRecordingWriteQueue m_WriteQueue;

 private:
  bool m_OpenPending = false;  // under the statement lock
};

// The current recording database, null while there is none. Hold the reference only for
// the call or calls at hand.
std::shared_ptr<CRecordingDatabase> GetCurrentRecordingDatabase();
// Makes the database the current one (null: none), and the archive processor's store of
// recording details while it is. The one it replaces goes when its last reference does.
void SetCurrentRecordingDatabase(std::shared_ptr<CRecordingDatabase> database);
