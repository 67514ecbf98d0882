/*
 * Gives files Win32 opening, sharing and error behaviour on POSIX descriptors. Open gets a
 * descriptor without emptying the file, registers its access and share mode in a table of the
 * process, and truncates only after that check has passed. Close takes the entry out, and a move
 * changes its owner, because entries are found by the address of the CFile. Reads and writes go
 * through TransferAll, which repeats short transfers. The table knows the opens made through CFile
 * in this process, not those of other programs.
 */
#include "platform/os/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/Error.h"
#include "platform/os/PathInternals.h"

namespace os {
namespace detail {

// A backslash is a legal byte in a Unix file name, but here it counts as a separator.
std::string NativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

// Trailing slashes are dropped first: /a/b/ gives /a, /a gives /, and a bare name gives the
// current folder.
std::string ParentFolder(const std::string& nativePath) {
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// ENOENT does not tell whether the file or a folder above it is missing, so the parent is looked
// up. For /a/b/c.txt the result is path not found (3) when /a/b is not a folder, and file not
// found (2) when it is.
uint32_t PathError(const std::string& nativePath, int errnoValue) {
  if (errnoValue == ENOTDIR) return kErrorPathNotFound;
  if (errnoValue == ENOENT) {
    struct stat info;
    const std::string parent = ParentFolder(nativePath);
    if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kErrorPathNotFound;
    return kErrorFileNotFound;
  }
  return ErrorFromErrno(errnoValue);
}

bool FailPath(const std::string& nativePath, int errnoValue) {
  SetLastError(PathError(nativePath, errnoValue));
  return false;
}

bool Fail(uint32_t code) {
  SetLastError(code);
  return false;
}

namespace {

// One open CFile. Owner is its address and serves as an identity; the object is not reached
// through it.
struct SOpen {
  const void* Owner;
  uint32_t Access;
  uint32_t Share;
};

// The key is device and inode, so hard links and different spellings of a path meet in one entry.
// Lock guards the map and the lists in it.
struct SShareTable {
  std::mutex Lock;
  std::map<std::pair<dev_t, ino_t>, std::vector<SOpen>> Opens;
};

SShareTable& Shares() {
  static auto* table = new SShareTable;  // files may be closed during static destruction
  return *table;
}

// Tested both ways, since each side must allow what the other does. If a reader shares only
// reading, a later open for writing conflicts even when the writer shares everything.
bool Conflicts(const SOpen& a, const SOpen& b) {
  auto denies = [](const SOpen& opener, const SOpen& holder) {
    return ((opener.Access & kGenericRead) && !(holder.Share & kFileShareRead)) ||
           ((opener.Access & kGenericWrite) && !(holder.Share & kFileShareWrite));
  };
  return denies(a, b) || denies(b, a);
}

}  // namespace

// A file without an entry is not open here and may be deleted; otherwise every open of it must
// have granted delete sharing. The answer holds for the moment of the call, as the lock is
// released on return.
bool OpensAllowDelete(dev_t device, ino_t inode) {
  SShareTable& table = Shares();
  std::lock_guard<std::mutex> guard(table.Lock);
  auto it = table.Opens.find({device, inode});
  if (it == table.Opens.end()) return true;
  for (const SOpen& open : it->second) {
    if (!(open.Share & kFileShareDelete)) return false;
  }
  return true;
}

}  // namespace detail

namespace {

// Check and insertion happen under one lock, so two threads with conflicting opens cannot both
// pass. On a conflict the table stays as it was.
bool RegisterOpen(int fd, const void* owner, uint32_t access, uint32_t share) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  detail::SShareTable& table = detail::Shares();
  std::lock_guard<std::mutex> guard(table.Lock);
  std::vector<detail::SOpen>& opens = table.Opens[{info.st_dev, info.st_ino}];
  const detail::SOpen candidate{owner, access, share};
  for (const detail::SOpen& open : opens) {
    if (detail::Conflicts(candidate, open)) {
      SetLastError(kErrorSharingViolation);
      return false;
    }
  }
  opens.push_back(candidate);
  return true;
}

void UnregisterOpen(int fd, const void* owner) {
  struct stat info;
  if (fstat(fd, &info) != 0) return;
  detail::SShareTable& table = detail::Shares();
  std::lock_guard<std::mutex> guard(table.Lock);
  auto it = table.Opens.find({info.st_dev, info.st_ino});
  if (it == table.Opens.end()) return;
  std::vector<detail::SOpen>& opens = it->second;
  for (auto open = opens.begin(); open != opens.end(); ++open) {
    if (open->Owner == owner) {
      opens.erase(open);
      break;
    }
  }
  // Keeps the table from growing with every file ever opened.
  if (opens.empty()) table.Opens.erase(it);
}

// Without this, the new object's Close would find no entry under its own address, and the file
// would count as open for the rest of the process. A negative fd, from moving a closed file, is
// ignored.
void MoveOpen(int fd, const void* from, const void* to) {
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return;
  detail::SShareTable& table = detail::Shares();
  std::lock_guard<std::mutex> guard(table.Lock);
  auto it = table.Opens.find({info.st_dev, info.st_ino});
  if (it == table.Opens.end()) return;
  for (detail::SOpen& open : it->second) {
    if (open.Owner == from) open.Owner = to;
  }
}

}  // namespace

CFile::CFile(CFile&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)) { MoveOpen(m_Fd, &other, this); }

CFile& CFile::operator=(CFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_Fd = std::exchange(other.m_Fd, -1);
    MoveOpen(m_Fd, &other, this);
  }
  return *this;
}

CFile::~CFile() { Close(); }

void CFile::Close() {
  if (m_Fd < 0) return;
  // Must come before close, because fstat on the open descriptor supplies the table key.
  UnregisterOpen(m_Fd, this);
  close(m_Fd);
  m_Fd = -1;
}

bool CFile::Open(const std::string& path, uint32_t access, uint32_t share, ECreationDisposition disposition) {
  Close();
  const std::string native = detail::NativePath(path);
  const bool write = (access & kGenericWrite) != 0;
  const bool truncate =
      disposition == ECreationDisposition::CreateAlways || disposition == ECreationDisposition::TruncateExisting;
  // Dispositions are valid from 1 to 5, and emptying an existing file needs write access.
  if (native.empty() || (disposition == ECreationDisposition::TruncateExisting && !write) ||
      static_cast<uint32_t>(disposition) < 1 || static_cast<uint32_t>(disposition) > 5) {
    SetLastError(native.empty() ? kErrorPathNotFound : kErrorInvalidParameter);
    return false;
  }
  // Access without read or write still needs a descriptor and opens read-only; the table records
  // the access that was asked for.
  int flags = O_CLOEXEC | (write ? ((access & kGenericRead) ? O_RDWR : O_WRONLY) : O_RDONLY);
  const bool mayCreate = disposition == ECreationDisposition::CreateNew ||
                         disposition == ECreationDisposition::CreateAlways ||
                         disposition == ECreationDisposition::OpenAlways;

  // Created, or opened without truncation: the sharing check must come before emptying.
  bool existed = false;
  int fd = -1;
  // Exclusive creation comes first because it tells a new file from an existing one, which O_CREAT
  // alone would hide. The file can vanish between the two opens, so the pair is repeated, at most
  // 8 times.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (mayCreate) {
      fd = open(native.c_str(), flags | O_CREAT | O_EXCL, 0666);
      if (fd >= 0 || errno != EEXIST) break;
      if (disposition == ECreationDisposition::CreateNew) {
        SetLastError(kErrorFileExists);
        return false;
      }
    }
    fd = open(native.c_str(), flags);
    existed = fd >= 0;
    if (fd < 0 && !(mayCreate && errno == ENOENT)) break;  // deleted meanwhile: create again
  }
  if (fd < 0) return detail::FailPath(native, errno);

  struct stat info;
  // A read-only open of a folder succeeds on POSIX, so folders are refused here.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    SetLastError(kErrorAccessDenied);
    return false;
  }
  if (!RegisterOpen(fd, this, access, share)) {
    close(fd);
    if (!existed) unlink(native.c_str());
    return false;
  }
  // Stored before truncating, so that on failure Close can undo both the registration and the
  // open.
  m_Fd = fd;
  if (truncate && existed && ftruncate(fd, 0) != 0) {
    // Saved because the system calls inside Close may change errno.
    const int error = errno;
    Close();
    SetLastErrorFromErrno(error);
    return false;
  }
  if (disposition == ECreationDisposition::CreateAlways || disposition == ECreationDisposition::OpenAlways) {
    // These two dispositions succeed either way and tell through the last error whether the file
    // was there: 183 if it was, 0 if it is new.
    SetLastError(existed ? kErrorAlreadyExists : kErrorSuccess);
  }
  return true;
}

namespace {

// Repeats a read or write until count bytes have moved (a read also ends at the end of the
// file); moved holds what did move, also on failure. A write that moves nothing is a full disk.
template <typename TTransfer>
bool TransferAll(uint32_t count, uint32_t* moved, bool writing, TTransfer transfer) {
  uint32_t done = 0;
  while (done < count) {
    // transfer gets the bytes already done and shifts buffer, count and offset by them: 10 bytes
    // moved as 4, 4 and 2 make calls with 0, 4 and 8.
    const ssize_t step = transfer(done);
    // A signal came before any byte moved; the same piece is tried again.
    if (step < 0 && errno == EINTR) continue;
    if (step < 0 || (step == 0 && writing)) {
      *moved = done;
      SetLastErrorFromErrno(step < 0 ? errno : ENOSPC);
      return false;
    }
    if (step == 0) break;
    done += static_cast<uint32_t>(step);
  }
  *moved = done;
  return true;
}

}  // namespace

// The end of the file is no error here: the call succeeds with fewer bytes, or 0 when already at
// the end. bytesRead must not be null, as it is written first.
bool CFile::Read(void* buffer, uint32_t count, uint32_t* bytesRead) {
  *bytesRead = 0;
  if (m_Fd < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return TransferAll(count, bytesRead, false, [&](uint32_t done) {
    return read(m_Fd, static_cast<char*>(buffer) + done, count - done);
  });
}

bool CFile::Write(const void* data, uint32_t count, uint32_t* bytesWritten) {
  *bytesWritten = 0;
  if (m_Fd < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return TransferAll(count, bytesWritten, true, [&](uint32_t done) {
    return write(m_Fd, static_cast<const char*>(data) + done, count - done);
  });
}

bool CFile::Seek(int64_t distance, ESeekOrigin origin, uint64_t* newPosition) {
  if (m_Fd < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  const int whence = origin == ESeekOrigin::Begin ? SEEK_SET : origin == ESeekOrigin::Current ? SEEK_CUR : SEEK_END;
  const off_t position = lseek(m_Fd, static_cast<off_t>(distance), whence);
  if (position < 0) {
    // The whence value is valid by construction, so EINVAL here means a position before the start
    // of the file. Seeking past the end succeeds.
    SetLastError(errno == EINVAL ? kErrorNegativeSeek : ErrorFromErrno(errno));
    return false;
  }
  if (newPosition != nullptr) *newPosition = static_cast<uint64_t>(position);
  return true;
}

// pread takes its own offset and leaves the position used by Read, Write and Seek alone.
bool CFile::ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead) {
  *bytesRead = 0;
  if (m_Fd < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // off_t is signed, so a larger offset would turn negative in the cast.
  if (offset > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (!TransferAll(count, bytesRead, false, [&](uint32_t done) {
        return pread(m_Fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
      }))
    return false;
  // Unlike Read, a start at or past the end fails with code 38. Reading 10 bytes where 4 are left
  // succeeds with 4.
  if (*bytesRead == 0 && count > 0) {
    SetLastError(kErrorHandleEof);
    return false;
  }
  return true;
}

// Leaves the file position alone, as ReadAt does. Writing past the end extends the file, and the
// gap reads as zeros.
bool CFile::WriteAt(uint64_t offset, const void* data, uint32_t count, uint32_t* bytesWritten) {
  *bytesWritten = 0;
  if (m_Fd < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (offset > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  return TransferAll(count, bytesWritten, true, [&](uint32_t done) {
    return pwrite(m_Fd, static_cast<const char*>(data) + done, count - done, static_cast<off_t>(offset + done));
  });
}

bool CFile::GetSize(uint64_t* size) const {
  struct stat info;
  if (m_Fd < 0 || fstat(m_Fd, &info) != 0) {
    SetLastError(m_Fd < 0 ? kErrorInvalidHandle : ErrorFromErrno(errno));
    return false;
  }
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

// Can also extend the file, with zeros. The file position does not move, even when it ends up past
// the new end.
bool CFile::Truncate(uint64_t size) {
  if (m_Fd < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (size > static_cast<uint64_t>(INT64_MAX) || ftruncate(m_Fd, static_cast<off_t>(size)) != 0) {
    // The size is tested again because errno says nothing when ftruncate was not called.
    SetLastError(size > static_cast<uint64_t>(INT64_MAX) ? kErrorInvalidParameter : ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool CFile::SetLastWriteTime(uint64_t fileTime) {
  if (m_Fd < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // FILETIME counts from 1601; the Unix epoch is 11644473600 seconds later.
  constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
  // Times before 1970 are refused; the unsigned subtraction below would wrap.
  if (fileTime < kUnixEpoch) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  const uint64_t since = fileTime - kUnixEpoch;
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the last access time unchanged.
  times[0].tv_nsec = UTIME_OMIT;
  // FILETIME units are 100 nanoseconds: 15000000 of them give 1 second, and the remaining 5000000
  // give 500000000 nanoseconds.
  times[1].tv_sec = static_cast<time_t>(since / 10000000);
  times[1].tv_nsec = static_cast<long>(since % 10000000 * 100);
  if (futimens(m_Fd, times) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

// Write hands its data to the kernel; fsync waits until the kernel has passed it on to the device.
bool CFile::Flush() {
  if (m_Fd < 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (fsync(m_Fd) != 0 && errno != EINVAL) {  // EINVAL: a device that has nothing to sync
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace os
