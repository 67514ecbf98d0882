#pragma once
// A PostgreSQL server of the test binary's own: started on the first request for a database,
// stopped ("pg_ctl stop -m fast") when the tests end, and killed by a watchdog process when the
// binary ends without that (a crash, a kill, a time-out). Its data and its socket live in a fresh
// folder under /tmp; it listens on no network address, only on a socket with a port of its
// own. As root the server runs as the user postgres (initdb refuses root). Each test asks for
// a fresh database.

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CPostgresServer : public ::testing::Environment {
 public:
  // The binary's one server (registered as a GoogleTest environment).
  static CPostgresServer& Get();

  void TearDown() override;

  // Creates an empty UTF-8 database and returns its libpq connection string; empty when the
  // server cannot be started or the database not created (Failure() tells why).
  std::string CreateDatabase();
  const std::string& Failure() const { return m_Failure; }

  // Runs psql on a database of this server with the arguments; standard output and error
  // land in output. True when psql ended with status 0.
  bool RunPsql(const std::string& connectionString, const std::vector<std::string>& arguments, std::string* output);

  // Controls for tests of a server that goes away: "pg_ctl stop" in the mode ("fast" or
  // "immediate") and start again on the same port and data; SIGSTOP and SIGCONT to every
  // process of the server (a frozen server accepts connections and never answers). Each is
  // true when done; a paused server is continued before it is stopped or torn down.
  // A connection string for the role on the database whose string is given, with the password
  // passed. The role owns the database, and the server asks it for its password (scram-sha-256),
  // which is "right". Empty on failure.
  std::string PasswordLogin(const std::string& connectionString, const std::string& role, const std::string& password);

  bool StopServer(const char* mode);
  bool StartServer();
  bool Pause();
  bool Resume();

 private:
  bool Start();
  bool MakeDataFolder(const std::vector<std::string>& asServer, const std::string& data, std::string* output);
  void Stop();
  bool RunPgCtl(const std::vector<std::string>& arguments, std::string* output);
  bool SignalServer(int signal);

  bool m_Started = false;
  bool m_Running = false;
  bool m_Paused = false;
  bool m_Tried = false;
  std::string m_Folder;
  // The write end of the watchdog's pipe (see StartWatchdog).
  int m_Watchdog = -1;
  std::string m_User;
  int m_Port = 0;
  int m_NextDatabase = 1;
  std::string m_Failure;
};

// psql's unaligned, tuples-only output of one command on a database of the binary's server
// (with tuplesOnly false, as psql prints it: for \d and the like); a failed run fails the
// test, with what psql said.
std::string Psql(const std::string& connectionString, const std::string& command, bool tuplesOnly = true);
