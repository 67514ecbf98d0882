#include "core/storage/tests/ScriptedRecordingDatabase.h"

#include "core/storage/RecordingDatabase.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/tests/support/PostgresServer.h"

std::unique_ptr<CBaseDatabase> MakeScriptedRecordingDatabase(std::shared_ptr<SScriptedDatabase> state) {
  state->Dialect = 2;
  auto database = std::make_unique<CRecordingDatabase>();
  database->SetConnection(std::make_unique<CScriptedConnection>(std::move(state)));
  return database;
}

std::unique_ptr<CBaseDatabase> MakePostgresRecordingDatabase(std::string& connectionString, std::string& error) {
  connectionString = CPostgresServer::Get().CreateDatabase();
  if (connectionString.empty()) {
    error = CPostgresServer::Get().Failure();
    return nullptr;
  }
  std::unique_ptr<IDatabaseConnection> connection = OpenPostgresConnection(connectionString.c_str(), &error);
  if (connection == nullptr) return nullptr;
  auto database = std::make_unique<CRecordingDatabase>();
  database->SetConnection(std::move(connection));
  if (!database->Open()) {
    error = "the tables could not be made";
    return nullptr;
  }
  return database;
}
