#pragma once
// Error codes of the os layer: Win32 numbers, kept per thread as the last error. Every os
// operation that fails sets it; operations that succeed leave it as it was unless their
// comment says otherwise.

#include <cstdint>
#include <string>

namespace os {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorWriteProtect = 19;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorLockViolation = 33;
constexpr uint32_t kErrorHandleEof = 38;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInvalidData = 13;
constexpr uint32_t kErrorNegativeSeek = 131;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorFilenameExceedsRange = 206;
constexpr uint32_t kErrorFileTooLarge = 223;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorDirectory = 267;  // the directory name is invalid
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorIoDevice = 1117;
constexpr uint32_t kErrorRetry = 1237;
constexpr uint32_t kErrorInvalidThreadId = 1444;
constexpr uint32_t kErrorTimeout = 1460;
constexpr uint32_t kErrorNotEnoughQuota = 1816;
constexpr uint32_t kErrorCantResolveFilename = 1921;
// An errno without a Win32 counterpart is kept as this bit plus the errno.
constexpr uint32_t kErrorFromErrnoBit = 0x20000000;

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The Win32 number for an errno value (0 gives kErrorSuccess). Callers that know the
// operation refine it: EEXIST is 80 for a file but 183 for a directory, and a lock that
// another opener holds (EWOULDBLOCK from flock) is the lock user's to name (32, 183, 5).
// EAGAIN (EWOULDBLOCK) in general, a resource busy for the moment, is 1237 ("a retry should
// be performed"), the nearest Win32 has.
uint32_t ErrorFromErrno(int errnoValue);
// Sets the last error from errno (as ErrorFromErrno) and returns it.
uint32_t SetLastErrorFromErrno(int errnoValue);

// The platform's message for a code, in English, as one line ending with a dot, e.g.
// "The system cannot find the file specified."; empty when there is none.
std::string GetErrorText(uint32_t code);

}  // namespace os
