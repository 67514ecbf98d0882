#pragma once
// The StorageLocation table: one row per storage location (created and upgraded only).

#include "core/storage/RecordSet.h"

class CStorageLocationRecordSet : public CRecordSet {
 public:
  enum EColumn : int32_t {
    ColumnID,
    ColumnStorageType,
    ColumnMediaType,
    ColumnName,
    ColumnFullPath,
    ColumnMaxFileSize,
    ColumnEnabled,
    ColumnRunCleanupJob,
    ColumnCheckType,
    ColumnCheckData,
    ColumnActionType,
    ColumnActionData,
    ColumnIndexOrder,
    ColumnDeleted,
    ColumnRemoteAccess,
    ColumnCleanupType,
    ColumnSystemAlertDiskFull,
    ColumnSystemAlertDiskFullCheckType,
    ColumnSystemAlertDiskFullCheckData,
    ColumnOverwritingEnabled,
    ColumnOverwritingCheckType,
    ColumnOverwritingCheckData,
    ColumnRecordType,
  };

  explicit CStorageLocationRecordSet(CBaseDatabase* database);

  // Creates the table and adds the columns of later versions; false when RecordType cannot
  // be added (so also on a table just made with it).
  bool CreateTable() override;

  uint8_t Deleted = 0;
};
