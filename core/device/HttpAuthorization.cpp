/*
 * Makes the Authorization header lines for HTTP requests and keeps the Digest state that later
 * requests build on. ParseDigestChallenge splits a server's challenge.
 * AddClientDigestAuthorizationFromChallenge turns it into a new state, and
 * AddClientDigestAuthorization re-uses that state for further requests to the same path. Both look
 * up credentials, read method and target from the command's address, fill the state and only then
 * edit the command, so a false return leaves state and command as they were. The state must have
 * been filled from a challenge before it can be re-used.
 */
#include "core/device/HttpAuthorization.h"

#include <cstdarg>
#include <cstring>

#include "core/device/ServerCredentials.h"
#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/HttpFraming.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/Md5.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// The attribute makes the compiler check the arguments from the third on against the format in the
// second, so a wrong "%s" shows up at build time.
void Log(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  CLogRouter::GetInstance()->LogFormattedV(CLogRouter::MakeKey(eLogCallerDigestAuthentication), level, format, args);
  va_end(args);
}

// A quoted-string's contents (RFC 2617): '"' and '\' are escaped.
CStdStr Quoted(const CStdStr& text) {
  CStdStr quoted;
  for (const char c : text) {
    // The backslash goes in before the character it protects: a"b becomes a\"b. Without it a quote
    // in a user name or realm would end the quoted string early.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted;
}

// The path of a request target, without its query.
CStdStr PathOf(const CStdStr& target) { return target.substr(0, target.find('?')); }

// The caller's credentials when both are given, else the server's. The operation names the
// messages.
bool TakeCredentials(const char* operation, const char* userName, const char* password, const char* serverName,
                     CStdStr& user, CStdStr& secret) {
  // Only a null pointer leads to the look-up by server name. An empty user name or password counts
  // as given and is used as it is.
  if (userName != nullptr && password != nullptr) {
    user = userName;
    secret = password;
    return true;
  }
  if (serverName == nullptr || *serverName == '\0') {
    Log(eLogError, "%s: No servername specified for username/password lookup", operation);
    return false;
  }
  IServerCredentials* credentials = GetServerCredentials();
  if (credentials == nullptr || !credentials->FindServerCredentials(serverName, user, secret)) {
    Log(eLogError, "%s: No interrogator found for server %s", operation, serverName);
    return false;
  }
  return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Method and request target of the command's address. The target is taken as the HTTP
// packetiser puts it on the wire, which is what the server compares the digest-uri with.
bool ReadAddress(const char* operation, const CCommandBlock& command, CStdStr& method, CStdStr& target) {
  const CStdStr address = command.Address.ToString();
  if (address.empty()) {
    Log(eLogDebug, "%s: Empty address supplied", operation);
    return false;
  }
  // The first blank divides the address; further blanks belong to the target and go through the
  // encoder with it.
  const size_t blank = address.find(' ');
  if (blank == CStdStr::npos) {
    Log(eLogError, "%s: No space character found in address string '%s'", operation, address.c_str());
    return false;
  }
  method = address.substr(0, blank);
  target = EncodeRequestTarget(address.substr(blank + 1));
  return true;
}

// Builds the state's line and puts it into the command in place of any Authorization line.
void PutAuthorizationLine(CCommandBlock& command, DigestAuthorizationInfo& info, const CStdStr& password) {
  // The line is built before the command is touched. BuildAuthorizationHeader returns it without a
  // line end, so "\r\n" is added here to keep the rule that each header line in the command ends
  // with one.
  const CStdStr line = info.BuildAuthorizationHeader(password.c_str()) + "\r\n";
  CStdStr lines = command.Command.ToString();
  CStdStr without;
  while (RemoveHeaderField(lines.c_str(), "Authorization", without, true)) lines = without;
  // The new line is appended after the removal loop above has run until no Authorization field is
  // found, so a retried command carries one answer and not also the refused one.
  lines += line;
  command.Command = CDataArray(lines.c_str());
}

// The clock value is cut into eight bytes, lowest first, and hashed; the first 8 of the 32
// hexadecimal digits are the nonce. Shifting by hand keeps the byte order the same on every
// processor.
CStdStr NewClientNonce() {
  uint64_t now = CDateTime::Now().GetValue();
  uint8_t bytes[8];
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(now & 0xFF);
    now >>= 8;
  }
  return Md5HexString(CDataArray(bytes, 8)).substr(0, 8);
}

}  // namespace

// Copies "%XX" escapes unchanged and passes the stretches between them through UrlEncode. For "/a
// b%20c" the loop stops at index 4, encodes "/a b", keeps "%20" and leaves "c" for the last line.
CStdStr EncodeRequestTarget(const CStdStr& path) {
  CStdStr target;
  size_t done = 0;
  // The bound i + 2 keeps both digit reads inside the text, so a "%" among the last two characters
  // is never taken for an escape. Adding before comparing also avoids the wrap that size() - 2
  // would give on a short path.
  for (size_t i = 0; i + 2 < path.size(); ++i) {
    if (path[i] != '%' || !IsHexDigit(path[i + 1]) || !IsHexDigit(path[i + 2])) continue;
    target += UrlEncode(path.substr(done, i - done).c_str(), false);
    target += path.substr(i, 3);
    done = i + 3;
    // Together with the loop's own step this moves past the three copied characters.
    i += 2;
  }
  return target + UrlEncode(path.substr(done).c_str(), false);
}

void DigestAuthorizationInfo::Clear() {
  *this = DigestAuthorizationInfo();
  // The default state starts at 1, so the count has to be set to 0 separately after the
  // assignment.
  NonceCount = 0;
}

// Hashes user, realm and password, then method and uri, and joins both digests with the nonces and
// the count. The server repeats this from the header it receives, so the values here must equal
// the ones BuildAuthorizationHeader writes. User name and realm go in unescaped, since the
// backslashes belong only to the header's quoting.
CStdStr DigestAuthorizationInfo::ComputeResponse(const char* password) const {
  CStdStr text;
  text.Format("%s:%s:%s", UserName.c_str(), Realm.c_str(), password != nullptr ? password : "");
  const std::string ha1 = Md5HexString(text.c_str());
  text.Format("%s:%s", Method.c_str(), Uri.c_str());
  const std::string ha2 = Md5HexString(text.c_str());
  // The count is written as eight hexadecimal digits, as in the header's nc: 10 becomes 0000000a.
  text.Format("%s:%s:%08x:%s:auth:%s", ha1.c_str(), Nonce.c_str(), static_cast<uint32_t>(NonceCount),
              ClientNonce.c_str(), ha2.c_str());
  return Md5HexString(text.c_str());
}

CStdStr DigestAuthorizationInfo::BuildAuthorizationHeader(const char* password) {
  Qop = "auth";
  // The response covers the method, uri, nonces and count held now, so a change to one of those
  // fields afterwards needs another call.
  Response = ComputeResponse(password);
  AuthorizationLine.Format(
      "Authorization: %s username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", qop=%s, nc=%08x, cnonce=\"%s\", "
      "response=\"%s\"",
      "Digest", Quoted(UserName).c_str(), Quoted(Realm).c_str(), Nonce.c_str(), Uri.c_str(), Qop.c_str(),
      static_cast<uint32_t>(NonceCount), ClientNonce.c_str(), Response.c_str());
  // Only an opaque the server gave goes back: apache refuses an empty one it never sent.
  if (!Opaque.empty()) AuthorizationLine += ", opaque=\"" + Opaque + "\"";
  return AuthorizationLine;
}

void ParseDigestChallenge(SDigestChallenge& challenge, const char* header) {
  // Resetting first means that an early return leaves no values of an earlier challenge behind.
  challenge = SDigestChallenge();
  CStdStr value;
  if (!GetHeaderField(header, "WWW-Authenticate", value, true)) return;
  const size_t blank = value.find(' ');
  // A value without a blank leaves all fields empty, the scheme and the header text included.
  if (blank == CStdStr::npos) return;
  challenge.Header = value;
  challenge.Scheme = value.substr(0, blank);
  const CStdStr parameters = value.substr(blank + 1);
  GetHeaderParameter(parameters.c_str(), "realm", challenge.Realm, true);
  GetHeaderParameter(parameters.c_str(), "qop", challenge.Qop, true);
  GetHeaderParameter(parameters.c_str(), "nonce", challenge.Nonce, true);
  GetHeaderParameter(parameters.c_str(), "opaque", challenge.Opaque, true);
  CStdStr stale;
  challenge.Stale = GetHeaderParameter(parameters.c_str(), "stale", stale, true) && stale == "true";
}

bool AddClientDigestAuthorizationFromChallenge(CCommandBlock& command, DigestAuthorizationInfo& info,
                                               const char* header, const char* userName, const char* password,
                                               const char* serverName) {
  static const char kOperation[] = "AddClientDigestAuthorizationFromChallenge";
  CStdStr user;
  CStdStr secret;
  if (!TakeCredentials(kOperation, userName, password, serverName, user, secret)) return false;
  SDigestChallenge challenge;
  ParseDigestChallenge(challenge, header);
  CStdStr method;
  CStdStr target;
  if (!ReadAddress(kOperation, command, method, target)) return false;

  // The challenge's qop and stale flag are not consulted: the answer is always qop "auth".
  info.Method = method;
  info.Scheme = "Digest";
  info.UserName = user;
  info.Realm = challenge.Realm;
  info.Nonce = challenge.Nonce;
  info.Uri = target;
  info.Qop = "auth";
  // The count tells how often the client has used this nonce, so a new challenge starts it at 1.
  info.NonceCount = 1;
  info.ClientNonce = NewClientNonce();
  info.Response.clear();
  info.Opaque = challenge.Opaque;
  info.AuthorizationLine.clear();
  PutAuthorizationLine(command, info, secret);
  return true;
}

bool AddClientDigestAuthorization(CCommandBlock& command, DigestAuthorizationInfo& info, const char* userName,
                                  const char* password, const char* serverName) {
  static const char kOperation[] = "AddClientDigestAuthorization";
  // The opaque is optional (lighttpd sends none): a state without one is still usable.
  if (info.Realm.empty() || info.Nonce.empty() || info.ClientNonce.empty()) {
    Log(eLogDebug, "%s: Can't use supplied empty DigestAuthorizationInfo", kOperation);
    return false;
  }
  CStdStr user;
  CStdStr secret;
  if (!TakeCredentials(kOperation, userName, password, serverName, user, secret)) return false;
  CStdStr method;
  CStdStr target;
  if (!ReadAddress(kOperation, command, method, target)) return false;
  // One challenge serves every request to its path, whatever the query.
  if (PathOf(target) != PathOf(info.Uri)) {
    Log(eLogWarning, "%s: Can not re-use previous DigestAuthorizationInfo with URI %s for requested URI %s",
        kOperation, info.Uri.c_str(), target.c_str());
    return false;
  }
  info.Method = method;
  info.Scheme = "Digest";
  info.UserName = user;
  info.Uri = target;
  // Raised after the last check, so a refused call uses up no number. The request after an
  // answered challenge goes out with nc=00000002. Realm, nonce, client nonce and opaque stay as
  // the challenge left them.
  ++info.NonceCount;
  info.Response.clear();
  info.AuthorizationLine.clear();
  PutAuthorizationLine(command, info, secret);
  return true;
}

CStdStr BuildBasicAuthorizationLine(const char* userName, const char* password) {
  return HttpFraming::BasicAuthorizationLine(CStdStr(userName), CStdStr(password));
}
