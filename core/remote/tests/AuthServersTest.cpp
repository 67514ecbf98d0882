// Digest and Basic authorisation against real servers: lighttpd (mod_auth, htdigest) and
// apache2 (mod_auth_digest, mod_auth_basic), each with a Digest and a Basic area.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/Device.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/MessengerManager.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "platform/os/Event.h"

namespace {

// Result codes handed to the messenger manager with each job. RunJob waits on the event alone and
// does not look at which code was reported.
constexpr int32_t kOk = 201;
constexpr int32_t kError = 202;

// The body of each reply, or "error" for each failed request.
class CReplyDevice : public CDevice {
 public:
  CReplyDevice() : CDevice(false) { SetName("Basic Client"); }

  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override {
    // The base class's result is ignored: the body is recorded and the reply accepted either way.
    CDevice::OnReceived(reply, command);
    Add(reply.Data.ToString());
    return true;
  }
  void OnError(const CCommandBlock& command, int32_t kind) override {
    CDevice::OnError(command, kind);
    Add("error");
  }
  std::string WaitForReply() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The predicate is tested before the wait, so a reply that came earlier is not missed. After
    // 30 s without one the result is an empty string. The first reply is not removed, so a second
    // call would return it again.
    m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_Replies.empty(); });
    return m_Replies.empty() ? std::string() : m_Replies.front();
  }

 private:
  void Add(const std::string& reply) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Replies.push_back(reply);
    m_Changed.notify_all();
  }
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<std::string> m_Replies;
};

struct SJobResult {
  bool Got = false;
  std::string Body;
};

// Starts the job (again, with reuseId) and waits for its result.
SJobResult RunJob(CMessengerManager& manager, int32_t port, const char* password, const char* path, int32_t& id) {
  os::CEvent done(os::EResetPolicy::Manual);
  // The id goes in as the job to reuse and comes back as the job's id, so a caller that keeps its
  // variable from call to call runs the same job; -1 starts the first.
  id = manager.AddJobToServer("op", password, "127.0.0.1", port, false, "", 0, 30000, path, CDataArray(), false,
                              &done, kOk, kError, CMultiArray<CDataArray>(), nullptr, id, CTimeInterval());
  SJobResult result;
  // A wait that fails or times out leaves Got false and Body empty, which differs from an error
  // result, whose Body begins with "error: ".
  if (os::WaitForSingleObject(done, 30000) != 0) return result;
  CDataArray header;
  CDataArray body;
  result.Got = manager.WaitForJobResult(id, header, body, nullptr, CTimeInterval(), nullptr, false);
  // A received page has a header; an error result has none.
  result.Body = (header.IsEmpty() ? "error: " : "") + body.ToString();
  return result;
}

class AuthServers : public ::testing::TestWithParam<CAuthHttpServer::EKind> {};

TEST_P(AuthServers, DigestAnswersAreAcceptedAndReusedWithRisingCounts) {
  CAuthHttpServer server;
  ASSERT_TRUE(server.Start(GetParam(), "op", "pw"));
  CMessengerManager manager;

  // The same job again and again keeps its messenger and with it the Digest state.
  // A value its builder encoded keeps its escapes, on the wire and in the uri.
  const char* const paths[] = {"/digest/page.txt", "/digest/page.txt?x=1&y=2", "/digest/page.txt",
                               "/digest/page.txt?from=01-02-2026 10:00:00", "/digest/page.txt?name=a%26b%3Dc"};
  const char* const uris[] = {"/digest/page.txt", "/digest/page.txt?x=1&y=2", "/digest/page.txt",
                              "/digest/page.txt?from=01-02-2026%2010%3A00%3A00", "/digest/page.txt?name=a%26b%3Dc"};
  // Kept outside the loop, like the manager, because a fresh id for each path would not show the
  // Digest state being reused.
  int32_t id = -1;
  std::string clientNonce;
  for (size_t i = 0; i < std::size(paths); ++i) {
    SCOPED_TRACE(paths[i]);
    const SJobResult result = RunJob(manager, server.Port(), "pw", paths[i], id);
    EXPECT_TRUE(result.Got);
    EXPECT_EQ(result.Body, "digest page");
    std::string answer;
    ASSERT_TRUE(server.NextAuthorization(answer));
    // The count has eight digits: the first path gives "00000001" and the fifth "00000005". The
    // fixed seven zeros hold for up to nine paths.
    EXPECT_EQ(DigestParameter(answer, "nc"), "0000000" + std::to_string(i + 1));
    // A raw space becomes %20 and a colon %3A, while an existing %26 stays as it is and does not
    // turn into %2526.
    EXPECT_EQ(DigestParameter(answer, "uri"), uris[i]);
    // The first answer sets the client nonce that the later ones must repeat, so the comparison
    // below says something only from the second path on.
    if (i == 0) clientNonce = DigestParameter(answer, "cnonce");
    EXPECT_EQ(DigestParameter(answer, "cnonce"), clientNonce);
    // The expected response is worked out apart from the client, from the expected uri and the
    // nonce, count and client nonce that it sent. A wrong hash therefore shows up even if the
    // server were lenient.
    EXPECT_EQ(DigestParameter(answer, "response"),
              PythonDigestResponse("op", "area", "pw", "GET", uris[i], DigestParameter(answer, "nonce"),
                                   DigestParameter(answer, "nc"), clientNonce));
  }
}

TEST_P(AuthServers, AWrongPasswordEndsAsAnErrorWithThePage) {
  CAuthHttpServer server;
  ASSERT_TRUE(server.Start(GetParam(), "op", "pw"));
  CMessengerManager manager;
  int32_t id = -1;
  const SJobResult result = RunJob(manager, server.Port(), "wrong", "/digest/page.txt", id);
  // Got is true although the login fails: the job did end and its result could be fetched. The
  // failure shows in the missing header, which RunJob turns into the "error: " prefix.
  EXPECT_TRUE(result.Got);
  EXPECT_EQ(result.Body.rfind("error: ", 0), 0u) << result.Body;
  EXPECT_NE(result.Body.find("401"), std::string::npos) << result.Body;
}

TEST_P(AuthServers, BasicIsAcceptedByTheBasicArea) {
  CAuthHttpServer server;
  ASSERT_TRUE(server.Start(GetParam(), "op", "pw"));
  CTcpIpPort port;
  port.SetServerName("127.0.0.1");
  port.SetServerPort(server.Port());
  port.SetConnectionPerCommand(true);
  CHttpPacketiser packetiser;
  CHttpFlowController flowController;
  // Declared after the port, packetiser and flow controller, so it is destroyed before the objects
  // it was created with.
  CReplyDevice device;
  device.Create(&port, &packetiser, &flowController);
  device.Open();
  device.SendBasicAuthGet("/basic/page.txt", "op", "pw", "Basic Page");
  // A failed request would give "error" and a missing reply an empty string, so neither can pass
  // for the page.
  EXPECT_EQ(device.WaitForReply(), "basic page");
  device.Close(true, false);
}

INSTANTIATE_TEST_SUITE_P(, AuthServers,
                         ::testing::Values(CAuthHttpServer::EKind::Lighttpd, CAuthHttpServer::EKind::Apache),
                         [](const ::testing::TestParamInfo<CAuthHttpServer::EKind>& info) {
                           // Names the instances by server, as in
                           // BasicIsAcceptedByTheBasicArea/Apache; without this they would end in
                           // 0 and 1.
                           return info.param == CAuthHttpServer::EKind::Lighttpd ? "Lighttpd" : "Apache";
                         });

// The fake server's own check agrees with curl's Digest client.
TEST(FakeRecordingServer, AcceptsCurlsDigestAnswerAndRefusesAWrongOne) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"auth": {"scheme": "Digest", "user": "op", "password": "pw", "realm": "rec"},
                               "routes": {"/device/get": {"body": "<xml/>"}}})"));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/device/get?type=9";
  for (const char* password : {"pw", "wrong"}) {
    SCOPED_TRACE(password);
    CPeerProcess curl;
    // The body is thrown away and only the final status code is printed, so the first line read
    // from curl is that code.
    ASSERT_TRUE(curl.Start({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}\\n", "--digest", "-u",
                            std::string("op:") + password, url}));
    std::string status;
    ASSERT_TRUE(curl.ReadLine(status));
    // One side is a std::string, so the text is compared and not the two pointers.
    EXPECT_EQ(status, password == std::string("pw") ? "200" : "401");
    SServerRequest request;
    ASSERT_TRUE(server.NextRequest(request));
    // With --digest curl first asks without credentials to get the challenge, so each run yields
    // two requests: this refused one and then the answer, which depends on the password.
    EXPECT_EQ(request.Auth, "refused no Authorization");
    ASSERT_TRUE(server.NextRequest(request));
    EXPECT_EQ(request.Auth, password == std::string("pw") ? "ok" : "refused response");
  }
}

}  // namespace
