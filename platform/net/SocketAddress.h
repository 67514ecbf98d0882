#pragma once
// An IPv4 socket address (address and port) as the socket layer takes and returns it.

#include <cstdint>
#include <string>

namespace net {

struct SSocketAddress {
  uint32_t Ipv4 = 0;  // host byte order; 0 is any local address (for a bind)
  uint16_t Port = 0;

  bool operator==(const SSocketAddress&) const = default;
};

// The address of a dotted text in one of the forms ParseDottedAddress (HostNames.h) accepts,
// with the port. False (kErrorInvalidArgument) when the text is no address; no lookup.
bool MakeSocketAddress(const char* dotted, uint16_t port, SSocketAddress& address);

// "a.b.c.d", without the port.
std::string FormatDottedAddress(const SSocketAddress& address);

// The name registered for the address (a reverse lookup, which may block on the network).
// False with a lookup error (kErrorHostNotFound, ...) when there is none.
bool LookupAddressName(const SSocketAddress& address, std::string& name);

}  // namespace net
