// The status monitor of a recording server's interrogator against a server that answers
// the status request wrongly, in each way it can, and then rightly again: each failure is
// an error with its text, the next request waits longer and longer, nothing of a wrong reply
// becomes a pin, and the stream is followed again once the server answers right; new
// credentials are tried at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cctype>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"

namespace status_faults {

using Clock = std::chrono::steady_clock;

constexpr const char* kLists = R"("/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},
    "/device/get": {"body": "<xml><server/></xml>"}, "/camera/get": {"body": "<xml><cameras/></xml>"})";

std::string PinElement(int32_t number) {
  return "<iobox ID=\"5\"><pin number=\"" + std::to_string(number) +
         "\" type=\"input\" streamtype=\"0\" state=\"1\" rawdata=\"1\"/></iobox>";
}

// The status stream: two pins, then held open.
std::string GoodStatus() {
  return R"({"chunks": [)" + JsonText(PinElement(1)) + ", " + JsonText("<heartbeat/>" + PinElement(2)) +
         R"(], "chunk_ms": 30, "hold": true})";
}

// A busy server's stream: every write ends inside an element, for longer than one element
// may take; each element itself comes whole within 300 ms.
std::string SplitStatus() {
  std::vector<std::string> elements = {PinElement(1)};
  elements.insert(elements.end(), 12, "<heartbeat/>");
  elements.push_back(PinElement(2));
  std::string chunks;
  std::string rest;
  for (const std::string& element : elements) {
    const size_t half = element.size() / 2;
    chunks += (chunks.empty() ? "" : ", ") + JsonText(rest + element.substr(0, half));
    rest = element.substr(half);
  }
  return R"({"chunks": [)" + chunks + ", " + JsonText(rest) + R"(], "chunk_ms": 300, "hold": true})";
}

std::vector<int32_t> PinNumbers(CRemoteStatusMonitor& monitor) {
  std::vector<int32_t> numbers;
  for (const SRemotePinRecord& pin : monitor.GetPins()) numbers.push_back(pin.Number);
  return numbers;
}

// The credentials of every server, changed by the test.
class CChangingCredentials : public IServerCredentials {
 public:
  CChangingCredentials() { SetServerCredentials(this); }
  ~CChangingCredentials() { SetServerCredentials(nullptr); }
  bool FindServerCredentials(const char*, CStdStr& userName, CStdStr& password) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    userName = "op";
    password = m_Password;
    return true;
  }
  void SetPassword(const std::string& password) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Password = password;
  }

 private:
  std::mutex m_Mutex;
  std::string m_Password = "pw";
};

struct SStatusReply {
  const char* Name;
  std::string Reply;      // of "/remote/status"
  std::string ErrorText;  // in the error line; empty: the stream's pins come
};

const SStatusReply kReplies[] = {
    {"text 200", R"({"headers": {"Content-Type": "text/plain"}, "body": "Server busy."})",
     "OnReceived: The server sent no status stream but text/plain (Server busy.)"},
    {"500", R"({"status": 500, "reason": "Internal Server Error", "headers": {"Content-Type": "text/html"},
                "body": "<html>down</html>"})",
     "OnError: The server answered 500 Internal Server Error (<html>down</html>)"},
    {"401 Basic", R"({"status": 401, "reason": "Unauthorized", "headers": {"WWW-Authenticate": "Basic realm=\"rs\""},
                      "body": "refused"})",
     "OnError: The server answered 401 Unauthorized (refused)"},
    {"401 Digest",
     R"({"status": 401, "reason": "Unauthorized", "headers": {"WWW-Authenticate":
         "Digest realm=\"rs\", qop=\"auth\", nonce=\"4e6f6e6365\", opaque=\"0p\""}, "body": "refused"})",
     "OnError: The server answered 401 Unauthorized (refused)"},
    {"closed at once", R"({"close": true})", "OnReceived: Empty XML data received"},
    {"cut mid-reply", R"({"chunks": [)" + JsonText(PinElement(1).substr(0, 30)) + R"(], "hold": false})",
     "OnError: The server's reply broke off or did not come"},
    {"slow", R"({"delay_ms": 1500, )" + GoodStatus().substr(1), ""},
    {"every write ends inside an element", SplitStatus(), ""},
    // Judged by what they hold, not by their headers.
    {"no type", R"({"body": "Server busy."})",
     "OnReceived: The server sent no status stream but no Content-Type (Server busy.)"},
    {"xml without status", R"({"headers": {"Content-Type": "text/xml"}, "body": "<xml><error>busy</error></xml>"})",
     "OnReceived: The server sent no status stream but text/xml (<xml><error>busy</error></xml>)"},
    {"heartbeats only", R"({"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"}, "chunks": [)" +
                            JsonText("--frame\r\nContent-Type: text/plain\r\n\r\nheartbeat\r\n") +
                            R"(], "hold": true})",
     "OnReceived: The server sent no status stream but multipart/x-mixed-replace"},
    // An element that never comes whole: a byte at a time, or half of it and then nothing.
    {"trickle", R"({"chunks": [)" + JsonText(PinElement(1)) + R"(], "trickle_ms": 300, "hold": true})",
     "did not come whole within 3000 ms"},
    {"half and open", R"({"chunks": [)" + JsonText(PinElement(1).substr(0, 30)) + R"(], "hold": true})",
     "A status element did not come whole within 3000 ms"},
};

// A server with the lists and the status reply, and its interrogator.
class CStatusServer {
 public:
  bool Start(const std::string& status) {
    if (!m_Server.Start(std::string(R"({"routes": {)") + kLists + R"(, "/remote/status": )" + status +
                        R"(}, "cues": {"right": {"/remote/status": )" + GoodStatus() + "}}}"))
      return false;
    m_Interrogator.Create(nullptr, nullptr, nullptr);
    Monitor().SetElementTimeoutMs(3000);
    auto* port = dynamic_cast<CTcpIpPort*>(m_Interrogator.GetPort());
    port->SetServerName("127.0.0.1");
    port->SetServerPort(m_Server.Port());
    m_Interrogator.Open();
    return true;
  }
  ~CStatusServer() { m_Interrogator.Close(true, false); }

  // The status requests that came until none came for the time.
  int32_t StatusRequests(int timeoutMs) {
    int32_t count = 0;
    SServerRequest request;
    while (m_Server.NextRequest(request, timeoutMs)) count += request.Target == "/remote/status" ? 1 : 0;
    return count;
  }
  bool NextStatusRequest() {
    SServerRequest request;
    while (m_Server.NextRequest(request, 30000)) {
      if (request.Target == "/remote/status") return true;
    }
    return false;
  }

  CFakeRecordingServer m_Server;
  CTestInterrogator m_Interrogator;
  CRemoteStatusMonitor& Monitor() { return m_Interrogator.GetStatusMonitor(); }
};

class RemoteStatusMonitorFaults : public ::testing::TestWithParam<size_t> {};

TEST_P(RemoteStatusMonitorFaults, AnswerFailureWithATextAGrowingPauseAndNoPins) {
  const SStatusReply& row = kReplies[GetParam()];
  CChangingCredentials credentials;
  CStatusServer server;
  ASSERT_TRUE(server.Start(row.Reply));
  CRemoteStatusMonitor& monitor = server.Monitor();
  ASSERT_TRUE(server.NextStatusRequest());
  const Clock::time_point first = Clock::now();

  if (row.ErrorText.empty()) {
    ASSERT_TRUE(WaitFor([&] { return PinNumbers(monitor) == std::vector<int32_t>({1, 2}); }))
        << monitor.GetLastErrorText();
    EXPECT_EQ(monitor.GetLastErrorText(), "");
    EXPECT_EQ(monitor.GetFailureHoldMs(), 0);
    EXPECT_EQ(server.StatusRequests(500), 0) << "asked again while the stream holds";
    return;
  }

  // Three failures in a row: held 1 s, then 2 s, then 4 s.
  ASSERT_TRUE(WaitFor([&] { return monitor.GetFailureHoldMs() >= 4000; })) << monitor.GetLastErrorText();
  const double elapsed = std::chrono::duration<double>(Clock::now() - first).count();
  EXPECT_GE(elapsed, 2.5) << "no pause between the requests";
  // A refusal takes the request and its answer.
  EXPECT_LE(server.StatusRequests(100), 5);
  EXPECT_NE(monitor.GetLastErrorText().find(row.ErrorText), std::string::npos) << monitor.GetLastErrorText();
  EXPECT_GT(monitor.GetErrorCount(), 0);
  EXPECT_TRUE(monitor.GetPins().empty());

  // The server answers right again: the stream is followed, the hold is gone.
  server.m_Server.Cue("right");
  ASSERT_TRUE(WaitFor([&] { return PinNumbers(monitor) == std::vector<int32_t>({1, 2}); }))
      << monitor.GetLastErrorText();
  EXPECT_EQ(monitor.GetFailureHoldMs(), 0);
}

std::string StatusRowName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name = kReplies[info.param].Name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, RemoteStatusMonitorFaults, ::testing::Range<size_t>(0, std::size(kReplies)),
                         StatusRowName);

// Refused credentials hold the monitor back like any failure; new ones go out at once, not
// when the hold ends.
TEST(RemoteStatusMonitorCredentials, NewCredentialsAreTriedAtOnce) {
  CChangingCredentials credentials;
  CStatusServer server;
  ASSERT_TRUE(server.Start(kReplies[2].Reply));
  CRemoteStatusMonitor& monitor = server.Monitor();
  ASSERT_TRUE(WaitFor([&] { return monitor.GetFailureHoldMs() >= 4000; })) << monitor.GetLastErrorText();
  const Clock::time_point held = Clock::now();
  server.StatusRequests(100);

  server.m_Server.Cue("right");
  credentials.SetPassword("new");
  ASSERT_TRUE(server.NextStatusRequest());
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - held).count(), 3.5) << "waited for the hold to end";
  ASSERT_TRUE(WaitFor([&] { return PinNumbers(monitor) == std::vector<int32_t>({1, 2}); }))
      << monitor.GetLastErrorText();
  EXPECT_EQ(monitor.GetFailureHoldMs(), 0);
}

}  // namespace status_faults
