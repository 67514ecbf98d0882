#pragma once
// Winsock error numbers and texts. The system tests and prints the Winsock numbers
// (10060 connection timed out, 11001 host not found, ...); the layer turns the platform's
// errors into them so that callers never see an errno or a resolver code.

#include <cstdint>

namespace net {

// Error numbers the layer hands out (the Winsock values).
enum : int32_t {
  kErrorInterrupted = 10004,  // a wait ended by the stop or abort event
  kErrorInvalidArgument = 10022,
  kErrorWouldBlock = 10035,
  kErrorNotSocket = 10038,  // also: the socket is not open
  kErrorMessageTooLong = 10040,
  kErrorAddressInUse = 10048,
  kErrorConnectionAborted = 10053,
  kErrorConnectionReset = 10054,
  kErrorNoBuffers = 10055,
  kErrorNotConnected = 10057,
  kErrorTimedOut = 10060,
  kErrorConnectionRefused = 10061,
  kErrorHostNotFound = 11001,
  kErrorTryAgain = 11002,
  kErrorNoRecovery = 11003,
  kErrorNoData = 11004,
  // A platform error with no Winsock counterpart.
  kErrorSystemCallFailure = 10107,
};

// The Winsock number for a platform error number (errno); 0 for 0.
int32_t ErrorFromErrno(int errnoValue);

// The Winsock number for a failed name lookup (a getaddrinfo result code); errnoValue is
// consulted when the lookup reports a system error.
int32_t ErrorFromLookup(int lookupCode, int errnoValue);

// The text of a Winsock number: "No Winsock error" for 0, "Unknown Winsock error" for a
// number the table does not hold. The text is static.
const char* GetErrorText(int32_t code);

// The calling thread's last error of this layer, like the socket library's own last error:
// set by every layer call that fails, left alone by calls that succeed.
int32_t GetLastError();
void SetLastError(int32_t code);

}  // namespace net
