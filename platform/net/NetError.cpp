/*
 * Translates errno values and getaddrinfo codes into Winsock numbers, finds the text for such a
 * number and keeps a last error for each thread. The two translation functions store nothing: they
 * return the number, and the caller hands it to SetLastError. The table of texts is separate from
 * both switches, so a number added to a switch needs its own row before GetErrorText can describe
 * it.
 */
#include "platform/net/NetError.h"

#include <netdb.h>

#include <cerrno>

namespace net {

namespace {

// Starts at 0 in each thread. An error must be read on the thread that made the failing call,
// because other threads do not see it.
thread_local int32_t t_LastError = 0;

// Text points to a string literal, so the pointer GetErrorText returns stays valid for the whole
// run and must not be freed.
struct SErrorText {
  int32_t Code;
  const char* Text;
};

// Searched in this order; the order is the system's own.
constexpr SErrorText kErrorTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Blocking Winsock 1.1 operation in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on nonsocket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Cannot assign requested address"},
    {10050, "Network is down, underlying failure"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Cannot send after socket shutdown"},
    {10059, "Too many references, cannot splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10091, "Network subsystem is unusable"},
    {10092, "Windows Sockets DLL cannot support this application"},
    {10093, "Winsock not initialized"},
    {10101, "Disconnect"},
    {11001, "Authoritative answer host not found based on name, address..."},
    {11002, "Nonauthoritative host not found or server failure"},
    {11003, "Nonrecoverable error. Name service itself is not functioning"},
    {11004, "No valid name, no data record of requested type, key not found"},
    {10067, "Maximum number of tasks supported by Winsock reached"},
};

}  // namespace

// Several errno values can share one number (EACCES and EPERM both give 10013), so the result
// cannot be turned back into an errno. A value without a case gives 10107.
int32_t ErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    // A separate case for EWOULDBLOCK would be a duplicate label there and would not compile.
    case EAGAIN: return 10035;  // EWOULDBLOCK is the same number on Linux
    // CSocket::Connect tests for EINPROGRESS before it translates, since there it means that the
    // attempt is under way.
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return kErrorNoBuffers;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN:
    case EPIPE: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return kErrorSystemCallFailure;
  }
}

int32_t ErrorFromLookup(int lookupCode, int errnoValue) {
  switch (lookupCode) {
    case 0: return 0;
    case EAI_NONAME: return kErrorHostNotFound;
    case EAI_AGAIN: return kErrorTryAgain;
    case EAI_FAIL: return kErrorNoRecovery;
#ifdef EAI_NODATA
    // Not every netdb.h defines this code or the next one, hence the guards around both.
    case EAI_NODATA: return kErrorNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return kErrorNoData;
#endif
    case EAI_MEMORY: return kErrorNoBuffers;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_BADFLAGS: return kErrorInvalidArgument;
    // The resolver left the reason in errno: ETIMEDOUT, for example, becomes 10060. An errno of 0
    // would translate to 0, which reads as "no error" after a failed lookup, so 10107 replaces it.
    case EAI_SYSTEM: {
      const int32_t code = ErrorFromErrno(errnoValue);
      return code != 0 ? code : kErrorSystemCallFailure;
    }
    // Unlisted resolver codes count as a lookup that cannot be recovered, not as a missing host.
    default: return kErrorNoRecovery;
  }
}

const char* GetErrorText(int32_t code) {
  if (code == 0) return "No Winsock error";
  // The rows are not in ascending order (10067 comes after 11004), so a binary search would miss
  // entries.
  for (const SErrorText& entry : kErrorTexts) {
    if (entry.Code == code) return entry.Text;
  }
  return "Unknown Winsock error";
}

int32_t GetLastError() { return t_LastError; }

// A plain store, which also lets a caller put back a value it saved, as ParseDottedAddress does.
void SetLastError(int32_t code) { t_LastError = code; }

}  // namespace net
