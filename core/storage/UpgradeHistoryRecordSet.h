#pragma once
// The UpgradeHistory table: one row per schema change carried out.

#include "core/storage/RecordSet.h"

class CUpgradeHistoryRecordSet : public CRecordSet {
 public:
  enum EColumn : int32_t { ColumnID, ColumnName, ColumnTimeStamp };

  explicit CUpgradeHistoryRecordSet(CBaseDatabase* database);

  // A row for the change, stamped now. False on a closed set.
  bool AddUpgrade(const char* name);
  // Whether a row for the change exists.
  bool IsUpgraded(const char* name);
};
