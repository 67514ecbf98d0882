/*
 * Creates, upgrades, reads and changes the rows of the Recording table. The bound members work in
 * two directions: a fetched row lands in them before RecordingToItem turns it into an item, and
 * several queries put their filter values in them before the condition text is built. A query
 * therefore overwrites the row they held. Saving passes the item's own values to Insert or,
 * through UpdateRecording, to Update. Reads of many rows collect them in a list first, so that
 * further statements can then be run on the same set.
 */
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

// The two limits keep the ID lists of single statements short: 23 devices are read with three
// queries (10, 10 and 3), 95 recordings deleted with three statements (40, 40 and 15).
constexpr size_t kDevicesPerQuery = 10;
constexpr size_t kRecordingsPerDelete = 40;

// Recorders fill StorageLocation, database reads fill both.
const SObvCoreDeviceId& StoredLocation(const SRecordingItem& item) {
  // The result refers into the item, so it must not be used after the item is gone.
  return item.StorageLocationID.IsEmpty() ? item.StorageLocation : item.StorageLocationID;
}

// Changes only the quotes around identifiers; the single quotes around the function body stay as
// they are.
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
  // The order must be that of EColumn, because its values index GetColumns(). Each column also
  // gets the address of its member, so a new column needs an enum value, a member and a line here,
  // all at the same place.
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
  for (int32_t path : {ColumnFileName, ColumnSubDirectory, ColumnFullPath}) KeepWhole(path);
}

bool CRecordingRecordSet::CreateTable() {
  // The result is not looked at: whether the set opens below decides if there is a table to work
  // on.
  CRecordSet::CreateTable();
  CUseRecordSet use(*this, 1);
  if (!use.IsOpen()) return false;
  const bool dialect2 = SqlDialect == 2;
  const CStdStr table = GetTableName();
  const CStdStr addColumn = "ALTER TABLE " + table + " ADD COLUMN ";
  const char* integer = dialect2 ? " int4" : " INTEGER";

  // Runs before the other columns are added, so the rows it reads from an old table may lack some
  // of the bound columns; ReadUnprotectedRecordings allows for that.
  UpgradeAddArchived(addColumn + QuoteName("Archived") + integer);
  RunStatement(addColumn + QuoteName("TriggerIoBoxID") + integer);
  RunStatement(addColumn + QuoteName("TriggerIoPinID") + integer);

  const CStdStr addMetaData = addColumn + QuoteName("MetaData") + (dialect2 ? " bool" : " BIT");
  // Gives the rows that were there before the column an explicit 0.
  const CStdStr clearMetaData = "UPDATE " + table + " SET " + FormatCondition("=", ColumnMetaData, 0);
  const bool metaDataAdded = RunStatement(addMetaData);
  if (metaDataAdded) RunStatement(clearMetaData);

  if (dialect2) {
    // Whether the table is an old one is told by the MetaData step: its statement runs again
    // and only succeeds where the column was added just now.
    if (RunStatement(metaDataAdded ? clearMetaData : addMetaData)) {
      RunStatement(kDeleteByDeviceFunction);
      // CASCADE makes PostgreSQL drop what depends on the column as well; without it such a
      // dependent object would make the statement fail.
      RunStatement("ALTER TABLE " + table + " DROP COLUMN " + QuoteName("Protect") + " CASCADE");
    }
    RunStatement(addColumn + QuoteName("FullPath") + " TEXT");
    RunStatement(addColumn + QuoteName("AssociatedDeviceID") + " int4");
  } else {
    // Here the two old indexes tell whether the table is an old one. The first drop that fails
    // ends the upgrade, still with success, so neither the steps below nor the time indexes are
    // tried on a table without them.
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

// Fills the new column from the detail table: every row starts at 0, then the recordings that have
// details get 1. It does this only when the column was added just now; a later run would otherwise
// reset the values set through SetArchived.
void CRecordingRecordSet::UpgradeAddArchived(const CStdStr& addColumn) {
  if (!RunStatement(addColumn)) return;
  const CStdStr table = GetTableName();
  RunStatement("UPDATE " + table + " SET " + FormatCondition("=", ColumnArchived, 0));
  std::vector<SRecordingItem> items;
  // The list is complete before the loop starts, because CountDetails and the update run their own
  // statements on this set.
  ReadUnprotectedRecordings(items);
  for (const SRecordingItem& item : items) {
    // A count that failed (-1) is treated like no details, and the row keeps its 0.
    if (CountDetails(item.ID.LocalId) <= 0) continue;
    CStdStr mark;
    mark.Format(" =1 WHERE %s =%d", QuoteName("ID").c_str(), item.ID.LocalId);
    RunStatement("UPDATE " + table + " SET " + QuoteName("Archived") + mark);
  }
}

void CRecordingRecordSet::UpgradeCreateTimeIndexes() {
  const CStdStr table = GetTableName();
  if (SqlDialect == 2) {
    // PostgreSQL keeps index names unique in the whole schema, hence the table name in front; in
    // the other dialect an index is named together with its table.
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
  // One column holds both marks, so a row is either deleted or protected, never both. An unknown
  // value returns before the item is touched.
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
  // The item's name is put together, not copied from the column: FileName "a b c d" with
  // SubDirectory "x y z" gives "x b c d". Code that compares names with the column must not take
  // it for the stored text.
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

// An ID decides between update and insert. timesOnly has no effect on an insert, which writes the
// whole row, always with Deleted 0, whatever marks the item carries. An item refused for its marks
// gives false here, as no flag is passed.
bool CRecordingRecordSet::SaveRecording(SRecordingItem& item, bool timesOnly) {
  if (!IsOpen()) return false;
  if (!item.ID.IsEmpty()) return UpdateRecording(item, timesOnly, nullptr);
  const SObvCoreDeviceId& location = StoredLocation(item);
  IDeviceStorageLocations* locations = GetDeviceStorageLocations();
  // The path is looked up at insert time and stored with the row; item.FullPath is neither used
  // nor changed. Without a locations service the column gets an empty text.
  const CStdStr fullPath = locations != nullptr ? locations->GetStorageLocationFullPath(location) : CStdStr();
  if (!Insert({ColumnCameraID, ColumnFileName, ColumnSubDirectory, ColumnTrigger, ColumnStartTime,
               ColumnStartTimeAvailable, ColumnEndTime, ColumnNumberOfFiles, ColumnDeleted, ColumnStorageLocationID,
               ColumnInputGUID, ColumnTriggerIoBoxID, ColumnTriggerIoPinID, ColumnMetaData, ColumnFullPath,
               ColumnAssociatedDeviceID},
              {item.Device.LocalId, item.FileName, item.SubDirectory, item.Trigger, item.StartTime,
               item.StartTimeAvailable, item.EndTime, item.NumberOfFiles, 0, location.LocalId, item.InputGUID,
               item.TriggerIoBoxID, item.TriggerIoPinID, item.MetaData ? 1 : 0, fullPath,
               item.AssociatedDeviceID.LocalId})) {
    return false;
  }
  // The recording counts as saved only when an ID came back, since later updates find the row by
  // it.
  item.ID.LocalId = GetLastInsertId();
  return !item.ID.IsEmpty();
}

bool CRecordingRecordSet::UpdateRecording(const SRecordingItem& item, bool timesOnly, bool* refused) {
  const int32_t id = item.ID.LocalId;
  const int32_t metaData = item.MetaData ? 1 : 0;
  // Leaves before the marks are looked at, so an item both protected and deleted still gets its
  // times written. The values follow the order of the set columns, with the key last.
  if (timesOnly) {
    return Update({ColumnStartTime, ColumnStartTimeAvailable, ColumnEndTime, ColumnNumberOfFiles, ColumnTriggerIoBoxID,
                   ColumnTriggerIoPinID, ColumnMetaData},
                  {ColumnID},
                  {item.StartTime, item.StartTimeAvailable, item.EndTime, item.NumberOfFiles, item.TriggerIoBoxID,
                   item.TriggerIoPinID, metaData, id});
  }
  // The Deleted column has no value for both marks at once, so nothing is written, not even the
  // times. The flag lets UpdateRecordings tell this refusal from a failed statement.
  if (item.Deleted && item.Protect) {
    CLogRouter::GetInstance()->LogFormatted(GetDatabase(), eLogError,
                                            "Cannot delete protected data with ID %d for camera with ID %d", id,
                                            item.Device.LocalId);
    if (refused != nullptr) *refused = true;
    return false;
  }
  const int32_t deleted = item.Deleted ? -1 : item.Protect ? 1 : 0;
  return Update({ColumnStartTime, ColumnStartTimeAvailable, ColumnEndTime, ColumnNumberOfFiles, ColumnDeleted,
                 ColumnTriggerIoBoxID, ColumnTriggerIoPinID, ColumnMetaData},
                {ColumnID},
                {item.StartTime, item.StartTimeAvailable, item.EndTime, item.NumberOfFiles, deleted,
                 item.TriggerIoBoxID, item.TriggerIoPinID, metaData, id});
}

bool CRecordingRecordSet::UpdateRecordings(const std::vector<SRecordingItem>& items, bool timesOnly) {
  if (!IsOpen()) return false;
  bool result = true;
  for (const SRecordingItem& item : items) {
    if (item.ID.IsEmpty()) continue;
    bool refused = false;
    // A refused item is already logged and must not make the whole list count as failed.
    if (!UpdateRecording(item, timesOnly, &refused) && !refused) result = false;
  }
  return result;
}

// True only when a row was changed: an unknown ID gives false even though the statement ran.
bool CRecordingRecordSet::SetArchived(int32_t recordingId, int32_t archived) {
  CStdStr sql = "UPDATE " + GetTableName() + " SET " + QuoteName("Archived");
  sql.AppendFormat(" =%d WHERE %s =%d", archived, QuoteName("ID").c_str(), recordingId);
  return RunStatement(sql) && GetAffectedRowCount() > 0;
}

bool CRecordingRecordSet::ReadRecording(SRecordingItem& item) {
  if (!IsOpen()) return false;
  // SelectBound takes the key from the bound member, so it has to be set first. The row found then
  // replaces the members.
  ID = item.ID.LocalId;
  if (!SelectBound({ColumnID}, {}) || !MoveNext()) return false;
  return RecordingToItem(item);
}

bool CRecordingRecordSet::FindRecording(const SRecordingItem& item, int32_t& id) {
  id = 0;
  if (!IsOpen()) return false;
  if (!Select({ColumnCameraID, ColumnFileName, ColumnSubDirectory},
              {item.Device.LocalId, item.FileName, item.SubDirectory})) {
    return false;
  }
  // When several rows match, the first one counts; no match is still a success, with id left at 0.
  if (MoveNext()) id = ID;
  return true;
}

bool CRecordingRecordSet::ReadRecordings(const std::vector<STypedExtendedId>& devices, const CDateTime& start,
                                         const CDateTime& end, int32_t triggerMask,
                                         const std::vector<STriggerPin>& pins, std::vector<SRecordingItem>& items,
                                         const std::vector<CStdStr>* inputGuids) {
  if (!IsOpen()) return false;
  CStdStr condition;
  // Each part gets its own parentheses, so the ORs inside the trigger and GUID parts are not torn
  // apart by the ANDs between them.
  auto addCondition = [&condition](const CStdStr& part) {
    if (!condition.empty()) condition += " AND ";
    condition += "(" + part + ")";
  };
  if (!start.IsZero()) {
    StartTime = start;
    addCondition(GetBoundValueText(ColumnStartTime) + " <= " + QuoteName("EndTime"));
  }
  if (!end.IsZero()) {
    EndTime = end;
    // The inner parentheses close and reopen those of addCondition, which gives (end) >
    // ("StartTime"). The start limit is inclusive and this one is not: a recording from 10:00 to
    // 11:00 is found with a start of 11:00 but not with an end of 10:00.
    addCondition(GetBoundValueText(ColumnEndTime) + ") > (" + QuoteName("StartTime"));
  }

  // 0x17 is 16 + 4 + 2 + 1, all the bits tested below, so without pins no condition is needed. A
  // mask with none of these bits adds no condition either.
  if (triggerMask != 0x17 || !pins.empty()) {
    CStdStr pinList;
    for (const STriggerPin& pin : pins) {
      if (!pinList.empty()) pinList += ",";
      pinList.AppendFormat("(%d,%d)", pin.IoBoxId.LocalId != 0 ? pin.IoBoxId.LocalId : pin.IoBoxId.RemoteId,
                           pin.PinNumber);
    }
    CStdStr triggers;
    // The pins narrow only the triggers 4 and 16. Mask 5 with the pin (3,1) asks for trigger 4 at
    // that pin, or trigger 1 at any pin.
    for (int32_t bit : {4, 16, 2, 1}) {
      if ((triggerMask & bit) == 0) continue;
      if (!triggers.empty()) triggers += " OR ";
      Trigger = bit;
      const bool withPins = (bit == 4 || bit == 16) && !pins.empty();
      if (withPins) triggers += "((\"TriggerIoBoxID\",\"TriggerIoPinID\") IN (" + pinList + ") AND ";
      triggers += GetBoundCondition(ColumnTrigger, "=");
      if (withPins) triggers += ")";
    }
    if (!triggers.empty()) addCondition(triggers);
  }

  if (inputGuids != nullptr && !inputGuids->empty()) {
    CStdStr guids;
    for (const CStdStr& guid : *inputGuids) {
      if (!guids.empty()) guids += " OR ";
      guids += "(\"InputGUID\"='" + EscapeText(guid.c_str()) + "')";
    }
    addCondition(guids);
  }

  const CStdStr select = "SELECT * FROM " + GetTableName();
  const CStdStr order = " ORDER BY " + QuoteName("StartTime") + " ASC";
  if (devices.empty()) return ReadItems(select + (condition.empty() ? "" : " WHERE " + condition) + order, items, true);
  // The order by start time holds only within a batch, so a list of more than ten devices may come
  // back unsorted as a whole. When a batch fails, the items of the earlier ones stay in the list.
  for (size_t first = 0; first < devices.size(); first += kDevicesPerQuery) {
    CStdStr ids;
    for (size_t i = first; i < devices.size() && i < first + kDevicesPerQuery; ++i) {
      if (devices[i].LocalId == 0) continue;
      if (!ids.empty()) ids += ",";
      ids.AppendFormat("%d", devices[i].LocalId);
    }
    // Devices of remote servers have no rows here; without a camera condition the batch
    // would read every camera's recordings.
    if (ids.empty()) continue;
    const CStdStr where = " WHERE " + (condition.empty() ? CStdStr() : condition + " AND ");
    if (!ReadItems(select + where + "\"CameraID\" IN (" + ids + ")" + order, items, true)) return false;
  }
  return true;
}

bool CRecordingRecordSet::ReadItems(const CStdStr& sql, std::vector<SRecordingItem>& items, bool logEach) {
  if (!RunStatement(sql)) return false;
  CLogRouter* log = CLogRouter::GetInstance();
  const bool debug = logEach && log->IsEnabled(eLogDebug, GetDatabase());
  while (GetDatabase()->MoveNext(GetResult())) {
    SRecordingItem item;
    // A row that cannot be read or converted is skipped and does not make the read fail.
    if (!ReadBoundColumns() || !RecordingToItem(item)) continue;
    items.push_back(std::move(item));
    if (debug) {
      // The item has been moved away by now; the bound members still hold its row.
      log->LogFormatted(GetDatabase(), eLogDebug, "Read recording with ID %d for camera with ID %d, total recordings read %d",
                        ID, CameraID, static_cast<int32_t>(items.size()));
    }
  }
  return true;
}

bool CRecordingRecordSet::ReadRecordingsBefore(int32_t storageLocationId, const CDateTime& time,
                                               std::vector<SRecordingItem>& items) {
  if (!IsOpen()) return false;
  items.clear();
  // GetBoundCondition writes the members' values into the statement, so all three must be set
  // before the text is built.
  StorageLocationID = storageLocationId;
  StartTimeAvailable = time;
  Deleted = 0;
  return ReadItems("SELECT * FROM " + GetTableName() + " WHERE " + GetBoundCondition(ColumnStorageLocationID, "=") +
                       " AND " + GetBoundCondition(ColumnStartTimeAvailable, "<") + " AND " +
                       GetBoundCondition(ColumnDeleted, "=") + " ORDER BY " + QuoteName("StartTimeAvailable") + " ASC",
                   items, false);
}

// Rows go by ID alone, whatever their Deleted value. An empty list skips the batches, but the rows
// marked deleted still go unless keepMarked is set.
bool CRecordingRecordSet::DeleteRecordings(const std::vector<SRecordingItem>& items, bool keepMarked) {
  if (!IsOpen()) return false;
  const CStdStr word = SqlDialect == 2 ? "DELETE FROM " : "DELETE * FROM ";
  const CStdStr prefix = word + GetTableName() + " WHERE \"ID\" IN (";
  bool result = true;
  CLogRouter* log = CLogRouter::GetInstance();
  for (size_t first = 0; first < items.size(); first += kRecordingsPerDelete) {
    CStdStr sql = prefix;
    for (size_t i = first; i < items.size() && i < first + kRecordingsPerDelete; ++i) {
      sql.AppendFormat(i == first ? "%d" : ",%d", items[i].ID.LocalId);
    }
    sql += ")";
    if (!RunStatement(sql)) {
      log->LogFormatted(GetDatabase(), eLogError, "DeleteRecordingList: Error deleting recording(s) (%s)", sql.c_str());
      result = false;
    }
  }
  if (!keepMarked) {
    // Covers the whole table, not just the recordings of the list.
    Deleted = -1;
    if (!RunStatement(word + GetTableName() + " WHERE " + GetBoundCondition(ColumnDeleted, "="))) {
      log->Log(GetDatabase(), "DeleteRecordingList: Error deleting all recordings marked deleted", eLogError);
      result = false;
    }
  }
  return result;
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
    if (!RowHasBoundColumns()) {
      // The upgrade reads the table before it has all its columns: only the ID is sure, by
      // its name or, where the engine gives none, leading every layout.
      const int32_t field = FieldOf(ColumnID);
      ReadField(field >= 0 ? field : 0, GetColumns()[ColumnID], &ID);
      item.ID = SObvCoreDeviceId(ID);
      items.push_back(item);
    } else if (ReadBoundColumns() && RecordingToItem(item)) {
      items.push_back(item);
    }
  }
  return true;
}

// Runs its statement on this set, so a caller must be done with the rows of an earlier query.
int32_t CRecordingRecordSet::CountDetails(int32_t recordingId) {
  if (!IsOpen()) return -1;
  // The detail table under its stored name: unquoted, PostgreSQL folds it and finds none.
  CStdStr sql = "SELECT * FROM " + CStdStr(SqlDialect == 2 ? "\"RecordingDetail\"" : "RecordingDetail");
  sql += " WHERE " + QuoteName("RecordingID");
  sql.AppendFormat(" =%d", recordingId);
  if (!RunStatement(sql)) return -1;
  return GetDatabase()->GetRecordCount(GetResult());
}
