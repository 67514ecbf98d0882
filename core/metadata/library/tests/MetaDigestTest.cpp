#include "core/metadata/library/MetaDigest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/remote/tests/support/RecordingServerPeers.h"
#include "platform/net/Socket.h"

namespace {

class MetaDigest : public ::testing::Test {
 protected:
  void TearDown() override { SetMetaDigestClientNonceForTesting(nullptr); }
};

TEST_F(MetaDigest, AnswersTheRfc2617Example) {
  const char* reply =
      "HTTP/1.1 401 Unauthorized\r\n"
      "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n"
      "Content-Length: 0\r\n\r\n";
  SetMetaDigestClientNonceForTesting("0a4f113b");
  SMetaDigestState state;
  state.Method = "GET";
  state.Uri = "/dir/index.html";
  EXPECT_EQ(
      "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, nc=00000001, "
      "cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n",
      BuildDigestAuthorization(reply, "Mufasa", "Circle Of Life", state));
  EXPECT_EQ("6629fae49393a05397450978507c4ef1", state.Response);
  EXPECT_EQ(1u, state.NonceCount);
  EXPECT_EQ("Digest", state.Scheme);

  // A second challenge starts again at count 1.
  state.NonceCount = 5;
  BuildDigestAuthorization(reply, "Mufasa", "Circle Of Life", state);
  EXPECT_EQ(1u, state.NonceCount);
}

TEST_F(MetaDigest, EveryChallengeGetsANewRandomClientNonce) {
  std::set<std::string> nonces;
  SMetaDigestState state;
  for (int i = 0; i < 4; ++i) {
    BuildDigestAuthorization("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"", "u", "p", state);
    EXPECT_EQ(16u, state.ClientNonce.size());
    EXPECT_EQ(std::string::npos, state.ClientNonce.find_first_not_of("0123456789abcdef"));
    nonces.insert(state.ClientNonce);
  }
  EXPECT_EQ(4u, nonces.size());
}

TEST_F(MetaDigest, ChallengeFieldsFollowTheFinderRules) {
  const struct {
    const char* Reply;
    const char* Realm;
    const char* Nonce;
    const char* Opaque;
  } cases[] = {
      // Header name in lower case, parameter names in capitals; values keep their case.
      {"HTTP/1.1 401 X\r\nwww-authenticate: Digest REALM=\"Area\", Nonce=\"AbC\", OPAQUE=\"Op\"\r\n", "Area", "AbC", "Op"},
      // After a comma without a blank it is read; after two blanks it is not.
      {"HTTP/1.1 401 X\nWWW-Authenticate: Digest realm=\"a\",nonce=\"n\",  opaque=\"o\"\n", "a", "n", ""},
      // A doubled quote stays; an unclosed quote gives empty.
      {"x\nWWW-Authenticate: Digest realm=\"a\"\"b\", nonce=\"open", "a\"\"b", "", ""},
      // Unquoted values run to the next comma, the last one to the end of the line.
      {"x\nWWW-Authenticate :  Digest realm=plain value, nonce=last one\r\nOther: 1", "plain value", "last one", ""},
      // Not at the start and not after a line feed: no header at all.
      {"HTTP/1.1 401 X WWW-Authenticate: Digest realm=\"a\", nonce=\"n\"", "", "", ""},
      // No blank after the scheme.
      {"WWW-Authenticate: Digest", "", "", ""},
      // At the start of the reply, before a later one.
      {"WWW-Authenticate: Digest realm=\"first\"\nWWW-Authenticate: Digest realm=\"second\"", "first", "", ""},
  };
  for (const auto& c : cases) {
    SMetaDigestChallenge challenge;
    challenge.Opaque = "stale";
    challenge.Parse(c.Reply);
    EXPECT_EQ(c.Realm, challenge.Realm) << c.Reply;
    EXPECT_EQ(c.Nonce, challenge.Nonce) << c.Reply;
    EXPECT_EQ(c.Opaque, challenge.Opaque) << c.Reply;
  }

  // Without opaque the answer still ends with an empty one.
  SMetaDigestState state;
  const CStdStr line = BuildDigestAuthorization("HTTP/1.1 401\r\n", "u", "p", state);
  EXPECT_NE(std::string::npos, line.find("realm=\"\", nonce=\"\""));
  EXPECT_EQ(", opaque=\"\"\r\n", line.substr(line.size() - 13));

  CStdStr value = "kept";
  EXPECT_FALSE(GetHeaderValue("a: 1", "b", value, true));
  EXPECT_FALSE(GetHeaderValue("A: 1", "a", value, false));
  EXPECT_FALSE(GetHeaderParam("x=1", "y", value, true));
  EXPECT_EQ("kept", value);
  EXPECT_TRUE(GetHeaderValue("A: 1\r\nB:\t two \r\n", "B", value, false));
  EXPECT_EQ("two ", value);
}

// One HTTP exchange over a plain socket; the whole reply.
std::string Exchange(int32_t port, const std::string& request) {
  net::CSocket socket;
  net::SSocketAddress address;
  const net::SSocketWait wait{nullptr, nullptr, 10000};
  if (!socket.CreateStream() || !net::MakeSocketAddress("127.0.0.1", static_cast<uint16_t>(port), address) ||
      socket.Connect(address, wait) != net::ESocketEnd::Done) {
    return "no connection";
  }
  size_t sent = 0;
  if (socket.Send(request.data(), request.size(), wait, &sent) != net::ESocketEnd::Done) return "not sent";
  std::string reply;
  char buffer[4096];
  size_t received = 0;
  while (socket.Receive(buffer, sizeof(buffer), wait, &received) == net::ESocketEnd::Done && received > 0) {
    reply.append(buffer, received);
  }
  return reply;
}

TEST_F(MetaDigest, LighttpdAcceptsTheAnswerAndRefusesAWrongPassword) {
  CAuthHttpServer server;
  if (!server.Start(CAuthHttpServer::EKind::Lighttpd, "op", "pw")) GTEST_SKIP() << "lighttpd does not start";
  const std::string uri = "/digest/page.txt";
  const std::string request = "GET " + uri + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";

  for (const char* password : {"pw", "wrong"}) {
    const std::string challenge = Exchange(server.Port(), request + "\r\n");
    ASSERT_EQ(0u, challenge.find("HTTP/1.1 401")) << challenge;
    SMetaDigestState state;
    state.Method = "GET";
    state.Uri = uri;
    const CStdStr answer = BuildDigestAuthorization(challenge.c_str(), "op", password, state);
    const std::string reply = Exchange(server.Port(), request + answer + "\r\n");
    if (std::string(password) == "pw") {
      EXPECT_EQ(0u, reply.find("HTTP/1.1 200")) << reply;
      EXPECT_NE(std::string::npos, reply.find("digest page"));
    } else {
      EXPECT_EQ(0u, reply.find("HTTP/1.1 401")) << reply;
    }
  }
}

}  // namespace
