#pragma once
// The core's file operations on UTF-8 paths. Paths may use "/" or "\" as the separator
// (stored files and peers hand over "\"). Each routine returns the platform's failure
// value and leaves the reason in the os layer's last error (platform/os/Error.h, Win32
// numbers: 2 file not found, 3 path not found, 5 access denied, 32 sharing violation,
// 80 file exists, 112 disk full, 183 already exists, 267 not a directory); callers turn it
// into text with GetSystemErrorText. A null path fails with 87.

#include <cstdint>
#include <memory>

#include "core/runtime/StdStr.h"
#include "platform/os/File.h"
#include "platform/os/FileFind.h"
#include "platform/os/FileSystem.h"

// Either separator a core path may use.
inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// One level: fails with 183 when the path exists and 3 when its parent is missing.
bool CreateDirectoryUtf8(const char* path);

// An open file, or a closed one (IsOpen() false) on failure.
os::CFile CreateFileUtf8(const char* path, uint32_t access, uint32_t share, os::ECreationDisposition disposition);

bool DeleteFileUtf8(const char* path);

// os::kInvalidFileAttributes when the path does not exist.
uint32_t GetFileAttributesUtf8(const char* path);
bool GetFileAttributesExUtf8(const char* path, os::SFileAttributeData* data);

// One entry of a listing. Times are FILETIME values (100 ns since 1601, UTC).
struct SFindDataUtf8 {
  uint32_t FileAttributes = 0;
  uint64_t CreationTime = 0;
  uint64_t LastAccessTime = 0;
  uint64_t LastWriteTime = 0;
  uint32_t FileSizeHigh = 0;
  uint32_t FileSizeLow = 0;
  char FileName[260] = {};  // zero-terminated; a longer name is cut at a character boundary
};

// A running listing; reset or destroy it to end the search.
using FindHandleUtf8 = std::unique_ptr<os::CFileFind>;

// Lists a folder by a pattern whose last part may hold "*" and "?" (matched without case;
// entries come sorted by name without case). Null when nothing matches (2) or the folder
// is missing (3); otherwise the handle, with the first entry in *data.
FindHandleUtf8 FindFirstFileUtf8(const char* pattern, SFindDataUtf8* data);
// The next entry; false with 18 after the last.
bool FindNextFileUtf8(os::CFileFind* handle, SFindDataUtf8* data);

// The parts of a path: drive (always empty here), folder with its trailing separator, base
// name, and extension with its dot (from the last dot of the last part). Null parts are
// skipped.
void SplitPathUtf8(const char* path, CStdStr* drive, CStdStr* folder, CStdStr* baseName, CStdStr* extension);
// The parts joined: a separator is put after a folder that lacks one, a dot before an
// extension that lacks one. Null parts count as empty.
CStdStr MakePathUtf8(const char* drive, const char* folder, const char* baseName, const char* extension);
