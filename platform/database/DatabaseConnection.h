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

  // The fields of the row the last MoveNext stepped to, in the row's column order; 0 before
  // the first row and after the last. A SQL NULL reads as the empty text.
  virtual int32_t GetFieldCount() const = 0;
  // Null for an index outside the row.
  virtual const char* GetFieldText(int32_t index) const = 0;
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
  // The auto-id the last INSERT into the table gave its row; the name as the statements
  // write it (quoted in dialect 2). 0 when there is none.
  virtual int32_t GetLastInsertId(IDatabaseResult* result, const char* tableName) = 0;
  // A new, empty result; the mode (0 or 1) is passed through by the callers.
  virtual std::unique_ptr<IDatabaseResult> CreateResult(int32_t mode) = 0;

  virtual bool IsOpen() const = 0;
  // The SQL dialect the engine speaks (0 to 2).
  virtual int32_t GetDialect() const = 0;
};

// A PostgreSQL connection (dialect 2) opened from a libpq connection string, in autocommit,
// with standard-conforming strings, ISO dates and UTF-8 texts. Null when it does not open;
// then error (when given) says why.
std::unique_ptr<IDatabaseConnection> OpenPostgresConnection(const char* connectionString,
                                                            std::string* error = nullptr);
