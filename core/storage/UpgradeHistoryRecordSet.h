#pragma once
// The UpgradeHistory table: one row per schema change carried out.

#include "core/storage/RecordSet.h"

class CUpgradeHistoryRecordSet : public CRecordSet {
 public:
  enum EColumn : int32_t { ColumnID, ColumnName, ColumnTimeStamp };

  explicit CUpgradeHistoryRecordSet(CBaseDatabase* database);
};
