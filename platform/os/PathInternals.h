#pragma once
// Inside of the file routines of platform/os; for its .cpp files and tests only.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace os::detail {

// The path with every "\" turned into "/".
std::string NativePath(const std::string& path);
// The folder part of a native path ("." when it has none; "/" for the root).
std::string ParentFolder(const std::string& nativePath);
// The Win32 code for errno after an operation on the path: ENOENT is 3 when the folder
// itself is missing and 2 when only the last part is.
uint32_t PathError(const std::string& nativePath, int errnoValue);
// Sets the last error as PathError does and returns false.
bool FailPath(const std::string& nativePath, int errnoValue);
// Sets the last error to the code and returns false.
bool Fail(uint32_t code);

// Whether every open of the file in this process shares deletion (and renaming).
bool OpensAllowDelete(dev_t device, ino_t inode);

}  // namespace os::detail
