#include "core/storage/CommentRecordSet.h"

#include "core/storage/SqlDialect.h"

CCommentRecordSet::CCommentRecordSet(CBaseDatabase* database) : CRecordSet(database) {
  SetTableName("Comment");
  AddColumn("ID", eColumnAutoId, 4);
  AddColumn("Comment", eColumnText, 255);
  AddColumn("TimeStamp", eColumnDateTime, 0);
  AddColumn("Importance", eColumnInteger, 2);
  AddColumn("CameraID", eColumnInteger, 4);
  AddColumn("UserID", eColumnInteger, 4);
  AddColumn("RemoteCameraID", eColumnInteger, 4);
  AddColumn("RemoteServerName", eColumnText, 50);
}

bool CCommentRecordSet::CreateTable() {
  CRecordSet::CreateTable();
  CUseRecordSet use(*this, 0);
  if (!use.IsOpen()) return false;
  bool result = true;
  if (SqlDialect != 2) {
    const CStdStr prefix = "ALTER TABLE `" + GetPlainTableName() + "` ADD COLUMN ";
    result = RunStatement(prefix + "`RemoteCameraID` INTEGER") && RunStatement(prefix + "`RemoteServerName` TEXT(50)");
  }
  Close();
  return result;
}
