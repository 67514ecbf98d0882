// The PostgreSQL connection against a real server: how it opens, runs statements, steps
// rows, reports the ids its inserts returned and the rows a statement changed, and how it
// lives through a server that restarts, freezes or drops a connection at the worst moment.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/DatabaseConnection.h"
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
  std::string Psql(const std::string& command) {
    std::string output;
    EXPECT_TRUE(CPostgresServer::Get().RunPsql(m_Database, {"-At", "-c", command}, &output)) << output;
    return output;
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
  Open();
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
  Open();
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
  EXPECT_EQ(Psql("SELECT count(*) FROM \"T\""), "1\n");
}

// A server that restarts under an open connection: the next statement fails over to a new
// connection at once and runs there, so the caller never sees the break; while the server is
// down every statement fails, as one that may succeed later, without waiting.
TEST_F(PostgresConnectionTest, ConnectsAnewAfterTheServerRestarts) {
  SDatabaseSettings settings;
  settings.ReconnectDelayMinMs = 0;
  Open(settings);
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
  EXPECT_EQ(Psql("SELECT count(*), min(\"N\") FROM \"T\""), "2|2\n");
}

TEST_F(PostgresConnectionTest, WaitsBetweenFailedAttemptsToConnect) {
  SDatabaseSettings settings;
  settings.ReconnectDelayMinMs = 600000;
  settings.ReconnectDelayMaxMs = 600000;
  Open(settings);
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
  settings.ConnectTimeoutMs = 1000;
  settings.ReconnectDelayMinMs = 0;
  Open(settings);
  ASSERT_TRUE(Run("CREATE TABLE \"T\" (\"N\" INTEGER)"));
  ASSERT_TRUE(CPostgresServer::Get().Pause());
  // Slack for a busy machine, well below a second time-out.
  constexpr int64_t kSlackMs = 900;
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
  EXPECT_EQ(Psql("SELECT string_agg(\"N\"::text, ',') FROM \"T\""), "3\n");
}

// Between the connection and the server: forwards both ways until told to swallow the
// server's answer to the next COMMIT and hang up, as a server that dies just after it
// committed would; or to hold the next COMMIT back and hang up on the client only, as a
// server that dies before it commits would (its transaction stays open until then); or to
// turn new connections away, as a server that is down does.
class CCommitSwallowingProxy {
 public:
  CCommitSwallowingProxy(const std::string& serverSocket, const std::string& folder)
      : m_ServerSocket(serverSocket), m_Path(folder + "/.s.PGSQL.5432") {
    m_Listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_Path.c_str(), sizeof(address.sun_path) - 1);
    m_Ready = bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              listen(m_Listener, 8) == 0;
    if (m_Ready) m_Thread = std::thread([this] { Serve(); });
  }
  ~CCommitSwallowingProxy() {
    m_Stop = true;
    if (m_Thread.joinable()) m_Thread.join();
    close(m_Listener);
    unlink(m_Path.c_str());
  }
  bool IsReady() const { return m_Ready; }
  void SwallowNextCommit() { m_Armed = true; }
  void HoldNextCommit() { m_Holding = true; }
  void SetRefusing(bool refusing) { m_Refusing = refusing; }
  int32_t Swallowed() const { return m_Swallowed; }

 private:
  int ConnectToServer() const {
    const int handle = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_ServerSocket.c_str(), sizeof(address.sun_path) - 1);
    if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(handle);
      return -1;
    }
    return handle;
  }

  void Serve() {
    std::vector<std::pair<int, int>> pairs;  // client, server
    while (!m_Stop) {
      std::vector<pollfd> entries = {{m_Listener, POLLIN, 0}};
      for (const auto& [client, server] : pairs) {
        entries.push_back({client, POLLIN, 0});
        entries.push_back({server, POLLIN, 0});
      }
      if (poll(entries.data(), entries.size(), 50) <= 0) continue;
      if (entries[0].revents & POLLIN) {
        const int client = accept(m_Listener, nullptr, nullptr);
        if (m_Refusing) {
          if (client >= 0) close(client);
          continue;
        }
        const int server = ConnectToServer();
        if (client >= 0 && server >= 0) {
          pairs.emplace_back(client, server);
        } else {
          if (client >= 0) close(client);
          if (server >= 0) close(server);
        }
        continue;
      }
      for (size_t i = 0; i < pairs.size(); ++i) {
        auto [client, server] = pairs[i];
        bool closed = false;
        char buffer[65536];
        if (entries[1 + 2 * i].revents & (POLLIN | POLLHUP)) {
          const ssize_t count = read(client, buffer, sizeof(buffer));
          const bool commit = count > 0 && std::string(buffer, count).find("COMMIT") != std::string::npos;
          if (count > 0 && commit && m_Holding.exchange(false)) {
            close(client);
            m_Held.push_back(server);
            pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
          closed = count <= 0 || write(server, buffer, count) != count;
          if (!closed && commit && m_Armed.exchange(false)) {
            // The server commits and answers; the answer never reaches the client.
            pollfd answer{server, POLLIN, 0};
            poll(&answer, 1, 5000);
            ++m_Swallowed;
            closed = true;
          }
        }
        if (!closed && (entries[2 + 2 * i].revents & (POLLIN | POLLHUP))) {
          const ssize_t count = read(server, buffer, sizeof(buffer));
          closed = count <= 0 || write(client, buffer, count) != count;
        }
        if (closed) {
          close(client);
          close(server);
          pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
    for (const auto& [client, server] : pairs) {
      close(client);
      close(server);
    }
    for (const int server : m_Held) close(server);
  }

  std::string m_ServerSocket;
  std::string m_Path;
  int m_Listener = -1;
  bool m_Ready = false;
  std::atomic<bool> m_Stop{false};
  std::atomic<bool> m_Armed{false};
  std::atomic<bool> m_Holding{false};
  std::atomic<bool> m_Refusing{false};
  std::vector<int> m_Held;  // server ends of connections whose COMMIT was held back
  std::atomic<int32_t> m_Swallowed{0};
  std::thread m_Thread;
};

// A connection that goes through the proxy, in a folder of its own with the default port.
class PostgresThroughProxyTest : public PostgresConnectionTest {
 protected:
  static constexpr const char* kInsert = "INSERT INTO \"T\" (\"N\") VALUES (2) RETURNING \"ID\"";

  void SetUp() override {
    PostgresConnectionTest::SetUp();
    ASSERT_FALSE(m_Database.empty()) << CPostgresServer::Get().Failure();
    // "host=<folder> port=<port> user=<user> dbname=<name>"
    const std::string host = m_Database.substr(5, m_Database.find(' ') - 5);
    const std::string portText = m_Database.substr(m_Database.find("port=") + 5);
    const std::string port = portText.substr(0, portText.find(' '));
    char folderTemplate[] = "/tmp/reelvant-proxy-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    m_Folder = folderTemplate;
    m_Proxy = std::make_unique<CCommitSwallowingProxy>(host + "/.s.PGSQL." + port, m_Folder);
    ASSERT_TRUE(m_Proxy->IsReady());
    SDatabaseSettings settings;
    settings.ReconnectDelayMinMs = 0;
    settings.StatementTimeoutMs = 3000;
    settings.ConnectTimeoutMs = 1000;
    std::string error;
    m_Connection = OpenPostgresConnection(
        ("host=" + m_Folder + " port=5432" + m_Database.substr(m_Database.find(" user="))).c_str(), settings, &error);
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
  std::string Rows() { return Psql("SELECT string_agg(\"ID\" || ':' || \"N\", ',' ORDER BY \"ID\") FROM \"T\""); }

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
  Psql("BEGIN; INSERT INTO \"T\" (\"N\") VALUES (99); COMMIT;");
  ASSERT_TRUE(Run(kInsert));
  m_Connection.reset();
  EXPECT_EQ(Psql("SELECT string_agg(\"N\"::text, ',' ORDER BY \"N\") FROM \"T\""), "1,2,99\n");
}

}  // namespace
