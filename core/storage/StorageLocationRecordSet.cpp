/*
 * Lays out the columns of one table and creates or upgrades it in the database. The constructor
 * describes the layout to the base class, and CreateTable lets the base make the table, then adds
 * later columns one by one through plain SQL. The upgrade looks column names up by enum value, so
 * the AddColumn calls and EColumn must stay in the same order.
 */
#include "core/storage/StorageLocationRecordSet.h"

#include "core/storage/SqlDialect.h"

CStorageLocationRecordSet::CStorageLocationRecordSet(CBaseDatabase* database) : CRecordSet(database) {
  SetTableName("StorageLocation");
  AddColumn("ID", eColumnAutoId, 4);
  AddColumn("StorageType", eColumnInteger, 2);
  AddColumn("MediaType", eColumnInteger, 2);
  AddColumn("Name", eColumnText, 50);
  AddColumn("FullPath", eColumnText, 255);
  AddColumn("MaxFileSize", eColumnInteger, 4);
  AddColumn("Enabled", eColumnBoolean, 4);
  AddColumn("RunCleanupJob", eColumnBoolean, 4);
  AddColumn("CheckType", eColumnInteger, 2);
  AddColumn("CheckData", eColumnInteger, 2);
  AddColumn("ActionType", eColumnInteger, 2);
  AddColumn("ActionData", eColumnInteger, 2);
  AddColumn("IndexOrder", eColumnInteger, 2);
  AddColumn("Deleted", eColumnBoolean, 4, &Deleted);
  AddColumn("RemoteAccess", eColumnInteger, 2);
  AddColumn("CleanupType", eColumnInteger, 2);
  AddColumn("SystemAlertDiskFull", eColumnBoolean, 4);
  AddColumn("SystemAlertDiskFullCheckType", eColumnInteger, 2);
  AddColumn("SystemAlertDiskFullCheckData", eColumnInteger, 2);
  AddColumn("OverwritingEnabled", eColumnBoolean, 4);
  AddColumn("OverwritingCheckType", eColumnInteger, 2);
  AddColumn("OverwritingCheckData", eColumnInteger, 2);
  AddColumn("RecordType", eColumnInteger, 2);
}

bool CStorageLocationRecordSet::CreateTable() {
  CRecordSet::CreateTable();
  // The base call's result is not looked at; what decides is whether the set can be opened.
  CUseRecordSet use(*this, 1);
  if (!use.IsOpen()) return false;
  const CStdStr table = GetTableName();
  if (!RunStatement("ALTER TABLE " + table + " ADD \"RecordType\" SMALLINT DEFAULT 0")) {
    Close();
    return false;
  }
  // Each column is tried on its own. When an ALTER fails, as it does for a column already there,
  // its UPDATE is skipped and stored values survive.
  if (SqlDialect != 2) {
    struct SAddedColumn {
      int32_t Column;
      const char* Type;
      int32_t Value;
    };
    static const SAddedColumn kAdded[] = {
        {ColumnRemoteAccess, "` SMALLINT", 1},
        {ColumnCleanupType, "` BYTE", 1},
        {ColumnSystemAlertDiskFull, "` BIT", 0},
        {ColumnSystemAlertDiskFullCheckType, "` SMALLINT", 1},
        {ColumnSystemAlertDiskFullCheckData, "` INTEGER", 0},
        {ColumnOverwritingEnabled, "` BIT", 0},
        {ColumnOverwritingCheckType, "` SMALLINT", 1},
        {ColumnOverwritingCheckData, "` INTEGER", 0},
    };
    for (const SAddedColumn& added : kAdded) {
      // Type starts with the backtick that closes the name, giving for example ADD COLUMN
      // `RemoteAccess` SMALLINT.
      if (RunStatement("ALTER TABLE " + table + " ADD COLUMN `" + GetColumns()[added.Column].Name + added.Type)) {
        RunStatement("UPDATE " + table + " SET " + FormatCondition("=", added.Column, added.Value));
      }
    }
  }
  Close();
  return true;
}
