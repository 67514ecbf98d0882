#pragma once
// Test support: the current recording database on a scripted connection (dialect 2). Made
// apart from the manager's tests, whose records cannot share a translation unit with the
// database's tables.

#include <memory>

#include "core/storage/BaseDatabase.h"
#include "core/storage/tests/ScriptedConnection.h"

std::unique_ptr<CBaseDatabase> MakeScriptedRecordingDatabase(std::shared_ptr<SScriptedDatabase> state);
