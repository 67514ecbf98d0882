#pragma once
// This computer's view of names and addresses on the network: name resolution to dotted
// IPv4 addresses, the host name, the local addresses, and whether a name designates this
// computer. The routines log through the log router (null key, component "TCP/IP Port") and
// may block on the network when they resolve a name. Any thread.
//
// Resolutions are kept for a while, since callers ask per request and per comparison: a
// resolved name for 60 s, a name that did not resolve for 10 s. The host name and the local
// addresses are read anew at each call.

#include <vector>

#include "core/runtime/StdStr.h"

// The socket library needs no start-up here: both always succeed. InitialiseWinsock's
// message names the version the sockets behave as ("... using version 2.2 ...").
bool InitialiseWinsock(CStdStr& message);
bool TerminateWinsock(CStdStr& message);

// The dotted IPv4 address of a server name. An empty name, "127.0.0.1" and "localhost"
// (exactly) give "127.0.0.1"; a dotted address gives its normalised form without a lookup;
// any other name is resolved (the first address). An unresolvable name gives an empty text
// and is logged as an error when failureIsError is set, as a warning otherwise.
CStdStr GetServerIpAddress(const char* name, bool failureIsError);

// For tests only: forgets every kept resolution, so that the next call for a name resolves
// (and logs) again.
void ForgetResolvedServerNames();

// This computer's host name; empty on failure.
CStdStr GetLocalHostName();

// The dotted addresses of the local interfaces that are up, in the platform's order, the
// loop-back address included, at most 20. False (and an empty list) on failure.
bool GetLocalIpAddresses(std::vector<CStdStr>& addresses);

// The first local address that is not "127.0.0.1"; empty when there is none.
CStdStr GetPreferredLocalIpAddress();

// True when the name designates this computer: empty, "127.0.0.1", "localhost", or a name
// or address that resolves into the loop-back network 127.0.0.0/8 or to one of the local
// addresses. *address (when given) receives the resolved address, except for the three
// fixed names.
bool IsLocalHostName(const char* name, CStdStr* address = nullptr);
