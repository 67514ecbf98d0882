/*
 * Carries out Win32-style file operations with Linux system calls and reports failures as Win32
 * error codes. The public functions convert their paths to native form first, and the helpers
 * expect that form. Deleting, moving and replacing ask first whether the file is read-only or held
 * open, because Linux would allow the operation regardless. CopyFile and a move across file
 * systems share one copy routine, which builds the result under a temporary name and renames it
 * into place.
 */
#include "platform/os/FileSystem.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os/Error.h"
#include "platform/os/PathInternals.h"

namespace os {
namespace {

bool StatPath(const std::string& native, struct statx* info) {
  return statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, info) == 0;
}

// The path must be the one that info was read from, because access() looks it up again. A writable
// file gets 0x80, a file of mode 0444 gets 0x01, and a directory without write permission gets
// 0x11: the normal bit only ever stands alone.
SFileAttributeData DataFromStat(const std::string& native, const struct statx& info) {
  SFileAttributeData data;
  const bool directory = S_ISDIR(info.stx_mode);
  data.Attributes = directory ? kFileAttributeDirectory : 0;
  // No write bit counts even for a user whom the system lets write anyway (root).
  if ((info.stx_mode & 0222) == 0 || access(native.c_str(), W_OK) != 0) data.Attributes |= kFileAttributeReadOnly;
  if (data.Attributes == 0) data.Attributes = kFileAttributeNormal;
  data.LastAccessTime = FileTimeFromUnix(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
  data.LastWriteTime = FileTimeFromUnix(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
  // stx_mask tells which fields were really filled in; without the birth-time bit, stx_btime holds
  // nothing usable.
  data.CreationTime = (info.stx_mask & STATX_BTIME) ? FileTimeFromUnix(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                                                    : data.LastWriteTime;
  data.Size = directory ? 0 : info.stx_size;
  return data;
}

// A file (not a directory) that exists and has the read-only attribute. A link is only a
// name, which goes without touching the file it points to.
bool IsReadOnlyFile(const std::string& native) {
  struct stat link;
  if (lstat(native.c_str(), &link) != 0 || S_ISLNK(link.st_mode)) return false;
  struct statx info;
  if (!StatPath(native, &info) || S_ISDIR(info.stx_mode)) return false;
  return (DataFromStat(native, info).Attributes & kFileAttributeReadOnly) != 0;
}

// The question is asked by device and inode, not by path, so an open made through another hard
// link counts too. A missing path and a directory count as not held.
bool FileHeldOpen(const std::string& native) {
  struct stat info;
  if (lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return !detail::OpensAllowDelete(info.st_dev, info.st_ino);
}

// Copies the bytes of one open file to another; false with the last error set.
bool CopyContents(int in, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return detail::Fail(ErrorFromErrno(errno));
    if (got == 0) return true;
    // write may take less than it was given: if 40000 of 65536 bytes go out, the next round sends
    // the remaining 25536 from offset 40000. A result of 0 is treated as a full disk, so the loop
    // cannot spin.
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return detail::Fail(ErrorFromErrno(put < 0 ? errno : ENOSPC));
      done += put;
    }
  }
}

bool CopyNative(const std::string& from, const std::string& to, EExistingTarget existing) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return detail::FailPath(from, errno);
  struct stat info;
  // Opening a directory for reading succeeds on Linux, so it has to be turned away here.
  if (fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(in);
    return detail::Fail(kErrorAccessDenied);
  }
  if (existing == EExistingTarget::Replace && FileHeldOpen(to)) {
    close(in);
    return detail::Fail(kErrorSharingViolation);
  }
  if (existing == EExistingTarget::Replace && IsReadOnlyFile(to)) {
    close(in);
    return detail::Fail(kErrorAccessDenied);
  }
  // Into a new name beside the target first, so that a failed copy leaves no target.
  std::string temporary = to + ".copy-XXXXXX";
  const int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    // The code is worked out before close, which may overwrite errno.
    const uint32_t code = detail::PathError(to, errno);
    close(in);
    return detail::Fail(code);
  }
  bool copied = CopyContents(in, out);
  uint32_t code = GetLastError();
  // mkostemp creates the file with mode 0600, so the source's permissions are set explicitly. The
  // times follow the last write, which would otherwise change them again.
  if (copied && fchmod(out, info.st_mode & 07777) != 0) {
    copied = false;
    code = ErrorFromErrno(errno);
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  if (copied) futimens(out, times);
  // Some file systems report a failed write only at close, so its result decides whether the copy
  // counts.
  if (close(out) != 0 && copied) {
    copied = false;
    code = ErrorFromErrno(errno);
  }
  close(in);
  if (copied) {
    // RENAME_NOREPLACE makes the existence test and the rename one step, so a target that appears
    // during the copy is kept and gives 80. Without the flag the old target stays whole until the
    // rename swaps it.
    const unsigned flags = existing == EExistingTarget::Fail ? RENAME_NOREPLACE : 0;
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), flags) != 0) {
      copied = false;
      code = errno == EEXIST ? kErrorFileExists : detail::PathError(to, errno);
    }
  }
  if (!copied) {
    unlink(temporary.c_str());
    return detail::Fail(code);
  }
  return true;
}

}  // namespace

// Shifts the epoch and converts to 100-ns ticks: 1 second and 500 ns give 11644473601 * 10000000 +
// 5. The range is tested before the addition, which could overflow for extreme seconds. The final
// comparison is still needed, as the last permitted second starts 4775807 ticks before the limit
// and has room for 9999999.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  // Some file systems keep any 64-bit time; a FILETIME ends at 1601 and at 2^63 - 1.
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  constexpr uint64_t kLast = 0x7FFFFFFFFFFFFFFF;
  constexpr int64_t kLastSeconds = static_cast<int64_t>(kLast / 10000000) - kSecondsFrom1601To1970;
  if (seconds < -kSecondsFrom1601To1970) return 0;
  if (seconds > kLastSeconds) return kLast;
  const uint64_t ticks = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000 + nanoseconds / 100;
  return ticks < kLast ? ticks : kLast;
}

uint32_t GetFileAttributes(const std::string& path) {
  SFileAttributeData data;
  return GetFileAttributesEx(path, &data) ? data.Attributes : kInvalidFileAttributes;
}

bool GetFileAttributesEx(const std::string& path, SFileAttributeData* data) {
  const std::string native = detail::NativePath(path);
  struct statx info;
  if (native.empty() || !StatPath(native, &info)) return detail::FailPath(native, native.empty() ? ENOENT : errno);
  *data = DataFromStat(native, info);
  return true;
}

bool DeleteFile(const std::string& path) {
  const std::string native = detail::NativePath(path);
  struct stat info;
  // lstat looks at a link itself, so a link whose target is gone can still be deleted.
  if (lstat(native.c_str(), &info) != 0) return detail::FailPath(native, errno);
  if (S_ISDIR(info.st_mode) || IsReadOnlyFile(native)) return detail::Fail(kErrorAccessDenied);
  if (!detail::OpensAllowDelete(info.st_dev, info.st_ino)) return detail::Fail(kErrorSharingViolation);
  if (unlink(native.c_str()) != 0) return detail::FailPath(native, errno);
  return true;
}

bool MoveFile(const std::string& from, const std::string& to, EExistingTarget existing) {
  const std::string source = detail::NativePath(from);
  const std::string target = detail::NativePath(to);
  struct stat info;
  if (lstat(source.c_str(), &info) != 0) return detail::FailPath(source, errno);
  if (FileHeldOpen(source) || (existing == EExistingTarget::Replace && FileHeldOpen(target))) {
    return detail::Fail(kErrorSharingViolation);
  }
  const bool directory = S_ISDIR(info.st_mode);
  if (existing == EExistingTarget::Replace && !directory && IsReadOnlyFile(target)) {
    return detail::Fail(kErrorAccessDenied);
  }
  // A plain rename would replace an empty directory, so directories get the flag even under
  // Replace and an existing target gives 183.
  const unsigned flags = (existing == EExistingTarget::Fail || directory) ? RENAME_NOREPLACE : 0;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) == 0) return true;
  if (errno == EEXIST) return detail::Fail(kErrorAlreadyExists);
  // EXDEV means the target lies on another file system. Only a file can go on to the copy, and its
  // source is unlinked after the copy is complete, so a failed copy loses nothing.
  if (errno != EXDEV || directory) return detail::FailPath(target, errno);
  if (!CopyNative(source, target, existing)) {
    // CopyNative reports an existing target as 80, while a move promises 183.
    if (GetLastError() == kErrorFileExists) SetLastError(kErrorAlreadyExists);
    return false;
  }
  if (unlink(source.c_str()) != 0) return detail::FailPath(source, errno);
  return true;
}

bool CopyFile(const std::string& from, const std::string& to, EExistingTarget existing) {
  return CopyNative(detail::NativePath(from), detail::NativePath(to), existing);
}

bool CreateDirectory(const std::string& path) {
  const std::string native = detail::NativePath(path);
  if (mkdir(native.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return detail::Fail(kErrorAlreadyExists);
  return detail::Fail(errno == ENOENT ? kErrorPathNotFound : detail::PathError(native, errno));
}

bool RemoveDirectory(const std::string& path) {
  const std::string native = detail::NativePath(path);
  if (rmdir(native.c_str()) == 0) return true;
  if (errno == ENOTDIR) return detail::Fail(kErrorDirectory);
  // POSIX lets rmdir report a directory with contents by either code.
  if (errno == ENOTEMPTY || errno == EEXIST) return detail::Fail(kErrorDirNotEmpty);
  return detail::FailPath(native, errno);
}

bool GetDiskFreeSpace(const std::string& path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree) {
  const std::string native = detail::NativePath(path);
  struct statvfs info;
  if (statvfs(native.c_str(), &info) != 0) return detail::FailPath(native, errno);
  // The block counts are in units of f_frsize. f_bavail leaves out the blocks reserved for
  // privileged users, while f_bfree includes them.
  const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  if (freeToCaller != nullptr) *freeToCaller = static_cast<uint64_t>(info.f_bavail) * unit;
  if (total != nullptr) *total = static_cast<uint64_t>(info.f_blocks) * unit;
  if (totalFree != nullptr) *totalFree = static_cast<uint64_t>(info.f_bfree) * unit;
  return true;
}

bool GetCurrentDirectory(std::string* path) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) break;
    // With PATH_MAX at 4096, doubling reaches 1 MiB after eight rounds; that size may still grow
    // once, and a failure at 2 MiB is final.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return detail::Fail(ErrorFromErrno(errno));
    buffer.resize(buffer.size() * 2);
  }
  *path = buffer.data();
  return true;
}

bool SetCurrentDirectory(const std::string& path) {
  const std::string native = detail::NativePath(path);
  // This changes how relative paths resolve for every thread of the process.
  if (chdir(native.c_str()) == 0) return true;
  if (errno == ENOTDIR) return detail::Fail(kErrorDirectory);
  return detail::FailPath(native, errno);
}

}  // namespace os
