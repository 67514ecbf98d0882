// The recording tables on a real PostgreSQL server (dialect 2): creation, the upgrade of an
// older database, and values that must come back exactly as written.

#include <gtest/gtest.h>

#include "core/runtime/LogRouter.h"
#include "core/storage/BaseDatabase.h"
#include "core/storage/CommentRecordSet.h"
#include "core/storage/RecordingDetailRecordSet.h"
#include "core/storage/RecordingRecordSet.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationRecordSet.h"
#include "core/storage/UpgradeHistoryRecordSet.h"
#include "core/storage/tests/StorageLogCapture.h"
#include "platform/database/tests/support/PostgresServer.h"

namespace {

// Gives the expected times of this file, in January 2026 and in whole minutes: TablesAt(5, 8, 10)
// is the '2026-01-05 08:10' that the SQL rows further down spell out.
CDateTime TablesAt(int32_t day, int32_t hour, int32_t minute) {
  return CDateTime().SetFromFields(2026, 1, day, hour, minute, 0, 0, 0, true);
}

class RecordingTablesPostgresTest : public ::testing::Test {
 protected:
  // Gives each test a database of its own, so row ids start at 1 and tables of another test cannot
  // be met. A fatal assertion in here keeps the test body from running; TearDown still runs.
  void SetUp() override {
    TimesAreUtc = true;
    m_ConnectionString = CPostgresServer::Get().CreateDatabase();
    // An empty connection string is the sign that no database could be made; Failure() then
    // supplies the reason for the message.
    ASSERT_FALSE(m_ConnectionString.empty()) << CPostgresServer::Get().Failure();
    std::string error;
    std::unique_ptr<IDatabaseConnection> connection = OpenPostgresConnection(m_ConnectionString.c_str(), &error);
    ASSERT_NE(connection, nullptr) << error;
    m_Database.SetConnection(std::move(connection));
    // Nothing in this fixture assigns 2: the global has to have changed by connecting. Were it
    // still 0, the table classes would send statements of another dialect to this server.
    ASSERT_EQ(SqlDialect, 2);
  }
  // Both values are globals that outlive the fixture. Without the reset a later test in the same
  // program would start in dialect 2 with UTC times.
  void TearDown() override {
    SqlDialect = 0;
    TimesAreUtc = false;
  }

  // Kept beside m_Database so that Psql can look at the same database through psql, which makes
  // those checks independent of the record sets being tested.
  std::string m_ConnectionString;
  CBaseDatabase m_Database;
};

// Runs the creation of five tables twice over one database. The results differ by class, so they
// are written out for both rounds instead of being compared with each other.
TEST_F(RecordingTablesPostgresTest, CreatingTwiceKeepsTheTables) {
  CUpgradeHistoryRecordSet history(&m_Database);
  CRecordingDetailRecordSet details(&m_Database);
  CStorageLocationRecordSet locations(&m_Database);
  CCommentRecordSet comments(&m_Database);
  CRecordingRecordSet recordings(&m_Database);

  // A new StorageLocation has RecordType already, so its upgrade reports false.
  EXPECT_TRUE(history.CreateTable());
  EXPECT_TRUE(details.CreateTable());
  EXPECT_FALSE(locations.CreateTable());
  EXPECT_TRUE(comments.CreateTable());
  EXPECT_TRUE(recordings.CreateTable());

  // In the second round the history table reports false because it exists by now. Details,
  // comments and recordings report true both times, so their result does not tell whether a table
  // was new.
  EXPECT_FALSE(history.CreateTable());
  EXPECT_TRUE(details.CreateTable());
  EXPECT_FALSE(locations.CreateTable());
  EXPECT_TRUE(comments.CreateTable());
  EXPECT_TRUE(recordings.CreateTable());

  // Exactly five after two rounds: one table per class. The newline belongs to the expected text
  // because psql ends its output line with one.
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "5\n");
  EXPECT_NE(Psql(m_ConnectionString, "\\d \"RecordingDetail\"", false).find("\"RecordingDetail_FileName\" UNIQUE CONSTRAINT"),
            std::string::npos);
  // Passing false asks for the padded description, with its column and index lines. The expected "
  // MetaData           | boolean " depends on that padding.
  const std::string recording = Psql(m_ConnectionString, "\\d \"Recording\"", false);
  for (const char* expected : {"\"Recording_StartTime\" btree (\"StartTime\")", "\"Recording_EndTime\" btree (\"EndTime\")",
                               " MetaData           | boolean "}) {
    EXPECT_NE(recording.find(expected), std::string::npos) << expected << " in\n" << recording;
  }
  // A new table is no old one: no trigger function.
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT count(*) FROM pg_proc WHERE proname = 'delete_bydevice_logical'"), "0\n");
  // Pins the order of the columns in a newly created table, not only their names, since the rows
  // come sorted by ordinal_position.
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT column_name FROM information_schema.columns WHERE table_name = 'Recording' "
                 "ORDER BY ordinal_position"),
            "ID\nCameraID\nFileName\nSubDirectory\nTrigger\nStartTime\nStartTimeAvailable\nEndTime\nNumberOfFiles\n"
            "Deleted\nStorageLocationID\nInputGUID\nArchived\nTriggerIoBoxID\nTriggerIoPinID\nMetaData\nFullPath\n"
            "AssociatedDeviceID\n");
}

// Loads an old layout with four recordings, upgrades it through CreateTable, upgrades it again,
// and finally reads the rows through the record set to see that old values still make sensible
// items.
TEST_F(RecordingTablesPostgresTest, OldDatabaseIsUpgraded) {
  std::string output;
  ASSERT_TRUE(CPostgresServer::Get().RunPsql(
      m_ConnectionString, {"-q", "-f", REELVANT_SOURCE_DIR "/core/storage/tests/old_recording_layout.sql"}, &output))
      << output;

  // The detail rows that decide Archived come from the script, as nothing in this test inserts
  // any. The recordings are upgraded first, so the marking works on the detail table as the script
  // left it.
  CRecordingDetailRecordSet details(&m_Database);
  CRecordingRecordSet recordings(&m_Database);
  EXPECT_TRUE(recordings.CreateTable());
  EXPECT_TRUE(details.CreateTable());

  // Archived where detail rows exist; the protected recording is not looked at.
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"ID\", \"Archived\", \"MetaData\" FROM \"Recording\" ORDER BY \"ID\""),
            "1|1|f\n2|0|f\n3|1|f\n4|0|f\n");
  const std::string layout = Psql(m_ConnectionString, "\\d \"Recording\"", false);
  for (const char* expected : {" Archived ", " TriggerIoBoxID ", " MetaData ", " FullPath ", " AssociatedDeviceID ",
                               "\"Recording_StartTime\"", "\"Recording_EndTime\""}) {
    EXPECT_NE(layout.find(expected), std::string::npos) << expected << " in\n" << layout;
  }
  // The Protect column has to be gone, yet the fourth item below still reads as protected: that
  // state is carried by Deleted, where 1 means protected and -1 deleted.
  EXPECT_EQ(layout.find("Protect"), std::string::npos) << layout;
  // Counterpart of the new-table test, which expects 0 here: the function belongs to the upgrade
  // of an old table.
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT count(*) FROM pg_proc WHERE proname = 'delete_bydevice_logical'"), "1\n");

  // Opening again changes nothing, and the rows read as recordings.
  Psql(m_ConnectionString, "UPDATE \"Recording\" SET \"Archived\" = 0 WHERE \"ID\" = 3");
  EXPECT_TRUE(recordings.CreateTable());
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"ID\", \"Archived\" FROM \"Recording\" ORDER BY \"ID\""), "1|1\n2|0\n3|0\n4|0\n");
  ASSERT_TRUE(recordings.Open(1));
  // The first list names the columns to filter by and the second the columns to sort by. No filter
  // and an order by ID put recording n at items[n - 1].
  ASSERT_TRUE(recordings.SelectBound({}, {CRecordingRecordSet::ColumnID}));
  std::vector<SRecordingItem> items;
  while (recordings.MoveNext()) {
    items.emplace_back();
    ASSERT_TRUE(recordings.RecordingToItem(items.back()));
  }
  recordings.Close();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].FileName, "Cams 2026-01-05 080000 S");
  EXPECT_EQ(items[0].StartTime, TablesAt(5, 8, 0));
  EXPECT_EQ(items[0].EndTime, TablesAt(5, 9, 0));
  EXPECT_EQ(items[0].Trigger, 2);
  // Index 2 is recording 3, the deleted one; index 3 is recording 4, the protected one that the
  // marking passed over.
  EXPECT_EQ(items[2].Device.LocalId, 8);
  EXPECT_TRUE(items[2].Deleted);
  EXPECT_TRUE(items[3].Protect);
}

// Writes awkward file names, reads each back through the record set and then once more through
// psql, and after that tries values that do not fit their column or encoding.
TEST_F(RecordingTablesPostgresTest, ValuesComeBackByteForByte) {
  CRecordingDetailRecordSet details(&m_Database);
  ASSERT_TRUE(details.CreateTable());
  // The first name mixes a quote, backslashes and UTF-8 characters of two and three bytes; the
  // second has doubled quotes and ends in a backslash, which would swallow a closing quote if
  // escaping were wrong. The literal is split before "d" because a hex escape takes in every hex
  // digit that follows, so \xBCd would be one escape.
  const char* const names[] = {"it's C:\\Rec\\ K\xC3\xA4mera S\xC3\xBC" "d \xE5\x8C\x97 \xE2\x82\xAC 0.cam",
                               "'' \\\\ '\\' end\\"};
  ASSERT_TRUE(details.Open(0));
  int32_t expectedId = 1;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Booleans both ways: the first row archived and not local, the second the other way.
    const int32_t archived = expectedId == 1 ? 1 : 0;
    // Columns and values are paired by position, so the two lists must keep the same order and
    // length. For the first row IsArchived gets 1 and IsLocal 0, for the second 0 and 1.
    ASSERT_TRUE(details.Insert({CRecordingDetailRecordSet::ColumnRecordingID, CRecordingDetailRecordSet::ColumnFileName,
                                CRecordingDetailRecordSet::ColumnIsArchived, CRecordingDetailRecordSet::ColumnIsLocal,
                                CRecordingDetailRecordSet::ColumnStartTime, CRecordingDetailRecordSet::ColumnEndTime},
                               {40, name, archived, 1 - archived, TablesAt(7, 1, 2), TablesAt(7, 3, 4)}));
    EXPECT_EQ(details.GetLastInsertId(), expectedId);

    // SelectBound filters by the value held in the member of each column it is given, so the ID
    // has to be set before the call.
    details.ID = expectedId;
    ASSERT_TRUE(details.SelectBound({CRecordingDetailRecordSet::ColumnID}, {}));
    CStdStr fileName;
    // Starts as the opposite of the expected value, so a column that is not written to the
    // variable fails the check instead of passing by chance.
    bool isArchived = !archived;
    ASSERT_TRUE(details.MoveNextColumns({CRecordingDetailRecordSet::ColumnFileName,
                                         CRecordingDetailRecordSet::ColumnIsArchived},
                                        {&fileName, &isArchived}));
    EXPECT_EQ(fileName, name);
    EXPECT_EQ(isArchived, archived == 1);
    // The second row is the telling one: it stores IsLocal as 1, while the member must still be 0.
    // MoveNextColumns fills the variables passed to it and leaves the record set's own members
    // alone.
    EXPECT_EQ(details.IsLocal, 0) << "bound variables stay as they were";
    ++expectedId;
  }
  details.Close();
  // Looks at the stored text itself. If writing and reading changed a name in ways that cancel
  // out, the loop above would not notice.
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"FileName\" || '|' || \"IsArchived\" || '|' || \"IsLocal\" FROM \"RecordingDetail\" "
                 "ORDER BY \"ID\""),
            std::string(names[0]) + "|true|false\n" + names[1] + "|false|true\n");

  // A name in an 8-bit code page is written converted rather than refused by the server; a
  // file name longer than its column is refused whole, since cut it would name another file.
  ASSERT_TRUE(details.Open(0));
  // The single byte E4 is not valid UTF-8 in this place; the row must arrive with C3 A4, as the
  // query below expects.
  EXPECT_TRUE(details.Insert({CRecordingDetailRecordSet::ColumnRecordingID, CRecordingDetailRecordSet::ColumnFileName},
                             {41, "K\xE4mera S\xFC" "d 1.cam"}));
  // 252 letters and the four of ".cam" make 256 characters, more than the column takes.
  const CStdStr tooLong = CStdStr(std::string(252, 'x')) + ".cam";
  EXPECT_FALSE(details.Insert({CRecordingDetailRecordSet::ColumnRecordingID, CRecordingDetailRecordSet::ColumnFileName},
                              {42, tooLong}));
  details.Close();
  // The condition leaves out the two rows with RecordingID 40. Row 42 would appear here if the
  // refused insert had stored something.
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"RecordingID\" || '|' || \"FileName\" FROM \"RecordingDetail\" WHERE \"RecordingID\" > 40"),
            "41|K\xC3\xA4mera S\xC3\xBC" "d 1.cam\n");

  // A text longer than its column is cut at the column size rather than losing the row.
  CUpgradeHistoryRecordSet history(&m_Database);
  ASSERT_TRUE(history.CreateTable());
  std::string longName;
  // Each round adds a character of two bytes, 120 bytes in all. The cut at 100 bytes keeps 50
  // whole characters, so it does not split one.
  for (int i = 0; i < 60; ++i) longName += "\xC3\xA9";
  ASSERT_TRUE(history.Open(0));
  EXPECT_TRUE(history.Insert({CUpgradeHistoryRecordSet::ColumnName, CUpgradeHistoryRecordSet::ColumnTimeStamp},
                             {longName.c_str(), TablesAt(8, 0, 0)}));
  history.Close();
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"Name\" FROM \"UpgradeHistory\""), longName.substr(0, 100) + "\n");
}

// Rows are read by column name: a table of another column order, or with a column of its own,
// reads the same; one that lacks a column is named at the check and its rows are refused.
TEST_F(RecordingTablesPostgresTest, ColumnsAreReadByName) {
  // The database's address is the key under which its errors are logged. It is registered with the
  // router and given to the capture, so lines[...].Key can be compared with it.
  const void* source = &m_Database;
  CLogRouter::GetInstance()->AddCaller(source, "Application Database", eLogError, true);
  CStorageLogCapture log({source});
  const std::string allColumns =
      "\"ID\" SERIAL, \"CameraID\" INTEGER, \"FileName\" VARCHAR(1020), \"SubDirectory\" VARCHAR(1020), "
      "\"Trigger\" SMALLINT, \"StartTime\" TIMESTAMP, \"StartTimeAvailable\" TIMESTAMP, \"EndTime\" TIMESTAMP, "
      "\"NumberOfFiles\" SMALLINT, \"Deleted\" SMALLINT, \"StorageLocationID\" INTEGER, \"InputGUID\" VARCHAR(255), "
      "\"Archived\" INTEGER, \"TriggerIoBoxID\" INTEGER, \"TriggerIoPinID\" INTEGER, \"MetaData\" BOOLEAN, "
      "\"FullPath\" VARCHAR(1020), \"AssociatedDeviceID\" INTEGER";
  // Columns is the text between the brackets of CREATE TABLE; Reads says whether the check and the
  // row must both succeed with it.
  struct SCase {
    const char* Name;
    std::string Columns;
    bool Reads;
  };
  // The pieces are cut at the comma before a column name, so they join without a missing or
  // doubled comma. In the second case the text from ", \"EndTime\"" up to ", \"NumberOfFiles\"" is
  // dropped because EndTime already stands in front; in the last one InputGUID is dropped the same
  // way.
  const SCase cases[] = {
      {"own order", allColumns, true},
      {"end before start",
       "\"EndTime\" TIMESTAMP, \"Extra\" TEXT, " + allColumns.substr(0, allColumns.find(", \"EndTime\"")) +
           allColumns.substr(allColumns.find(", \"NumberOfFiles\"")),
       true},
      {"a column of its own", allColumns + ", \"Note\" TEXT", true},
      {"no InputGUID",
       allColumns.substr(0, allColumns.find(", \"InputGUID\"")) + allColumns.substr(allColumns.find(", \"Archived\"")),
       false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The capture keeps its lines from case to case, so each case counts from the number present
    // at its start.
    const size_t logged = log.Lines().size();
    // The INSERT names its columns and does not mention InputGUID, so one statement fits all four
    // tables, whatever their order.
    Psql(m_ConnectionString, "DROP TABLE IF EXISTS \"Recording\"; CREATE TABLE \"Recording\" (" + c.Columns +
         "); INSERT INTO \"Recording\" (\"CameraID\", \"FileName\", \"SubDirectory\", \"Trigger\", \"StartTime\", "
         "\"StartTimeAvailable\", \"EndTime\", \"NumberOfFiles\", \"Deleted\", \"StorageLocationID\", \"MetaData\") "
         "VALUES (7, 'F 2026-01-05 080000 S', 'Cams F 2026-01-05', 2, '2026-01-05 08:00', '2026-01-05 08:10', "
         "'2026-01-05 09:00', 4, 1, 3, true)");
    CRecordingRecordSet recordings(&m_Database);
    EXPECT_EQ(recordings.CheckTableColumns(), c.Reads);
    ASSERT_TRUE(recordings.Open(1));
    // Running the query succeeds even when a column is lacking; the row is refused at MoveNext.
    // The table holds one row, so the second MoveNext is false in either case.
    ASSERT_TRUE(recordings.SelectBound({}, {}));
    EXPECT_EQ(recordings.MoveNext(), c.Reads);
    EXPECT_FALSE(recordings.MoveNext());
    SRecordingItem item;
    if (c.Reads) {
      // The item is filled after the MoveNext that found no further row: the members still hold
      // the last row read.
      ASSERT_TRUE(recordings.RecordingToItem(item));
      EXPECT_EQ(item.StartTime, TablesAt(5, 8, 0));
      EXPECT_EQ(item.StartTimeAvailable, TablesAt(5, 8, 10));
      EXPECT_EQ(item.EndTime, TablesAt(5, 9, 0));
      EXPECT_EQ(item.Device.LocalId, 7);
      EXPECT_EQ(item.NumberOfFiles, 4);
      EXPECT_TRUE(item.Protect);
      EXPECT_TRUE(item.MetaData);
      EXPECT_EQ(item.StorageLocationID.LocalId, 3);
      // Joined from both name columns: the directory 'Cams F 2026-01-05' without its last two
      // words gives "Cams", and the last three words of 'F 2026-01-05 080000 S' follow.
      EXPECT_EQ(item.FileName, "Cams 2026-01-05 080000 S");
      EXPECT_EQ(log.Lines().size(), logged);
    } else {
      const std::vector<CStorageLogCapture::SLine> lines = log.Lines();
      // One line comes from the check and one about the result. Calling MoveNext twice does not
      // repeat the second.
      ASSERT_EQ(lines.size(), logged + 2);
      EXPECT_EQ(lines[logged].Key, source);
      EXPECT_EQ(lines[logged].Text, "The table Recording lacks the column InputGUID: its rows are refused until it is "
                                    "upgraded");
      EXPECT_EQ(lines[logged + 1].Text, "The result lacks the column \"InputGUID\" of the record set");
      EXPECT_EQ(lines[logged + 1].Component, "\"Recording\"");
    }
    recordings.Close();
  }
  // The router is a singleton, while the key is the address of a member that goes away with this
  // test.
  CLogRouter::GetInstance()->RemoveCaller(source);
}

TEST_F(RecordingTablesPostgresTest, RowsThatDoNotFitAreRefused) {
  const void* source = &m_Database;
  CLogRouter::GetInstance()->AddCaller(source, "Application Database", eLogError, true);
  CStorageLogCapture log({source});

  // Deleted values other than -1, 0 and 1 are refused with the row's ids.
  CRecordingRecordSet recordings(&m_Database);
  ASSERT_TRUE(recordings.CreateTable());
  ASSERT_TRUE(recordings.Open(0));
  // The rows get the IDs 1 to 4 in this order and the cameras 19, 20, 25 and 21. The value 5
  // therefore sits in row 3 with camera 25, the two numbers expected in the log line.
  for (int32_t deleted : {-1, 0, 5, 1}) {
    ASSERT_TRUE(recordings.Insert({CRecordingRecordSet::ColumnCameraID, CRecordingRecordSet::ColumnDeleted,
                                   CRecordingRecordSet::ColumnMetaData, CRecordingRecordSet::ColumnStorageLocationID},
                                  {20 + deleted, deleted, deleted == 1 ? 1 : 0, 3}));
  }
  ASSERT_TRUE(recordings.SelectBound({}, {CRecordingRecordSet::ColumnID}));
  std::vector<SRecordingItem> items;
  while (recordings.MoveNext()) {
    // A new item for each row keeps values of a refused row out of the next. State is cleared so
    // that the 2 checked below must come from RecordingToItem.
    SRecordingItem item;
    item.State = 0;
    // MoveNext accepts the odd row and RecordingToItem refuses it, so one bad row is skipped and
    // reading goes on to row 4.
    if (recordings.RecordingToItem(item)) items.push_back(item);
  }
  recordings.Close();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ID.LocalId, 1);
  EXPECT_TRUE(items[0].Deleted);
  EXPECT_FALSE(items[0].Protect);
  EXPECT_FALSE(items[1].Deleted || items[1].Protect);
  EXPECT_EQ(items[2].ID.LocalId, 4);
  EXPECT_TRUE(items[2].Protect);
  EXPECT_FALSE(items[2].Deleted);
  EXPECT_TRUE(items[2].MetaData);
  EXPECT_EQ(items[2].State, 2);
  EXPECT_EQ(items[2].StorageLocationID.LocalId, 3);

  const std::vector<CStorageLogCapture::SLine> lines = log.Lines();
  // Done ahead of the size check, which would leave the test at once and the address registered.
  CLogRouter::GetInstance()->RemoveCaller(source);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Key, source);
  EXPECT_EQ(lines[0].Text, "Unknown value in Deleted column with ID 3 for camera with ID 25");
}

}  // namespace
