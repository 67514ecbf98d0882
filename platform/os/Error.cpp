/*
 * Keeps the last error of each thread and translates between errno values, Win32 codes and
 * messages. ErrorFromErrno maps the errno values it knows and packs the others behind
 * kErrorFromErrnoBit. GetErrorText looks a code up in the table and, when it is not there, unpacks
 * such a code to get the C library's text for the errno.
 */
#include "platform/os/Error.h"

#include <cerrno>
#include <cstring>

namespace os {
namespace {

// One copy per thread, so a failure in one thread does not overwrite the code another thread is
// about to read.
thread_local uint32_t t_LastError = kErrorSuccess;

struct SErrorText {
  uint32_t Code;
  const char* Text;
};

// Searched from the top by GetErrorText; the order does not matter as long as a code has one row.
// A new code returned by ErrorFromErrno needs a row here, or its text comes back empty.
const SErrorText kErrorTexts[] = {
    {kErrorSuccess, "The operation completed successfully."},
    {kErrorInvalidFunction, "Incorrect function."},
    {kErrorFileNotFound, "The system cannot find the file specified."},
    {kErrorPathNotFound, "The system cannot find the path specified."},
    {kErrorTooManyOpenFiles, "The system cannot open the file."},
    {kErrorAccessDenied, "Access is denied."},
    {kErrorInvalidHandle, "The handle is invalid."},
    {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {kErrorNotSameDevice, "The system cannot move the file to a different disk drive."},
    {kErrorNoMoreFiles, "There are no more files."},
    {kErrorWriteProtect, "The media is write protected."},
    {kErrorSharingViolation, "The process cannot access the file because it is being used by another process."},
    {kErrorLockViolation,
     "The process cannot access the file because another process has locked a portion of the file."},
    {kErrorHandleEof, "Reached the end of the file."},
    {kErrorInvalidData, "The data is invalid."},
    {kErrorNotSupported, "The request is not supported."},
    {kErrorNegativeSeek,
     "An attempt was made to move the file pointer before the beginning of the file."},
    {kErrorFileExists, "The file exists."},
    {kErrorInvalidParameter, "The parameter is incorrect."},
    {kErrorDiskFull, "There is not enough space on the disk."},
    {kErrorInsufficientBuffer, "The data area passed to a system call is too small."},
    {kErrorInvalidName, "The filename, directory name, or volume label syntax is incorrect."},
    {kErrorModNotFound, "The specified module could not be found."},
    {kErrorProcNotFound, "The specified procedure could not be found."},
    {kErrorDirNotEmpty, "The directory is not empty."},
    {kErrorBusy, "The requested resource is in use."},
    {kErrorAlreadyExists, "Cannot create a file when that file already exists."},
    {kErrorFilenameExceedsRange, "The filename or extension is too long."},
    {kErrorFileTooLarge, "The file size exceeds the limit allowed and cannot be saved."},
    {258, "The wait operation timed out."},
    {kErrorNoMoreItems, "No more data is available."},
    {kErrorDirectory, "The directory name is invalid."},
    {kErrorOperationAborted,
     "The I/O operation has been aborted because of either a thread exit or an application request."},
    {kErrorIoDevice, "The request could not be performed because of an I/O device error."},
    {kErrorRetry, "The operation could not be completed. A retry should be performed."},
    {kErrorInvalidThreadId, "Invalid thread identifier."},
    {kErrorTimeout, "This operation returned because the timeout period expired."},
    {kErrorNotEnoughQuota, "Not enough quota is available to process this command."},
    {kErrorCantResolveFilename, "The name of the file cannot be resolved by the system."},
};

}  // namespace

uint32_t GetLastError() { return t_LastError; }

void SetLastError(uint32_t code) { t_LastError = code; }

// Leaves the last error alone, so a caller can refine the result before storing it. PathError in
// File.cpp, for example, decides ENOENT itself and passes what it does not handle on to this
// function.
uint32_t ErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    // Something used as a folder in the path is not one, so the path is at fault and not the file
    // name.
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    // Opening a folder for writing gives EISDIR; CFile::Open reports a folder opened for reading
    // with the same code.
    case EISDIR: return kErrorAccessDenied;
    case EEXIST: return kErrorFileExists;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;  // a full quota is a full disk to the writer
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EBADF: return kErrorInvalidHandle;
    case EINVAL: return kErrorInvalidParameter;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EROFS: return kErrorWriteProtect;
    case EXDEV: return kErrorNotSameDevice;
    case EBUSY:
    case ETXTBSY: return kErrorBusy;
    // EWOULDBLOCK has the same value on Linux, so it ends here too, and a case of its own would be
    // a duplicate label.
    case EAGAIN: return kErrorRetry;
    case ENAMETOOLONG: return kErrorFilenameExceedsRange;
    case EFBIG: return kErrorFileTooLarge;
    case ELOOP: return kErrorCantResolveFilename;
    case EIO: return kErrorIoDevice;
    case ETIMEDOUT: return kErrorTimeout;
    case ENOSYS:
    case EOPNOTSUPP: return kErrorNotSupported;
    case ECANCELED: return kErrorOperationAborted;
    // The errno stays recoverable: EPIPE, 32 on Linux, becomes 0x20000020 and cannot be mistaken
    // for code 32, the sharing violation.
    default: return kErrorFromErrnoBit | static_cast<uint32_t>(errnoValue);
  }
}

uint32_t SetLastErrorFromErrno(int errnoValue) {
  const uint32_t code = ErrorFromErrno(errnoValue);
  t_LastError = code;
  return code;
}

std::string GetErrorText(uint32_t code) {
  for (const SErrorText& entry : kErrorTexts) {
    if (entry.Code == code) return entry.Text;
  }
  // Clearing the bit gives the errno back, 0x20000020 becoming 32. The dot is added because the C
  // library's texts end without one.
  if ((code & kErrorFromErrnoBit) != 0) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = strerror_r(static_cast<int>(code & ~kErrorFromErrnoBit), buffer, sizeof buffer);
    return std::string(text) + ".";
  }
  return std::string();
}

}  // namespace os
