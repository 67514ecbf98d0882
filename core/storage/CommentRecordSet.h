#pragma once
// The Comment table: comments attached to cameras over time.

#include <vector>

#include "core/managers/StorageRecords.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"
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

  // Appends the comments stamped from start to end (both included) whose importance is one
  // of those flagged (1, 2, 0); false on a closed set or a failed statement.
  bool ReadComments(std::vector<SComment>& comments, const CDateTime& start, const CDateTime& end, bool importance1,
                    bool importance2, bool importance0);
  // Stops at the first failure.
  bool UpdateComments(const std::vector<SComment>& comments);
};
