#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/database/DatabaseConnection.h"

namespace {

struct SResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, SResultFree>;

class CPostgresResult final : public IDatabaseResult {
 public:
  int32_t GetFieldCount() const override { return OnRow() ? PQnfields(m_Result.get()) : 0; }
  const char* GetFieldText(int32_t index) const override {
    if (!OnRow() || index < 0 || index >= PQnfields(m_Result.get())) return nullptr;
    return PQgetvalue(m_Result.get(), m_Row, index);  // "" for NULL
  }

  void Assign(ResultHandle result) {
    m_Result = std::move(result);
    m_Row = -1;
  }
  bool Step() {
    if (m_Result == nullptr) return false;
    if (m_Row < PQntuples(m_Result.get())) ++m_Row;
    return OnRow();
  }
  int32_t RowCount() const { return m_Result != nullptr ? PQntuples(m_Result.get()) : 0; }

 private:
  bool OnRow() const { return m_Result != nullptr && m_Row >= 0 && m_Row < PQntuples(m_Result.get()); }

  ResultHandle m_Result;
  int32_t m_Row = -1;
};

// Notices ("relation exists, skipping") are not failures; they are dropped rather than
// printed on standard error.
void IgnoreNotice(void*, const char*) {}

class CPostgresConnection final : public IDatabaseConnection {
 public:
  explicit CPostgresConnection(PGconn* connection) : m_Connection(connection) {
    PQsetNoticeProcessor(m_Connection, IgnoreNotice, nullptr);
  }
  ~CPostgresConnection() override { Close(); }

  void Close() override {
    if (m_Connection != nullptr) PQfinish(m_Connection);
    m_Connection = nullptr;
  }

  bool Execute(const char* sql, IDatabaseResult* result) override {
    CPostgresResult* target = static_cast<CPostgresResult*>(result);
    if (target == nullptr || sql == nullptr || m_Connection == nullptr) return false;
    // The extended protocol takes one statement only: no text can carry a second one.
    ResultHandle handle(PQexecParams(m_Connection, sql, 0, nullptr, nullptr, nullptr, nullptr, 0));
    const ExecStatusType status = handle != nullptr ? PQresultStatus(handle.get()) : PGRES_FATAL_ERROR;
    const bool succeeded = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    target->Assign(succeeded ? std::move(handle) : ResultHandle());
    return succeeded;
  }

  bool MoveNext(IDatabaseResult* result) override {
    return result != nullptr && static_cast<CPostgresResult*>(result)->Step();
  }
  int32_t GetRowCount(IDatabaseResult* result) override {
    return result != nullptr ? static_cast<CPostgresResult*>(result)->RowCount() : 0;
  }
  int32_t GetRecordCount(IDatabaseResult* result) override { return GetRowCount(result); }

  int32_t GetLastInsertId(IDatabaseResult*, const char* tableName) override {
    if (m_Connection == nullptr || tableName == nullptr) return 0;
    const char* values[] = {tableName};
    ResultHandle handle(PQexecParams(m_Connection, "SELECT currval(pg_get_serial_sequence($1, 'ID'))", 1,
                                     nullptr, values, nullptr, nullptr, 0));
    if (handle == nullptr || PQresultStatus(handle.get()) != PGRES_TUPLES_OK || PQntuples(handle.get()) != 1) {
      return 0;
    }
    return static_cast<int32_t>(std::strtol(PQgetvalue(handle.get(), 0, 0), nullptr, 10));
  }

  std::unique_ptr<IDatabaseResult> CreateResult(int32_t) override { return std::make_unique<CPostgresResult>(); }

  bool IsOpen() const override { return m_Connection != nullptr && PQstatus(m_Connection) == CONNECTION_OK; }
  int32_t GetDialect() const override { return 2; }

  bool Configure(std::string* error) {
    static const char* const kSettings[] = {
        "SET standard_conforming_strings = on",
        "SET DateStyle = 'ISO, YMD'",
        "SET client_encoding = 'UTF8'",
    };
    for (const char* setting : kSettings) {
      ResultHandle handle(PQexec(m_Connection, setting));
      if (handle == nullptr || PQresultStatus(handle.get()) != PGRES_COMMAND_OK) {
        if (error != nullptr) *error = PQerrorMessage(m_Connection);
        return false;
      }
    }
    return true;
  }

 private:
  PGconn* m_Connection;
};

}  // namespace

std::unique_ptr<IDatabaseConnection> OpenPostgresConnection(const char* connectionString, std::string* error) {
  PGconn* handle = PQconnectdb(connectionString != nullptr ? connectionString : "");
  if (handle == nullptr) {
    if (error != nullptr) *error = "out of memory";
    return nullptr;
  }
  if (PQstatus(handle) != CONNECTION_OK) {
    if (error != nullptr) *error = PQerrorMessage(handle);
    PQfinish(handle);
    return nullptr;
  }
  auto connection = std::make_unique<CPostgresConnection>(handle);
  if (!connection->Configure(error)) return nullptr;
  return connection;
}
