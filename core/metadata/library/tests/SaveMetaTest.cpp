/*
 * Checks how CSaveMeta keeps metadata items in a database table. On a scripted connection the
 * tests compare SQL text, statement counts and result codes; on a real PostgreSQL server they
 * follow items through adding, updating and listing. Both fixtures build the same chain of
 * database, record sets and store. A list from GetRecItemList is emptied with PopRecItem and given
 * back with ReleaseRecItemList.
 */
#include "core/metadata/library/SaveMeta.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "core/storage/BaseDatabase.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationRecordSet.h"
#include "core/storage/tests/ScriptedConnection.h"
#include "platform/database/tests/support/PostgresServer.h"

namespace {

// The value is 07:10 UTC; two hours of summer time give the 09:10 of the expected SQL.
constexpr int32_t k0910 = 1365145800;  // 2013-04-05 09:10:00 in Berlin (summer time)

SSaveMetaItem Item(int32_t device, const char* hour, const char* directory, int32_t start, int32_t storage = 3) {
  SSaveMetaItem item;
  item.DeviceNumber = device;
  item.StorageNumber = storage;
  std::strcpy(item.HourName, hour);
  std::strcpy(item.DirectoryName, directory);
  item.DataFileCount = 1;
  item.CreationTime = start;
  item.StartTime = start;
  item.EndTime = start + 600;
  item.Value1 = 11;
  item.Value2 = 12;
  item.Value3 = 13;
  return item;
}

class SaveMetaTimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // The SQL holds local times, so without a fixed zone the expected text would depend on the
    // machine. The C library takes up the new zone with tzset.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    // A PostgreSQL test leaves the global dialect at 2; without this reset a later scripted test
    // would not run with dialect 0.
    SqlDialect = 0;
    unsetenv("TZ");
    tzset();
  }
  CSimpleLock m_Lock;
};

// Dialect 0 on a connection that records its statements.
class SaveMetaSql : public SaveMetaTimeZone {
 protected:
  void SetUp() override {
    SaveMetaTimeZone::SetUp();
    m_Database.SetConnection(std::make_unique<CScriptedConnection>(m_Script));
  }
  std::shared_ptr<SScriptedDatabase> m_Script = std::make_shared<SScriptedDatabase>();
  // The order of declaration matters: the record sets take the database's address and the store
  // takes theirs, so each is built after what it points to and destroyed before it.
  CBaseDatabase m_Database;
  CMetaItemRecordSet m_Items{&m_Database};
  CStorageLocationRecordSet m_Locations{&m_Database};
  CSaveMeta m_Store{&m_Items, &m_Locations, &m_Lock};
};

TEST_F(SaveMetaSql, WritesTheStatementsOfTheFixedForm) {
  EXPECT_EQ(SVM_OK, m_Store.AddRecItem(Item(7, "2013040509N", "O'Brien\\x", k0910)));
  // Four columns identify an item. In the directory name the quote and the backslash are each
  // doubled in the SQL; the C++ literal doubles the backslashes once more.
  const std::string key =
      "`DeviceNumber`=7 AND `StorageNumber`=3 AND `HourName`='2013040509N' AND `DirectoryName`='O''Brien\\\\x'";
  // No rows are scripted, so both SELECTs find nothing: the missing location leaves StoragePath
  // empty, and the missing item lets the INSERT go ahead.
  ASSERT_EQ(3u, m_Script->Statements.size());
  EXPECT_EQ("SELECT ID, FullPath FROM StorageLocation WHERE ID = 3", m_Script->Statements[0]);
  EXPECT_EQ("SELECT * FROM MetaDataItem WHERE " + key, m_Script->Statements[1]);
  EXPECT_EQ(
      "INSERT INTO MetaDataItem (`DeviceNumber`,`StorageNumber`,`HourName`,`DirectoryName`,`DataFileCount`,"
      "`CreationTime`,`StartTimeAvailable`,`EndTime`,`Value1`,`Value2`,`Value3`,`StoragePath`) VALUES "
      "(7,3,'2013040509N','O''Brien\\\\x',1,#2013-04-05 09:10:00#,#2013-04-05 09:10:00#,#2013-04-05 09:20:00#,"
      "11,12,13,'')",
      m_Script->Statements[2]);

  // An existing item is updated in the columns of the bits, in their fixed order.
  m_Script->Statements.clear();
  m_Script->Rows = {{"1", "7", "3", "2013040509N", "O'Brien\\x", "1", "", "", "", "0", "0", "0", ""}};
  SSaveMetaItem item = Item(7, "2013040509N", "O'Brien\\x", k0910);
  item.DataFileCount = 2;
  // 0x3F sets six bits, one for each column in the SET list; CreationTime, StoragePath and the
  // four key columns are not among them.
  EXPECT_EQ(SVM_OK, m_Store.UpdateItem(item, 0x3F));
  ASSERT_EQ(2u, m_Script->Statements.size());
  EXPECT_EQ(
      "UPDATE MetaDataItem SET `EndTime`=#2013-04-05 09:20:00#,`Value1`=11,`Value2`=12,`Value3`=13,"
      "`DataFileCount`=2,`StartTimeAvailable`=#2013-04-05 09:10:00# WHERE " + key,
      m_Script->Statements[1]);

  m_Script->Statements.clear();
  EXPECT_EQ(SVM_OK, m_Store.UpdateItem(item, 0));
  EXPECT_EQ(1u, m_Script->Statements.size());  // the existence test only
}

TEST_F(SaveMetaSql, ListsWithTheGivenSelectorsAndLooksBackOnce) {
  CMetaItemList* list = nullptr;
  m_Store.SetLookBackStep(30);
  // A selector of -1 or nullptr is left out. Without a time there is nothing to look back from, so
  // this call sends one statement; the two timed calls send two each, the second with 09:10:00
  // less 30 s, which makes five. Descending order compares EndTime, ascending order
  // StartTimeAvailable.
  EXPECT_EQ(SVM_ERR_NOT_FOUND, m_Store.GetRecItemList(-1, -1, nullptr, -1, -1, false, &list));
  EXPECT_EQ(SVM_ERR_NOT_FOUND, m_Store.GetRecItemList(7, 3, "d", k0910, -1, true, &list));
  EXPECT_EQ(SVM_ERR_NOT_FOUND, m_Store.GetRecItemList(-1, -1, nullptr, k0910, -1, false, &list));
  EXPECT_EQ(nullptr, list);
  const std::vector<std::string> expected = {
      "SELECT * FROM MetaDataItem  ORDER BY `StartTimeAvailable` ",
      "SELECT * FROM MetaDataItem  WHERE `EndTime` >= #2013-04-05 09:10:00# AND `DeviceNumber` = 7 AND "
      "`DirectoryName` = 'd' AND `StorageNumber` = 3 ORDER BY `StartTimeAvailable` DESC ",
      "SELECT * FROM MetaDataItem  WHERE `EndTime` >= #2013-04-05 09:09:30# AND `DeviceNumber` = 7 AND "
      "`DirectoryName` = 'd' AND `StorageNumber` = 3 ORDER BY `StartTimeAvailable` DESC ",
      "SELECT * FROM MetaDataItem  WHERE `StartTimeAvailable` <= #2013-04-05 09:10:00# ORDER BY `StartTimeAvailable` ",
      "SELECT * FROM MetaDataItem  WHERE `StartTimeAvailable` <= #2013-04-05 09:09:30# ORDER BY `StartTimeAvailable` ",
  };
  EXPECT_EQ(expected, m_Script->Statements);

  // Rows come back as items, last to first; a row of another width is skipped.
  m_Script->Rows = {{"1", "7", "3", "2013040509N", "a", "1", "2013-04-05 09:10:00", "2013-04-05 09:10:00",
                     "2013-04-05 09:20:00", "1", "2", "3", "/s/"},
                    {"2", "7"},
                    {"3", "8", "3", "2013040510N", "b", "2", "2013-04-05 10:00:00", "2013-04-05 10:00:00",
                     "2013-04-05 10:05:00", "0", "0", "0", "/s/"}};
  // The two-value row gives no item, so only two can be popped, and device 8 from the last row
  // comes first.
  ASSERT_EQ(SVM_OK, m_Store.GetRecItemList(-1, -1, nullptr, -1, -1, false, &list));
  SSaveMetaItem item;
  ASSERT_TRUE(CSaveMeta::PopRecItem(list, &item));
  EXPECT_EQ(8, item.DeviceNumber);
  EXPECT_STREQ("2013040510N", item.HourName);
  EXPECT_EQ(k0910 + 50 * 60, item.StartTime);
  ASSERT_TRUE(CSaveMeta::PopRecItem(list, &item));
  EXPECT_EQ(7, item.DeviceNumber);
  EXPECT_EQ(k0910 + 600, item.EndTime);
  EXPECT_EQ(3, item.Value3);
  EXPECT_STREQ("/s/", item.StoragePath);
  EXPECT_FALSE(CSaveMeta::PopRecItem(list, &item));
  CSaveMeta::ReleaseRecItemList(list);
  EXPECT_FALSE(CSaveMeta::PopRecItem(nullptr, &item));
}

TEST_F(SaveMetaSql, ReportsFailedStatementsAndMissingConnections) {
  // Failing picks statements by their text, so AddRecItem gets past its location lookup and fails
  // at the existence test; with "INSERT" below it fails one step later.
  m_Script->Failing = {"SELECT * FROM MetaDataItem"};
  EXPECT_EQ(SVM_ERR_SQL_EXEC, m_Store.AddRecItem(Item(7, "h", "d", k0910)));
  EXPECT_EQ(SVM_ERR_SQL_EXEC, m_Store.UpdateItem(Item(7, "h", "d", k0910), 1));
  CMetaItemList* list = nullptr;
  EXPECT_EQ(SVM_ERR_SQL_EXEC, m_Store.GetRecItemList(-1, -1, nullptr, -1, -1, false, &list));
  m_Script->Failing = {"INSERT"};
  EXPECT_EQ(SVM_ERR_SQL_EXEC, m_Store.AddRecItem(Item(7, "h", "d", k0910)));
  m_Script->Failing.clear();
  EXPECT_EQ(SVM_ERR_NOT_FOUND, m_Store.UpdateItem(Item(7, "h", "d", k0910), 1));
  // Filled beforehand to show that a failed lookup writes nothing into the buffer.
  char path[kSaveMetaTextSize] = "unchanged";
  EXPECT_EQ(SVM_ERR_NOT_FOUND, m_Store.GetStorageLocationPath(3, path));
  EXPECT_STREQ("unchanged", path);

  // This database gets no connection, and all four operations must report that with a code of its
  // own, distinct from a failed statement.
  CBaseDatabase unconnected;
  CMetaItemRecordSet items(&unconnected);
  CStorageLocationRecordSet locations(&unconnected);
  CSaveMeta store(&items, &locations, &m_Lock);
  EXPECT_EQ(SVM_ERR_DB_NOT_CONNECT, store.AddRecItem(Item(7, "h", "d", k0910)));
  EXPECT_EQ(SVM_ERR_DB_NOT_CONNECT, store.UpdateItem(Item(7, "h", "d", k0910), 1));
  EXPECT_EQ(SVM_ERR_DB_NOT_CONNECT, store.GetRecItemList(-1, -1, nullptr, -1, -1, false, &list));
  EXPECT_EQ(SVM_ERR_DB_NOT_CONNECT, store.GetStorageLocationPath(3, path));
}

// The same store on a real PostgreSQL server (dialect 2).
class SaveMetaPostgres : public SaveMetaTimeZone {
 protected:
  void SetUp() override {
    SaveMetaTimeZone::SetUp();
    const std::string connectionString = CPostgresServer::Get().CreateDatabase();
    // Without a connection string the test is skipped, not failed. A skip or a failed ASSERT in
    // SetUp also keeps the test body from running.
    if (connectionString.empty()) GTEST_SKIP() << CPostgresServer::Get().Failure();
    std::string error;
    std::unique_ptr<IDatabaseConnection> connection = OpenPostgresConnection(connectionString.c_str(), &error);
    ASSERT_NE(nullptr, connection) << error;
    m_Database.SetConnection(std::move(connection));
    ASSERT_EQ(2, SqlDialect);
    ASSERT_TRUE(m_Items.CreateTable());
    m_Locations.CreateTable();
    CUseRecordSet use(m_Locations, 0);
    // The ID is left to the table, and the items below use storage 1 to reach this row. The quote
    // in the path has to survive the insert and the later copy into StoragePath.
    ASSERT_TRUE(m_Locations.Insert({CStorageLocationRecordSet::ColumnName, CStorageLocationRecordSet::ColumnFullPath},
                                   {"Meta", "/srv/meta/O'Brien/"}));
  }
  CBaseDatabase m_Database;
  CMetaItemRecordSet m_Items{&m_Database};
  CStorageLocationRecordSet m_Locations{&m_Database};
  CSaveMeta m_Store{&m_Items, &m_Locations, &m_Lock};
};

TEST_F(SaveMetaPostgres, AddsUpdatesAndListsItems) {
  // The items are added out of time order (09:10, 10:00, 08:20), so the listing below cannot pass
  // by insertion order alone.
  EXPECT_EQ(SVM_OK, m_Store.AddRecItem(Item(7, "2013040509N", "Gate 1_mta/", k0910, 1)));
  EXPECT_EQ(SVM_ERR_ALREADY_EXIST, m_Store.AddRecItem(Item(7, "2013040509N", "Gate 1_mta/", k0910, 1)));
  EXPECT_EQ(SVM_OK, m_Store.AddRecItem(Item(7, "2013040510N", "Gate 1_mta/", k0910 + 3000, 1)));
  EXPECT_EQ(SVM_OK, m_Store.AddRecItem(Item(7, "2013040508N", "Gate 1_mta/", k0910 - 3000, 1)));
  EXPECT_EQ(SVM_ERR_NOT_FOUND, m_Store.UpdateItem(Item(7, "2013040511N", "Gate 1_mta/", k0910, 1), 1));

  SSaveMetaItem update = Item(7, "2013040509N", "Gate 1_mta/", k0910, 1);
  update.EndTime = k0910 + 1200;
  // Changed although its bit is not passed to UpdateItem; the listing must still show 1.
  update.DataFileCount = 5;
  EXPECT_EQ(SVM_OK, m_Store.UpdateItem(update, kSaveMetaEndTime));

  // Oldest first; PopRecItem hands them out from the end.
  CMetaItemList* list = nullptr;
  ASSERT_EQ(SVM_OK, m_Store.GetRecItemList(7, 1, "Gate 1_mta/", -1, -1, false, &list));
  ASSERT_EQ(3u, list->size());
  SSaveMetaItem item;
  std::vector<std::string> hours;
  while (CSaveMeta::PopRecItem(list, &item)) {
    hours.push_back(item.HourName);
    EXPECT_STREQ("/srv/meta/O'Brien/", item.StoragePath);
    if (hours.back() == "2013040509N") {
      EXPECT_EQ(k0910 + 1200, item.EndTime);
      EXPECT_EQ(1, item.DataFileCount);  // only the end time was written
      EXPECT_EQ(k0910, item.StartTime);
    }
  }
  CSaveMeta::ReleaseRecItemList(list);
  EXPECT_EQ((std::vector<std::string>{"2013040510N", "2013040509N", "2013040508N"}), hours);

  // Newest first: the items that end at or after the time; 20 s after the last end time
  // nothing ends, and the one look back of 30 s finds the last item.
  m_Store.SetLookBackStep(30);
  // Counted from k0910, the newest item ends at 3000 + 600 = 3600. Asking for 3620 finds nothing;
  // 3620 - 30 = 3590 finds that item alone, because the 09:10 item ends at 1200.
  ASSERT_EQ(SVM_OK, m_Store.GetRecItemList(7, 1, "Gate 1_mta/", k0910 + 3620, -1, true, &list));
  ASSERT_EQ(1u, list->size());
  EXPECT_EQ("2013040510N", list->front().HourName);
  CSaveMeta::ReleaseRecItemList(list);
  // Set back to null so that the last check can tell that the failed calls stored no list.
  list = nullptr;
  // Here 3640 - 30 = 3610 is still after 3600, so the single look back finds nothing either.
  EXPECT_EQ(SVM_ERR_NOT_FOUND, m_Store.GetRecItemList(7, 1, "Gate 1_mta/", k0910 + 3640, -1, true, &list));
  EXPECT_EQ(SVM_ERR_NOT_FOUND, m_Store.GetRecItemList(8, -1, nullptr, -1, -1, true, &list));
  EXPECT_EQ(nullptr, list);
}

}  // namespace
