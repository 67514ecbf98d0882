#pragma once

#include <memory>

#include "core/api/ObvCoreSystemServices.h"

// The storage subsystem's application database, connected and opened when REELVANT_DATABASE
// holds a connection text; the factory registered from the start.
std::unique_ptr<IObvCoreApplicationDatabase> CreateObvCoreApplicationDatabase();
