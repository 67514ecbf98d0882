#pragma once
// The Recording table: one row per recording (a series of recording files of one device).
// Every column is bound to a member, which therefore hold the current row.

#include <vector>

#include "core/device/DeviceStorageLocations.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"
#include "core/storage/RecordSet.h"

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
  void UpgradeAddArchived(const CStdStr& addColumn);
  void UpgradeCreateTimeIndexes();
};
