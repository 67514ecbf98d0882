// The status monitor's stream: framing the reads into elements with the carry-over of a cut
// element, a new reply's header, stray tags, heartbeats, the bound of the carry-over and the
// receive time-out; then the whole stream from the fake recording server, with a connection
// that drops mid-element and a new reply.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "platform/os/Waitable.h"

namespace {

// Checks how the monitor turns the reads of an open-ended reply into pins, users and alerts. The
// fixture's tests open no connection: they pass each read to OnReceived themselves and compare the
// records, the carry-over and the port's receive time-out. What one read leaves over begins the
// next, so the order of the reads matters. The last test sends similar input from the fake server
// through an interrogator, and counts notices and requests to show that nothing was handled twice.
constexpr const char* kHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/xml";

// The text of extra goes in right before the pin tag closes, so it must bring its own leading
// space. Some tests cut this text at fixed offsets; another attribute or another order here moves
// those cuts.
std::string Pin(int32_t number, const char* type, int32_t state, const char* extra = "") {
  return "<iobox ID=\"5\"><pin number=\"" + std::to_string(number) + "\" type=\"" + type +
         "\" streamtype=\"0\" state=\"" + std::to_string(state) + "\" rawdata=\"1\"" + extra + "/></iobox>";
}

// Keeps the order of GetPins, so comparing with a literal list also catches a duplicate or a
// swapped pin.
std::vector<int32_t> Numbers(CRemoteStatusMonitor& monitor) {
  std::vector<int32_t> numbers;
  for (const SRemotePinRecord& pin : monitor.GetPins()) numbers.push_back(pin.Number);
  return numbers;
}

class CStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Port.SetServerName("192.0.2.7");
    Monitor.Create(&m_Port, &m_Packetiser, &m_FlowController);
  }
  // One read of the open reply: everything is in the Command part.
  bool Read(const std::string& bytes) { return Monitor.OnReceived(MakeReply(bytes, ""), Described("Remote Status")); }

  // Monitor is declared last and therefore destroyed first: its destructor calls Close while the
  // three objects it got by address still exist.
  CTcpIpPort m_Port{true};
  CHttpPacketiser m_Packetiser{true};
  CHttpFlowController m_FlowController{true};
  CTestStatusMonitor Monitor;
};

TEST_F(CStreamTest, TakesTheStreamSettingsOverTheInterrogatorsTransport) {
  EXPECT_EQ(m_Port.GetReceiveTimeout(), os::kInfinite);
  EXPECT_FALSE(m_Port.IsConnectionPerCommand());
  EXPECT_FALSE(m_Packetiser.GetCloseConnection());
  EXPECT_TRUE(m_FlowController.IsStream());
  EXPECT_EQ(m_FlowController.GetMaxReceiveSize(), 10000);
  EXPECT_EQ(Monitor.GetTypeCode(), 36);
  EXPECT_EQ(Monitor.GetName(), "Remote Status Monitor");
}

TEST_F(CStreamTest, ElementsCutAtAReadAreCarriedOverAndHandledOnce) {
  CNoticeCollector notices({{10, 3}, {10, 4}});
  const std::string first = Pin(1, "input", 1);
  const std::string second = Pin(2, "output", 1);
  // The alert text holds what looks like the start of a reply header, to show that such text
  // inside an element does not count as a new reply.
  const std::string alert = Pin(3, "alert", 2, " alerttext=\"HTTP/1.0 server lost\"");

  // The header read of the connection: only its body is scanned.
  EXPECT_TRUE(Monitor.OnReceived(MakeReply(kHeader, first + second.substr(0, 9)), Described("Remote Status")));
  EXPECT_EQ(Numbers(Monitor), (std::vector<int32_t>{1}));
  // The nine characters are "<iobox ID", a cut in the middle of a start tag.
  EXPECT_EQ(Monitor.GetCarryOver().ToString(), second.substr(0, 9));
  // With an unfinished element pending the wait is limited to 15 s; with nothing pending it goes
  // back to infinite.
  EXPECT_EQ(m_Port.GetReceiveTimeout(), 15000u);

  struct SRead {
    const char* Name;
    std::string Bytes;
    std::vector<int32_t> Pins;
    std::string CarryOver;
  };
  // Each row builds on the state the row before left, so rows cannot be reordered or run alone.
  // The 40 characters of the alert end in type="aler, which puts its HTTP text into the next read.
  // The last row stops at "</iob" and leaves a carry-over for the new reply below.
  const SRead reads[] = {
      {"rest of a start tag", second.substr(9), {1, 2}, ""},
      {"stray closing tag, heartbeats, unknown", "\r\n</iobox><HEARTBEAT/><heartbeat></heartbeat><odd/>", {1, 2}, ""},
      {"HTTP inside an element, cut", alert.substr(0, 40), {1, 2}, alert.substr(0, 40)},
      {"its end", alert.substr(40), {1, 2, 3}, ""},
      {"cut in the end tag", first.substr(0, first.size() - 3), {1, 2, 3}, first.substr(0, first.size() - 3)},
  };
  for (const SRead& read : reads) {
    SCOPED_TRACE(read.Name);
    EXPECT_TRUE(Read(read.Bytes));
    EXPECT_EQ(Numbers(Monitor), read.Pins);
    EXPECT_EQ(Monitor.GetCarryOver().ToString(), read.CarryOver);
    EXPECT_EQ(m_Port.GetReceiveTimeout(), read.CarryOver.empty() ? os::kInfinite : 15000u);
  }
  EXPECT_EQ(Monitor.GetSystemAlert().AlertText, "HTTP/1.0 server lost");

  // The connection dropped; the new reply's header drops the stale start.
  EXPECT_TRUE(Monitor.OnReceived(MakeReply(kHeader, R"(<user ID="3" loginstate="1"/>)"), Described("Remote Status")));
  EXPECT_EQ(Monitor.GetCarryOver().ToString(), "");
  EXPECT_EQ(Monitor.GetUsers().size(), 1u);
  // One notice for each of the three pins; a cut element handled at both of its reads would make a
  // fourth.
  EXPECT_EQ(notices.Take().size(), 3u);

  EXPECT_FALSE(Monitor.OnReceived(MakeReply("", ""), Described("Remote Status")));
}

TEST_F(CStreamTest, AnElementThatNeverEndsIsDroppedPastTheMaximumReceiveSize) {
  const std::string start = "<iobox ID=\"5\"><pin number=\"1\" type=\"input\" comment=\"";
  ASSERT_TRUE(Read(start + std::string(5000, 'x')));
  // The start is 52 characters, so 5052 are pending, still below the maximum of 10000.
  EXPECT_EQ(Monitor.GetCarryOver().GetLength(), static_cast<int32_t>(start.size() + 5000));
  // 5052 and 5000 make 10052, past the maximum, so the whole carry-over goes and the time-out with
  // it.
  ASSERT_TRUE(Read(std::string(5000, 'y')));
  EXPECT_TRUE(Monitor.GetCarryOver().IsEmpty());
  EXPECT_EQ(m_Port.GetReceiveTimeout(), os::kInfinite);
  // A complete element afterwards is read normally, so nothing of the dropped one sticks to it.
  ASSERT_TRUE(Read(Pin(7, "input", 1)));
  EXPECT_EQ(Numbers(Monitor), (std::vector<int32_t>{7}));
}

TEST(RemoteStatusMonitor, FollowsTheServersStreamAcrossADroppedConnection) {
  const std::string first = Pin(1, "input", 1);
  const std::string second = Pin(2, "output", 1);
  const std::string cut = Pin(4, "input", 1);
  // The text as a JSON string.
  auto quoted = [](const std::string& text) {
    std::string out;
    // Only quotes are escaped, which is enough for these chunks: they hold no backslashes or
    // control characters.
    for (char c : text) {
      if (c == '"') out += '\\';
      out += c;
    }
    return "\"" + out + "\"";
  };
  // The last chunk stops after number="4" and its pin must never show up, because the next reply
  // starts afresh. The second reply is held open, so the monitor has no reason to ask a third
  // time.
  const std::string firstReply =
      "{\"chunks\": [" + quoted(first + second.substr(0, 9)) + ", " +
      quoted(second.substr(9) + "</stray><HEARTBEAT/>") + ", " + quoted(R"(<user ID="3" loginstate="1"/>)") + ", " +
      quoted(Pin(3, "alert", 2, " alerttext=\"HTTP 500\"")) + ", " + quoted(cut.substr(0, 30)) + "]}";
  const std::string secondReply = "{\"chunks\": [" + quoted(R"(<user ID="4" loginstate="1"/>)") + "], \"hold\": true}";
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {
      "/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},
      "/device/get": {"body": "<xml><server/></xml>"},
      "/camera/get": {"body": "<xml><cameras/></xml>"},
      "/remote/status": [)" +
                           firstReply + ", " + secondReply + "]}}"));

  // Listening starts before Open, so that no early notice is missed.
  CNoticeCollector notices({{10, 3}, {10, 4}, {13, 37}});
  CTestInterrogator interrogator;
  interrogator.Create(nullptr, nullptr, nullptr);
  auto* port = dynamic_cast<CTcpIpPort*>(interrogator.GetPort());
  port->SetServerName("127.0.0.1");
  port->SetServerPort(server.Port());
  interrogator.Open();
  // Five notices: pins 1, 2 and 3, and users 3 and 4.
  ASSERT_TRUE(notices.WaitUntil([](const std::vector<SNotice>& list) { return list.size() >= 5; }));
  CRemoteStatusMonitor& monitor = interrogator.GetStatusMonitor();
  EXPECT_EQ(Numbers(monitor), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(monitor.GetUsers().size(), 2u);
  EXPECT_EQ(monitor.GetSystemAlert().AlertText, "HTTP 500");
  interrogator.Close(true, false);
  // Counted again after Close, to catch a surplus notice that came after the wait had ended.
  EXPECT_EQ(notices.Take().size(), 5u);

  std::vector<std::string> targets;
  SServerRequest request;
  while (server.NextRequest(request, 100)) targets.push_back(request.Target);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "/remote/status"), 2);
}

}  // namespace
