#include "core/storage/RecordingRecordSet.h"

#include "core/runtime/LogRouter.h"
#include "core/storage/BaseDatabase.h"
#include "core/storage/RecordingName.h"
#include "core/storage/SqlDialect.h"
#include "platform/database/DatabaseConnection.h"

namespace {

// Deletes the links of a logically deleted device; the tables it names belong to the same
// database but are made by others.
constexpr const char* kDeleteByDeviceFunction =
    "CREATE OR REPLACE FUNCTION delete_bydevice_logical() RETURNS \"trigger\" AS 'BEGIN DELETE FROM "
    "\"CameraGroup2Camera\" WHERE \"CameraID\" = NEW.\"ID\" AND "
    "NEW.\"Deleted\" = TRUE; DELETE FROM \"Audio2Camera\" WHERE \"CameraID\" = NEW.\"ID\" AND "
    "NEW.\"Deleted\" = TRUE; DELETE FROM \"Audio2Camera\" WHERE \"AudioID\" = NEW.\"ID\" AND "
    "NEW.\"Deleted\" = TRUE; UPDATE \"Recording\" SET \"Deleted\" = 0 WHERE \"CameraID\" = NEW.\"ID\" AND "
    "\"Recording\".\"Deleted\" < 0; RETURN NEW; END;' LANGUAGE 'plpgsql' VOLATILE;";

CStdStr WithBackticks(const char* text) {
  CStdStr converted = text;
  for (char& c : converted) {
    if (c == '"') c = '`';
  }
  return converted;
}

}  // namespace

CRecordingRecordSet::CRecordingRecordSet(CBaseDatabase* database) : CRecordSet(database) {
  SetTableName("Recording");
  AddColumn("ID", eColumnAutoId, 4, &ID);
  AddColumn("CameraID", eColumnInteger, 4, &CameraID);
  AddColumn("FileName", eColumnText, 1020, &FileName);
  AddColumn("SubDirectory", eColumnText, 1020, &SubDirectory);
  AddColumn("Trigger", eColumnInteger, 2, &Trigger);
  AddColumn("StartTime", eColumnDateTime, 0, &StartTime);
  AddColumn("StartTimeAvailable", eColumnDateTime, 0, &StartTimeAvailable);
  AddColumn("EndTime", eColumnDateTime, 0, &EndTime);
  AddColumn("NumberOfFiles", eColumnInteger, 2, &NumberOfFiles);
  AddColumn("Deleted", eColumnInteger, 2, &Deleted);
  AddColumn("StorageLocationID", eColumnInteger, 4, &StorageLocationID);
  AddColumn("InputGUID", eColumnText, 255, &InputGUID);
  AddColumn("Archived", eColumnInteger, 4, &Archived);
  AddColumn("TriggerIoBoxID", eColumnInteger, 4, &TriggerIoBoxID);
  AddColumn("TriggerIoPinID", eColumnInteger, 4, &TriggerIoPinID);
  AddColumn("MetaData", eColumnBoolean, 4, &MetaData);
  AddColumn("FullPath", eColumnText, 1020, &FullPath);
  AddColumn("AssociatedDeviceID", eColumnInteger, 4, &AssociatedDeviceID);
}

bool CRecordingRecordSet::CreateTable() {
  CRecordSet::CreateTable();
  CUseRecordSet use(*this, 1);
  if (!use.IsOpen()) return false;
  const bool dialect2 = SqlDialect == 2;
  const CStdStr table = GetTableName();
  const CStdStr addColumn = "ALTER TABLE " + table + " ADD COLUMN ";
  const char* integer = dialect2 ? " int4" : " INTEGER";

  UpgradeAddArchived(addColumn + QuoteName("Archived") + integer);
  RunStatement(addColumn + QuoteName("TriggerIoBoxID") + integer);
  RunStatement(addColumn + QuoteName("TriggerIoPinID") + integer);

  const CStdStr addMetaData = addColumn + QuoteName("MetaData") + (dialect2 ? " bool" : " BIT");
  const CStdStr clearMetaData = "UPDATE " + table + " SET " + FormatCondition("=", ColumnMetaData, 0);
  const bool metaDataAdded = RunStatement(addMetaData);
  if (metaDataAdded) RunStatement(clearMetaData);

  if (dialect2) {
    // Whether the table is an old one is told by the MetaData step: its statement runs again
    // and only succeeds where the column was added just now.
    if (RunStatement(metaDataAdded ? clearMetaData : addMetaData)) {
      RunStatement(kDeleteByDeviceFunction);
      RunStatement("ALTER TABLE " + table + " DROP COLUMN " + QuoteName("Protect") + " CASCADE");
    }
    RunStatement(addColumn + QuoteName("FullPath") + " TEXT");
    RunStatement(addColumn + QuoteName("AssociatedDeviceID") + " int4");
  } else {
    if (!RunStatement("DROP INDEX CameraID ON " + table) || !RunStatement("DROP INDEX NumberOfFiles ON " + table)) {
      Close();
      return true;
    }
    RunStatement("CREATE INDEX PrimaryKey ON " + table + " (" + GetColumns()[ColumnID].Name + " ASC)");
    if (RunStatement("ALTER TABLE " + table + " ALTER COLUMN " + QuoteName("Deleted") + " TYPE SMALLINT SET DEFAULT 0")) {
      RunStatement(WithBackticks(kDeleteByDeviceFunction));
      RunStatement("ALTER TABLE " + table + " DROP COLUMN " + QuoteName("Protect"));
    }
  }
  UpgradeCreateTimeIndexes();
  Close();
  return true;
}

void CRecordingRecordSet::UpgradeAddArchived(const CStdStr& addColumn) {
  if (!RunStatement(addColumn)) return;
  const CStdStr table = GetTableName();
  RunStatement("UPDATE " + table + " SET " + FormatCondition("=", ColumnArchived, 0));
  std::vector<SRecordingItem> items;
  ReadUnprotectedRecordings(items);
  for (const SRecordingItem& item : items) {
    if (CountDetails(item.ID.LocalId) <= 0) continue;
    CStdStr mark;
    mark.Format(" =1 WHERE %s =%d", QuoteName("ID").c_str(), item.ID.LocalId);
    RunStatement("UPDATE " + table + " SET " + QuoteName("Archived") + mark);
  }
}

void CRecordingRecordSet::UpgradeCreateTimeIndexes() {
  const CStdStr table = GetTableName();
  if (SqlDialect == 2) {
    RunStatement("CREATE INDEX \"Recording_StartTime\" ON " + table + " (\"StartTime\")");
    RunStatement("CREATE INDEX \"Recording_EndTime\" ON " + table + " (\"EndTime\")");
  } else {
    RunStatement("CREATE INDEX StartTime ON " + table + " (StartTime ASC)");
    RunStatement("CREATE INDEX EndTime ON " + table + " (EndTime ASC)");
  }
}

bool CRecordingRecordSet::RecordingToItem(SRecordingItem& item) {
  bool deleted = false;
  bool protect = false;
  switch (Deleted) {
    case -1:
      deleted = true;
      break;
    case 0:
      break;
    case 1:
      protect = true;
      break;
    default:
      CLogRouter::GetInstance()->LogFormatted(GetDatabase(), eLogError,
                                              "Unknown value in Deleted column with ID %d for camera with ID %d", ID,
                                              CameraID);
      return false;
  }
  item.ID = SObvCoreDeviceId(ID);
  item.Device = STypedExtendedId(SObvCoreDeviceId(CameraID), 0);
  item.StorageLocationID = SObvCoreDeviceId(StorageLocationID);
  item.StorageLocation = item.StorageLocationID;
  item.Trigger = Trigger;
  item.StartTime = StartTime;
  item.StartTimeAvailable = StartTimeAvailable;
  item.EndTime = EndTime;
  item.NumberOfFiles = NumberOfFiles;
  item.FileName = SpliceRecordingName(FileName.c_str(), SubDirectory.c_str());
  item.SubDirectory = SubDirectory;
  item.InputGUID = InputGUID;
  item.FullPath = FullPath;
  item.State = 2;
  item.Deleted = deleted;
  item.Protect = protect;
  item.TriggerIoBoxID = TriggerIoBoxID;
  item.TriggerIoPinID = TriggerIoPinID;
  item.MetaData = MetaData != 0;
  item.AssociatedDeviceID = SObvCoreDeviceId(AssociatedDeviceID);
  return true;
}

bool CRecordingRecordSet::ReadUnprotectedRecordings(std::vector<SRecordingItem>& items) {
  if (!IsOpen()) return false;
  items.clear();
  Deleted = 1;
  if (!RunStatement("SELECT * FROM " + GetTableName() + " WHERE " + GetBoundCondition(ColumnDeleted, "<"))) {
    return false;
  }
  while (GetDatabase()->MoveNext(GetResult())) {
    SRecordingItem item;
    if (GetResult()->GetFieldCount() != static_cast<int32_t>(GetColumns().size())) {
      // The upgrade reads the table before it has all its columns, in another order: only
      // the ID leads every layout.
      ReadField(ColumnID, GetColumns()[ColumnID], &ID);
      item.ID = SObvCoreDeviceId(ID);
      items.push_back(item);
    } else if (ReadBoundColumns() && RecordingToItem(item)) {
      items.push_back(item);
    }
  }
  return true;
}

int32_t CRecordingRecordSet::CountDetails(int32_t recordingId) {
  if (!IsOpen()) return -1;
  // The detail table under its stored name: unquoted, PostgreSQL folds it and finds none.
  CStdStr sql = "SELECT * FROM " + CStdStr(SqlDialect == 2 ? "\"RecordingDetail\"" : "RecordingDetail");
  sql += " WHERE " + QuoteName("RecordingID");
  sql.AppendFormat(" =%d", recordingId);
  if (!RunStatement(sql)) return -1;
  return GetDatabase()->GetRecordCount(GetResult());
}
