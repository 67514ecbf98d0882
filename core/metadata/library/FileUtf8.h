#pragma once
// The metadata library's own file helpers on UTF-8 paths; the rest comes from
// core/runtime/FileRoutines.h. Paths may use "/" or "\" as the separator.

#include <cstdint>
#include <cstdio>

// The open stream (closed by the caller with fclose), or null when the path or the mode is
// not valid UTF-8 or the open fails; the os layer's last error then says why.
FILE* OpenFileUtf8(const char* path, const char* mode);

// Space of the file system holding the directory, in bytes; each output may be null. False
// when the directory is not valid UTF-8 or cannot be measured.
bool GetDiskFreeSpaceUtf8(const char* directory, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF); null is not.
bool IsValidUtf8(const char* text);
