#pragma once
// The recording database: the four recording tables and the operations the rest of the
// system calls on them. Each operation takes the statement lock, opens the set it needs,
// runs one table operation and closes the set; without a connection every one fails (false)
// after the set's open failure is logged.
//
// While it exists the database is the process's current recording database and the archive
// processor's detail store.

#include <cstdint>
#include <vector>

#include "core/recordings/ArchiveProcessor.h"
#include "core/storage/BaseDatabase.h"
#include "core/storage/CommentRecordSet.h"
#include "core/storage/RecordingDetailRecordSet.h"
#include "core/storage/RecordingRecordSet.h"
#include "core/storage/StorageLocationRecordSet.h"

class CRecordingDatabase : public CBaseDatabase, public IRecordingDetailStore {
 public:
  CRecordingDatabase();
  ~CRecordingDatabase() override;

  // Creates or upgrades the four tables; true.
  bool Open() override;

  bool SaveRecording(SRecordingItem& item, bool timesOnly);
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
  bool AddRecordingDetail(SRecordingDetail& detail) override;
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

 protected:
  CRecordingRecordSet m_Recordings;
  CCommentRecordSet m_Comments;
  CStorageLocationRecordSet m_StorageLocations;
  CRecordingDetailRecordSet m_Details;
};

// Null while no recording database exists.
CRecordingDatabase* GetCurrentRecordingDatabase();
