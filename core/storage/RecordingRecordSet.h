#pragma once
// The Recording table: one row per recording (a series of recording files of one device).
// Every column is bound to a member, which therefore hold the current row.

#include <vector>

#include "core/device/DeviceStorageLocations.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"
#include "core/storage/RecordSet.h"

// A pin of an I/O box, a filter of the recording query.
struct STriggerPin {
  SObvCoreDeviceId IoBoxId;
  int32_t PinNumber = 0;
};

class CRecordingRecordSet : public CRecordSet {
 public:
  enum EColumn : int32_t {
    ColumnID,
    ColumnCameraID,
    ColumnFileName,
    ColumnSubDirectory,
    ColumnTrigger,
    ColumnStartTime,
    ColumnStartTimeAvailable,
    ColumnEndTime,
    ColumnNumberOfFiles,
    ColumnDeleted,
    ColumnStorageLocationID,
    ColumnInputGUID,
    ColumnArchived,
    ColumnTriggerIoBoxID,
    ColumnTriggerIoPinID,
    ColumnMetaData,
    ColumnFullPath,
    ColumnAssociatedDeviceID,
  };

  explicit CRecordingRecordSet(CBaseDatabase* database);

  // Creates the table and brings an older one up to the current columns; true once the set
  // opens. Each step whose column or index exists already fails at the engine and only skips
  // what it guards.
  bool CreateTable() override;

  // The current row as a recording item; false (and logged, with the database as source) for
  // a Deleted value other than -1, 0 and 1.
  bool RecordingToItem(SRecordingItem& item);

  // The operations below run on the open set (false on a closed one, except SetArchived).
  // A new item (empty ID) is inserted and gets its ID; an existing one is updated, only its
  // times and file count when timesOnly, else also its protected or deleted mark.
  bool SaveRecording(SRecordingItem& item, bool timesOnly);
  // All items are tried; false when some update failed. Items without ID and items refused
  // for being protected and deleted at once are skipped.
  bool UpdateRecordings(const std::vector<SRecordingItem>& items, bool timesOnly);
  bool SetArchived(int32_t recordingId, int32_t archived);
  // By the item's ID.
  bool ReadRecording(SRecordingItem& item);
  // The ID of the row of the item's device with its file name and folder, 0 when there is
  // none; false when the statement fails.
  bool FindRecording(const SRecordingItem& item, int32_t& id);
  // Appends the recordings of the devices (all devices when the list is empty) that overlap
  // the times (zero: open), match the trigger mask or the pins, and the input GUIDs when
  // given. False only when a statement fails.
  bool ReadRecordings(const std::vector<STypedExtendedId>& devices, const CDateTime& start, const CDateTime& end,
                      int32_t triggerMask, const std::vector<STriggerPin>& pins, std::vector<SRecordingItem>& items,
                      const std::vector<CStdStr>* inputGuids);
  // The location's unmarked recordings whose available part starts before the time.
  bool ReadRecordingsBefore(int32_t storageLocationId, const CDateTime& time, std::vector<SRecordingItem>& items);
  // Deletes the items' rows and, unless keepMarked, every row marked deleted. Every batch
  // is tried; false when one failed.
  bool DeleteRecordings(const std::vector<SRecordingItem>& items, bool keepMarked);

  // Rows with Deleted below 1 (normal and marked deleted). A table still at an older layout
  // (while it is upgraded) gives items with their ID only.
  bool ReadUnprotectedRecordings(std::vector<SRecordingItem>& items);
  // The recording's RecordingDetail rows; -1 when the statement fails or the set is closed.
  int32_t CountDetails(int32_t recordingId);

  // Bound to the columns of the same name.
  int32_t ID = 0;
  int32_t CameraID = 0;
  CStdStr FileName;
  CStdStr SubDirectory;
  int32_t Trigger = 0;
  CDateTime StartTime;
  CDateTime StartTimeAvailable;
  CDateTime EndTime;
  int32_t NumberOfFiles = 0;
  int32_t Deleted = 0;  // 0 normal, 1 protected, -1 marked deleted
  int32_t StorageLocationID = 0;
  CStdStr InputGUID;
  int32_t Archived = 0;
  int32_t TriggerIoBoxID = 0;
  int32_t TriggerIoPinID = 0;
  uint8_t MetaData = 0;
  CStdStr FullPath;
  int32_t AssociatedDeviceID = 0;

 private:
  bool UpdateRecording(const SRecordingItem& item, bool timesOnly, bool* refused);
  // Appends every row of the statement that converts; false when it fails.
  bool ReadItems(const CStdStr& sql, std::vector<SRecordingItem>& items, bool logEach);
  void UpgradeAddArchived(const CStdStr& addColumn);
  void UpgradeCreateTimeIndexes();
};
