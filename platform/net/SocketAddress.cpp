/*
 * Converts between text and the host-order SSocketAddress, changing to network order only at the
 * edge of each system call. The parser and the reverse lookup report failure through the thread's
 * last error and write their output only on success, so the caller's earlier value survives a
 * failed call.
 */
#include "platform/net/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/net/NetError.h"

namespace net {

namespace {

// inet_aton stops at white space and accepts whatever follows it ("127.0.0.1 x"): only the
// characters of its number forms (decimal, octal, "0x" hexadecimal, dots) may occur.
bool HasOnlyAddressCharacters(const char* text) {
  for (; *text; ++text) {
    const char c = *text;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X' ||
          c == '.')) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool MakeSocketAddress(const char* dotted, uint16_t port, SSocketAddress& address) {
  in_addr parsed{};
  // The null test comes first because the character check reads the text. An empty text passes
  // that check, so inet_aton decides on it.
  if (dotted == nullptr || !HasOnlyAddressCharacters(dotted) || inet_aton(dotted, &parsed) == 0) {
    SetLastError(kErrorInvalidArgument);
    return false;
  }
  address.Ipv4 = ntohl(parsed.s_addr);
  address.Port = port;
  return true;
}

std::string FormatDottedAddress(const SSocketAddress& address) {
  in_addr raw{};
  raw.s_addr = htonl(address.Ipv4);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &raw, text, sizeof text);
  return text;
}

bool LookupAddressName(const SSocketAddress& address, std::string& name) {
  sockaddr_in raw{};
  raw.sin_family = AF_INET;
  raw.sin_addr.s_addr = htonl(address.Ipv4);
  raw.sin_port = htons(address.Port);
  char host[NI_MAXHOST] = {};
  // Cleared so that an EAI_SYSTEM result is not explained by an errno left over from an earlier
  // call.
  errno = 0;
  // NI_NAMEREQD makes an unnamed address an error; without it the dotted number would come back as
  // the name.
  const int code =
      getnameinfo(reinterpret_cast<const sockaddr*>(&raw), sizeof raw, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (code != 0) {
    SetLastError(ErrorFromLookup(code, errno));
    return false;
  }
  name = host;
  return true;
}

}  // namespace net
