/*
 * Reads and updates comment rows by building SQL text and column lists for the record set base
 * class. The constructor describes the table, CreateTable brings it up to the present columns, and
 * the other two methods move rows between the table and SComment values. Both of these need the
 * set to be open already and return false otherwise.
 */
#include "core/storage/CommentRecordSet.h"

#include "core/storage/SqlDialect.h"

// The columns are added in the order of EColumn, so that each enumerator is its column's position;
// ColumnImportance is 3, the fourth one added. A new column has to go into both at the same place.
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
  // The base's result is not looked at; whether the set can be opened afterwards decides.
  CRecordSet::CreateTable();
  CUseRecordSet use(*this, 0);
  if (!use.IsOpen()) return false;
  bool result = true;
  if (SqlDialect != 2) {
    const CStdStr prefix = "ALTER TABLE `" + GetPlainTableName() + "` ADD COLUMN ";
    // The second column is not tried once the first has failed, and a failure of either makes the
    // result false.
    result = RunStatement(prefix + "`RemoteCameraID` INTEGER") && RunStatement(prefix + "`RemoteServerName` TEXT(50)");
  }
  Close();
  return result;
}

bool CCommentRecordSet::ReadComments(std::vector<SComment>& comments, const CDateTime& start, const CDateTime& end,
                                     bool importance1, bool importance2, bool importance0) {
  if (!IsOpen()) return false;
  CStdStr sql = "SELECT * FROM " + GetTableName() + " WHERE (" + FormatCondition(">=", ColumnTimeStamp, start) +
                ") AND (" + FormatCondition("<=", ColumnTimeStamp, end) + ")";
  // With importance1 and importance0 set, the filter asks for importance 1 or 0. With all three
  // set no filter is added, so rows with some other importance come too. With none set the filter
  // stays empty and is left out, since empty brackets would be invalid SQL.
  if (!(importance1 && importance2 && importance0)) {
    CStdStr filter;
    const std::pair<bool, int32_t> levels[] = {{importance1, 1}, {importance2, 2}, {importance0, 0}};
    for (const auto& [wanted, importance] : levels) {
      if (!wanted) continue;
      if (!filter.empty()) filter += " OR ";
      filter += FormatCondition("=", ColumnImportance, importance);
    }
    if (!filter.empty()) sql += " AND (" + filter + ")";
  }
  if (!RunStatement(sql)) return false;
  for (;;) {
    SComment comment;
    // Columns and targets are paired by position, so both lists have to change together.
    if (!MoveNextColumns({ColumnID, ColumnComment, ColumnTimeStamp, ColumnImportance, ColumnCameraID, ColumnUserID,
                          ColumnRemoteCameraID, ColumnRemoteServerName},
                         {&comment.ID, &comment.Comment, &comment.TimeStamp, &comment.Importance, &comment.Camera.LocalId,
                          &comment.UserID, &comment.Camera.RemoteId, &comment.Camera.ServerName})) {
      return true;
    }
    comments.push_back(std::move(comment));
  }
}

bool CCommentRecordSet::UpdateComments(const std::vector<SComment>& comments) {
  if (!IsOpen()) return false;
  for (const SComment& comment : comments) {
    // The values follow the seven columns to set and then the key column, which is why the ID
    // comes last.
    if (!Update({ColumnComment, ColumnImportance, ColumnTimeStamp, ColumnCameraID, ColumnUserID, ColumnRemoteCameraID,
                 ColumnRemoteServerName},
                {ColumnID},
                {comment.Comment, comment.Importance, comment.TimeStamp, comment.Camera.LocalId, comment.UserID,
                 comment.Camera.RemoteId, comment.Camera.ServerName, comment.ID})) {
      return false;
    }
  }
  return true;
}
