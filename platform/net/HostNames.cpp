/*
 * Answers questions about host names and IPv4 addresses by calling the platform's resolver and
 * interface functions and turning their binary addresses into dotted text. Most failures end up as
 * a Winsock number in the thread's last error. ParseDottedAddress puts the earlier value back
 * instead, and IsLoopbackAddress just answers false. The functions that fill a vector clear it
 * first, so a false result leaves it empty.
 */
#include "platform/net/HostNames.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/NetError.h"
#include "platform/net/SocketAddress.h"

namespace net {

namespace {

std::string FormatAddress(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

bool GetHostName(std::string& name) {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  // gethostname does not promise a terminator when the name fills the buffer.
  if (buffer[sizeof buffer - 1] != '\0') {
    SetLastError(kErrorInvalidArgument);
    return false;
  }
  name = buffer;
  return true;
}

bool ParseDottedAddress(const char* text, std::string& dotted) {
  // One parser for every dotted text; a failure here is no error, the text is a name.
  const int32_t lastError = GetLastError();
  SSocketAddress address;
  if (!MakeSocketAddress(text, 0, address)) {
    // The failed parse may have replaced the thread's last error, so the value saved above goes
    // back.
    SetLastError(lastError);
    return false;
  }
  dotted = FormatDottedAddress(address);
  return true;
}

bool LookupIpv4(const char* name, std::vector<std::string>& addresses) {
  addresses.clear();
  if (!name || !*name) {
    SetLastError(kErrorHostNotFound);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* results = nullptr;
  // ErrorFromLookup reads errno for EAI_SYSTEM; clearing it first keeps a stale value from an
  // earlier call out of the answer.
  errno = 0;
  const int code = getaddrinfo(name, nullptr, &hints, &results);
  if (code != 0) {
    SetLastError(ErrorFromLookup(code, errno));
    return false;
  }
  for (const addrinfo* entry = results; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr ||
        entry->ai_addrlen < sizeof(sockaddr_in)) {
      continue;
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    addresses.push_back(FormatAddress(address->sin_addr));
  }
  freeaddrinfo(results);
  // A lookup can succeed and still leave nothing here, when the loop skipped every entry.
  if (addresses.empty()) {
    SetLastError(kErrorNoData);
    return false;
  }
  return true;
}

bool GetInterfaceIpv4Addresses(std::vector<std::string>& addresses, size_t maxCount) {
  addresses.clear();
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  // The count is tested before an entry is read, so a maxCount of 0 gives an empty list and true.
  for (const ifaddrs* entry = interfaces; entry && addresses.size() < maxCount;
       entry = entry->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must come before the
    // family is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP)) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    addresses.push_back(FormatAddress(address->sin_addr));
  }
  freeifaddrs(interfaces);
  return true;
}

bool IsLoopbackAddress(const char* dotted) {
  in_addr address{};
  if (!dotted || inet_pton(AF_INET, dotted, &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace net
