#include "core/storage/RecordingDetailRecordSet.h"

#include "core/storage/SqlDialect.h"

CRecordingDetailRecordSet::CRecordingDetailRecordSet(CBaseDatabase* database) : CRecordSet(database) {
  SetTableName("RecordingDetail");
  AddColumn("ID", eColumnAutoId, 4, &ID);
  AddColumn("RecordingID", eColumnInteger, 4, &RecordingID);
  AddColumn("FileName", eColumnText, 255);
  AddColumn("IsArchived", eColumnBoolean, 4, &IsArchived);
  AddColumn("IsLocal", eColumnBoolean, 4, &IsLocal);
  AddColumn("ArchiveDate", eColumnDateTime, 0);
  AddColumn("StartTime", eColumnDateTime, 0, &StartTime);
  AddColumn("EndTime", eColumnDateTime, 0, &EndTime);
}

bool CRecordingDetailRecordSet::CreateTable() {
  const bool created = CRecordSet::CreateTable();
  CUseRecordSet use(*this, 0);
  if (!use.IsOpen()) return false;
  bool result = true;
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
