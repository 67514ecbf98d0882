/*
 * Builds a recording database, gives it a connection and makes it current for as long as the
 * caller holds the returned pointer. Both ways, scripted and PostgreSQL, end in MakeCurrent; the
 * PostgreSQL one opens the database first, so one whose tables cannot be made does not become
 * current.
 */
#include "core/storage/tests/ScriptedRecordingDatabase.h"

#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/RecordingDatabase.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/tests/support/PostgresServer.h"

namespace {

// Current until the last reference to the returned database goes.
std::shared_ptr<CBaseDatabase> MakeCurrent(std::shared_ptr<CRecordingDatabase> database) {
  SetCurrentRecordingDatabase(database);
  CRecordingDatabase* raw = database.get();
  // The deleter runs when the last returned copy goes. It clears the current database only if it
  // is still this one, so a database made current later keeps its place; the captured reference
  // keeps the object alive until then.
  const std::shared_ptr<CRecordingDatabase> holder(raw, [database](CRecordingDatabase* held) mutable {
    if (GetCurrentRecordingDatabase().get() == held) SetCurrentRecordingDatabase(nullptr);
    database.reset();
  });
  // Points at the base class but shares holder's count, so the deleter above still decides the
  // end.
  return std::shared_ptr<CBaseDatabase>(holder, raw);
}

}  // namespace

std::shared_ptr<CBaseDatabase> MakeScriptedRecordingDatabase(std::shared_ptr<SScriptedDatabase> state) {
  state->Dialect = 2;
  auto database = std::make_shared<CRecordingDatabase>();
  database->SetConnection(std::make_unique<CScriptedConnection>(std::move(state)));
  return MakeCurrent(std::move(database));
}

std::shared_ptr<CBaseDatabase> MakePostgresRecordingDatabase(std::string& connectionString, std::string& error,
                                                             const SDatabaseSettings& settings) {
  connectionString = CPostgresServer::Get().CreateDatabase();
  if (connectionString.empty()) {
    error = CPostgresServer::Get().Failure();
    return nullptr;
  }
  return MakePostgresRecordingDatabaseAt(connectionString, error, settings);
}

std::shared_ptr<CBaseDatabase> MakePostgresRecordingDatabaseAt(
    const std::string& connectionString, std::string& error, const SDatabaseSettings& settings,
    const std::function<std::unique_ptr<IDatabaseConnection>(std::unique_ptr<IDatabaseConnection>)>& wrap) {
  std::unique_ptr<IDatabaseConnection> connection = OpenPostgresConnection(connectionString.c_str(), settings, &error);
  if (connection == nullptr) return nullptr;
  // Wrapping comes before Open, so the wrapped connection is also the one that makes the tables.
  if (wrap) connection = wrap(std::move(connection));
  auto database = std::make_shared<CRecordingDatabase>();
  database->SetConnection(std::move(connection));
  if (!database->Open()) {
    error = "the tables could not be made";
    return nullptr;
  }
  return MakeCurrent(std::move(database));
}

bool WaitForQueuedWrites() { return recording_db::WaitForQueuedWrites(120000); }
