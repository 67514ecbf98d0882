// The PostgreSQL connection against a real server: how it opens, runs statements, steps
// rows, reports the ids its inserts returned and the rows a statement changed, and how it
// lives through a server that restarts, freezes or drops a connection at the worst moment.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/DatabaseConnection.h"
#include "platform/database/tests/support/CommitSwallowingProxy.h"
#include "platform/database/tests/support/PostgresServer.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class PostgresConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { m_Database = CPostgresServer::Get().CreateDatabase(); }
  void TearDown() override {
    CPostgresServer::Get().Resume();
    CPostgresServer::Get().StartServer();
  }

  // Its failures are fatal to the helper only: call it in ASSERT_NO_FATAL_FAILURE, or the test
  // goes on without a connection.
  void Open(const SDatabaseSettings& settings = {}) {
    ASSERT_FALSE(m_Database.empty()) << CPostgresServer::Get().Failure();
    std::string error;
    m_Connection = OpenPostgresConnection(m_Database.c_str(), settings, &error);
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
  EXPECT_EQ(OpenPostgresConnection("host=/nonexistent-folder port=1", {}, &error), nullptr);
  EXPECT_NE(error, "");
  error.clear();
  EXPECT_EQ(OpenPostgresConnection("no such key=1", {}, &error), nullptr);
  EXPECT_NE(error, "");
}

TEST_F(PostgresConnectionTest, RunsStatementsAndStepsRows) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(m_Connection->GetDialect(), 2);
  EXPECT_TRUE(m_Connection->IsOpen());
  ASSERT_TRUE(Run("CREATE TABLE \"Item\" (\"ID\" SERIAL, \"Name\" VARCHAR(20), \"Flag\" BOOLEAN)"));
  ASSERT_TRUE(Run("INSERT INTO \"Item\" (\"Name\",\"Flag\") VALUES ('a',true) RETURNING \"ID\""));
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"Item\""), 1);
  EXPECT_EQ(m_Connection->GetAffectedRowCount(m_Result.get()), 1);
  ASSERT_TRUE(Run("INSERT INTO \"Item\" (\"Flag\") VALUES (false) RETURNING \"ID\""));
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"Item\""), 2);
  // The id comes from the statement itself, never from a second one.
  ASSERT_TRUE(Run("INSERT INTO \"Item\" (\"Flag\") VALUES (false)"));
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"Item\""), 0);

  ASSERT_TRUE(Run("UPDATE \"Item\" SET \"Flag\"=true WHERE \"Flag\"=false"));
  EXPECT_EQ(m_Connection->GetAffectedRowCount(m_Result.get()), 2);
  ASSERT_TRUE(Run("UPDATE \"Item\" SET \"Flag\"=true WHERE \"ID\"=9"));
  EXPECT_EQ(m_Connection->GetAffectedRowCount(m_Result.get()), 0);

  ASSERT_TRUE(Run("SELECT \"Flag\", \"Name\", \"ID\" FROM \"Item\" ORDER BY \"ID\""));
  EXPECT_EQ(m_Connection->GetRowCount(m_Result.get()), 3);
  EXPECT_EQ(m_Connection->GetRecordCount(m_Result.get()), 3);
  EXPECT_EQ(m_Result->GetFieldCount(), 0) << "before the first row";
  EXPECT_STREQ(m_Result->GetFieldName(0), "Flag") << "names before the first row";
  ASSERT_TRUE(m_Connection->MoveNext(m_Result.get()));
  EXPECT_EQ(m_Result->GetFieldCount(), 3);
  EXPECT_STREQ(m_Result->GetFieldName(2), "ID");
  EXPECT_EQ(m_Result->GetFieldName(3), nullptr);
  EXPECT_EQ(Field(0) + "|" + Field(1) + "|" + Field(2), "t|a|1");
  EXPECT_EQ(Field(3), "(none)");
  ASSERT_TRUE(m_Connection->MoveNext(m_Result.get()));
  EXPECT_EQ(Field(1) + "|" + Field(2), "|2") << "NULL reads as empty";
  ASSERT_TRUE(m_Connection->MoveNext(m_Result.get()));
  EXPECT_FALSE(m_Connection->MoveNext(m_Result.get()));
  EXPECT_FALSE(m_Connection->MoveNext(m_Result.get()));

  m_Connection->Close();
  EXPECT_FALSE(m_Connection->IsOpen());
  EXPECT_FALSE(Run("SELECT 1"));
}

TEST_F(PostgresConnectionTest, EachStatementStandsAlone) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Run("CREATE TABLE \"T\" (\"Text\" VARCHAR(20))"));
  // One statement per call: a second one in the same text is refused, not run.
  EXPECT_FALSE(Run("INSERT INTO \"T\" VALUES ('x'); DROP TABLE \"T\""));
  EXPECT_FALSE(Run("SELECT 1; DROP TABLE \"T\""));
  EXPECT_FALSE(m_Connection->LastFailureIsTransient()) << "refused, not away";
  // Autocommit: a failed statement does not undo the one before.
  ASSERT_TRUE(Run("INSERT INTO \"T\" VALUES ('C:\\Rec\\')"));
  EXPECT_FALSE(Run("INSERT INTO \"Missing\" VALUES (1)"));
  EXPECT_EQ(m_Connection->GetRowCount(m_Result.get()), 0);
  ASSERT_TRUE(Run("SELECT * FROM \"T\""));
  ASSERT_EQ(m_Connection->GetRowCount(m_Result.get()), 1);
  ASSERT_TRUE(m_Connection->MoveNext(m_Result.get()));
  EXPECT_EQ(Field(0), "C:\\Rec\\") << "backslashes are kept as written";

  // A transaction of the caller's is the caller's: an INSERT inside it is undone with it.
  ASSERT_TRUE(Run("BEGIN"));
  ASSERT_TRUE(Run("INSERT INTO \"T\" VALUES ('undone')"));
  ASSERT_TRUE(Run("ROLLBACK"));
  EXPECT_EQ(Psql(m_Database, "SELECT count(*) FROM \"T\""), "1\n");
}

// A server that restarts under an open connection: the next statement fails over to a new
// connection at once and runs there, so the caller never sees the break; while the server is
// down every statement fails, as one that may succeed later, without waiting.
TEST_F(PostgresConnectionTest, ConnectsAnewAfterTheServerRestarts) {
  SDatabaseSettings settings;
  settings.ReconnectDelayMinMs = 0;
  ASSERT_NO_FATAL_FAILURE(Open(settings));
  ASSERT_TRUE(Run("CREATE TABLE \"T\" (\"ID\" SERIAL, \"N\" INTEGER)"));
  for (const char* mode : {"fast", "immediate"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(CPostgresServer::Get().StopServer(mode)) << CPostgresServer::Get().Failure();
    ASSERT_TRUE(CPostgresServer::Get().StartServer()) << CPostgresServer::Get().Failure();
    ASSERT_TRUE(Run("INSERT INTO \"T\" (\"N\") VALUES (1) RETURNING \"ID\"")) << "retried on the new connection";
    EXPECT_GT(m_Connection->GetLastInsertId(m_Result.get(), "\"T\""), 0);
    EXPECT_TRUE(m_Connection->IsOpen());

    ASSERT_TRUE(CPostgresServer::Get().StopServer(mode));
    EXPECT_FALSE(Run("UPDATE \"T\" SET \"N\"=2"));
    EXPECT_TRUE(m_Connection->LastFailureIsTransient());
    EXPECT_FALSE(m_Connection->IsOpen());
    EXPECT_FALSE(Run("SELECT 1"));
    ASSERT_TRUE(CPostgresServer::Get().StartServer());
    ASSERT_TRUE(Run("UPDATE \"T\" SET \"N\"=2 WHERE \"N\"=1"));
    EXPECT_EQ(m_Connection->GetAffectedRowCount(m_Result.get()), 1);
  }
  EXPECT_EQ(Psql(m_Database, "SELECT count(*), min(\"N\") FROM \"T\""), "2|2\n");
}

TEST_F(PostgresConnectionTest, WaitsBetweenFailedAttemptsToConnect) {
  SDatabaseSettings settings;
  settings.ReconnectDelayMinMs = 600000;
  settings.ReconnectDelayMaxMs = 600000;
  ASSERT_NO_FATAL_FAILURE(Open(settings));
  ASSERT_TRUE(CPostgresServer::Get().StopServer("fast"));
  // The break is found and one attempt to connect anew fails: the back-off starts.
  EXPECT_FALSE(Run("SELECT 1"));
  ASSERT_TRUE(CPostgresServer::Get().StartServer());
  // The server is back, but no attempt is made before the back-off has passed.
  EXPECT_FALSE(Run("SELECT 1"));
  EXPECT_TRUE(m_Connection->LastFailureIsTransient());
}

// A frozen server (SIGSTOP) accepts connections and never answers: a statement fails at its
// time-out, connecting anew fails at the connect time-out, and once the server runs again the
// connection is made anew.
TEST_F(PostgresConnectionTest, AFrozenServerHoldsNoStatementPastItsTimeOut) {
  SDatabaseSettings settings;
  settings.StatementTimeoutMs = 1500;
  // Connecting anew within a statement ends at the statement's time-out; the first connection,
  // to a running server, may take a busy machine long.
  settings.ConnectTimeoutMs = 60000;
  settings.ReconnectDelayMinMs = 0;
  ASSERT_NO_FATAL_FAILURE(Open(settings));
  ASSERT_TRUE(Run("CREATE TABLE \"T\" (\"N\" INTEGER)"));
  ASSERT_TRUE(CPostgresServer::Get().Pause());
  // Slack for a busy machine, below a second wait: a statement that waited out an attempt to
  // connect and then a time-out of its own takes at least twice the time-out.
  constexpr int64_t kSlackMs = 1400;
  for (const char* sql : {"INSERT INTO \"T\" VALUES (1)", "UPDATE \"T\" SET \"N\"=2", "SELECT 1"}) {
    SCOPED_TRACE(sql);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(Run(sql));
    EXPECT_LT(MillisecondsSince(start), settings.StatementTimeoutMs + kSlackMs);
    EXPECT_TRUE(m_Connection->LastFailureIsTransient());
  }
  ASSERT_TRUE(CPostgresServer::Get().Resume());
  ASSERT_TRUE(Run("INSERT INTO \"T\" VALUES (3)"));
  // The insert given up while the server was frozen was abandoned with its connection.
  EXPECT_EQ(Psql(m_Database, "SELECT string_agg(\"N\"::text, ',') FROM \"T\""), "3\n");
}

// Every failure says why: a server that does not answer (at the connection and at a
// statement) names the time-out, a statement the server refuses carries its message, and a
// wrong password is a refused login, not a server that is away.
TEST_F(PostgresConnectionTest, EveryFailureNamesItsCause) {
  SDatabaseSettings settings;
  settings.StatementTimeoutMs = 1500;
  settings.ConnectTimeoutMs = 1000;
  settings.ReconnectDelayMinMs = 0;
  // The first connection, to a running server, may take a busy machine longer.
  SDatabaseSettings opening = settings;
  opening.ConnectTimeoutMs = 60000;
  ASSERT_NO_FATAL_FAILURE(Open(opening));
  EXPECT_FALSE(Run("SELECT * FROM \"Missing\""));
  EXPECT_NE(m_Connection->GetLastError().find("\"Missing\" does not exist (SQLSTATE 42P01)"), std::string::npos)
      << m_Connection->GetLastError();
  ASSERT_TRUE(Run("SELECT 1"));
  EXPECT_EQ(m_Connection->GetLastError(), "");

  ASSERT_TRUE(CPostgresServer::Get().Pause());
  EXPECT_FALSE(Run("SELECT 1"));
  EXPECT_NE(m_Connection->GetLastError().find("within 1500 ms (time-out)"), std::string::npos)
      << m_Connection->GetLastError();
  std::string error;
  EXPECT_EQ(OpenPostgresConnection(m_Database.c_str(), settings, &error), nullptr);
  EXPECT_NE(error.find("(time-out)"), std::string::npos) << error;
  EXPECT_EQ(error.find("failed: )"), std::string::npos) << error;
  EXPECT_NE(error.back(), ':') << error;
  ASSERT_TRUE(CPostgresServer::Get().Resume());

  const std::string wrong = CPostgresServer::Get().PasswordLogin(m_Database, "reelvant_login", "wrong");
  ASSERT_FALSE(wrong.empty()) << CPostgresServer::Get().Failure();
  // The server answers now: a login that checks a password may take a busy machine longer
  // than the short time-outs above (a statement connects anew within its own time-out).
  settings.ConnectTimeoutMs = 60000;
  settings.StatementTimeoutMs = 60000;
  EXPECT_EQ(OpenPostgresConnection(wrong.c_str(), settings, &error), nullptr);
  EXPECT_NE(error.find("password authentication failed for user \"reelvant_login\""), std::string::npos) << error;
  settings.KeepUnconnected = true;
  std::unique_ptr<IDatabaseConnection> refused = OpenPostgresConnection(wrong.c_str(), settings, &error);
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->LastFailureIsLoginRefused());
  const std::unique_ptr<IDatabaseResult> result = refused->CreateResult(0);
  EXPECT_FALSE(refused->Execute("SELECT 1", result.get()));
  EXPECT_TRUE(refused->LastFailureIsLoginRefused());
  EXPECT_FALSE(refused->LastFailureIsTransient()) << "refused, not away";
  EXPECT_NE(refused->GetLastError().find("28P01"), std::string::npos) << refused->GetLastError();
  // The same server away is no refused login.
  ASSERT_TRUE(CPostgresServer::Get().StopServer("fast"));
  EXPECT_FALSE(Run("SELECT 1"));
  EXPECT_TRUE(m_Connection->LastFailureIsTransient());
  EXPECT_FALSE(m_Connection->LastFailureIsLoginRefused());
  EXPECT_NE(m_Connection->GetLastError(), "");
}

// A connection that goes through the proxy, in a folder of its own with the default port.
class PostgresThroughProxyTest : public PostgresConnectionTest {
 protected:
  static constexpr const char* kInsert = "INSERT INTO \"T\" (\"N\") VALUES (2) RETURNING \"ID\"";

  void SetUp() override {
    PostgresConnectionTest::SetUp();
    ASSERT_FALSE(m_Database.empty()) << CPostgresServer::Get().Failure();
    char folderTemplate[] = "/tmp/reelvant-proxy-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    m_Folder = folderTemplate;
    m_Proxy = std::make_unique<CCommitSwallowingProxy>(CCommitSwallowingProxy::ServerSocketOf(m_Database), m_Folder);
    ASSERT_TRUE(m_Proxy->IsReady());
    SDatabaseSettings settings;
    settings.ReconnectDelayMinMs = 0;
    settings.StatementTimeoutMs = 3000;
    // The proxy turns a connection away at once; connecting through it may take a busy machine
    // long, and within a statement it ends at the statement's time-out.
    settings.ConnectTimeoutMs = 60000;
    std::string error;
    m_Connection = OpenPostgresConnection(m_Proxy->Through(m_Database).c_str(), settings, &error);
    ASSERT_NE(m_Connection, nullptr) << error;
    m_Result = m_Connection->CreateResult(0);
    ASSERT_TRUE(Run("CREATE TABLE \"T\" (\"ID\" SERIAL, \"N\" INTEGER)"));
    ASSERT_TRUE(Run("INSERT INTO \"T\" (\"N\") VALUES (1) RETURNING \"ID\""));
  }
  void TearDown() override {
    m_Connection.reset();
    m_Proxy.reset();
    if (!m_Folder.empty()) std::filesystem::remove_all(m_Folder);
    PostgresConnectionTest::TearDown();
  }
  // The table's rows, "ID:N" in the order of their ids.
  std::string Rows() { return Psql(m_Database, "SELECT string_agg(\"ID\" || ':' || \"N\", ',' ORDER BY \"ID\") FROM \"T\""); }

  std::string m_Folder;
  std::unique_ptr<CCommitSwallowingProxy> m_Proxy;
};

// The worst moment: the server committed the INSERT and the connection broke before the
// answer came. The statement is run again on a new connection, finds its transaction
// committed and reports the row that was inserted: one row, with its id.
TEST_F(PostgresThroughProxyTest, AnInsertWhoseCommitWasNotAnsweredIsNotInsertedTwice) {
  m_Proxy->SwallowNextCommit();
  ASSERT_TRUE(Run(kInsert));
  EXPECT_EQ(m_Proxy->Swallowed(), 1);
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"T\""), 2);
  ASSERT_TRUE(Run("INSERT INTO \"T\" (\"N\") VALUES (3) RETURNING \"ID\""));
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"T\""), 3);
  m_Connection.reset();
  EXPECT_EQ(Rows(), "1:1,2:2,3:3\n");
}

// The same across a crash of the server, before the statement is run again: the commit had
// reached the server's log, so the row is there once.
TEST_F(PostgresThroughProxyTest, AnInsertCommittedJustBeforeACrashIsNotInsertedTwice) {
  m_Proxy->SetRefusing(true);
  m_Proxy->SwallowNextCommit();
  EXPECT_FALSE(Run(kInsert));
  EXPECT_EQ(m_Proxy->Swallowed(), 1);
  ASSERT_TRUE(CPostgresServer::Get().StopServer("immediate")) << CPostgresServer::Get().Failure();
  ASSERT_TRUE(CPostgresServer::Get().StartServer()) << CPostgresServer::Get().Failure();
  m_Proxy->SetRefusing(false);
  ASSERT_TRUE(Run(kInsert));
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"T\""), 2);
  m_Connection.reset();
  EXPECT_EQ(Rows(), "1:1,2:2\n");
}

// The server crashes while the INSERT's transaction is open, before anything of it reached
// the server's log. After the restart the server may give that transaction's number to the
// next transaction, which commits: the statement run again must not take that for its own
// commit and lose its row.
TEST_F(PostgresThroughProxyTest, AnInsertCutOffByACrashIsMadeAgainWhenItsTransactionNumberIsGivenAgain) {
  m_Proxy->HoldNextCommit();
  EXPECT_FALSE(Run(kInsert));  // its transaction is still open on the server
  ASSERT_TRUE(CPostgresServer::Get().StopServer("immediate")) << CPostgresServer::Get().Failure();
  ASSERT_TRUE(CPostgresServer::Get().StartServer()) << CPostgresServer::Get().Failure();
  Psql(m_Database, "BEGIN; INSERT INTO \"T\" (\"N\") VALUES (99); COMMIT;");
  ASSERT_TRUE(Run(kInsert));
  m_Connection.reset();
  EXPECT_EQ(Psql(m_Database, "SELECT string_agg(\"N\"::text, ',' ORDER BY \"N\") FROM \"T\""), "1,2,99\n");
}

// Two INSERTs lose their COMMIT answers one after the other, each while the server cannot be
// reached again at once, so neither outcome is known when the next statement comes. Each is
// looked up for itself when its statement is run again: both rows are there once.
TEST_F(PostgresThroughProxyTest, EachInsertWhoseCommitWasNotAnsweredIsLookedUpForItself) {
  const char* second = "INSERT INTO \"T\" (\"N\") VALUES (3) RETURNING \"ID\"";
  m_Proxy->SwallowCommits(2);
  EXPECT_FALSE(Run(kInsert));
  EXPECT_TRUE(m_Connection->LastFailureIsTransient());
  // Not "not saved": not known yet, and said so.
  EXPECT_NE(m_Connection->GetLastError().find("before the COMMIT was answered: whether the row was written is looked up"),
            std::string::npos)
      << m_Connection->GetLastError();
  EXPECT_FALSE(Run(second));
  EXPECT_EQ(m_Proxy->Swallowed(), 2);
  // In the order the callers come back, the other way round too.
  ASSERT_TRUE(Run(second));
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"T\""), 3);
  ASSERT_TRUE(Run(kInsert));
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"T\""), 2);
  m_Connection.reset();
  EXPECT_EQ(Rows(), "1:1,2:2,3:3\n");
}

// The answer to the COMMIT is lost while the server is still at it: the statement run again
// finds the transaction open, waits for it to end, and reports the committed row as such.
TEST_F(PostgresThroughProxyTest, AnInsertStillCommittingIsReportedAsItEnds) {
  m_Proxy->HoldNextCommitUntilAsked();
  ASSERT_TRUE(Run(kInsert)) << m_Connection->GetLastError();
  EXPECT_EQ(m_Connection->GetLastInsertId(m_Result.get(), "\"T\""), 2);
  ASSERT_TRUE(Run("INSERT INTO \"T\" (\"N\") VALUES (3) RETURNING \"ID\""));
  m_Connection.reset();
  EXPECT_EQ(Rows(), "1:1,2:2,3:3\n");
}

}  // namespace
