#pragma once
// The texts of the export, the wait dialog and frame saving, by their string ids.

#include <cstdint>

#include "core/runtime/StdStr.h"

// The text of string `id`; empty when the id has none.
CStdStr LoadExportString(uint16_t id);
