#pragma once
// Folders found by role: the application registers a directory under a short name ("Audio"
// for the sound files that cameras play) and the devices look it up. Names compare without
// regard to the case of ASCII letters. Registrations last for the process; a later one of
// the same name replaces the folder. Any thread.

#include "core/runtime/StdStr.h"

// Registers path (UTF-8, or a string-resource id whose text is taken) under name. A
// relative path is taken below the current directory; a missing last level is created
// (its parent must exist). Refused (false, nothing registered) for a path containing "..",
// a path that cannot be made a directory, and a directory this process may not write.
bool RegisterNamedFolder(const char* name, const char* path);

// The folder registered under name, ending in exactly one separator ("/" added when the
// registered path ends in neither "/" nor "\"). False, path unchanged, for an unknown name.
bool GetNamedFolder(const char* name, CStdStr& path);
