// The SQL text of the statement builders in the three dialects, the conversion of result
// rows, and how a record set behaves without a connection.

#include <gtest/gtest.h>

#include <functional>

#include "core/storage/BaseDatabase.h"
#include "core/storage/RecordSet.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/UpgradeHistoryRecordSet.h"
#include "core/storage/tests/ScriptedConnection.h"
#include "core/storage/tests/StorageLogCapture.h"

namespace {

// One column of every kind, bound to a member.
class CKindsRecordSet : public CRecordSet {
 public:
  // The values double as column numbers: they follow the order of the AddColumn calls, so
  // ColumnBig = 3 is the fourth column added. The texts of a scripted row follow the same order. A
  // column added in one place has to be added in the others.
  enum EColumn : int32_t { ColumnID, ColumnSmall, ColumnByte, ColumnBig, ColumnFlag, ColumnText, ColumnTime, ColumnWhen, ColumnOdd };

  // Each AddColumn hands over the address of a member, so the set reads and writes this very
  // object: MoveNext stores a row's fields in the members, and SelectBound takes its condition
  // values from them. The members already have their defaults when this body runs.
  explicit CKindsRecordSet(CBaseDatabase* database) : CRecordSet(database) {
    SetTableName("Kinds");
    AddColumn("ID", eColumnAutoId, 4, &ID);
    AddColumn("Small", eColumnInteger, 2, &Small);
    AddColumn("Byte", eColumnInteger, 1, &Byte);
    // Eight bytes are declared as DOUBLE in the created table, not as an integer type. That is why
    // a row may deliver the value in exponent form, such as "1.5E+12".
    AddColumn("Big", eColumnInteger, 8, &Big);
    AddColumn("Flag", eColumnBoolean, 4, &Flag);
    // The size counts characters. A longer text is cut to 10 unless KeepWhole was called for the
    // column, in which case the statement is refused.
    AddColumn("Text", eColumnText, 10, &Text);
    AddColumn("Time", eColumnTimeOfDay, 0, &Time);
    AddColumn("When", eColumnDateTime, 0, &When);
    // Three bytes match no integer width the builders write a value for. The created table still
    // gets a SMALLINT, but an INSERT leaves the value's place empty.
    AddColumn("Odd", eColumnInteger, 3, &Odd);
  }

  int32_t ID = 0;
  int32_t Small = 0;
  // One byte wide, so a field of 300 arrives as 300 - 256 = 44.
  uint8_t Byte = 0;
  int64_t Big = 0;
  uint8_t Flag = 0;
  CStdStr Text;
  CTimeInterval Time;
  CDateTime When;
  int32_t Odd = 0;
};

// The one point in time shared by the builder and the read tests. Its expected literal is
// 2026-12-14 10:41:26, and a row text with ".5" after the seconds is expected to compare equal to
// it.
CDateTime Moment() { return CDateTime().SetFromFields(2026, 12, 14, 10, 41, 26, 0, 0, true); }

class RecordSetSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test of another suite in this process may have connected to a server of another dialect.
    SqlDialect = 0;
    // Process-wide like the dialect, which is why TearDown sets it back to false for the suites
    // that run afterwards.
    TimesAreUtc = true;
    m_State->Dialect = 0;
  }
  // Connect leaves the global dialect at whatever the test used last, so it is put back even when
  // an ASSERT ended the test early.
  void TearDown() override {
    SqlDialect = 0;
    TimesAreUtc = false;
  }

  // The database with a connection of the dialect; the statements it ran so far are cleared.
  void Connect(int32_t dialect) {
    // This has to come before SetConnection, which takes the global SqlDialect over from the
    // connection's state.
    m_State->Dialect = dialect;
    m_Database.SetConnection(std::make_unique<CScriptedConnection>(m_State));
    m_State->Statements.clear();
  }

  // Shared with the connection that the database owns, so a test can script rows and counts, and
  // read the recorded statements, after the connection has been handed over.
  std::shared_ptr<SScriptedDatabase> m_State = std::make_shared<SScriptedDatabase>();
  CBaseDatabase m_Database;
};

// One builder call and the exact text it has to send. Build returns the builder's own result, and
// Expected is indexed by the dialect number.
struct SBuilderCase {
  const char* Name;
  std::function<bool(CKindsRecordSet&)> Build;
  const char* Expected[3];  // dialects 0, 1 and 2
};

// Every case runs in every dialect on a newly made, open set. The text is compared whole, so
// quoting, spacing and literal forms are all pinned.
TEST_F(RecordSetSqlTest, BuildersWriteEachDialectsText) {
  // Some of the lambdas capture this and the span by reference, which holds because the cases are
  // run within this same function.
  const CDateTime moment = Moment();
  const CTimeInterval span(0, 0, 1, 2, 3, 0);
  const SBuilderCase cases[] = {
      {"create",
       [](CKindsRecordSet& set) {
         // The loop below passes each builder an open set, while CreateTable expects a closed one.
         set.Close();  // it opens the set itself
         return set.CreateTable();
       },
       {"CREATE TABLE IF NOT EXISTS `Kinds` (\"ID\" INTEGER AUTO_INCREMENT PRIMARY KEY,\"Small\" SMALLINT,"
        "\"Byte\" TINYINT,\"Big\" DOUBLE,\"Flag\" BIT,\"Text\" VARCHAR(10),\"Time\" TIME,\"When\" DATETIME,"
        "\"Odd\" SMALLINT)",
        "CREATE TABLE `Kinds` (\"ID\" COUNTER PRIMARY KEY,\"Small\" SMALLINT,\"Byte\" BYTE,\"Big\" DOUBLE,"
        "\"Flag\" BIT,\"Text\" TEXT(10),\"Time\" TIME,\"When\" DATETIME,\"Odd\" SMALLINT)",
        "CREATE TABLE \"Kinds\" (\"ID\" SERIAL,\"Small\" SMALLINT,\"Byte\" SMALLINT,\"Big\" DOUBLE PRECISION,"
        "\"Flag\" BOOLEAN,\"Text\" VARCHAR(10),\"Time\" TIME(4) without time zone,"
        "\"When\" TIMESTAMP(4) without time zone,\"Odd\" SMALLINT)"}},
      {"insert every kind",
       [&](CKindsRecordSet& set) {
         // Values pair up with columns by position. The text shows both escapes: the apostrophe is
         // doubled in all three dialects, the backslash only in 0 and 1. Dialect 2 also writes the
         // flag as true and asks for the new ID with RETURNING.
         return set.Insert({CKindsRecordSet::ColumnSmall, CKindsRecordSet::ColumnByte, CKindsRecordSet::ColumnBig,
                            CKindsRecordSet::ColumnFlag, CKindsRecordSet::ColumnText, CKindsRecordSet::ColumnTime,
                            CKindsRecordSet::ColumnWhen},
                           {-7, 200, int64_t{1234567890123}, 1, "it's C:\\x", span, moment});
       },
       {"INSERT INTO Kinds (`Small`,`Byte`,`Big`,`Flag`,`Text`,`Time`,`When`) VALUES "
        "(-7,200,1234567890123,1,'it''s C:\\\\x',#01:02:03#,#2026-12-14 10:41:26#)",
        "INSERT INTO Kinds (`Small`,`Byte`,`Big`,`Flag`,`Text`,`Time`,`When`) VALUES "
        "(-7,200,1234567890123,1,'it''s C:\\\\x',#01:02:03#,#2026-12-14 10:41:26#)",
        "INSERT INTO \"Kinds\" (\"Small\",\"Byte\",\"Big\",\"Flag\",\"Text\",\"Time\",\"When\") VALUES "
        "(-7,200,1234567890123,true,'it''s C:\\x','01:02:03','2026-12-14 10:41:26') RETURNING \"ID\""}},
      {"an integer of odd size takes no argument; a null text is empty",
       [](CKindsRecordSet& set) {
         // Odd writes nothing and leaves the value list untouched, so 7 goes to Small and the null
         // to Text although three columns are named.
         return set.Insert({CKindsRecordSet::ColumnOdd, CKindsRecordSet::ColumnSmall, CKindsRecordSet::ColumnText},
                           {7, nullptr});
       },
       {"INSERT INTO Kinds (`Odd`,`Small`,`Text`) VALUES (,7,'')",
        "INSERT INTO Kinds (`Odd`,`Small`,`Text`) VALUES (,7,'')",
        "INSERT INTO \"Kinds\" (\"Odd\",\"Small\",\"Text\") VALUES (,7,'') RETURNING \"ID\""}},
      {"update without where",
       [](CKindsRecordSet& set) {
         // The arguments are the columns to set, the columns of the condition, then the values.
         // With the second list empty the WHERE is left out altogether.
         return set.Update({CKindsRecordSet::ColumnSmall, CKindsRecordSet::ColumnFlag}, {}, {5, 0});
       },
       {"UPDATE Kinds SET `Small`=5,`Flag`=0", "UPDATE Kinds SET `Small`=5,`Flag`=0",
        "UPDATE \"Kinds\" SET \"Small\"=5,\"Flag\"=false"}},
      {"update with where: set values first",
       [](CKindsRecordSet& set) {
         // One value list serves both column lists: "a" goes to Text, then 3 to ID and 4 to Small.
         return set.Update({CKindsRecordSet::ColumnText}, {CKindsRecordSet::ColumnID, CKindsRecordSet::ColumnSmall},
                           {"a", 3, 4});
       },
       {"UPDATE Kinds SET `Text`='a' WHERE `ID`=3 AND `Small`=4",
        "UPDATE Kinds SET `Text`='a' WHERE `ID`=3 AND `Small`=4",
        "UPDATE \"Kinds\" SET \"Text\"='a' WHERE \"ID\"=3 AND \"Small\"=4"}},
      {"select with no condition still writes WHERE",
       [](CKindsRecordSet& set) { return set.Select({}, {}); },
       {"SELECT * FROM Kinds WHERE ", "SELECT * FROM Kinds WHERE ", "SELECT * FROM \"Kinds\" WHERE "}},
      {"select skips an unknown column without taking its value",
       [&](CKindsRecordSet& set) {
         // There is no column 99, so it adds neither a condition nor an AND, and the two values
         // still meet their columns: 5 for ID, the span for Time.
         return set.Select({CKindsRecordSet::ColumnID, 99, CKindsRecordSet::ColumnTime}, {5, span});
       },
       {"SELECT * FROM Kinds WHERE `ID`=5 AND `Time`=#01:02:03#",
        "SELECT * FROM Kinds WHERE `ID`=5 AND `Time`=#01:02:03#",
        "SELECT * FROM \"Kinds\" WHERE \"ID\"=5 AND \"Time\"='01:02:03'"}},
      {"delete",
       [](CKindsRecordSet& set) { return set.Delete({CKindsRecordSet::ColumnID}, {5}); },
       {"DELETE FROM Kinds WHERE `ID`=5", "DELETE * FROM Kinds WHERE `ID`=5",
        "DELETE FROM \"Kinds\" WHERE \"ID\"=5"}},
      {"select with bound values: a bound time is apostrophe-quoted in every dialect",
       [&](CKindsRecordSet& set) {
         // SelectBound takes no values; it formats what the members hold at the time of the call,
         // so they have to be set first.
         set.ID = 9;
         set.Time = span;
         set.When = moment;
         set.Byte = 255;
         set.Flag = 1;
         // The first list gives the conditions, the second the ORDER BY. In dialects 0 and 1 the
         // bound time stands in apostrophes, where the same span passed as a value to Select
         // stands between # signs.
         return set.SelectBound({CKindsRecordSet::ColumnID, CKindsRecordSet::ColumnTime, CKindsRecordSet::ColumnWhen,
                                 CKindsRecordSet::ColumnByte, CKindsRecordSet::ColumnFlag},
                                {CKindsRecordSet::ColumnWhen, CKindsRecordSet::ColumnID});
       },
       {"SELECT * FROM Kinds WHERE `ID`=9 AND `Time`='01:02:03' AND `When`=#2026-12-14 10:41:26# AND `Byte`=255 "
        "AND `Flag`=1 ORDER BY `When`, `ID`",
        "SELECT * FROM Kinds WHERE `ID`=9 AND `Time`='01:02:03' AND `When`=#2026-12-14 10:41:26# AND `Byte`=255 "
        "AND `Flag`=1 ORDER BY `When`, `ID`",
        "SELECT * FROM \"Kinds\" WHERE \"ID\"=9 AND \"Time\"='01:02:03' AND \"When\"='2026-12-14 10:41:26' AND "
        "\"Byte\"=255 AND \"Flag\"=true ORDER BY \"When\", \"ID\""}},
      {"select with no bound lists",
       [](CKindsRecordSet& set) { return set.SelectBound({}, {}); },
       {"SELECT * FROM Kinds", "SELECT * FROM Kinds", "SELECT * FROM \"Kinds\""}},
  };
  for (int32_t dialect = 0; dialect < 3; ++dialect) {
    Connect(dialect);
    for (const SBuilderCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", dialect " + std::to_string(dialect));
      // A new set for each case keeps members assigned by one case out of the next.
      CKindsRecordSet set(&m_Database);
      // Cleared before Open, so the count of one below also shows that opening sends no statement
      // of its own.
      m_State->Statements.clear();
      ASSERT_TRUE(set.Open(0));
      EXPECT_TRUE(c.Build(set));
      // An ASSERT, because the next line indexes the first statement and must not run on an empty
      // list.
      ASSERT_EQ(m_State->Statements.size(), 1u);
      EXPECT_EQ(m_State->Statements[0], c.Expected[dialect]);
    }
  }
}

TEST_F(RecordSetSqlTest, UpgradeHistoryIsCreatedInEachDialect) {
  const char* expected[] = {
      "CREATE TABLE IF NOT EXISTS `UpgradeHistory` (\"ID\" INTEGER AUTO_INCREMENT PRIMARY KEY,"
      "\"Name\" VARCHAR(50),\"TimeStamp\" DATETIME)",
      "CREATE TABLE `UpgradeHistory` (\"ID\" COUNTER PRIMARY KEY,\"Name\" TEXT(50),\"TimeStamp\" DATETIME)",
      "CREATE TABLE \"UpgradeHistory\" (\"ID\" SERIAL,\"Name\" VARCHAR(50),"
      "\"TimeStamp\" TIMESTAMP(4) without time zone)"};
  for (int32_t dialect = 0; dialect < 3; ++dialect) {
    Connect(dialect);
    CUpgradeHistoryRecordSet set(&m_Database);
    // CreateTable is called on a set that was never opened; it opens the set for itself and leaves
    // it closed again.
    EXPECT_TRUE(set.CreateTable());
    EXPECT_FALSE(set.IsOpen());
    // Comparing the whole vector checks the text and also that exactly one statement was sent.
    EXPECT_EQ(m_State->Statements, std::vector<std::string>{expected[dialect]});
  }
}

// The long text below has nine two-byte letters, an apostrophe and two more letters, 12 characters
// in all. The cut at 10 keeps the apostrophe, which is doubled only afterwards, so the literal
// ends in three: two for the character and one that closes it.
TEST_F(RecordSetSqlTest, LiteralsAndConditions) {
  Connect(0);
  CKindsRecordSet set(&m_Database);
  // Backslashes are doubled in dialects 0 and 1 only; apostrophes in every dialect.
  EXPECT_EQ(CRecordSet::EscapeText("C:\\Rec\\it's"), "C:\\\\Rec\\\\it''s");
  EXPECT_EQ(CRecordSet::EscapeText(nullptr), "");
  // The value lies below the 32-bit range, so it shows that all 64 bits reach the text.
  EXPECT_EQ(set.FormatCondition("<=", CKindsRecordSet::ColumnBig, int64_t{-5000000000}), "`Big`<=-5000000000");
  // A column number out of range, above or below, gives an empty string and not half a condition.
  EXPECT_EQ(set.FormatCondition("=", 42, 1), "");
  EXPECT_EQ(set.GetBoundCondition(-1, "="), "");
  // A text is cut at the column size, counted in characters, not bytes.
  EXPECT_EQ(set.FormatCondition("=", CKindsRecordSet::ColumnText, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                                                 "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9'\xC3\xA9\xC3\xA9"),
            "`Text`='\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9'''");
  Connect(2);
  EXPECT_EQ(CRecordSet::EscapeText("C:\\Rec\\it's"), "C:\\Rec\\it''s");
  // The set was made under dialect 0, yet its name now has the quotes of dialect 2: the name
  // follows the current dialect, not the one at construction.
  EXPECT_EQ(set.GetTableName(), "\"Kinds\"");
}

// Texts the engine would refuse as UTF-8 (a name in an 8-bit code page) are converted, so the
// row is written and the name can still be read, and cut at the column size after that.
TEST_F(RecordSetSqlTest, TextsThatAreNotUtf8AreConverted) {
  Connect(2);
  EXPECT_EQ(CRecordSet::EscapeText("it's K\xE4mera"), "it''s K\xC3\xA4mera");
  CKindsRecordSet set(&m_Database);
  // Eleven single bytes become eleven two-byte letters, of which ten stay. Cutting by bytes after
  // the conversion would have left only five.
  EXPECT_EQ(set.FormatCondition("=", CKindsRecordSet::ColumnText, "\xE4\xE4\xE4\xE4\xE4\xE4\xE4\xE4\xE4\xE4\xE4"),
            "\"Text\"='\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4'");
}

// A path cut at its column would name a folder that is not there: it is never cut, the
// statement is refused instead and the refusal logged.
TEST_F(RecordSetSqlTest, APathLongerThanItsColumnRefusesTheStatement) {
  Connect(2);
  CStorageLogCapture log;
  CKindsRecordSet set(&m_Database);
  // Switches this column from cutting to refusing; without it the 11-character path below would be
  // written with its last letter missing.
  set.KeepWhole(CKindsRecordSet::ColumnText);
  ASSERT_TRUE(set.Open(0));
  // Nine characters plus one converted letter make ten, though they take 11 bytes in UTF-8, so the
  // limit is tested in characters here too.
  EXPECT_TRUE(set.Insert({CKindsRecordSet::ColumnText}, {"/srv/rec/\xE4"})) << "ten characters fit";
  EXPECT_FALSE(set.Insert({CKindsRecordSet::ColumnText}, {"/srv/rec/ab"}));
  EXPECT_FALSE(set.Update({CKindsRecordSet::ColumnText}, {CKindsRecordSet::ColumnID}, {"/srv/rec/ab", 1}));
  // Only the insert that fits reached the connection; the two refusals were decided before
  // anything was sent.
  EXPECT_EQ(m_State->Statements.size(), 1u);
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0].Text,
            "The Text \"/srv/rec/ab\" has 11 characters, more than the column's 10: the row is not written");
  EXPECT_EQ(log.Lines()[0].Component, "\"Kinds\"");
}

TEST_F(RecordSetSqlTest, AnUpdateThatChangesNoRowFails) {
  Connect(2);
  CKindsRecordSet set(&m_Database);
  ASSERT_TRUE(set.Open(0));
  for (const auto& [affected, result] : {std::pair{1, true}, std::pair{3, true}, std::pair{0, false}}) {
    SCOPED_TRACE(affected);
    // The scripted connection reports this as the number of rows changed. Update turns it into its
    // result: 1 and 3 give true, 0 gives false.
    m_State->AffectedRows = affected;
    EXPECT_EQ(set.Update({CKindsRecordSet::ColumnSmall}, {CKindsRecordSet::ColumnID}, {5, 9}), result);
  }
}

// A result row as the texts the server would deliver, one for each of the nine columns in order,
// and the checks on the members after it was read. The dialect matters because it decides which
// texts count as a boolean.
struct SReadCase {
  int32_t Dialect;
  std::vector<std::string> Row;
  std::function<void(const CKindsRecordSet&)> Check;
};

TEST_F(RecordSetSqlTest, RowsConvertByColumnKind) {
  const SReadCase cases[] = {
      {2, {"7", "-3", "300", "1.5E+12", "t", "Süd", "01:02:03", "2026-12-14 10:41:26.5", "12"},
       [](const CKindsRecordSet& s) {
         EXPECT_EQ(s.ID, 7);
         EXPECT_EQ(s.Small, -3);
         // Only the low byte is kept: 300 is 256 + 44, so 44 is stored.
         EXPECT_EQ(s.Byte, 300 & 0xFF);
         EXPECT_EQ(s.Big, 1500000000000);
         EXPECT_EQ(s.Flag, 1);
         EXPECT_EQ(s.Text, "Süd");
         EXPECT_EQ(s.Time, CTimeInterval(0, 0, 1, 2, 3, 0));
         EXPECT_EQ(s.When, Moment());
         EXPECT_EQ(s.Odd, 12);
       }},
      // "1" is no boolean in dialect 2, "t" none in dialect 0; what does not scan reads as zero.
      {2, {"x", "", "", "1e300", "1", "", "01:02", "2026-12-14", ""},
       [](const CKindsRecordSet& s) {
         EXPECT_EQ(s.ID, 0);
         EXPECT_EQ(s.Small, 0);
         // 1e300 scans as a number but is far beyond 64 bits, and it is expected to read as zero
         // too.
         EXPECT_EQ(s.Big, 0);
         EXPECT_EQ(s.Flag, 0);
         // A time without seconds, and below it a date without a time, count as not scanned and
         // give zero values.
         EXPECT_TRUE(s.Time.IsZero());
         EXPECT_TRUE(s.When.IsZero());
       }},
      {0, {"1", "2", "3", "4", "t", "", "", "", ""}, [](const CKindsRecordSet& s) { EXPECT_EQ(s.Flag, 0); }},
      {0, {"1", "2", "3", "4", "-1", "", "", "", ""}, [](const CKindsRecordSet& s) { EXPECT_EQ(s.Flag, 1); }},
  };
  for (const SReadCase& c : cases) {
    SCOPED_TRACE("dialect " + std::to_string(c.Dialect) + ", field 0 " + c.Row[0]);
    Connect(c.Dialect);
    m_State->Rows = {c.Row};
    CKindsRecordSet set(&m_Database);
    // The members start out nonzero so that a zero found by the checks must have been written by
    // the read and is not just a default left in place.
    set.ID = set.Small = 99;
    set.Big = 99;
    set.Flag = 1;
    set.Time = CTimeInterval(1);
    set.When = CDateTime(1);
    ASSERT_TRUE(set.Open(1));
    ASSERT_TRUE(set.SelectBound({}, {}));
    // This step copies the row into the bound members; the select before it only provides the
    // result. With one scripted row the second call has to return false.
    ASSERT_TRUE(set.MoveNext());
    c.Check(set);
    EXPECT_FALSE(set.MoveNext());
  }
}

TEST_F(RecordSetSqlTest, ReadColumnsFillsTheListedOutputs) {
  Connect(2);
  m_State->Rows = {{"7", "-3", "300", "0", "f", "abc", "", "", ""}};
  CKindsRecordSet set(&m_Database);
  ASSERT_TRUE(set.Open(1));
  ASSERT_TRUE(set.Select({}, {}));
  CStdStr text;
  // Starts as true so that the "f" in the row visibly changes it.
  bool flag = true;
  int32_t byte = 0;
  // Outputs pair up with columns by position, and the columns may come in any order. The byte is
  // 44 even in a 32-bit output, so it is the column's size that narrows 300, not the type of the
  // variable.
  ASSERT_TRUE(set.MoveNextColumns({CKindsRecordSet::ColumnText, CKindsRecordSet::ColumnFlag, CKindsRecordSet::ColumnByte},
                                  {&text, &flag, &byte}));
  EXPECT_EQ(text, "abc");
  EXPECT_FALSE(flag);
  EXPECT_EQ(byte, 44);
  EXPECT_EQ(set.ID, 0) << "bound variables are not read";
}

TEST_F(RecordSetSqlTest, RowWithAnotherFieldCountIsRefused) {
  Connect(2);
  // Ten fields for nine columns. The row is refused as a whole, so ID stays 0 although the first
  // field holds a usable 1.
  m_State->Rows = {{"1", "2", "3", "4", "t", "a", "", "", "", "extra"}};
  CStorageLogCapture log;
  CKindsRecordSet set(&m_Database);
  ASSERT_TRUE(set.Open(1));
  ASSERT_TRUE(set.SelectBound({}, {}));
  EXPECT_FALSE(set.MoveNext());
  EXPECT_EQ(set.ID, 0);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].Text, "The column count of the result (10) doesn't match the record set (9)");
  EXPECT_EQ(log.Lines()[0].Component, "\"Kinds\"");
}

TEST_F(RecordSetSqlTest, OpenAndCloseStates) {
  CStorageLogCapture log;
  // Made before there is a connection and opened successfully after Connect further down, so a set
  // finds its connection when it opens and a failed open does not spoil it.
  CKindsRecordSet set(&m_Database);
  // No connection: every forwarder fails softly and the open is refused (and logged).
  EXPECT_FALSE(m_Database.Execute("SELECT 1", nullptr));
  EXPECT_EQ(m_Database.GetLastInsertId(nullptr, "Kinds"), 0);
  EXPECT_FALSE(set.Open(0));
  EXPECT_FALSE(set.CreateTable());
  // The four failing calls above leave one log line between them.
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].Text, "CUseRecordSet: Error while opening the 'Kinds' record set");
  // The component is the table name as the dialect writes it: bare here in dialect 0, in double
  // quotes in the tests that use dialect 2.
  EXPECT_EQ(log.Lines()[0].Component, "Kinds");

  Connect(0);
  EXPECT_EQ(SqlDialect, 0);
  ASSERT_TRUE(set.Open(0));
  IDatabaseResult* result = set.GetResult();
  // Opening an open set returns false but leaves it usable with the result it had.
  EXPECT_FALSE(set.Open(1));
  EXPECT_EQ(set.GetResult(), result) << "a second open keeps the result";
  // Closing may be repeated: the second call finds nothing open and still returns true.
  EXPECT_TRUE(set.Close());
  EXPECT_TRUE(set.Close());
  EXPECT_FALSE(set.IsOpen());
}

TEST_F(RecordSetSqlTest, SuppliedConnectionSetsTheDialectAndIsClosedAtTheEnd) {
  // A state and a database of its own, not the fixture's, because the test has to outlive the
  // database to see what its destruction does.
  auto state = std::make_shared<SScriptedDatabase>();
  state->Dialect = 2;
  {
    CBaseDatabase database;
    database.SetConnection(std::make_unique<CScriptedConnection>(state));
    EXPECT_EQ(SqlDialect, 2);
    EXPECT_FALSE(state->Closed);
  }
  // The database was destroyed at the end of the block and closed its connection. The flag can
  // still be read because the test holds its own share of the state.
  EXPECT_TRUE(state->Closed);
}

}  // namespace
