#pragma once
// The RecordingDetail table: one row per file of a recording, kept for archiving.

#include <vector>

#include "core/device/DeviceStorageLocations.h"
#include "core/runtime/DateTime.h"
#include "core/storage/RecordSet.h"

class CRecordingDetailRecordSet : public CRecordSet {
 public:
  enum EColumn : int32_t {
    ColumnID,
    ColumnRecordingID,
    ColumnFileName,
    ColumnIsArchived,
    ColumnIsLocal,
    ColumnArchiveDate,
    ColumnStartTime,
    ColumnEndTime,
  };

  explicit CRecordingDetailRecordSet(CBaseDatabase* database);

  // Creates the table; a table made now gets the unique file-name constraint, and then
  // that statement's result is the result.
  bool CreateTable() override;

  // The operations run on the open set and return false on a closed one.
  // A new row, archived no, local yes; the detail gets its ID. False when it has none.
  bool AddDetail(SRecordingDetail& detail);
  bool DeleteDetail(int32_t detailId);
  bool SetDetailArchived(int32_t detailId, bool localCopyRemoved);
  bool SetDetailLocal(int32_t detailId);
  // True when the row was read.
  bool ReadDetail(int32_t detailId, SRecordingDetail& detail);
  // Appends the recording's rows in ID order; a null filter selects both values.
  bool ReadDetails(int32_t recordingId, const bool* archived, const bool* local, std::vector<SRecordingDetail>& details);
  // Replaces the Details of every item whose start differs from its available start (some
  // of its files went to the archive) with its archived rows.
  bool ReadArchivedDetails(std::vector<SRecordingItem>& items);
  // Appends every local row in ID order.
  bool ReadLocalDetails(std::vector<SRecordingDetail>& details);

  // Bound to the columns of the same name.
  int32_t ID = 0;
  int32_t RecordingID = 0;
  uint8_t IsArchived = 0;
  uint8_t IsLocal = 0;
  CDateTime StartTime;
  CDateTime EndTime;

 private:
  bool UpdateDetail(const std::vector<int32_t>& columns, const std::vector<CSqlArgument>& values);
  // Runs the statement, with the ID order appended, and appends its rows.
  bool ReadDetailRows(CStdStr sql, std::vector<SRecordingDetail>& details);
};
