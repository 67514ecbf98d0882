// The statements by which the table classes create, upgrade, read and write their tables in
// dialects 0 and 1, whose engines are not at hand: checked as text against a scripted connection.

#include <gtest/gtest.h>

#include "core/storage/BaseDatabase.h"
#include "core/storage/CommentRecordSet.h"
#include "core/storage/RecordingDetailRecordSet.h"
#include "core/storage/RecordingName.h"
#include "core/storage/RecordingRecordSet.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationRecordSet.h"
#include "core/storage/tests/ScriptedConnection.h"

namespace {

// Runs the table classes over a connection that records each statement and answers from a script.
// Failing holds pieces of statement text that are to fail and Rows is what a SELECT returns; a
// statement that fails is recorded too, which is why expected lists contain it.
class RecordingTablesSqlTest : public ::testing::Test {
 protected:
  // Connecting changes the global dialect and one test sets TimesAreUtc, so both are put back for
  // whatever runs next.
  void TearDown() override {
    SqlDialect = 0;
    TimesAreUtc = false;
  }

  // May be called again within a test: the new connection shares the same state, and record sets
  // made earlier hold the database, so they go on with the new dialect.
  void Connect(int32_t dialect) {
    m_State->Dialect = dialect;
    m_Database.SetConnection(std::make_unique<CScriptedConnection>(m_State));
  }
  // The statements run, without the CREATE TABLE.
  std::vector<std::string> Upgrade() const {
    // Works on a copy, so m_State keeps the full record. rfind with position 0 tests for a
    // beginning: only a leading CREATE TABLE is taken off, and one that came later would show up
    // in the comparison.
    std::vector<std::string> statements = m_State->Statements;
    if (!statements.empty() && statements[0].rfind("CREATE TABLE", 0) == 0) statements.erase(statements.begin());
    return statements;
  }

  // Shared with the connection, which the database owns. The test can therefore change the script
  // and read the statements after the connection has been handed over.
  std::shared_ptr<SScriptedDatabase> m_State = std::make_shared<SScriptedDatabase>();
  CBaseDatabase m_Database;
};

TEST_F(RecordingTablesSqlTest, RecordingDetailTriesTheConstraintOnlyAfterACreate) {
  Connect(0);
  CRecordingDetailRecordSet details(&m_Database);
  m_State->Failing = {"ALTER TABLE RecordingDetail ADD CONSTRAINT"};
  // IF NOT EXISTS succeeds on an existing table too; the constraint's failure is the result.
  EXPECT_FALSE(details.CreateTable());
  EXPECT_EQ(Upgrade(), std::vector<std::string>{"ALTER TABLE RecordingDetail ADD CONSTRAINT UNIQ1 UNIQUE (FileName)"});

  // The record grows over calls, so it is emptied before the second CreateTable; otherwise the
  // first run's statements would be counted again.
  m_State->Statements.clear();
  // With the CREATE itself failing, the constraint is not tried and the result is true. A true
  // result therefore does not mean that this call made the table.
  m_State->Failing = {"CREATE TABLE"};
  EXPECT_TRUE(details.CreateTable());
  EXPECT_EQ(Upgrade().size(), 0u);
}

TEST_F(RecordingTablesSqlTest, StorageLocationAddsTheLaterColumns) {
  Connect(1);
  CStorageLocationRecordSet locations(&m_Database);
  // One failing column in the middle shows that the steps are independent: the columns after
  // CleanupType are still added and the result stays true.
  m_State->Failing = {"ALTER TABLE StorageLocation ADD COLUMN `CleanupType`"};
  EXPECT_TRUE(locations.CreateTable());
  // Columns are added one at a time, and those that need a starting value for existing rows get an
  // UPDATE straight after their ADD. RecordType needs none because its DEFAULT 0 is part of the
  // statement.
  const std::vector<std::string> expected = {
      "ALTER TABLE StorageLocation ADD \"RecordType\" SMALLINT DEFAULT 0",
      "ALTER TABLE StorageLocation ADD COLUMN `RemoteAccess` SMALLINT",
      "UPDATE StorageLocation SET `RemoteAccess`=1",
      "ALTER TABLE StorageLocation ADD COLUMN `CleanupType` BYTE",
      "ALTER TABLE StorageLocation ADD COLUMN `SystemAlertDiskFull` BIT",
      "UPDATE StorageLocation SET `SystemAlertDiskFull`=0",
      "ALTER TABLE StorageLocation ADD COLUMN `SystemAlertDiskFullCheckType` SMALLINT",
      "UPDATE StorageLocation SET `SystemAlertDiskFullCheckType`=1",
      "ALTER TABLE StorageLocation ADD COLUMN `SystemAlertDiskFullCheckData` INTEGER",
      "UPDATE StorageLocation SET `SystemAlertDiskFullCheckData`=0",
      "ALTER TABLE StorageLocation ADD COLUMN `OverwritingEnabled` BIT",
      "UPDATE StorageLocation SET `OverwritingEnabled`=0",
      "ALTER TABLE StorageLocation ADD COLUMN `OverwritingCheckType` SMALLINT",
      "UPDATE StorageLocation SET `OverwritingCheckType`=1",
      "ALTER TABLE StorageLocation ADD COLUMN `OverwritingCheckData` INTEGER",
      "UPDATE StorageLocation SET `OverwritingCheckData`=0",
  };
  EXPECT_EQ(Upgrade(), expected);

  // RecordType present already: false, and none of the column steps runs.
  m_State->Statements.clear();
  // RecordType acts as the gate for the whole upgrade: if it cannot be added, the table counts as
  // up to date.
  m_State->Failing = {"ALTER TABLE StorageLocation ADD \"RecordType\""};
  EXPECT_FALSE(locations.CreateTable());
  // The one statement is the failed ADD of RecordType itself.
  EXPECT_EQ(Upgrade().size(), 1u);
}

TEST_F(RecordingTablesSqlTest, CommentAddsRemoteColumnsOutsideDialect2) {
  Connect(0);
  CCommentRecordSet comments(&m_Database);
  // RemoteCameraID is added and RemoteServerName fails, which is enough to make the result false.
  m_State->Failing = {"ALTER TABLE `Comment` ADD COLUMN `RemoteServerName`"};
  EXPECT_FALSE(comments.CreateTable());
  // The extra brackets keep the comma inside the braces from being read as a separator of macro
  // arguments.
  EXPECT_EQ(Upgrade(), (std::vector<std::string>{"ALTER TABLE `Comment` ADD COLUMN `RemoteCameraID` INTEGER",
                                                  "ALTER TABLE `Comment` ADD COLUMN `RemoteServerName` TEXT(50)"}));

  m_State->Statements.clear();
  // In dialect 2 the same object runs nothing beyond CREATE TABLE and reports true, although the
  // failing entry is still in the script.
  Connect(2);
  EXPECT_TRUE(comments.CreateTable());
  EXPECT_EQ(Upgrade().size(), 0u);
}

TEST_F(RecordingTablesSqlTest, RecordingUpgradeStopsWhereAnIndexIsGone) {
  Connect(0);
  CRecordingRecordSet recordings(&m_Database);
  // Dropping this index decides how far the upgrade goes. When it fails, the rebuilding steps are
  // left out, yet the result is still true.
  m_State->Failing = {"DROP INDEX CameraID"};
  m_State->Rows = {};  // no recordings to mark
  EXPECT_TRUE(recordings.CreateTable());
  // Archived is first set to 0 for every row, then the recordings with Deleted below 1 are read to
  // mark those with details. That condition passes over protected recordings, whose Deleted is 1.
  // No row comes back here, so the list goes straight on to the next column.
  const std::vector<std::string> expected = {
      "ALTER TABLE Recording ADD COLUMN `Archived` INTEGER",
      "UPDATE Recording SET `Archived`=0",
      "SELECT * FROM Recording WHERE `Deleted`<1",
      "ALTER TABLE Recording ADD COLUMN `TriggerIoBoxID` INTEGER",
      "ALTER TABLE Recording ADD COLUMN `TriggerIoPinID` INTEGER",
      "ALTER TABLE Recording ADD COLUMN `MetaData` BIT",
      "UPDATE Recording SET `MetaData`=0",
      "DROP INDEX CameraID ON Recording",
  };
  EXPECT_EQ(Upgrade(), expected);
}

TEST_F(RecordingTablesSqlTest, RecordingUpgradeOfAnOldTableInDialect1) {
  Connect(1);
  CRecordingRecordSet recordings(&m_Database);
  // The second entry has no closing quote, so it matches both TriggerIoBoxID and TriggerIoPinID.
  // The three failures stand for columns that exist already.
  m_State->Failing = {"ALTER TABLE Recording ADD COLUMN `Archived`", "ALTER TABLE Recording ADD COLUMN `Trigger"};
  EXPECT_TRUE(recordings.CreateTable());
  // As Archived could not be added, neither its UPDATE nor the SELECT for marking appears. The
  // failed columns do not stop the upgrade, unlike a missing CameraID index: here its DROP
  // succeeds, and the seven rebuilding statements after it follow.
  const std::vector<std::string> expected = {
      "ALTER TABLE Recording ADD COLUMN `Archived` INTEGER",
      "ALTER TABLE Recording ADD COLUMN `TriggerIoBoxID` INTEGER",
      "ALTER TABLE Recording ADD COLUMN `TriggerIoPinID` INTEGER",
      "ALTER TABLE Recording ADD COLUMN `MetaData` BIT",
      "UPDATE Recording SET `MetaData`=0",
      "DROP INDEX CameraID ON Recording",
      "DROP INDEX NumberOfFiles ON Recording",
      "CREATE INDEX PrimaryKey ON Recording (ID ASC)",
      "ALTER TABLE Recording ALTER COLUMN `Deleted` TYPE SMALLINT SET DEFAULT 0",
      "CREATE OR REPLACE FUNCTION delete_bydevice_logical() RETURNS `trigger` AS 'BEGIN DELETE FROM "
      "`CameraGroup2Camera` WHERE `CameraID` = NEW.`ID` AND NEW.`Deleted` = TRUE; DELETE FROM `Audio2Camera` "
      "WHERE `CameraID` = NEW.`ID` AND NEW.`Deleted` = TRUE; DELETE FROM `Audio2Camera` WHERE `AudioID` = "
      "NEW.`ID` AND NEW.`Deleted` = TRUE; UPDATE `Recording` SET `Deleted` = 0 WHERE `CameraID` = NEW.`ID` AND "
      "`Recording`.`Deleted` < 0; RETURN NEW; END;' LANGUAGE 'plpgsql' VOLATILE;",
      "ALTER TABLE Recording DROP COLUMN `Protect`",
      "CREATE INDEX StartTime ON Recording (StartTime ASC)",
      "CREATE INDEX EndTime ON Recording (EndTime ASC)",
  };
  EXPECT_EQ(Upgrade(), expected);
}

TEST_F(RecordingTablesSqlTest, ArchivedMarkingCountsDetailsPerRecording) {
  Connect(0);
  CRecordingRecordSet recordings(&m_Database);
  // Ends the upgrade at the first DROP INDEX, since only the marking matters here.
  m_State->Failing = {"DROP INDEX"};
  // Each SELECT answers this one row: recording 12 is read and its count is 1.
  m_State->Rows = {{"12", "3"}};
  EXPECT_TRUE(recordings.CreateTable());
  const std::vector<std::string> statements = Upgrade();
  // The first three are the ADD of Archived, its UPDATE to 0 and the SELECT of recordings, which
  // puts the marking of recording 12 at 3 and 4. The check comes first because both are read by
  // index.
  ASSERT_GE(statements.size(), 5u);
  // The "12" of the row is taken as the recording's ID. The count is the number of rows returned,
  // 1, and not the "3" inside the row.
  EXPECT_EQ(statements[3], "SELECT * FROM RecordingDetail WHERE `RecordingID` =12");
  EXPECT_EQ(statements[4], "UPDATE Recording SET `Archived` =1 WHERE `ID` =12");
}

// The result is the path without its last two words, followed by the last three words of the name
// with the space before them. "Rec Cam 1 2026-12-14" gives "Rec Cam" and "Cam 1 2026-12-14 104126
// M" gives " 2026-12-14 104126 M". A part with too few words adds nothing: "a b" with "x y z"
// leaves "x", and "x" with "a b c d" leaves " b c d" with its space.
TEST(RecordingNameTest, SplicesPathAndName) {
  struct SCase {
    const char* Name;
    const char* Path;
    const char* Expected;
  } cases[] = {
      {"Cam 1 2026-12-14 104126 M", "Rec Cam 1 2026-12-14", "Rec Cam 2026-12-14 104126 M"},
      {"a b c d", "x y z", "x b c d"},
      {"a b", "x y z", "x"},
      {"a b c d", "x", " b c d"},
      {"name", "path", ""},
      {nullptr, nullptr, ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name != nullptr ? c.Name : "(null)");
    EXPECT_EQ(SpliceRecordingName(c.Name, c.Path), c.Expected);
  }
}

// Calls the operations first on closed and then on open record sets, and compares everything that
// was sent as one list, so an extra, missing or reordered statement fails.
TEST_F(RecordingTablesSqlTest, RecordingOperationsInDialectOne) {
  Connect(1);
  TimesAreUtc = true;
  CRecordingRecordSet recordings(&m_Database);
  CRecordingDetailRecordSet details(&m_Database);
  CCommentRecordSet comments(&m_Database);
  std::vector<SRecordingItem> items(1);
  items[0].ID = SObvCoreDeviceId(5);
  std::vector<SRecordingDetail> read;
  std::vector<SComment> readComments;
  const CDateTime start = CDateTime().SetFromFields(2026, 1, 5, 8, 0, 0, 0, 0, true);
  const CDateTime end = CDateTime().SetFromFields(2026, 1, 5, 9, 0, 0, 0, 0, true);

  // Closed sets run nothing.
  EXPECT_FALSE(recordings.DeleteRecordings(items, false));
  // items serves as the output here, yet the deletion further down still finds ID 5 in it: a
  // refused read leaves its output as it was.
  EXPECT_FALSE(recordings.ReadRecordings({}, {}, {}, 0x17, {}, items, nullptr));
  // -1 stands for "could not count" and stays distinct from 0, a recording without details.
  EXPECT_EQ(recordings.CountDetails(5), -1);
  EXPECT_FALSE(details.ReadDetails(5, nullptr, nullptr, read));
  EXPECT_FALSE(comments.UpdateComments({}));
  EXPECT_TRUE(m_State->Statements.empty());

  ASSERT_TRUE(recordings.Open(1));
  ASSERT_TRUE(details.Open(1));
  ASSERT_TRUE(comments.Open(1));
  STriggerPin pin;
  pin.IoBoxId = SObvCoreDeviceId(50);
  pin.PinNumber = 2;
  std::vector<SRecordingItem> found;
  // The mask 5 is 4 + 1. Trigger 4 counts only together with a listed pin, here (50,2), while
  // trigger 1 needs none. The times select by overlap: a recording that ends at 08:00 is included,
  // one that starts at 09:00 is not.
  EXPECT_TRUE(recordings.ReadRecordings({STypedExtendedId(SObvCoreDeviceId(7), 0)}, start, end, 5, {pin}, found,
                                        nullptr));
  // One call sends two statements, the deletion by ID and one for the rows with Deleted at -1, so
  // the five calls give six statements.
  EXPECT_TRUE(recordings.DeleteRecordings(items, false));
  EXPECT_TRUE(recordings.SetArchived(5, 1));
  const bool archived = true;
  // The filters are pointers so that they can be absent: &archived adds the IsArchived condition,
  // and nullptr leaves its column out of the WHERE.
  EXPECT_TRUE(details.ReadDetails(5, &archived, nullptr, read));
  // Both ends of the time range are included here, unlike the end in ReadRecordings. Two of the
  // three flags are set, and two Importance values appear.
  EXPECT_TRUE(comments.ReadComments(readComments, start, end, true, false, true));
  const std::vector<std::string> expected = {
      "SELECT * FROM Recording WHERE (#2026-01-05 08:00:00# <= `EndTime`) AND (#2026-01-05 09:00:00#) > "
      "(`StartTime`) AND (((\"TriggerIoBoxID\",\"TriggerIoPinID\") IN ((50,2)) AND `Trigger`=4) OR `Trigger`=1) "
      "AND \"CameraID\" IN (7) ORDER BY `StartTime` ASC",
      "DELETE * FROM Recording WHERE \"ID\" IN (5)",
      "DELETE * FROM Recording WHERE `Deleted`=-1",
      "UPDATE Recording SET `Archived` =1 WHERE `ID` =5",
      "SELECT * FROM RecordingDetail WHERE `RecordingID`=5 AND `IsArchived`=1 ORDER by ID",
      "SELECT * FROM Comment WHERE (`TimeStamp`>=#2026-01-05 08:00:00#) AND (`TimeStamp`<=#2026-01-05 09:00:00#) "
      "AND (`Importance`=1 OR `Importance`=0)",
  };
  EXPECT_EQ(m_State->Statements, expected);
}

}  // namespace
