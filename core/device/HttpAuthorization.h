#pragma once
// HTTP Basic and Digest (RFC 2617, MD5, qop "auth") Authorization lines for the requests
// that devices queue. A request is a command block whose Address holds "GET " or "POST "
// and the request target, and whose Command holds the header lines, each ending "\r\n";
// the operations here put the Authorization line into Command, replacing any earlier one.
//
// Digest: a device keeps one DigestAuthorizationInfo. When a reply is a 401 with a Digest
// challenge, AddClientDigestAuthorizationFromChallenge answers it on a copy of the refused
// command; later requests to the same path re-use that state through
// AddClientDigestAuthorization with a rising nonce count, so no new challenge is needed.
// The digest-uri is the request target as the HTTP packetiser sends it (path and query).
//
// Failures are a log line (built-in caller "Digest Authentication") and false; the command
// is then left unchanged. No lock of their own: the owner of the state holds its lock
// around each call. The credential look-up by server name goes through
// ServerCredentials.h.

#include <cstdint>

#include "core/runtime/StdStr.h"

class CCommandBlock;

// The parsed "WWW-Authenticate" header of a 401 reply.
struct SDigestChallenge {
  CStdStr Nonce;
  CStdStr Opaque;
  CStdStr Scheme;
  CStdStr Realm;
  CStdStr Qop;
  bool Stale = false;
  CStdStr Header;  // the header's value as received
};

// What puts the Authorization line of a device's Digest state on its next HTTP request
// (the state, its lock and its nonce count are the implementer's).
class IHttpRequestAuthorizer {
 public:
  virtual void AuthorizeRequest(CCommandBlock& command, const char* serverName) = 0;

 protected:
  ~IHttpRequestAuthorizer() = default;
};

// The Digest state of one device.
class DigestAuthorizationInfo {
 public:
  // Every text empty, nonce count 1.
  DigestAuthorizationInfo() = default;

  // Every text empty, nonce count 0.
  void Clear();
  CStdStr GetUserName() const { return UserName; }
  // The MD5 response of the state with qop "auth", as 32 lower-case hexadecimal digits.
  CStdStr ComputeResponse(const char* password) const;
  // Sets qop "auth", stores the response and the line "Authorization: Digest ..." (without
  // its line end) and returns a copy of that line. User name and realm are written as
  // quoted strings (with '"' and '\\' escaped); the opaque only when the challenge had one.
  CStdStr BuildAuthorizationHeader(const char* password);

  CStdStr Method;
  CStdStr Scheme;
  CStdStr UserName;
  CStdStr Realm;
  CStdStr Nonce;
  CStdStr Uri;  // the request target the state was made for
  CStdStr Qop;
  int32_t NonceCount = 1;
  CStdStr ClientNonce;  // 8 lower-case hexadecimal digits
  CStdStr Response;
  CStdStr Opaque;
  CStdStr AuthorizationLine;
};

// Fills the challenge from the "WWW-Authenticate" line of a reply header (name compared
// without case); every field empty when there is none, only the scheme when its value has
// no parameters.
void ParseDigestChallenge(SDigestChallenge& challenge, const char* header);

// Builds a fresh state from the challenge in the reply header and puts its line into the
// command (nonce count 1, a new client nonce). The user name and password are taken when
// both are given, else from the server's credentials.
bool AddClientDigestAuthorizationFromChallenge(CCommandBlock& command, DigestAuthorizationInfo& info,
                                               const char* header, const char* userName, const char* password,
                                               const char* serverName);
// Authorizes a new command with the state of an earlier challenge when the command's path
// (its target up to "?") is the state's; raises the nonce count.
bool AddClientDigestAuthorization(CCommandBlock& command, DigestAuthorizationInfo& info, const char* userName,
                                  const char* password, const char* serverName);

// The request target as the HTTP packetiser's rewrite puts it on the wire, except that "%XX"
// escapes stay: a query value encoded by its builder may carry "&", "=" or "%", and the
// digest-uri is what goes out.
CStdStr EncodeRequestTarget(const CStdStr& path);

// "Authorization: Basic " + Base64 of user name, ":" and password, + "\r\n". Null texts
// count as empty.
CStdStr BuildBasicAuthorizationLine(const char* userName, const char* password);
