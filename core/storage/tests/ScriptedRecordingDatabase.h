#pragma once
// Test support: the current recording database on a scripted connection (dialect 2). Made
// apart from the manager's tests, whose records cannot share a translation unit with the
// database's tables.

#include <memory>
#include <string>

#include "core/storage/BaseDatabase.h"
#include "core/storage/tests/ScriptedConnection.h"

std::unique_ptr<CBaseDatabase> MakeScriptedRecordingDatabase(std::shared_ptr<SScriptedDatabase> state);
// The current recording database on a fresh database of the test binary's PostgreSQL server,
// its tables made; null with the reason in error when there is none.
std::unique_ptr<CBaseDatabase> MakePostgresRecordingDatabase(std::string& connectionString, std::string& error);
