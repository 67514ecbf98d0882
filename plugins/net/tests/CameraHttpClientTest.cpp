// The camera HTTP client against real peers on 127.0.0.1: the fake camera, lighttpd with
// Basic authorisation and tinyproxy.

#include "plugins/net/CameraHttpClient.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plugins/base/LibraryDevice.h"
#include "plugins/tests/support/CameraPeers.h"
#include "platform/net/NetError.h"
#include "platform/net/Socket.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

using plugins::CCameraHttpClient;

// 64 bytes of a detection raw-data part.
const std::string kRawData = std::string(32, 'r') + std::string(32, 'd');

// Replies of the fake camera by path. SetUp edits this text by searching it: it swaps the quoted
// word BIG for a long body and puts "/raw" before the last brace, so both must stay findable.
const char* const kRoutes = R"({
  "/ok": {"body": "hello"},
  "/empty": {"status": 204, "reason": "No Content"},
  "/bare": {"raw": "HTTP/1.1 204\r\n\r\n"},
  "/lf": {"body": "lf body", "eol": "\n"},
  "/locked": {"status": 401, "reason": "Unauthorized"},
  "/failing": {"status": 500, "reason": "Internal Server Error"},
  "/headerless": {"raw": "ModelName=JQM-Q21&Serial=1"},
  "/closed": {"raw": ""},
  "/silent": {"silent": true},
  "/hold": {"body": "partial", "hold": true},
  "/big": {"body": "BIG"},
  "/long*": {"status": 404, "reason": "Not Found"}
})";

// gtest builds the fixture anew for each test, so each one has its own fake camera with an empty
// request record and a client already pointed at it.
class CameraHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An editable copy of the routes. The word BIG with its quotes is 5 characters, which are
    // replaced by the long body in quotes of its own.
    std::string routes = kRoutes;
    // A body longer than one receive chunk.
    routes.replace(routes.find("\"BIG\""), 5, "\"" + std::string(20000, 'b') + "\"");
    // The backslashes are doubled because this text goes into JSON: the camera's JSON reader, not
    // the C++ compiler, turns them into line break bytes.
    const std::string raw = "\\r\\n--boundary\\r\\nContent-Type: application/octet-stream\\r\\n\\r\\n" + kRawData;
    // Inserted before the brace that closes the JSON object, so the leading comma separates the
    // new route from "/long*".
    routes.insert(routes.rfind('}'), ",\n  \"/raw\": {\"raw\": \"HTTP/1.0 200 OK\\r\\n\\r\\n" + raw + raw +
                                         "\\r\\n--boundary\\n\\n" + kRawData.substr(0, 10) + "\"}\n");
    // A fatal failure in SetUp keeps gtest from running the test body, so no test talks to a
    // camera that did not start.
    ASSERT_TRUE(m_Camera.Start(routes));
    m_Client.SetConnectInfo(ConnectInfo(m_Camera.Port()));
  }

  // The credentials "user:secret" give the Base64 text dXNlcjpzZWNyZXQ=, which the tests below
  // compare with or look for. Changing them means changing those texts too.
  static SLibDConnectInfo ConnectInfo(int32_t port) {
    SLibDConnectInfo info;
    info.hostName = "127.0.0.1";
    info.portNumber = port;
    info.timeoutMs = 10000;
    info.userName = "user";
    info.password = "secret";
    return info;
  }

  // True when the next request the camera sees is a marker request sent now: nothing
  // reached it before.
  bool NothingReachedTheCamera() {
    // Back to the direct connection, because the calling test may have left a proxy or another
    // host in the client.
    m_Client.SetConnectInfo(ConnectInfo(m_Camera.Port()));
    net::CSocket socket;
    m_Client.HttpGet(socket, "/ok?marker");
    SCameraRequest request;
    // A request that the camera saw earlier and that nobody has taken would come out here in place
    // of the marker. A test must therefore take the requests it expects before it calls this.
    return m_Camera.NextRequest(request) && request.Target == CameraUrl("/ok?marker");
  }

  // The absolute form of the URL, which a request carries as its target even when no proxy is set.
  std::string CameraUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_Camera.Port()) + path;
  }

  CFakeCamera m_Camera;
  CCameraHttpClient m_Client;
};

TEST_F(CameraHttpClientTest, RequestNamesTheCameraAndCarriesOnlyTheCredentials) {
  net::CSocket socket;
  // The path is a printf format, filled in with the arguments behind it.
  ASSERT_EQ(m_Client.HttpGet(socket, "/ok?inq=%s&n=%d", "system", 3), kLibDDone);
  std::string body;
  EXPECT_EQ(m_Client.ReceiveBody(socket, body, 0, 5000), 5);
  EXPECT_EQ(body, "hello");
  CCameraHttpClient::CloseSocket(socket);
  EXPECT_FALSE(socket.IsOpen());

  SCameraRequest request;
  ASSERT_TRUE(m_Camera.NextRequest(request));
  EXPECT_EQ(request.Method, "GET");
  EXPECT_EQ(request.Target, CameraUrl("/ok?inq=system&n=3"));
  // Comparing the whole list, and not just looking up one name, shows that no other header goes
  // out, not even Host.
  EXPECT_EQ(request.Headers, std::vector<std::string>{"Authorization: Basic dXNlcjpzZWNyZXQ="});
}

TEST_F(CameraHttpClientTest, EmptyCredentialsStillSendTheLoneColon) {
  SLibDConnectInfo info = m_Client.GetConnectInfo();
  info.userName.clear();
  info.password.clear();
  m_Client.SetConnectInfo(info);
  net::CSocket socket;
  EXPECT_EQ(m_Client.HttpGet(socket, "/ok"), kLibDDone);
  SCameraRequest request;
  ASSERT_TRUE(m_Camera.NextRequest(request));
  // "Og==" is the Base64 form of a single colon, the separator left over between the empty user
  // name and the empty password.
  EXPECT_EQ(request.Header("Authorization"), "Basic Og==");
}

TEST_F(CameraHttpClientTest, StatusDecidesTheOutcome) {
  struct SCase {
    const char* Path;
    int32_t Result;
    const char* Text;  // the last error text afterwards
  };
  const SCase cases[] = {
      {"/ok", kLibDDone, "before"},
      {"/empty", kLibDDone, "before"},
      {"/bare", kLibDDone, "before"},  // a status line without a reason
      {"/lf", kLibDDone, "before"},    // a header ended by "\n\n"
      {"/locked", kLibDUnauthorized, "Unauthorized"},
      {"/failing", kLibDNothingDone, "Internal Server Error"},
      {"/nowhere", kLibDNothingDone, "Not Found"},
      {"/headerless", kLibDNothingDone, "Status not found"},
      {"/closed", kLibDNothingDone, "Status not found"},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Path);
    // Known values to start from: a success sets the code to 0 but leaves the text "before" alone,
    // while a failure replaces both.
    m_Client.SetLastErrorText("before");
    m_Client.SetLastErrorCode(-300);
    net::CSocket socket;
    // Passed through "%s" because HttpGet would otherwise take the path itself as a format.
    EXPECT_EQ(m_Client.HttpGet(socket, "%s", test.Path), test.Result);
    // Only kLibDDone hands over an open socket, so a caller has nothing to close after a failure.
    EXPECT_EQ(socket.IsOpen(), test.Result == kLibDDone);
    EXPECT_EQ(m_Client.GetLastErrorCode(), test.Result == kLibDDone ? 0 : test.Result);
    EXPECT_EQ(m_Client.GetLastErrorText(), test.Text);
  }
  // The header's "\n\n" must be taken whole and nothing beyond it: a line feed left over would
  // stand in front of the body, and a byte too many would cut its first letter.
  net::CSocket socket;
  ASSERT_EQ(m_Client.HttpGet(socket, "/lf"), kLibDDone);
  std::string body;
  m_Client.ReceiveBody(socket, body, 0, 5000);
  EXPECT_EQ(body, "lf body");
}

TEST_F(CameraHttpClientTest, SilentCameraTimesOut) {
  net::CSocket socket;
  // This call brings its own limit, so the test does not have to wait out the 10000 ms of the
  // connection record.
  EXPECT_EQ(m_Client.HttpGetWithTimeout(socket, 200, "/silent"), kLibDTimeout);
  EXPECT_EQ(m_Client.GetLastErrorCode(), kLibDTimeout);
  EXPECT_EQ(m_Client.GetLastErrorText(), "Receive timed out");
  EXPECT_FALSE(socket.IsOpen());
}

TEST_F(CameraHttpClientTest, BodyThatStopsTimesOut) {
  net::CSocket socket;
  ASSERT_EQ(m_Client.HttpGet(socket, "/hold"), kLibDDone);
  char buffer[100];
  EXPECT_EQ(m_Client.ReceiveAvailable(socket, buffer, sizeof buffer, 5000), 7);
  EXPECT_EQ(std::string(buffer, 7), "partial");
  // Silence on an open connection is no error for ReceiveAvailable, which gives 0 as it also does
  // after a close. ReceiveExact and ReceiveBody give -1 instead and set the time-out error.
  EXPECT_EQ(m_Client.ReceiveAvailable(socket, buffer, sizeof buffer, 100), 0);
  EXPECT_EQ(m_Client.ReceiveExact(socket, buffer, sizeof buffer, 100), -1);
  EXPECT_EQ(m_Client.GetLastErrorCode(), kLibDTimeout);
  EXPECT_EQ(m_Client.GetLastErrorText(), "Receive timed out");
  std::string body;
  EXPECT_EQ(m_Client.ReceiveBody(socket, body, 0, 100), -1);
  EXPECT_EQ(m_Client.GetLastErrorCode(), kLibDTimeout);
}

TEST_F(CameraHttpClientTest, ReceiversStopWhereTheCameraCloses) {
  net::CSocket socket;
  ASSERT_EQ(m_Client.HttpGet(socket, "/big"), kLibDDone);
  char buffer[30000];
  EXPECT_EQ(m_Client.ReceiveExact(socket, buffer, 100, 5000), 100);
  // A close by the camera is not an error here: of the 20000 bytes 100 are gone, so 20000 - 100 =
  // 19900 come back although 30000 were asked for.
  EXPECT_EQ(m_Client.ReceiveExact(socket, buffer, sizeof buffer, 5000), 19900);
  EXPECT_EQ(m_Client.ReceiveAvailable(socket, buffer, sizeof buffer, 5000), 0);

  ASSERT_EQ(m_Client.HttpGet(socket, "/big"), kLibDDone);
  std::string body = "kept:";
  // ReceiveBody appends to the string and returns its whole length, 5 + 20000, not just the number
  // of bytes received.
  EXPECT_EQ(m_Client.ReceiveBody(socket, body, 0, 5000), 20005);
  EXPECT_EQ(body, "kept:" + std::string(20000, 'b'));
}

TEST_F(CameraHttpClientTest, ReadsRawDataPartsOfAMultipartStream) {
  net::CSocket socket;
  ASSERT_EQ(m_Client.HttpGet(socket, "/raw"), kLibDDone);
  char buffer[1024];
  for (int part = 0; part < 2; ++part) {
    ASSERT_EQ(m_Client.ReadRawDataPart(socket, buffer, sizeof buffer, 5000), 64);
    // Built from the bare pointer, so the reader has to put a zero byte behind the 64 bytes.
    // Without it the comparison would run on into the rest of the buffer.
    EXPECT_EQ(std::string(buffer), kRawData);
  }
  // The third part's header ends with "\n\n"; the camera closes after 10 of its 64 bytes.
  EXPECT_EQ(m_Client.ReadRawDataPart(socket, buffer, sizeof buffer, 5000), -1);
  EXPECT_EQ(m_Client.ReadRawDataPart(socket, buffer, 64, 5000), -1);
}

TEST_F(CameraHttpClientTest, HeaderReaderTakesExactlyTheHeader) {
  net::CSocket socket;
  ASSERT_EQ(m_Client.HttpGet(socket, "/raw"), kLibDDone);
  char header[1024];
  const std::string expected = "\r\n--boundary\r\nContent-Type: application/octet-stream\r\n\r\n";
  // 1023 leaves room in the 1024 bytes for the zero byte that the next check relies on. The line
  // break at the very start does not end the header; only the empty line after Content-Type does.
  ASSERT_EQ(m_Client.ReceiveHttpHeader(socket, header, 1023, 5000), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::string(header), expected);
  char data[64];
  // The data has to start right here: had the header reader taken one byte too many from the
  // socket, these 64 bytes would be shifted.
  EXPECT_EQ(m_Client.ReceiveExact(socket, data, 64, 5000), 64);
  EXPECT_EQ(std::string(data, 64), kRawData);
  // No blank line within the size given.
  EXPECT_EQ(m_Client.ReceiveHttpHeader(socket, header, 20, 5000), 0);
}

TEST_F(CameraHttpClientTest, RequestOfMoreThan1023CharactersIsRefused) {
  const std::string head = "GET " + CameraUrl("/long");
  const std::string tail = " HTTP/1.0\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n";
  // The filler is computed because the number of digits in the port varies. Head, filler and tail
  // together make exactly 1023 characters, the longest request that is sent; the extra 'a' further
  // down makes it 1024.
  const std::string fits(1023 - head.size() - tail.size(), 'a');
  net::CSocket socket;
  m_Client.SetLastErrorText("before");
  EXPECT_EQ(m_Client.HttpGet(socket, "/long%s", fits.c_str()), kLibDNothingDone);
  EXPECT_EQ(m_Client.GetLastErrorText(), "Not Found");
  // Taking the request that fitted also clears the way for NothingReachedTheCamera at the end,
  // which must meet its marker first.
  SCameraRequest request;
  ASSERT_TRUE(m_Camera.NextRequest(request));
  EXPECT_EQ(request.Target, CameraUrl("/long" + fits));

  EXPECT_EQ(m_Client.HttpGet(socket, "/long%sa", fits.c_str()), kLibDNothingDone);
  EXPECT_EQ(m_Client.GetLastErrorText(), "URL too long");
  // Here the formatted path alone is already over the limit, before the host and the header are
  // added.
  EXPECT_EQ(m_Client.HttpGet(socket, "/long%s", std::string(1100, 'a').c_str()), kLibDNothingDone);
  EXPECT_EQ(m_Client.GetLastErrorText(), "URL too long");
  EXPECT_TRUE(NothingReachedTheCamera());
}

TEST_F(CameraHttpClientTest, LineBreaksNeverReachTheRequest) {
  net::CSocket socket;
  // The line break comes in through an argument, so the check has to look at the formatted text;
  // the format string by itself is harmless.
  EXPECT_EQ(m_Client.HttpGet(socket, "/ok?name=%s", "a\r\nX-Injected: 1"), kLibDNothingDone);
  EXPECT_EQ(m_Client.GetLastErrorText(), "Line break in request");
  SLibDConnectInfo info = m_Client.GetConnectInfo();
  // With a proxy the connection goes to the proxy's address, so the host name with the line break
  // appears only in the request text. The fake camera plays the proxy and would record a request
  // that got through.
  info.useProxy = true;
  info.proxyHostName = "127.0.0.1";
  info.proxyPortNumber = m_Camera.Port();
  info.hostName = "127.0.0.1\r\nX-Injected: 1";
  m_Client.SetConnectInfo(info);
  EXPECT_EQ(m_Client.HttpGet(socket, "/ok"), kLibDNothingDone);
  EXPECT_TRUE(NothingReachedTheCamera());
}

TEST_F(CameraHttpClientTest, UnreachableCameraFailsWithTheSocketText) {
  socket_peers::CRefusingPort refusing;
  SLibDConnectInfo info = ConnectInfo(refusing.Port());
  // A refused connection is an answer, not a wait for the time-out.
  info.timeoutMs = 120000;
  m_Client.SetConnectInfo(info);
  net::CSocket socket;
  EXPECT_EQ(m_Client.HttpGet(socket, "/ok"), kLibDNothingDone);
  // The code reads 0 after a failed connect, so the text is what tells the caller the reason.
  EXPECT_EQ(m_Client.GetLastErrorCode(), 0);
  EXPECT_EQ(m_Client.GetLastErrorText(), "Connection refused");

  // Before a connection record is set the host is "0.0.0.0", which is no camera.
  info = ConnectInfo(m_Camera.Port());
  info.hostName = "0.0.0.0";
  m_Client.SetConnectInfo(info);
  EXPECT_EQ(m_Client.HttpGet(socket, "/ok"), kLibDNothingDone);
  EXPECT_EQ(m_Client.GetLastErrorText(), "Cannot assign requested address");
  EXPECT_TRUE(NothingReachedTheCamera());
}

TEST_F(CameraHttpClientTest, ProxyCarriesTheRequestToTheCamera) {
  CTempFolder folder;
  socket_peers::CProxy proxy;
  ASSERT_TRUE(proxy.Start(folder));
  SLibDConnectInfo info = ConnectInfo(m_Camera.Port());
  info.useProxy = true;
  info.proxyHostName = "127.0.0.1";
  info.proxyPortNumber = proxy.Port();
  m_Client.SetConnectInfo(info);
  net::CSocket socket;
  ASSERT_EQ(m_Client.HttpGet(socket, "/ok?via=proxy"), kLibDDone);
  std::string body;
  m_Client.ReceiveBody(socket, body, 0, 5000);
  EXPECT_EQ(body, "hello");

  SCameraRequest request;
  ASSERT_TRUE(m_Camera.NextRequest(request));
  // The proxy shortens the absolute URL to its path before passing the request on, unlike the
  // direct requests, whose target arrives in full.
  EXPECT_EQ(request.Target, "/ok?via=proxy");
  // The Via header proves the route taken, since the camera would have answered a direct request
  // just the same.
  EXPECT_NE(request.Header("Via").find("tinyproxy"), std::string::npos);
  EXPECT_EQ(request.Header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
}

TEST(CameraHttpClientBasicAuth, CameraChecksTheCredentials) {
  CBasicAuthServer server;
  ASSERT_TRUE(server.Start("admin", "pa:ss word", {{"command/inquiry.cgi", "ModelName=JQM-Q21"}}));
  SLibDConnectInfo info;
  info.hostName = "127.0.0.1";
  info.portNumber = server.Port();
  info.timeoutMs = 10000;
  info.userName = "admin";
  info.password = "wrong";
  CCameraHttpClient client;
  client.SetConnectInfo(info);
  net::CSocket socket;
  EXPECT_EQ(client.HttpGet(socket, "/command/inquiry.cgi"), kLibDUnauthorized);
  EXPECT_EQ(client.GetLastErrorCode(), kLibDUnauthorized);
  EXPECT_EQ(client.GetLastErrorText(), "Unauthorized");

  // Basic credentials are split at the first colon, so the server must get "admin:pa:ss word"
  // whole, with the second colon and the space as part of the password.
  info.password = "pa:ss word";
  client.SetConnectInfo(info);
  ASSERT_EQ(client.HttpGet(socket, "/command/inquiry.cgi"), kLibDDone);
  std::string body;
  EXPECT_GT(client.ReceiveBody(socket, body, 0, 5000), 0);
  EXPECT_EQ(body, "ModelName=JQM-Q21");
  // The success has cleared the kLibDUnauthorized that the first request left behind.
  EXPECT_EQ(client.GetLastErrorCode(), 0);
}

TEST_F(CameraHttpClientTest, CgiLinesShowPathAndStatusButNoCredentials) {
  CTempFolder folder;
  const std::string log = folder / "Cgi.txt";
  m_Client.GetLogFile().SetFileName(log.c_str());
  m_Client.GetLogFile().Open();
  net::CSocket socket;
  // Sent while CGI logging is still off, so the word "silent" must not turn up in the log file.
  m_Client.HttpGet(socket, "/ok?silent=1");
  m_Client.SetCgiLogging(true);
  // Standard output is captured as well, because the credentials must not appear there any more
  // than in the file.
  testing::internal::CaptureStdout();
  m_Client.HttpGet(socket, "/ok?n=%d", 1);
  m_Client.HttpGet(socket, "/locked");
  const std::string printed = testing::internal::GetCapturedStdout();
  m_Client.GetLogFile().Close();

  const std::string text = CTempFolder::ReadText(log);
  EXPECT_EQ(text.find("silent"), std::string::npos);
  EXPECT_NE(text.find("\tCGI\tTo\t/ok?n=1"), std::string::npos);
  EXPECT_NE(text.find("\tCGI\tFrom\t200 OK"), std::string::npos);
  EXPECT_NE(text.find("\tCGI\tTo\t/locked"), std::string::npos);
  EXPECT_NE(text.find("\tCGI\tFrom\t401 Unauthorized"), std::string::npos);
  // The password in clear, the credentials in Base64, which anyone can turn back, and the name of
  // the header that carries them.
  for (const std::string& secret : {std::string("secret"), std::string("dXNlcjpzZWNyZXQ="), std::string("Authorization")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(printed.find(secret), std::string::npos) << secret;
  }
}

// Requests of several threads through one client each get their own outcome.
TEST_F(CameraHttpClientTest, ThreadsRequestSideBySide) {
  const std::vector<std::pair<const char*, int32_t>> paths = {
      {"/ok", kLibDDone}, {"/locked", kLibDUnauthorized}, {"/failing", kLibDNothingDone}, {"/headerless", kLibDNothingDone}};
  std::vector<std::thread> threads;
  // One counter for each thread, all created before the first thread starts. No two threads write
  // the same element, so no lock is needed.
  std::vector<int> mismatches(paths.size(), 0);
  for (size_t t = 0; t < paths.size(); ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The
    // objects captured by reference outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        net::CSocket socket;
        if (m_Client.HttpGet(socket, "%s", paths[t].first) != paths[t].second) ++mismatches[t];
        if (socket.IsOpen()) CCameraHttpClient::CloseSocket(socket);
        // Called only so that reading the text runs alongside the other threads' writes. Its value
        // may come from any of them and is not checked.
        m_Client.GetLastErrorText();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(paths.size(), 0));
  const std::string text = m_Client.GetLastErrorText();
  // The last error is shared by the threads, so timing decides which failure wrote it last. It
  // must still be one whole text of the three, not a mixture, and the "/ok" thread writes none.
  EXPECT_TRUE(text == "Unauthorized" || text == "Internal Server Error" || text == "Status not found") << text;
}

TEST(CameraHttpClientTexts, UrlEncodeKeepsLettersDigitsAndWithoutEncodeAllTheQueryMarks) {
  struct SCase {
    const char* Text;
    bool EncodeAll;
    const char* Expected;
  };
  // EncodeAll decides about the marks: '/' becomes %2F with it and stays '/' without it, while a
  // space becomes %20 either way. The byte 0xE9 must give exactly %E9, so it has to be handled as
  // unsigned even where char is signed.
  const SCase cases[] = {
      {"a b/c", true, "a%20b%2Fc"},
      {"a b/c", false, "a%20b/c"},
      {"\xE9", false, "%E9"},
      {"$-_.+!*'(),/?&#=", false, "$-_.+!*'(),/?&#="},
      {"$-_.", true, "%24%2D%5F%2E"},
      {"Preset 1%", true, "Preset%201%25"},
      {"~\x7F", false, "%7E%7F"},
      {"", true, ""},
  };
  for (const SCase& test : cases) {
    EXPECT_EQ(CCameraHttpClient::UrlEncode(test.Text, test.EncodeAll), test.Expected) << test.Text;
  }
  // A null text counts as an empty one.
  EXPECT_EQ(CCameraHttpClient::UrlEncode(nullptr, true), "");
}

TEST(CameraHttpClientTexts, Base64EncodesAsRfc4648) {
  // One, two and three bytes cover both lengths of padding and none. FF FE splits into the six-bit
  // values 63, 63 and 56, that is "//4" and one '=', which also checks bytes above 0x7F.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {":", "Og=="}, {"\xFF\xFE", "//4="}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(plugins::Base64Encode(text), expected) << text;
}

TEST(CameraHttpClientTexts, SocketErrorTextNamesUnknownNumbers) {
  CCameraHttpClient client;
  // SetSocketErrorText takes no argument and works from the last network error, so the number is
  // set there first.
  net::SetLastError(net::kErrorTimedOut);
  client.SetSocketErrorText();
  EXPECT_EQ(client.GetLastErrorText(), "Connection timed out");
  net::SetLastError(12345);
  client.SetSocketErrorText();
  EXPECT_EQ(client.GetLastErrorText(), "Unknown error 12345");
}

}  // namespace
