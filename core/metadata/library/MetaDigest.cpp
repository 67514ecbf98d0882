/*
 * Turns a 401 reply into the Authorization line of the next request. The challenge is parsed out
 * of the reply and copied into the connection's state together with a new client nonce; the state
 * then computes its response and formats the line from the same fields. Method and Uri enter the
 * response but are not touched here, so they must be set beforehand. The fixed test nonce is
 * shared by all connections and guarded by one lock.
 */
#include "core/metadata/library/MetaDigest.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "core/device/HttpAuthorization.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/UrlRoutines.h"
#include "platform/os/Random.h"

namespace {

CCheckedMutex& NonceLock() {
  static CCheckedMutex lock{"metadata digest nonce"};
  return lock;
}
std::optional<std::string>& FixedNonce() {
  static std::optional<std::string> nonce;
  return nonce;
}

CStdStr NewClientNonce() {
  {
    TCheckedLock guard(NonceLock());
    // The text is copied while the lock is held, as another thread may replace or reset it right
    // after.
    if (FixedNonce()) return CStdStr(*FixedNonce());
  }
  uint8_t bytes[8] = {};
  if (!os::GetRandomBytes(bytes, sizeof(bytes))) {
    std::random_device device;
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(device());
  }
  char text[17];
  // Each byte writes two digits and a terminator that the next byte overwrites. The last one fills
  // positions 14 and 15 and ends the text at 16, hence the 17 characters.
  for (size_t i = 0; i < sizeof(bytes); ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return CStdStr(text);
}

}  // namespace

void SetMetaDigestClientNonceForTesting(const char* clientNonce) {
  TCheckedLock guard(NonceLock());
  if (clientNonce != nullptr) {
    FixedNonce() = clientNonce;
  } else {
    FixedNonce().reset();
  }
}

CStdStr LowerCaseCopy(const char* text) { return ToLowerText(text); }

bool GetHeaderValue(const char* text, const char* name, CStdStr& out, bool ignoreCase) {
  if (text == nullptr || name == nullptr) return false;
  // A header on the first line wins over one after a line feed; the core's finder looks
  // after line feeds first, so it is given the first line alone.
  const char* lineEnd = std::strchr(text, '\n');
  const std::string firstLine = lineEnd != nullptr ? std::string(text, lineEnd) : std::string(text);
  const CStdStr start = ignoreCase ? LowerCaseCopy(firstLine.c_str()) : CStdStr(firstLine);
  const CStdStr key = ignoreCase ? LowerCaseCopy(name) : CStdStr(name);
  // Only a match at position 0 counts. The lowered copies serve this test alone; the value is
  // looked up in the text as received.
  if (start.rfind(key + ":", 0) == 0 || start.rfind(key + " :", 0) == 0) {
    return GetHeaderField(firstLine.c_str(), name, out, ignoreCase);
  }
  return GetHeaderField(text, name, out, ignoreCase);
}

bool GetHeaderParam(const char* text, const char* name, CStdStr& out, bool ignoreCase) {
  return GetHeaderParameter(text, name, out, ignoreCase);
}

void SMetaDigestChallenge::Parse(const char* reply) {
  Realm.clear();
  Nonce.clear();
  Opaque.clear();
  CStdStr value;
  if (!GetHeaderValue(reply, "WWW-Authenticate", value, true)) return;
  const size_t blank = value.find(' ');
  if (blank == CStdStr::npos) return;
  // Cuts off the scheme word, because a parameter is found only at the start or after a comma:
  // Digest realm="a", nonce="b" becomes realm="a", nonce="b". Without the cut the first parameter
  // would be missed.
  const CStdStr parameters = value.substr(blank + 1);
  GetHeaderParam(parameters.c_str(), "realm", Realm, true);
  GetHeaderParam(parameters.c_str(), "nonce", Nonce, true);
  GetHeaderParam(parameters.c_str(), "opaque", Opaque, true);
}

CStdStr SMetaDigestState::ComputeResponse(const char* password) const {
  // The one response routine of the system, over a copy of this state.
  DigestAuthorizationInfo info;
  info.UserName = UserName;
  info.Realm = Realm;
  info.Method = Method;
  info.Uri = Uri;
  info.Nonce = Nonce;
  info.NonceCount = static_cast<int32_t>(NonceCount);
  info.ClientNonce = ClientNonce;
  return info.ComputeResponse(password);
}

CStdStr SMetaDigestState::BuildAuthorizationLine(const char* password) {
  Qop = "auth";
  Response = ComputeResponse(password);
  char nc[9];
  // Eight digits with leading zeros and the terminator fill the nine characters: a count of 1
  // gives 00000001.
  std::snprintf(nc, sizeof(nc), "%08x", NonceCount);
  AuthorizationLine = "Authorization: Digest username=\"" + UserName + "\", realm=\"" + Realm + "\", nonce=\"" + Nonce +
                      "\", uri=\"" + Uri + "\", qop=" + Qop + ", nc=" + nc + ", cnonce=\"" + ClientNonce +
                      "\", response=\"" + Response + "\", opaque=\"" + Opaque + "\"";
  return AuthorizationLine;
}

CStdStr BuildDigestAuthorization(const char* reply, const char* userName, const char* password,
                                 SMetaDigestState& state) {
  SMetaDigestChallenge challenge;
  challenge.Parse(reply);
  // Everything but Method and Uri is replaced, so nothing of an earlier challenge remains. The
  // count restarts at 1 because it belongs to the server nonce just received.
  state.Scheme = "Digest";
  state.UserName = userName != nullptr ? userName : "";
  state.Realm = challenge.Realm;
  state.Nonce = challenge.Nonce;
  state.Qop = "auth";
  state.NonceCount = 1;
  state.ClientNonce = NewClientNonce();
  state.Response.clear();
  state.Opaque = challenge.Opaque;
  state.AuthorizationLine.clear();
  return state.BuildAuthorizationLine(password) + "\r\n";
}
