// Basic and Digest Authorization lines of the requests that devices queue.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>

#include "core/device/HttpAuthorization.h"
#include "core/device/ServerCredentials.h"
#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/SerialPort.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/tests/DeviceTestSupport.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

// A whole 401 response rather than a bare header line, so the parser has to find the challenge
// between a status line and another header. Several tests share it and expect its realm, nonce,
// opaque and qop back, so a change here must be carried into their expected values.
constexpr char kChallenge[] =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"area\", qop=\"auth\", "
    "nonce=\"n0nce\", opaque=\"0paque\"\r\nContent-Length: 0\r\n\r\n";

// The address is the method, one space and the target, with no HTTP version; the command text is
// header lines that each end in CRLF. Tests that expect an untouched command compare against the
// default line.
CCommandBlock Request(const char* address, const char* lines = "User-Agent: test\r\n") {
  CCommandBlock command;
  command.Address = CDataArray(address);
  command.Command = CDataArray(lines);
  return command;
}

// The Authorization value of the command's lines, empty when it has none.
std::string Authorization(const CCommandBlock& command) {
  const std::string lines = command.Command.ToString();
  const size_t at = lines.find("Authorization: ");
  if (at == std::string::npos) return std::string();
  // 15 is the length of "Authorization: ", so the result starts at the scheme, as in "Digest
  // username=...". The search for the line end starts at the match, which skips the CRLFs of
  // earlier lines.
  return lines.substr(at + 15, lines.find("\r\n", at) - at - 15);
}

// The value of one parameter of a Digest Authorization value, quotes kept.
std::string Parameter(const std::string& value, const std::string& name) {
  // The leading space and the "=" make the match exact: " nonce=" does not match inside "cnonce=".
  // The first parameter is found as well, because a space follows the scheme.
  const size_t at = value.find(" " + name + "=");
  if (at == std::string::npos) return std::string();
  const size_t begin = at + name.size() + 2;
  // For the last parameter no ", " follows, so find gives npos; the length is then far too large
  // and substr stops at the end of the text. A value that itself held ", " would be cut there.
  return value.substr(begin, value.find(", ", begin) - begin);
}

// Keeps the captured lines whose key is that of digest authentication, in their captured order, so
// that lines logged under other keys do not disturb the counts the tests check.
std::vector<SCapturedLine> DigestLines(CRuntimeLogCapture& log) {
  std::vector<SCapturedLine> lines;
  for (SCapturedLine& line : log.Take()) {
    if (line.Key == CLogRouter::MakeKey(eLogCallerDigestAuthentication)) lines.push_back(line);
  }
  return lines;
}

// Registers itself as the credential source for as long as it lives. The destructor sets the
// source to null rather than restoring an earlier one, so two tables must not overlap in time.
class CCredentialTable : public IServerCredentials {
 public:
  CCredentialTable() { SetServerCredentials(this); }
  ~CCredentialTable() { SetServerCredentials(nullptr); }
  // The name becomes a std::string key for the lookup, so it must not be null. For an unknown
  // server both output strings keep what they held.
  bool FindServerCredentials(const char* serverName, CStdStr& userName, CStdStr& password) override {
    const auto found = Servers.find(serverName);
    if (found == Servers.end()) return false;
    userName = found->second.first;
    password = found->second.second;
    return true;
  }
  // Server name to user name (first) and password (second).
  std::map<std::string, std::pair<std::string, std::string>> Servers;
};

TEST(DigestChallenge, ReadsTheParametersWhateverTheCaseOfTheirNames) {
  struct SCase {
    const char* Header;
    const char* Scheme;
    const char* Realm;
    const char* Nonce;
    const char* Opaque;
    const char* Qop;
    bool Stale;
  };
  // The rows mix quoted and bare values and commas with and without a following space. Parameter
  // names match in any case, but the stale value does not: "true" sets the flag and "TRUE" leaves
  // it false. A scheme other than Digest is expected to give an empty Scheme, just like a missing
  // header.
  const SCase cases[] = {
      {kChallenge, "Digest", "area", "n0nce", "0paque", "auth", false},
      // lighttpd's form: more parameters, no opaque, the header name in lower case
      {"www-authenticate: Digest realm=\"area\", charset=\"UTF-8\", algorithm=MD5, nonce=\"6b1f:f1\", qop=\"auth\"\r\n",
       "Digest", "area", "6b1f:f1", "", "auth", false},
      {"WWW-Authenticate: Digest REALM=\"Area One\",NONCE=\"AbC\",Opaque=Xy,qop=\"auth-int\",stale=true\r\n", "Digest",
       "Area One", "AbC", "Xy", "auth-int", true},
      {"WWW-Authenticate: Digest realm=\"a\", stale=TRUE\r\n", "Digest", "a", "", "", "", false},
      {"WWW-Authenticate: Negotiate\r\n", "", "", "", "", "", false},
      {"Content-Length: 0\r\n", "", "", "", "", "", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Header);
    SDigestChallenge challenge;
    // Filled beforehand so that the rows expecting an empty realm prove that parsing clears old
    // values instead of only overwriting those it finds.
    challenge.Realm = "left over";
    ParseDigestChallenge(challenge, c.Header);
    EXPECT_EQ(challenge.Scheme, c.Scheme);
    EXPECT_EQ(challenge.Realm, c.Realm);
    EXPECT_EQ(challenge.Nonce, c.Nonce);
    EXPECT_EQ(challenge.Opaque, c.Opaque);
    EXPECT_EQ(challenge.Qop, c.Qop);
    EXPECT_EQ(challenge.Stale, c.Stale);
  }
}

// The example of RFC 2617, section 3.5.
TEST(DigestAuthorization, ComputesTheResponseOfTheRfcExample) {
  DigestAuthorizationInfo info;
  info.Method = "GET";
  info.UserName = "Mufasa";
  info.Realm = "testrealm@host.com";
  info.Nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  info.Uri = "/dir/index.html";
  info.NonceCount = 1;
  info.ClientNonce = "0a4f113b";
  info.Opaque = "5ccc069c403ebaf9f0171e9517f40e41";
  // Qop is never assigned in this test, yet the header below carries qop=auth and the field reads
  // "auth" afterwards.
  EXPECT_EQ(info.ComputeResponse("Circle Of Life"), "6629fae49393a05397450978507c4ef1");
  // The text is compared whole, so parameter order and quoting count: qop and nc stand without
  // quotes, nc is padded to eight digits, and no CRLF ends the line.
  EXPECT_EQ(info.BuildAuthorizationHeader("Circle Of Life"),
            "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, nc=00000001, "
            "cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  EXPECT_EQ(info.Qop, "auth");
  EXPECT_EQ(info.AuthorizationLine, info.BuildAuthorizationHeader("Circle Of Life"));
}

// The whole target, query included, is the digest-uri; one challenge serves every later
// request to the same path with a rising count and the same client nonce.
TEST(DigestAuthorization, AnswersTheChallengeAndReusesItForThePath) {
  DigestAuthorizationInfo info;
  CCommandBlock first = Request("GET /recording/get?from=1&to=2");
  // User name and password are both given, so a null server name is accepted; no lookup is needed.
  ASSERT_TRUE(AddClientDigestAuthorizationFromChallenge(first, info, kChallenge, "op", "pw", nullptr));
  const std::string answer = Authorization(first);
  EXPECT_EQ(Parameter(answer, "uri"), "\"/recording/get?from=1&to=2\"");
  EXPECT_EQ(Parameter(answer, "nc"), "00000001");
  EXPECT_EQ(Parameter(answer, "qop"), "auth");
  EXPECT_EQ(Parameter(answer, "opaque"), "\"0paque\"");
  const std::string clientNonce = Parameter(answer, "cnonce");
  // Ten characters are the two quotes around eight digits.
  ASSERT_EQ(clientNonce.size(), 10u);
  // Starting after the opening quote, the first character that is no lower-case hex digit must be
  // the closing quote at index 9. A shorter or upper-case value would stop the search earlier.
  EXPECT_EQ(clientNonce.find_first_not_of("0123456789abcdef", 1), 9u);
  // rfind with position 0 can match only at the start, so this is a prefix test: the existing line
  // stays first and the new one follows it.
  EXPECT_EQ(first.Command.ToString().rfind("User-Agent: test\r\nAuthorization: Digest ", 0), 0u);
  EXPECT_EQ(Parameter(answer, "response"), "\"" + info.Response + "\"");

  // Same path as the challenged request, but once without a query and once with another query and
  // method; neither difference may prevent the reuse.
  const char* const later[] = {"GET /recording/get", "POST /recording/get?from=3"};
  for (size_t i = 0; i < std::size(later); ++i) {
    SCOPED_TRACE(later[i]);
    CCommandBlock command = Request(later[i]);
    ASSERT_TRUE(AddClientDigestAuthorization(command, info, "op", "pw", nullptr));
    const std::string value = Authorization(command);
    EXPECT_EQ(Parameter(value, "nc"), i == 0 ? "00000002" : "00000003");
    EXPECT_EQ(Parameter(value, "cnonce"), clientNonce);
    // Pointer arithmetic skips the method and its space: in "GET /recording/get" the space is at
    // 3, so the text from index 4 is the expected uri.
    EXPECT_EQ(Parameter(value, "uri"), "\"" + std::string(later[i] + std::string(later[i]).find(' ') + 1) + "\"");
    EXPECT_EQ(info.Method, i == 0 ? "GET" : "POST");
    // The response is that of the state now: method, this uri and this count.
    EXPECT_EQ(Parameter(value, "response"), "\"" + info.ComputeResponse("pw") + "\"");
  }

  // Another path is not authorised and leaves the state alone.
  CRuntimeLogCapture log;
  CCommandBlock other = Request("GET /device/get");
  EXPECT_FALSE(AddClientDigestAuthorization(other, info, "op", "pw", nullptr));
  EXPECT_EQ(other.Command.ToString(), "User-Agent: test\r\n");
  // The count stays at that of the last request answered, 3, so a refused request uses up no nonce
  // count.
  EXPECT_EQ(info.NonceCount, 3);
  EXPECT_EQ(info.Uri, "/recording/get?from=3");
  const std::vector<SCapturedLine> lines = DigestLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text,
            "AddClientDigestAuthorization: Can not re-use previous DigestAuthorizationInfo with URI "
            "/recording/get?from=3 for requested URI /device/get");
  EXPECT_EQ(lines[0].Level, eLogWarning);

  // A new challenge starts again at 1 with a new state.
  CCommandBlock again = Request("GET /recording/get");
  // The same state object is passed in with its old nonce and a count of 3, and the challenge is a
  // single header line without qop. The count must still start over.
  ASSERT_TRUE(AddClientDigestAuthorizationFromChallenge(
      again, info, "WWW-Authenticate: Digest realm=\"area\", nonce=\"other\", opaque=\"0paque\"\r\n", "op", "pw",
      nullptr));
  EXPECT_EQ(Parameter(Authorization(again), "nc"), "00000001");
  EXPECT_EQ(info.Nonce, "other");
}

// lighttpd and apache may send no opaque; the answer then has none, and it is re-used all
// the same.
TEST(DigestAuthorization, AChallengeWithoutOpaqueIsAnsweredWithoutAndReused) {
  DigestAuthorizationInfo info;
  CCommandBlock first = Request("GET /digest/page.txt");
  ASSERT_TRUE(AddClientDigestAuthorizationFromChallenge(
      first, info, "WWW-Authenticate: Digest realm=\"area\", nonce=\"n\", qop=\"auth\"\r\n", "op", "pw", nullptr));
  EXPECT_EQ(Authorization(first).find("opaque"), std::string::npos);
  CCommandBlock next = Request("GET /digest/page.txt");
  ASSERT_TRUE(AddClientDigestAuthorization(next, info, "op", "pw", nullptr));
  // A count of 2 shows that an empty opaque does not make the stored state count as unusable.
  EXPECT_EQ(Parameter(Authorization(next), "nc"), "00000002");
}

TEST(DigestAuthorization, QuotesUserNameAndRealmAndReplacesEveryAuthorizationLine) {
  DigestAuthorizationInfo info;
  // Two old lines in different spellings stand on either side of another header. Both must go,
  // whatever their case, while the line between them stays.
  CCommandBlock command =
      Request("GET /a", "authorization: Basic eDp5\r\nUser-Agent: test\r\nAUTHORIZATION: Digest old\r\n");
  // The realm arrives as a""b\c within its outer quotes. The inner quotes must not end the value,
  // and the backslash is taken as it stands.
  ASSERT_TRUE(AddClientDigestAuthorizationFromChallenge(
      command, info, "WWW-Authenticate: Digest realm=\"a\"\"b\\c\", nonce=\"n\", opaque=\"o\"\r\n", "o\"p\\", "pw",
      nullptr));
  const std::string lines = command.Command.ToString();
  EXPECT_EQ(lines.rfind("User-Agent: test\r\nAuthorization: Digest username=\"o\\\"p\\\\\", realm=\"a\\\"\\\"b\\\\c\",", 0),
            0u)
      << lines;
  EXPECT_EQ(lines.find("Basic"), std::string::npos);
  EXPECT_EQ(lines.find("old"), std::string::npos);
  // The hash is of the texts themselves.
  EXPECT_EQ(info.UserName, "o\"p\\");
  EXPECT_EQ(info.Realm, "a\"\"b\\c");
}

TEST(DigestAuthorization, FailuresLeaveTheCommandAndSayWhy) {
  CCredentialTable credentials;
  credentials.Servers["known"] = {"op", "pw"};
  // One successful answer serves as the starting state; each row below works on its own copy, so
  // no row sees changes made by another.
  DigestAuthorizationInfo answered;
  CCommandBlock seed = Request("GET /a");
  ASSERT_TRUE(AddClientDigestAuthorizationFromChallenge(seed, answered, kChallenge, "op", "pw", nullptr));

  struct SCase {
    bool FromChallenge;
    const char* Address;
    const char* Server;
    bool Empty;  // with a state that no challenge filled
    const char* Text;
    uint32_t Level;
  };
  // Each row breaks one thing only: the address rows name a known server so that the credential
  // lookup succeeds and the address check is what fails. A null and an empty server name give the
  // same message. An empty address or empty state is logged at debug level, the other failures as
  // errors.
  const SCase cases[] = {
      {true, "GET /a", nullptr, false,
       "AddClientDigestAuthorizationFromChallenge: No servername specified for username/password lookup", eLogError},
      {true, "GET /a", "unknown", false, "AddClientDigestAuthorizationFromChallenge: No interrogator found for server unknown",
       eLogError},
      {true, "", "known", false, "AddClientDigestAuthorizationFromChallenge: Empty address supplied", eLogDebug},
      {true, "GET/a", "known", false,
       "AddClientDigestAuthorizationFromChallenge: No space character found in address string 'GET/a'", eLogError},
      {false, "GET /a", "known", true, "AddClientDigestAuthorization: Can't use supplied empty DigestAuthorizationInfo",
       eLogDebug},
      {false, "GET /a", "", false,
       "AddClientDigestAuthorization: No servername specified for username/password lookup", eLogError},
      {false, "GET /a", "unknown", false, "AddClientDigestAuthorization: No interrogator found for server unknown",
       eLogError},
      {false, "GET/a", "known", false,
       "AddClientDigestAuthorization: No space character found in address string 'GET/a'", eLogError},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // A new capture for each row, so that the count of exactly one line covers this call alone.
    CRuntimeLogCapture log;
    DigestAuthorizationInfo info = c.Empty ? DigestAuthorizationInfo() : answered;
    CCommandBlock command = Request(c.Address);
    const bool done = c.FromChallenge
                          ? AddClientDigestAuthorizationFromChallenge(command, info, kChallenge, nullptr, nullptr, c.Server)
                          : AddClientDigestAuthorization(command, info, nullptr, nullptr, c.Server);
    EXPECT_FALSE(done);
    EXPECT_EQ(command.Command.ToString(), "User-Agent: test\r\n");
    const std::vector<SCapturedLine> lines = DigestLines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, c.Text);
    EXPECT_EQ(lines[0].Level, c.Level);
  }

  // Without credentials given, the server's are taken.
  DigestAuthorizationInfo info;
  CCommandBlock command = Request("GET /a");
  // One missing credential is enough to trigger the lookup. The user name is "op" in both places,
  // so it is the response computed with "pw" that shows the table was used.
  ASSERT_TRUE(AddClientDigestAuthorizationFromChallenge(command, info, kChallenge, "op", nullptr, "known"));
  EXPECT_EQ(info.UserName, "op");
  EXPECT_EQ(info.Response, info.ComputeResponse("pw"));
}

TEST(DigestAuthorization, ClearEmptiesTheStateAndZeroesTheCount) {
  DigestAuthorizationInfo info;
  // A fresh state starts at 1 but a cleared one at 0, so the two are not interchangeable.
  EXPECT_EQ(info.NonceCount, 1);
  CCommandBlock command = Request("GET /a");
  ASSERT_TRUE(AddClientDigestAuthorizationFromChallenge(command, info, kChallenge, "op", "pw", nullptr));
  info.Clear();
  EXPECT_EQ(info.NonceCount, 0);
  EXPECT_TRUE(info.GetUserName().empty());
  EXPECT_TRUE(info.Nonce.empty() && info.ClientNonce.empty() && info.AuthorizationLine.empty());
  CCommandBlock next = Request("GET /a");
  // After Clear the state can no longer answer a request, even for the path it was made for; a new
  // challenge is needed.
  EXPECT_FALSE(AddClientDigestAuthorization(next, info, "op", "pw", nullptr));
}

TEST(BasicAuthorization, EncodesUserAndPassword) {
  // The text encoded is the user name, a colon and the password. Unlike the digest header, this
  // line already ends in CRLF.
  EXPECT_EQ(BuildBasicAuthorizationLine("user", "secret"), "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n");
  EXPECT_EQ(BuildBasicAuthorizationLine("", ""), "Authorization: Basic Og==\r\n");
  // A null user name counts as empty, so ":pw" is encoded.
  EXPECT_EQ(BuildBasicAuthorizationLine(nullptr, "pw"), "Authorization: Basic OnB3\r\n");
}

TEST(BasicAuthorization, SendBasicAuthGetQueuesTheRequestOnTcpIpOnly) {
  struct SCase {
    bool UseProxy;
    const char* User;
    const char* Password;
    const char* Lines;
    const char* Prefix;
  };
  // Empty and null credentials differ: empty ones still produce an Authorization line, encoding
  // just ":", while null ones leave it out. The prefix with scheme, host and port is expected only
  // with a proxy.
  const SCase cases[] = {
      {false, "user", "secret", "Host: cam:8080\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n", ""},
      {true, "", "", "Host: cam:8080\r\nAuthorization: Basic Og==\r\n", "http://cam:8080"},
      {false, nullptr, nullptr, "Host: cam:8080\r\n", ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Lines);
    CTcpIpPort port(true);
    port.SetServerName("cam");
    port.SetServerPort(8080);
    port.SetUseProxy(c.UseProxy);
    CHttpPacketiser packetiser(true);
    // A leftover prefix shows that each send sets the prefix anew; without a proxy it must become
    // empty, not stay as it was.
    packetiser.SetUrlPrefix("stale");
    CTestDevice device(true);
    device.Create(&port, &packetiser, nullptr);
    device.SendBasicAuthGet("/image.jpg?size=2", c.User, c.Password, "Get Image");
    CCommandBlock command;
    ASSERT_TRUE(device.PopCommand(command));
    // The queued address is the bare target even when a proxy is used; the host part is kept in
    // the packetiser's prefix.
    EXPECT_EQ(command.Address.ToString(), "GET /image.jpg?size=2");
    EXPECT_EQ(command.Command.ToString(), c.Lines);
    EXPECT_EQ(command.GetDescription(), "Get Image");
    EXPECT_EQ(packetiser.GetUrlPrefix(), c.Prefix);
  }

  // With a serial port the same call must queue nothing, although the packetiser is an HTTP one
  // and the credentials are complete.
  CSerialPort serial(true);
  CHttpPacketiser packetiser(true);
  CTestDevice device(true);
  device.Create(&serial, &packetiser, nullptr);
  device.SendBasicAuthGet("/image.jpg", "user", "secret", "Get Image");
  EXPECT_EQ(device.GetCommandCount(), 0);
}

}  // namespace
