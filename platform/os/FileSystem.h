#pragma once
// File-system routines by UTF-8 path ("/" or "\" separators). Each returns false (or the
// invalid value named) on failure and sets the last error (Error.h).

#include <cstdint>
#include <string>

namespace os {

// Attribute bits as the Win32 file functions report them.
constexpr uint32_t kFileAttributeReadOnly = 0x01;  // this process may not write it
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeNormal = 0x80;    // a file with no other attribute
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// Times are FILETIME values: 100-ns intervals since 1601-01-01 UTC.
struct SFileAttributeData {
  uint32_t Attributes = 0;
  uint64_t CreationTime = 0;  // the birth time where the file system keeps one, else the last write
  uint64_t LastAccessTime = 0;
  uint64_t LastWriteTime = 0;
  uint64_t Size = 0;
};

uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);

// kInvalidFileAttributes when the path does not exist (2 or 3).
uint32_t GetFileAttributes(const std::string& path);
bool GetFileAttributesEx(const std::string& path, SFileAttributeData* data);

// Fails with 5 for a directory or a read-only file (kFileAttributeReadOnly, as for Win32,
// though the folder would let it go) and 32 while this process holds the file open without
// kFileShareDelete.
bool DeleteFile(const std::string& path);

enum class EExistingTarget { Fail, Replace };
// Renames a file or directory; a file is copied and deleted when the target lies on
// another file system. An existing target fails with 183 (Fail) or is replaced (Replace,
// files only; a read-only target fails with 5). 32 as DeleteFile for a file held open.
bool MoveFile(const std::string& from, const std::string& to, EExistingTarget existing);
// Copies a file's contents, permissions and last write time. An existing target fails
// with 80 (Fail) or is overwritten (Replace), unless it is read-only (5). A copy that fails
// (112 on a full disk) leaves no target.
bool CopyFile(const std::string& from, const std::string& to, EExistingTarget existing);

// Creates one directory level: 183 when the path exists, 3 when its parent is missing.
bool CreateDirectory(const std::string& path);
// 145 when not empty, 267 when the path is no directory.
bool RemoveDirectory(const std::string& path);

// Space on the file system holding the path, in bytes: what this user may use, the total,
// and all that is free.
bool GetDiskFreeSpace(const std::string& path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);

// The process's current directory, without a trailing separator (but "/").
bool GetCurrentDirectory(std::string* path);
bool SetCurrentDirectory(const std::string& path);

}  // namespace os
