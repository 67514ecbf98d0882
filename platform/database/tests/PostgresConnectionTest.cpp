// The PostgreSQL connection against a real server: how it opens, runs statements, steps
// rows and reports the ids its inserts gave.

#include <gtest/gtest.h>

#include <string>

#include "platform/database/DatabaseConnection.h"
#include "platform/database/tests/support/PostgresServer.h"

namespace {

class PostgresConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Database = CPostgresServer::Get().CreateDatabase();
    ASSERT_FALSE(m_Database.empty()) << CPostgresServer::Get().Failure();
    std::string error;
    m_Connection = OpenPostgresConnection(m_Database.c_str(), &error);
    ASSERT_NE(m_Connection, nullptr) << error;
    m_Result = m_Connection->CreateResult(0);
  }

  bool Run(const char* sql) { return m_Connection->Execute(sql, m_Result.get()); }
  std::string Field(int32_t index) const {
    const char* text = m_Result->GetFieldText(index);
    return text != nullptr ? text : "(none)";
  }

  std::string m_Database;
  std::unique_ptr<IDatabaseConnection> m_Connection;
  std::unique_ptr<IDatabaseResult> m_Result;
};

TEST(PostgresConnectionOpenTest, RefusesWhatDoesNotConnect) {
  std::string error;
  EXPECT_EQ(OpenPostgresConnection("host=/nonexistent-folder port=1 connect_timeout=2", &error), nullptr);
  EXPECT_NE(error, "");
  EXPECT_EQ(OpenPostgresConnection("no such key=1"), nullptr);
}

TEST_F(PostgresConnectionTest, RunsStatementsAndStepsRows) {
  EXPECT_EQ(m_Connection->GetDialect(), 2);
  EXPECT_TRUE(m_Connection->IsOpen());
  ASSERT_TRUE(Run("CREATE TABLE \"Item\" (\"ID\" SERIAL, \"Name\" VARCHAR(20), \"Flag\" BOOLEAN)"));
  ASSERT_TRUE(Run("INSERT INTO \"Item\" (\"Name\",\"Flag\") VALUES ('a',true)"));
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"Item\""), 1);
  ASSERT_TRUE(Run("INSERT INTO \"Item\" (\"Flag\") VALUES (false)"));
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"Item\""), 2);
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"Other'\""), 0);

  ASSERT_TRUE(Run("SELECT * FROM \"Item\" ORDER BY \"ID\""));
  EXPECT_EQ(m_Connection->GetRowCount(m_Result.get()), 2);
  EXPECT_EQ(m_Connection->GetRecordCount(m_Result.get()), 2);
  EXPECT_EQ(m_Result->GetFieldCount(), 0) << "before the first row";
  ASSERT_TRUE(m_Connection->MoveNext(m_Result.get()));
  EXPECT_EQ(m_Result->GetFieldCount(), 3);
  EXPECT_EQ(Field(0) + "|" + Field(1) + "|" + Field(2), "1|a|t");
  EXPECT_EQ(Field(3), "(none)");
  ASSERT_TRUE(m_Connection->MoveNext(m_Result.get()));
  EXPECT_EQ(Field(1) + "|" + Field(2), "|f") << "NULL reads as empty";
  EXPECT_FALSE(m_Connection->MoveNext(m_Result.get()));
  EXPECT_FALSE(m_Connection->MoveNext(m_Result.get()));

  m_Connection->Close();
  EXPECT_FALSE(m_Connection->IsOpen());
  EXPECT_FALSE(Run("SELECT 1"));
}

TEST_F(PostgresConnectionTest, EachStatementStandsAlone) {
  ASSERT_TRUE(Run("CREATE TABLE \"T\" (\"Text\" VARCHAR(20))"));
  // One statement per call: a second one in the same text is refused, not run.
  EXPECT_FALSE(Run("INSERT INTO \"T\" VALUES ('x'); DROP TABLE \"T\""));
  // Autocommit: a failed statement does not undo the one before.
  ASSERT_TRUE(Run("INSERT INTO \"T\" VALUES ('C:\\Rec\\')"));
  EXPECT_FALSE(Run("INSERT INTO \"Missing\" VALUES (1)"));
  EXPECT_EQ(m_Connection->GetRowCount(m_Result.get()), 0);
  ASSERT_TRUE(Run("SELECT * FROM \"T\""));
  ASSERT_EQ(m_Connection->GetRowCount(m_Result.get()), 1);
  ASSERT_TRUE(m_Connection->MoveNext(m_Result.get()));
  EXPECT_EQ(Field(0), "C:\\Rec\\") << "backslashes are kept as written";
}

}  // namespace
