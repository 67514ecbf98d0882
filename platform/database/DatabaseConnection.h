#pragma once
// The outside database connection object through which the record sets run their SQL text,
// and the result object a statement runs on. Callers serialise all use of one connection and
// of its results (the owning database's statement lock); a result may outlive the statement
// that filled it but not its connection.

#include <cstdint>
#include <memory>
#include <string>

class IDatabaseResult {
 public:
  virtual ~IDatabaseResult() = default;

  // The fields of the row the last MoveNext stepped to; 0 before the first row and after the
  // last. A SQL NULL reads as the empty text.
  virtual int32_t GetFieldCount() const = 0;
  // Null for an index outside the row.
  virtual const char* GetFieldText(int32_t index) const = 0;
  // The name of the result's column at the index, as the engine reports it (the table's
  // column name for "SELECT *"), also before the first row; null past the last column or
  // when the engine gives no names.
  virtual const char* GetFieldName(int32_t index) const = 0;
};

class IDatabaseConnection {
 public:
  virtual ~IDatabaseConnection() = default;

  virtual void Close() = 0;
  // Runs one statement on the result, replacing whatever the result held; true on success.
  // After a SELECT the result stands before its first row.
  virtual bool Execute(const char* sql, IDatabaseResult* result) = 0;
  // Steps to the next row; false when there is none.
  virtual bool MoveNext(IDatabaseResult* result) = 0;
  // Rows the last SELECT on the result produced (both count the same here).
  virtual int32_t GetRowCount(IDatabaseResult* result) = 0;
  virtual int32_t GetRecordCount(IDatabaseResult* result) = 0;
  // Rows the last INSERT, UPDATE or DELETE on the result changed.
  virtual int32_t GetAffectedRowCount(IDatabaseResult* result) = 0;
  // The auto-id that the last INSERT on the result gave its row, as the statement returned
  // it (its "RETURNING" column ID); the table name as the statements write it. 0 when the
  // result holds none.
  virtual int32_t GetLastInsertId(IDatabaseResult* result, const char* tableName) = 0;
  // A new, empty result; the mode (0 or 1) is passed through by the callers.
  virtual std::unique_ptr<IDatabaseResult> CreateResult(int32_t mode) = 0;

  virtual bool IsOpen() const = 0;
  // The SQL dialect the engine speaks (0 to 2).
  virtual int32_t GetDialect() const = 0;
  // Whether the last statement that failed did so because the server was away, frozen or
  // shutting down, so that the same statement may succeed later; false when the server
  // refused it.
  virtual bool LastFailureIsTransient() const { return false; }
  // Whether the last statement failed because the server refused the login (a wrong
  // password, an unknown user): not transient, but no fault of the statement either.
  virtual bool LastFailureIsLoginRefused() const { return false; }
  // Why the last statement failed, in words (the server's message, or that it did not
  // answer in time); empty after a success.
  virtual std::string GetLastError() const { return {}; }
};

// How a connection waits on its server.
struct SDatabaseSettings {
  // Longest wait for a connection to be made, the first one and each one made anew.
  int32_t ConnectTimeoutMs = 5000;
  // Longest a statement may take. A server that does not answer in time is given up: the
  // statement fails and the connection is made anew before the next one.
  int32_t StatementTimeoutMs = 10000;
  // TCP keep-alives on an idle connection: the first probe after KeepAliveIdleS seconds,
  // then one every KeepAliveIntervalS; the server counts as gone after KeepAliveCount
  // unanswered probes. Unused on a local socket.
  int32_t KeepAliveIdleS = 30;
  int32_t KeepAliveIntervalS = 10;
  int32_t KeepAliveCount = 3;
  // After a failed attempt to connect anew, the next waits at least this long, doubled
  // after every further failure up to the maximum; the first attempt after a lost
  // connection is made at once.
  int32_t ReconnectDelayMinMs = 250;
  int32_t ReconnectDelayMaxMs = 8000;
  // When the first connection fails the connection is still made (not open): it connects
  // with the first statement after the back-off, as after a break.
  bool KeepUnconnected = false;
};

// A PostgreSQL connection (dialect 2) opened from a libpq connection string, in autocommit,
// with standard-conforming strings, ISO dates and UTF-8 texts. Null when it does not open
// (unless the settings keep it unconnected) or the connection string does not parse; then
// error (when given) says why.
//
// A connection that breaks (the server restarted or went away) is made anew with libpq's
// reset, waiting between failed attempts as the settings say; a statement that failed
// because the connection broke is run once more on the new one. An INSERT runs in a
// transaction of its own whose outcome is looked up when its COMMIT got no answer, so the
// repeated statement never adds its row twice. Each INSERT whose outcome is still unknown is
// remembered apart until the same statement comes again, whatever ran in between.
std::unique_ptr<IDatabaseConnection> OpenPostgresConnection(const char* connectionString,
                                                            const SDatabaseSettings& settings,
                                                            std::string* error = nullptr);
// The same with the default settings.
std::unique_ptr<IDatabaseConnection> OpenPostgresConnection(const char* connectionString, std::string* error = nullptr);
