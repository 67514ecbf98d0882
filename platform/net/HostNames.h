#pragma once
// Host names and IPv4 addresses: this computer's name, name lookups and the addresses of
// its interfaces. Addresses travel as dotted texts ("192.168.1.7"). Every call that fails
// sets the thread's last error (NetError.h) to a Winsock number and returns false.
// The calls may block on the network (a lookup asks the resolver); they hold no shared
// state and may run on any thread.

#include <cstddef>
#include <string>
#include <vector>

namespace net {

// This computer's host name, at most 255 bytes.
bool GetHostName(std::string& name);

// True when the text is an IPv4 address in one of the forms the socket library accepts
// ("a.b.c.d", and the shorter and the hexadecimal or octal forms such as "10.1" or
// "0x7f.1"); *dotted then holds its normalised "a.b.c.d" form. No lookup is made.
bool ParseDottedAddress(const char* text, std::string& dotted);

// The IPv4 addresses of a host name in the resolver's order. False with kErrorHostNotFound
// (or another lookup error) when the name has none.
bool LookupIpv4(const char* name, std::vector<std::string>& addresses);

// The IPv4 addresses of the interfaces that are up, in the platform's order (the loop-back
// interface included), at most maxCount of them.
bool GetInterfaceIpv4Addresses(std::vector<std::string>& addresses, size_t maxCount);

// True for a dotted address in 127.0.0.0/8, the loop-back network of this computer.
bool IsLoopbackAddress(const char* dotted);

}  // namespace net
