#pragma once
// Test support: the current recording database on a scripted connection (dialect 2). Made
// apart from the manager's tests, whose records cannot share a translation unit with the
// database's tables. The database is current while the returned reference or a copy of it
// is held.

#include <functional>
#include <memory>
#include <string>

#include "core/storage/BaseDatabase.h"
#include "core/storage/tests/ScriptedConnection.h"

std::shared_ptr<CBaseDatabase> MakeScriptedRecordingDatabase(std::shared_ptr<SScriptedDatabase> state);
// The current recording database on a fresh database of the test binary's PostgreSQL server,
// its tables made; null with the reason in error when there is none.
std::shared_ptr<CBaseDatabase> MakePostgresRecordingDatabase(std::string& connectionString, std::string& error,
                                                             const SDatabaseSettings& settings = {});
// The same on a database of that server reached by the given connection string (through a
// proxy, say), its connection handed to wrap first when one is given.
std::shared_ptr<CBaseDatabase> MakePostgresRecordingDatabaseAt(
    const std::string& connectionString, std::string& error, const SDatabaseSettings& settings,
    const std::function<std::unique_ptr<IDatabaseConnection>(std::unique_ptr<IDatabaseConnection>)>& wrap = {});
// Waits until the current database's queued writes are written or dropped (with a generous
// deadline as a guard); true when they were.
bool WaitForQueuedWrites();
