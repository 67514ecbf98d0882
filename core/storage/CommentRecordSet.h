#pragma once
// The Comment table: comments attached to cameras over time.

#include "core/storage/RecordSet.h"

class CCommentRecordSet : public CRecordSet {
 public:
  enum EColumn : int32_t {
    ColumnID,
    ColumnComment,
    ColumnTimeStamp,
    ColumnImportance,
    ColumnCameraID,
    ColumnUserID,
    ColumnRemoteCameraID,
    ColumnRemoteServerName,
  };

  explicit CCommentRecordSet(CBaseDatabase* database);

  // Creates the table and, in dialects 0 and 1, adds the remote camera columns of later
  // versions; false when the first of them cannot be added.
  bool CreateTable() override;
};
