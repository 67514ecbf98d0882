#pragma once
// The RecordingDetail table: one row per file of a recording, kept for archiving.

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

  // Bound to the columns of the same name.
  int32_t ID = 0;
  int32_t RecordingID = 0;
  uint8_t IsArchived = 0;
  uint8_t IsLocal = 0;
  CDateTime StartTime;
  CDateTime EndTime;
};
