/*
 * Maps the detail rows of recordings to SRecordingDetail values and runs the inserts, updates,
 * deletes and selects on them. The single-row operations name their columns explicitly, while the
 * reads put their filter values into the bound members and then run a statement whose conditions
 * refer to those columns. Those members are therefore shared state: a read overwrites what the one
 * before it left, so two reads must not overlap on one set. Apart from table creation, which opens
 * and closes the set itself, the caller must have it open beforehand.
 */
#include "core/storage/RecordingDetailRecordSet.h"

#include "core/runtime/LogRouter.h"
#include "core/storage/SqlDialect.h"

CRecordingDetailRecordSet::CRecordingDetailRecordSet(CBaseDatabase* database) : CRecordSet(database) {
  SetTableName("RecordingDetail");
  AddColumn("ID", eColumnAutoId, 4, &ID);
  AddColumn("RecordingID", eColumnInteger, 4, &RecordingID);
  // FileName and ArchiveDate have no bound member, so their values travel only through the
  // explicit column lists below.
  AddColumn("FileName", eColumnText, 255);
  AddColumn("IsArchived", eColumnBoolean, 4, &IsArchived);
  AddColumn("IsLocal", eColumnBoolean, 4, &IsLocal);
  AddColumn("ArchiveDate", eColumnDateTime, 0);
  AddColumn("StartTime", eColumnDateTime, 0, &StartTime);
  AddColumn("EndTime", eColumnDateTime, 0, &EndTime);
  KeepWhole(ColumnFileName);
}

bool CRecordingDetailRecordSet::CreateTable() {
  const bool created = CRecordSet::CreateTable();
  CUseRecordSet use(*this, 0);
  if (!use.IsOpen()) return false;
  bool result = true;
  // An existing table is left alone, since adding a constraint under a name already in use would
  // fail.
  if (created) {
    const char* format = SqlDialect == 2
                             ? "ALTER TABLE %s ADD CONSTRAINT \"RecordingDetail_FileName\" UNIQUE (\"FileName\")"
                             : "ALTER TABLE %s ADD CONSTRAINT UNIQ1 UNIQUE (FileName)";
    CStdStr sql;
    sql.Format(format, GetTableName().c_str());
    result = RunStatement(sql);
  }
  Close();
  return result;
}

bool CRecordingDetailRecordSet::AddDetail(SRecordingDetail& detail) {
  if (!IsOpen()) return false;
  // Values pair with columns by position, so 0 and 1 are IsArchived and IsLocal. ArchiveDate is
  // left out; SetDetailArchived fills it.
  if (Insert({ColumnRecordingID, ColumnFileName, ColumnIsArchived, ColumnIsLocal, ColumnStartTime, ColumnEndTime},
             {detail.RecordingID.LocalId, detail.FileName, 0, 1, detail.StartTime, detail.EndTime})) {
    detail.ID.LocalId = GetLastInsertId();
  }
  return detail.ID.LocalId > 0;
}

bool CRecordingDetailRecordSet::DeleteDetail(int32_t detailId) {
  if (!IsOpen()) return false;
  return Delete({ColumnID}, {detailId});
}

bool CRecordingDetailRecordSet::UpdateDetail(const std::vector<int32_t>& columns,
                                             const std::vector<CSqlArgument>& values) {
  if (!IsOpen()) return false;
  // The values for the set columns come first and the key for the ID condition last, so there is
  // one more value than columns.
  if (Update(columns, {ColumnID}, values)) return true;
  CLogRouter::GetInstance()->Log(this, "Recording Detail not found in DB", eLogError);
  return false;
}

bool CRecordingDetailRecordSet::SetDetailArchived(int32_t detailId, bool localCopyRemoved) {
  // With localCopyRemoved true for detail 7, the values are 1, 0, the current time and 7:
  // archived, no longer local, row 7.
  return UpdateDetail({ColumnIsArchived, ColumnIsLocal, ColumnArchiveDate},
                      {1, localCopyRemoved ? 0 : 1, CDateTime::Now(), detailId});
}

bool CRecordingDetailRecordSet::SetDetailLocal(int32_t detailId) { return UpdateDetail({ColumnIsLocal}, {1, detailId}); }

bool CRecordingDetailRecordSet::ReadDetail(int32_t detailId, SRecordingDetail& detail) {
  if (!IsOpen()) return false;
  // The select passes no values of its own; the condition on ID takes its value from this member,
  // so it must be set first.
  ID = detailId;
  if (!SelectBound({ColumnID}, {})) return false;
  int32_t id = 0;
  int32_t recordingId = 0;
  if (!MoveNextColumns({ColumnID, ColumnRecordingID, ColumnFileName, ColumnIsArchived, ColumnIsLocal, ColumnArchiveDate,
                        ColumnStartTime, ColumnEndTime},
                       {&id, &recordingId, &detail.FileName, &detail.IsArchived, &detail.IsLocal, &detail.ArchiveDate,
                        &detail.StartTime, &detail.EndTime})) {
    return false;
  }
  detail.ID = SObvCoreDeviceId(id);
  detail.RecordingID = SObvCoreDeviceId(recordingId);
  return true;
}

bool CRecordingDetailRecordSet::ReadDetailRows(CStdStr sql, std::vector<SRecordingDetail>& details) {
  sql += SqlDialect == 2 ? " ORDER by \"ID\"" : " ORDER by ID";
  if (!RunStatement(sql)) return false;
  // Ends when no further row is delivered, so a statement that matches nothing still returns true
  // and leaves the list as it was.
  for (;;) {
    SRecordingDetail detail;
    int32_t id = 0;
    int32_t recordingId = 0;
    if (!MoveNextColumns({ColumnID, ColumnRecordingID, ColumnFileName, ColumnIsArchived, ColumnIsLocal,
                          ColumnArchiveDate, ColumnStartTime, ColumnEndTime},
                         {&id, &recordingId, &detail.FileName, &detail.IsArchived, &detail.IsLocal,
                          &detail.ArchiveDate, &detail.StartTime, &detail.EndTime})) {
      return true;
    }
    detail.ID = SObvCoreDeviceId(id);
    detail.RecordingID = SObvCoreDeviceId(recordingId);
    details.push_back(std::move(detail));
  }
}

bool CRecordingDetailRecordSet::ReadDetails(int32_t recordingId, const bool* archived, const bool* local,
                                            std::vector<SRecordingDetail>& details) {
  if (!IsOpen()) return false;
  // Set before the statement runs, because the condition text only refers to the bound column.
  // With archived pointing to true and local null, the rows are filtered on RecordingID and
  // IsArchived = 1.
  RecordingID = recordingId;
  CStdStr sql = "SELECT * FROM " + GetTableName() + " WHERE " + GetBoundCondition(ColumnRecordingID, "=");
  if (archived != nullptr) {
    IsArchived = *archived ? 1 : 0;
    sql += " AND " + GetBoundCondition(ColumnIsArchived, "=");
  }
  if (local != nullptr) {
    IsLocal = *local ? 1 : 0;
    sql += " AND " + GetBoundCondition(ColumnIsLocal, "=");
  }
  return ReadDetailRows(sql, details);
}

bool CRecordingDetailRecordSet::ReadArchivedDetails(std::vector<SRecordingItem>& items) {
  if (!IsOpen()) return false;
  const bool archived = true;
  for (SRecordingItem& item : items) {
    if (item.StartTime == item.StartTimeAvailable) continue;
    // ReadDetails appends, so old entries must go first. Skipped items keep theirs, and a failure
    // leaves the items before it already refilled.
    item.Details.clear();
    if (!ReadDetails(item.ID.LocalId, &archived, nullptr, item.Details)) return false;
  }
  return true;
}

bool CRecordingDetailRecordSet::ReadLocalDetails(std::vector<SRecordingDetail>& details) {
  if (!IsOpen()) return false;
  IsLocal = 1;
  return ReadDetailRows("SELECT * FROM " + GetTableName() + " WHERE " + GetBoundCondition(ColumnIsLocal, "="), details);
}
