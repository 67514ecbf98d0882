/*
 * Records named schema changes with the time they were made, and looks them up by name.
 */
#include "core/storage/UpgradeHistoryRecordSet.h"

CUpgradeHistoryRecordSet::CUpgradeHistoryRecordSet(CBaseDatabase* database) : CRecordSet(database) {
  SetTableName("UpgradeHistory");
  AddColumn("ID", eColumnAutoId, 4);
  AddColumn("Name", eColumnText, 50);
  AddColumn("TimeStamp", eColumnDateTime, 0);
}

bool CUpgradeHistoryRecordSet::AddUpgrade(const char* name) {
  if (!IsOpen()) return false;
  return Insert({ColumnName, ColumnTimeStamp}, {name, CDateTime::Now()});
}

bool CUpgradeHistoryRecordSet::IsUpgraded(const char* name) {
  if (!IsOpen()) return false;
  // A closed set or a failed query answers false too, just like a missing row.
  return Select({ColumnName}, {name}) && GetRowCount() > 0;
}
