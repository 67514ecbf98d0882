#include "core/storage/tests/ScriptedRecordingDatabase.h"

#include "core/storage/RecordingDatabase.h"

std::unique_ptr<CBaseDatabase> MakeScriptedRecordingDatabase(std::shared_ptr<SScriptedDatabase> state) {
  state->Dialect = 2;
  auto database = std::make_unique<CRecordingDatabase>();
  database->SetConnection(std::make_unique<CScriptedConnection>(std::move(state)));
  return database;
}
