#pragma once
// HTTP Digest authorisation (RFC 2617, qop "auth") of a metadata stream request: the header
// finders, the parsed challenge, the digest state of one stream connection and the builder
// the stream buffer calls after a 401. Nothing here fails: missing parts give empty values
// and the line is built all the same. Texts are built without a fixed buffer.

#include <cstdint>

#include "core/runtime/StdStr.h"

// The texts of the C locale lowered.
CStdStr LowerCaseCopy(const char* text);

// The value of header "name:" or "name :" at the start of the text or after a line feed
// (the start tried first), without the blanks and tabs after the colon, up to "\r", "\n"
// or the end. False, with out unchanged, when there is none.
bool GetHeaderValue(const char* text, const char* name, CStdStr& out, bool ignoreCase);
// The value of "name=" at the start of the text or after ", " or ",": a quoted one up to
// its closing quote (a pair "" stays in it; no closing quote gives empty), another up to
// the next "," or the end. False, with out unchanged, when there is none.
bool GetHeaderParam(const char* text, const char* name, CStdStr& out, bool ignoreCase);

struct SMetaDigestChallenge {
  // Realm, nonce and opaque of the reply's "WWW-Authenticate" header; empty when missing.
  void Parse(const char* reply);

  CStdStr Realm;
  CStdStr Nonce;
  CStdStr Opaque;
};

struct SMetaDigestState {
  // The 32-digit response of the state for the password.
  CStdStr ComputeResponse(const char* password) const;
  // "Authorization: Digest username=..., opaque=..." without its line end; also kept in
  // AuthorizationLine.
  CStdStr BuildAuthorizationLine(const char* password);

  CStdStr Method;  // set by the caller before each build
  CStdStr Scheme;
  CStdStr UserName;
  CStdStr Realm;
  CStdStr Nonce;
  CStdStr Uri;  // set by the caller before each build
  CStdStr Qop;
  uint32_t NonceCount = 0;
  CStdStr ClientNonce;  // 16 lower-case hexadecimal digits, new for every challenge
  CStdStr Response;
  CStdStr Opaque;
  CStdStr AuthorizationLine;
};

// Answers the challenge of a whole 401 reply afresh (nonce count 1, a new client nonce):
// the Authorization line followed by "\r\n". The caller sets the state's method and uri.
CStdStr BuildDigestAuthorization(const char* reply, const char* userName, const char* password,
                                 SMetaDigestState& state);

// For tests: every later client nonce is this text; null returns to random ones.
void SetMetaDigestClientNonceForTesting(const char* clientNonce);
