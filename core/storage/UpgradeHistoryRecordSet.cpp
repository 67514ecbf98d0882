#include "core/storage/UpgradeHistoryRecordSet.h"

CUpgradeHistoryRecordSet::CUpgradeHistoryRecordSet(CBaseDatabase* database) : CRecordSet(database) {
  SetTableName("UpgradeHistory");
  AddColumn("ID", eColumnAutoId, 4);
  AddColumn("Name", eColumnText, 50);
  AddColumn("TimeStamp", eColumnDateTime, 0);
}
