/*
 * Stores, updates and looks up metadata items in the database and resolves the folder of a storage
 * location. CSaveMeta turns a caller's item into a table row, and RunOnSet opens the record set,
 * runs one statement and closes it again. A public operation takes the store's lock first and the
 * database's statement lock inside it, and that order has to stay the same everywhere. AddRecItem
 * calls GetStorageLocationPath while holding the store's lock, so the lock must let the same
 * thread enter twice. A list from GetRecItemList is emptied with PopRecItem and freed with
 * ReleaseRecItemList.
 */
#include "core/metadata/library/SaveMeta.h"

#include <cstdio>
#include <cstring>

#include "core/runtime/SimpleLock.h"
#include "core/storage/BaseDatabase.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationRecordSet.h"

namespace {

CDateTime FromSeconds(int32_t seconds) { return CDateTime().FromUnixTime(seconds); }

SMetaItemRow ToRow(const SSaveMetaItem& item) {
  SMetaItemRow row;
  row.DeviceNumber = item.DeviceNumber;
  row.StorageNumber = item.StorageNumber;
  row.HourName = item.HourName;
  row.DirectoryName = item.DirectoryName;
  row.DataFileCount = item.DataFileCount;
  row.CreationTime = FromSeconds(item.CreationTime);
  row.StartTime = FromSeconds(item.StartTime);
  row.EndTime = FromSeconds(item.EndTime);
  row.Value1 = item.Value1;
  row.Value2 = item.Value2;
  row.Value3 = item.Value3;
  row.StoragePath = item.StoragePath;
  return row;
}

// These four columns together identify an item. Values are matched to them by position, so
// ItemExists and UpdateItem must pass device, storage, hour and directory in this order.
const std::vector<int32_t> kKeyColumns = {CMetaItemRecordSet::ColumnDeviceNumber, CMetaItemRecordSet::ColumnStorageNumber,
                                          CMetaItemRecordSet::ColumnHourName, CMetaItemRecordSet::ColumnDirectoryName};

// One statement on a freshly opened result of the set, closed again whatever happened:
// -1 without a connection or result, else what the statement gives.
template <typename Statement>
int32_t RunOnSet(CRecordSet& set, Statement statement) {
  CBaseDatabase* database = set.GetDatabase();
  if (database == nullptr) return SVM_ERR_DB_NOT_CONNECT;
  // Held from the connection check to Close, so that no other holder of the statement lock can
  // work between opening the result and reading it.
  CSimpleLockGuard statementGuard(database->GetStatementLock());
  if (!database->HasConnection() || !set.Open(0)) return SVM_ERR_DB_NOT_CONNECT;
  const int32_t result = statement(*database);
  set.Close();
  return result;
}

}  // namespace

CMetaItemRecordSet::CMetaItemRecordSet(CBaseDatabase* database) : CRecordSet(database) {
  // The order of the AddColumn calls defines the column indexes and must match EColumn as well as
  // the index lists in ReadNext and AddRecItem. The text size of 1020 is kSaveMetaTextSize without
  // the terminator.
  SetTableName("MetaDataItem");
  AddColumn("ID", eColumnAutoId, 4);
  AddColumn("DeviceNumber", eColumnInteger, 4);
  AddColumn("StorageNumber", eColumnInteger, 4);
  AddColumn("HourName", eColumnText, 1020);
  AddColumn("DirectoryName", eColumnText, 1020);
  AddColumn("DataFileCount", eColumnInteger, 4);
  AddColumn("CreationTime", eColumnDateTime, 8);
  AddColumn("StartTimeAvailable", eColumnDateTime, 8);
  AddColumn("EndTime", eColumnDateTime, 8);
  AddColumn("Value1", eColumnInteger, 4);
  AddColumn("Value2", eColumnInteger, 4);
  AddColumn("Value3", eColumnInteger, 4);
  AddColumn("StoragePath", eColumnText, 1020);
}

bool CMetaItemRecordSet::ReadNext(SMetaItemRow& row) {
  static const std::vector<int32_t> columns = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  while (GetDatabase()->MoveNext(GetResult())) {
    // The targets pair with the indexes by position, so a new column needs an entry in both lists.
    if (ReadColumns(columns, {&row.ID, &row.DeviceNumber, &row.StorageNumber, &row.HourName, &row.DirectoryName,
                              &row.DataFileCount, &row.CreationTime, &row.StartTime, &row.EndTime, &row.Value1,
                              &row.Value2, &row.Value3, &row.StoragePath})) {
      return true;
    }
  }
  return false;
}

// The pointers are kept for the life of the object, so what they point to must outlive it. A null
// locations set is allowed: GetStorageLocationPath then reports SVM_ERR_DB_NOT_CONNECT.
CSaveMeta::CSaveMeta(CMetaItemRecordSet* items, CStorageLocationRecordSet* locations, CSimpleLock* lock)
    : m_Items(items), m_Locations(locations), m_Lock(lock) {}

int32_t CSaveMeta::ItemExists(const SMetaItemRow& row, bool* exists) {
  return RunOnSet(*m_Items, [&](CBaseDatabase& database) {
    // One fetched row is enough to answer the question. This runs in a RunOnSet call of its own,
    // so the set is closed again before the caller's insert or update reopens it.
    if (!m_Items->Select(kKeyColumns, {row.DeviceNumber, row.StorageNumber, row.HourName, row.DirectoryName})) {
      return static_cast<int32_t>(SVM_ERR_SQL_EXEC);
    }
    *exists = database.MoveNext(m_Items->GetResult());
    return static_cast<int32_t>(SVM_OK);
  });
}

int32_t CSaveMeta::AddRecItem(const SSaveMetaItem& item) {
  CSimpleLockGuard guard(m_Lock);
  SMetaItemRow row = ToRow(item);
  char path[kSaveMetaTextSize] = {};
  GetStorageLocationPath(item.StorageNumber, path);  // on failure the path stays empty
  // The folder found in the location table replaces whatever StoragePath the caller's item
  // carried. A failed lookup does not stop the insert.
  row.StoragePath = path;
  bool exists = false;
  // The store's lock stays held from this check to the insert, so two threads using the same lock
  // cannot both find the item absent and add it twice.
  if (const int32_t result = ItemExists(row, &exists); result != SVM_OK) return result;
  if (exists) return SVM_ERR_ALREADY_EXIST;
  return RunOnSet(*m_Items, [&](CBaseDatabase&) {
    // Column 0, the automatic ID, is left out; the database assigns it.
    const bool inserted = m_Items->Insert(
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        {row.DeviceNumber, row.StorageNumber, row.HourName, row.DirectoryName, row.DataFileCount, row.CreationTime,
         row.StartTime, row.EndTime, row.Value1, row.Value2, row.Value3, row.StoragePath});
    return static_cast<int32_t>(inserted ? SVM_OK : SVM_ERR_SQL_EXEC);
  });
}

int32_t CSaveMeta::UpdateItem(const SSaveMetaItem& item, uint32_t bits) {
  CSimpleLockGuard guard(m_Lock);
  const SMetaItemRow row = ToRow(item);
  bool exists = false;
  if (const int32_t result = ItemExists(row, &exists); result != SVM_OK) return result;
  if (!exists) return SVM_ERR_NOT_FOUND;

  std::vector<int32_t> columns;
  std::vector<CSqlArgument> values;
  // Pairs each update bit with its column and value, so a further updatable column needs only
  // another entry here. The order of the entries, not of the bits, sets the order of the columns.
  const struct {
    uint32_t Bit;
    int32_t Column;
    CSqlArgument Value;
  } fields[] = {
      {kSaveMetaEndTime, CMetaItemRecordSet::ColumnEndTime, row.EndTime},
      {kSaveMetaValue1, CMetaItemRecordSet::ColumnValue1, row.Value1},
      {kSaveMetaValue2, CMetaItemRecordSet::ColumnValue2, row.Value2},
      {kSaveMetaValue3, CMetaItemRecordSet::ColumnValue3, row.Value3},
      {kSaveMetaDataFileCount, CMetaItemRecordSet::ColumnDataFileCount, row.DataFileCount},
      {kSaveMetaStartTime, CMetaItemRecordSet::ColumnStartTimeAvailable, row.StartTime},
  };
  for (const auto& field : fields) {
    if ((bits & field.Bit) == 0) continue;
    columns.push_back(field.Column);
    values.push_back(field.Value);
  }
  // Reached only for an existing item: an update without bits still gives SVM_ERR_NOT_FOUND when
  // the item is missing.
  if (columns.empty()) return SVM_OK;
  // The key values follow the new ones because Update takes a single list for both. Bits 0x03 give
  // two columns, end time and file count, and six values.
  for (const CSqlArgument& key : {CSqlArgument(row.DeviceNumber), CSqlArgument(row.StorageNumber),
                                  CSqlArgument(row.HourName), CSqlArgument(row.DirectoryName)}) {
    values.push_back(key);
  }
  return RunOnSet(*m_Items, [&](CBaseDatabase&) {
    return static_cast<int32_t>(m_Items->Update(columns, kKeyColumns, values) ? SVM_OK : SVM_ERR_SQL_EXEC);
  });
}

int32_t CSaveMeta::GetRecItemList(int32_t device, int32_t storage, const char* directory, int32_t time,
                                  int32_t reserved, bool newestFirst, CMetaItemList** out) {
  CSimpleLockGuard guard(m_Lock);
  int32_t result = ListItems(device, storage, directory, time, reserved, newestFirst, out);
  // With the step of 30, a time of 1000 is asked again as 970; newest first, that widens the range
  // to items ending at 970 or later. A time of -1 or up to the step gets no second query, and an
  // error other than "not found" is returned at once.
  if (result == SVM_ERR_NOT_FOUND && time - m_LookBackStep > 0) {
    result = ListItems(device, storage, directory, time - m_LookBackStep, reserved, newestFirst, out);
  }
  return result;
}

int32_t CSaveMeta::ListItems(int32_t device, int32_t storage, const char* directory, int32_t time, int32_t reserved,
                             bool newestFirst, CMetaItemList** out) {
  CStdStr conditions;
  if (device != -1 || storage != -1 || directory != nullptr || time != -1 || reserved != -1) {
    std::vector<CStdStr> parts;
    // Newest first keeps the items that end at or after the time; the other direction keeps those
    // that start at or before it. Neither tests the opposite end of an item.
    if (time != -1) {
      parts.push_back(newestFirst ? m_Items->FormatCondition(" >= ", CMetaItemRecordSet::ColumnEndTime, FromSeconds(time))
                                  : m_Items->FormatCondition(" <= ", CMetaItemRecordSet::ColumnStartTimeAvailable,
                                                             FromSeconds(time)));
    }
    if (device != -1) parts.push_back(m_Items->FormatCondition(" = ", CMetaItemRecordSet::ColumnDeviceNumber, device));
    if (directory != nullptr) {
      parts.push_back(m_Items->FormatCondition(" = ", CMetaItemRecordSet::ColumnDirectoryName, directory));
    }
    if (storage != -1) parts.push_back(m_Items->FormatCondition(" = ", CMetaItemRecordSet::ColumnStorageNumber, storage));
    conditions = " WHERE ";
    for (size_t i = 0; i < parts.size(); ++i) conditions += (i > 0 ? " AND " : "") + parts[i];
  }
  // The name is quoted in the ORDER BY for the same reason as in GetStorageLocationPath: its
  // capitals must survive in PostgreSQL.
  const CStdStr sql = "SELECT * FROM " + m_Items->GetTableName() + " " + conditions + " ORDER BY " +
                      CRecordSet::QuoteName("StartTimeAvailable") + (newestFirst ? " DESC " : " ");
  return RunOnSet(*m_Items, [&](CBaseDatabase&) {
    if (!m_Items->Run(sql)) return static_cast<int32_t>(SVM_ERR_SQL_EXEC);
    auto* list = new CMetaItemList;
    SMetaItemRow row;
    while (m_Items->ReadNext(row)) list->push_back(row);
    // An empty list is freed here and out is not written, so the caller has something to release
    // only after SVM_OK.
    if (list->empty()) {
      delete list;
      return static_cast<int32_t>(SVM_ERR_NOT_FOUND);
    }
    *out = list;
    return static_cast<int32_t>(SVM_OK);
  });
}

int32_t CSaveMeta::GetStorageLocationPath(int32_t storage, char* out) {
  CSimpleLockGuard guard(m_Lock);
  if (m_Locations == nullptr) return SVM_ERR_DB_NOT_CONNECT;
  // PostgreSQL folds unquoted names, so there the names are quoted.
  const bool quoted = SqlDialect.load() == 2;
  const CStdStr id = quoted ? CRecordSet::QuoteName("ID") : CStdStr("ID");
  const CStdStr fullPath = quoted ? CRecordSet::QuoteName("FullPath") : CStdStr("FullPath");
  const CStdStr sql = "SELECT " + id + ", " + fullPath + " FROM " + m_Locations->GetTableName() + " WHERE " + id +
                      " = " + std::to_string(storage);
  return RunOnSet(*m_Locations, [&](CBaseDatabase& database) {
    if (!database.Execute(sql.c_str(), m_Locations->GetResult())) return static_cast<int32_t>(SVM_ERR_SQL_EXEC);
    if (!database.MoveNext(m_Locations->GetResult())) return static_cast<int32_t>(SVM_ERR_NOT_FOUND);
    // Field 1 is the full path, the second name in the SELECT. A null field becomes an empty path
    // and still counts as found.
    const char* text = m_Locations->GetResult()->GetFieldText(1);
    std::snprintf(out, kSaveMetaTextSize, "%.1020s", text != nullptr ? text : "");
    return static_cast<int32_t>(SVM_OK);
  });
}

bool CSaveMeta::PopRecItem(CMetaItemList* list, SSaveMetaItem* out) {
  if (list == nullptr || list->empty() || out == nullptr) return false;
  // Rows are taken from the end, which reverses the query's order: a list fetched newest first is
  // handed out oldest first.
  const SMetaItemRow& row = list->back();
  out->DeviceNumber = row.DeviceNumber;
  out->StorageNumber = row.StorageNumber;
  CopyItemText(out->DirectoryName, row.DirectoryName);
  CopyItemText(out->HourName, row.HourName);
  out->DataFileCount = row.DataFileCount;
  out->CreationTime = row.CreationTime.ToUnixTime();
  out->StartTime = row.StartTime.ToUnixTime();
  out->EndTime = row.EndTime.ToUnixTime();
  out->Value1 = row.Value1;
  out->Value2 = row.Value2;
  out->Value3 = row.Value3;
  CopyItemText(out->StoragePath, row.StoragePath);
  // Only after the copies, because row refers to the element that is removed here.
  list->pop_back();
  return true;
}

void CSaveMeta::ReleaseRecItemList(CMetaItemList* list) { delete list; }
