#pragma once
// The metadata item store: one row per camera and local hour of recorded metadata, so that
// replay finds the data files of a device and storage location around a time. Statements
// go through the record sets and follow the database's dialect. One lock (the owner's)
// serialises every operation; lists handed out belong to the caller.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"
#include "core/storage/RecordSet.h"

class CSimpleLock;
class CStorageLocationRecordSet;

enum ESaveMetaResult : int32_t {
  SVM_OK = 1,
  SVM_ERR_DB_NOT_CONNECT = -1,
  SVM_ERR_NOT_FOUND = -2,
  SVM_ERR_ALREADY_EXIST = -3,
  SVM_ERR_SQL_EXEC = -4,
  SVM_ERR_NOMORE_ADD_ITEM = -5,
  SVM_ERR_INVALID_FILTER_NO = -6,
  SVM_ERR_INVALID_PACKAGE_TYPE = -7,
  SVM_ERR_INVALID_PARAM = -8,
};

// Update bits, the columns UpdateItem writes.
constexpr uint32_t kSaveMetaEndTime = 0x01;
constexpr uint32_t kSaveMetaDataFileCount = 0x02;
constexpr uint32_t kSaveMetaValue1 = 0x04;
constexpr uint32_t kSaveMetaValue2 = 0x08;
constexpr uint32_t kSaveMetaValue3 = 0x10;
constexpr uint32_t kSaveMetaStartTime = 0x20;

constexpr size_t kSaveMetaTextSize = 1021;

// An item as callers pass and receive it; times in seconds since 1970.
struct SSaveMetaItem {
  int32_t DeviceNumber = 0;
  int32_t StorageNumber = 0;
  char DirectoryName[kSaveMetaTextSize] = {};
  char HourName[kSaveMetaTextSize] = {};
  int32_t DataFileCount = 0;
  int32_t CreationTime = 0;
  int32_t StartTime = 0;
  int32_t EndTime = 0;
  int32_t Value1 = 0;
  int32_t Value2 = 0;
  int32_t Value3 = 0;
  char StoragePath[kSaveMetaTextSize] = {};
};

// The text cut to 1,020 characters, with its terminator, into an item's text field.
inline void CopyItemText(char (&out)[kSaveMetaTextSize], const std::string& text) {
  const size_t length = text.size() < kSaveMetaTextSize - 1 ? text.size() : kSaveMetaTextSize - 1;
  std::memcpy(out, text.data(), length);
  out[length] = 0;
}

// An item as the table holds it.
struct SMetaItemRow {
  int32_t ID = 0;
  int32_t DeviceNumber = 0;
  int32_t StorageNumber = 0;
  CStdStr HourName;
  CStdStr DirectoryName;
  int32_t DataFileCount = 0;
  CDateTime CreationTime;
  CDateTime StartTime;
  CDateTime EndTime;
  int32_t Value1 = 0;
  int32_t Value2 = 0;
  int32_t Value3 = 0;
  CStdStr StoragePath;
};
using CMetaItemList = std::vector<SMetaItemRow>;

// The item table "MetaDataItem".
class CMetaItemRecordSet : public CRecordSet {
 public:
  enum EColumn : int32_t {
    ColumnID,
    ColumnDeviceNumber,
    ColumnStorageNumber,
    ColumnHourName,
    ColumnDirectoryName,
    ColumnDataFileCount,
    ColumnCreationTime,
    ColumnStartTimeAvailable,
    ColumnEndTime,
    ColumnValue1,
    ColumnValue2,
    ColumnValue3,
    ColumnStoragePath,
  };

  explicit CMetaItemRecordSet(CBaseDatabase* database);

  // Runs a statement of the store's own on the open result.
  bool Run(const CStdStr& sql) { return RunStatement(sql); }
  // The next row of the result into the row; false after the last. A row whose column
  // count differs from the table's is skipped.
  bool ReadNext(SMetaItemRow& row);
};

class CSaveMeta {
 public:
  // None of the three is owned; the lock must be given.
  CSaveMeta(CMetaItemRecordSet* items, CStorageLocationRecordSet* locations, CSimpleLock* lock);
  CSaveMeta(const CSaveMeta&) = delete;
  CSaveMeta& operator=(const CSaveMeta&) = delete;

  // Stores a new item with its storage location's folder: 1, -1, -3, -4.
  int32_t AddRecItem(const SSaveMetaItem& item);
  // Writes the columns of the bits into the stored item: 1, -1, -2, -4; no bit is 1 at once.
  int32_t UpdateItem(const SSaveMetaItem& item, uint32_t bits);
  // The items of a device, storage and directory (-1, -1, null: any) available at the
  // time (-1: any), ordered by start time, newest first with the flag. With nothing found
  // at the time, asks once more for time - look-back step. 1 with a new list, -1, -2, -4.
  int32_t GetRecItemList(int32_t device, int32_t storage, const char* directory, int32_t time, int32_t reserved,
                         bool newestFirst, CMetaItemList** out);
  // The folder of the storage location into out (at least 1,021 bytes): 1, -1, -2, -4.
  int32_t GetStorageLocationPath(int32_t storage, char* out);

  // Moves the list's last item out; false for a null or empty list.
  static bool PopRecItem(CMetaItemList* list, SSaveMetaItem* out);
  static void ReleaseRecItemList(CMetaItemList* list);

  void SetLookBackStep(int32_t seconds) { m_LookBackStep = seconds; }
  int32_t GetLookBackStep() const { return m_LookBackStep; }

 private:
  int32_t ListItems(int32_t device, int32_t storage, const char* directory, int32_t time, int32_t reserved,
                    bool newestFirst, CMetaItemList** out);
  int32_t ItemExists(const SMetaItemRow& row, bool* exists);

  CMetaItemRecordSet* m_Items;
  CStorageLocationRecordSet* m_Locations;
  CSimpleLock* m_Lock;
  int32_t m_LookBackStep = 30;
};
