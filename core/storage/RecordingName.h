#pragma once

#include "core/runtime/StdStr.h"

// The name of a recording from its stored parts: the path up to its second-to-last blank,
// followed by the name from its third-to-last blank (that blank included) to its end. A part
// without enough blanks is left out.
CStdStr SpliceRecordingName(const char* name, const char* path);
