/*
 * Exercises CTcpIpPort against live peers on the loopback address, as a client and as a listening
 * server, and checks its settings without a connection. The usual path is to set the server name
 * and port, Open, Send, Receive, then compare return values, socket state and the last error text.
 * Collectors attached to the port's log, the alerts and the data channel record the side effects.
 * Take is relied on to hand over what was gathered since the previous Take, so a Take whose result
 * is dropped clears the record before the step under test. A port can stay open while its socket
 * is closed, and many checks turn on that difference.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/device/ports/tests/PortTestSupport.h"
#include "core/device/ports/tests/SocketPeers.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/Property.h"
#include "platform/os/Event.h"

namespace {

using socket_peers::CAlertRecorder;
using socket_peers::CDataChannelCollector;
using socket_peers::CListeningPeer;
using socket_peers::CProxy;
using socket_peers::CRefusingPort;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;

// Both values go to SetSystemAlertDevice and, in the same test, to MakeErrorCode, so the alert
// code the test computes belongs to the device the port was given.
constexpr int32_t kCameraId = 7;
constexpr int32_t kCameraCategory = 9;

std::string Text(const CDataArray& data) { return data.ToString(); }

CDataArray Request(const std::string& path, int32_t port, bool absolute = false) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string target = absolute ? "http://" + host + path : path;
  return CDataArray(("GET " + target + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n").c_str());
}

// The lines of the port's log that start with the text.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    // Log lines have the form "Level|Text", and the text is compared from just after the bar: in
    // "Debug|Send: 5 bytes" the bar is at 5 and the comparison starts at 6. Without a bar, npos +
    // 1 wraps to 0 and the line is compared from its beginning.
    const size_t bar = line.find('|');
    if (line.compare(bar + 1, start.size(), start) == 0) found.push_back(line);
  }
  return found;
}

TEST(TcpIpPort, NewPortSettings) {
  CTcpIpPort port(true);
  EXPECT_EQ(port.GetName(), "TCP/IP Port");
  EXPECT_EQ(port.GetType(), 2);
  EXPECT_EQ(port.GetRetries(), 0);
  EXPECT_EQ(port.GetServerName(), "localhost");
  EXPECT_EQ(port.GetServerPort(), 80);
  EXPECT_FALSE(port.GetUseProxy());
  EXPECT_EQ(port.GetProxyServerName(), "");
  EXPECT_EQ(port.GetProxyPort(), 10080);
  EXPECT_EQ(port.GetMacAddress(), "");
  EXPECT_EQ(port.GetReceiveTimeout(), 15000u);
  EXPECT_TRUE(port.IsSocketPort());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetServerNameAndPort(), "localhost:80");
  EXPECT_EQ(port.GetServerIp(), "127.0.0.1");

  // The order matters beyond this test: others here reach properties by index, 2 for Retries, 5
  // for Server Port and 7 for Proxy Server Name.
  const char* names[] = {"Name",        "Type",      "Retries",           "Receive Timeout", "Server Name",
                         "Server Port", "Use Proxy", "Proxy Server Name", "Proxy Port",      "MAC Address"};
  // Asserted, not just expected, so that the loop below never asks for a property past the end.
  ASSERT_EQ(port.GetPropertyCount(), 10);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(port.GetProperty(i)->GetName(), names[i]);
  EXPECT_FALSE(port.GetProperty(7)->IsEnabled());  // Proxy Server Name follows Use Proxy
  EXPECT_FALSE(port.GetProperty(8)->IsEnabled());
  EXPECT_TRUE(port.GetProperty(4)->IsEnabled());
  EXPECT_EQ(port.GetProperty(3)->GetValueText(), "15000");
}

TEST(TcpIpPort, ServerAddressTexts) {
  struct SCase {
    const char* Server;
    int32_t ServerPort;
    bool UseProxy;
    const char* Proxy;
    int32_t ProxyPort;
    const char* ClientSide;
    const char* ServerSide;
  };
  // GetServerAddress(false) names the endpoint the client connects to, the proxy if one is used;
  // GetServerAddress(true) names the server itself. In the first row port 3128 is set but has no
  // effect because the proxy is off. With an empty name the comma goes too, leaving "port 80".
  const SCase cases[] = {
      {"camera.local", 8080, false, "", 3128, "camera.local, port 8080", "camera.local, port 8080"},
      {"camera.local", 8080, true, "proxy.local", 3128, "proxy.local, port 3128", "camera.local, port 8080"},
      {"", 80, false, "", 10080, "port 80", "port 80"},
      {"", 80, true, "", 10080, "port 10080", "port 80"},
  };
  // One port serves all the rows, which works because each row sets all five values and nothing
  // carries over from the row before.
  CTcpIpPort port(true);
  for (const SCase& row : cases) {
    SCOPED_TRACE(row.ClientSide);
    port.SetServerName(row.Server);
    port.SetServerPort(row.ServerPort);
    port.SetUseProxy(row.UseProxy);
    port.SetProxyServerName(row.Proxy);
    port.SetProxyPort(row.ProxyPort);
    EXPECT_EQ(port.GetServerAddress(false), row.ClientSide);
    EXPECT_EQ(port.GetServerAddress(true), row.ServerSide);
  }
  EXPECT_EQ(port.GetHostName(nullptr), "Unknown host");
  const net::SSocketAddress loopback{socket_peers::kLoopback, 8081};
  // Only the beginning is compared, which leaves room for more text after the address and port.
  EXPECT_THAT(port.GetHostName(&loopback), StartsWith("127.0.0.1:8081"));
}

// Settings that decide where the port connects set the changed flag, and a set flag makes the next
// Send reconnect. The receive timeout and the retry count apply to any connection, so changing
// them must leave the flag alone and notify nobody.
TEST(TcpIpPort, ConnectionSettingsMarkTheSettingsChanged) {
  CTcpIpPort port(false);
  CNotifyCollector notifications(3, 101, -1);
  port.SetSettingsChanged(false);
  port.SetReceiveTimeout(1000);
  port.GetProperty(2)->SetValueFromText("3");
  EXPECT_FALSE(port.IsSettingsChanged());
  EXPECT_THAT(notifications.Take(), IsEmpty());

  port.SetServerPort(81);
  EXPECT_TRUE(port.IsSettingsChanged());
  EXPECT_THAT(notifications.Take(), Contains("3/101/2/16"));
  port.SetSettingsChanged(false);
  port.SetMacAddress("00:11:22:33:44:55");
  EXPECT_TRUE(port.IsSettingsChanged());
}

TEST(TcpIpPort, DuplicateCarriesTheSettings) {
  CTcpIpPort port(true);
  port.SetName("Camera 1 TCP/IP Port");
  port.SetServerName("10.1.2.3");
  port.SetServerPort(8080);
  port.SetUseProxy(true);
  port.SetProxyServerName("proxy");
  port.SetProxyPort(3128);
  port.SetMacAddress("00:11:22:33:44:55");
  port.SetReceiveTimeout(30000);
  port.SetDefaultReceiveSize(1024);
  port.GetProperty(2)->SetValueFromText("2");
  // The caller owns what Duplicate returns, hence the unique_ptr. It comes back as a CPort, so the
  // cast also proves that the copy is still a TCP/IP port.
  std::unique_ptr<CPort> copy(port.Duplicate());
  ASSERT_NE(copy, nullptr);
  auto* duplicate = dynamic_cast<CTcpIpPort*>(copy.get());
  ASSERT_NE(duplicate, nullptr);
  EXPECT_EQ(duplicate->GetName(), "Duplicate of Camera 1 TCP/IP Port");
  EXPECT_EQ(duplicate->GetType(), 2);
  EXPECT_EQ(duplicate->GetRetries(), 2);
  EXPECT_EQ(duplicate->GetServerNameAndPort(), "10.1.2.3:8080");
  EXPECT_TRUE(duplicate->GetUseProxy());
  EXPECT_EQ(duplicate->GetServerAddress(false), "proxy, port 3128");
  EXPECT_EQ(duplicate->GetMacAddress(), "00:11:22:33:44:55");
  EXPECT_EQ(duplicate->GetReceiveTimeout(), 30000u);
  EXPECT_EQ(duplicate->GetDefaultReceiveSize(), 1024);
  // Proxy Server Name is enabled on the copy because the copied Use Proxy is on; on a new port it
  // is disabled.
  EXPECT_TRUE(duplicate->GetProperty(7)->IsEnabled());
  // Its settings are its own.
  duplicate->SetServerPort(9090);
  EXPECT_EQ(port.GetServerPort(), 8080);
  // The copy's properties must name the copy as their owner, not the port they were duplicated
  // from.
  EXPECT_EQ(duplicate->GetProperty(5)->GetOwner(), duplicate);
}

// The port is never opened, so Receive has to fail at once and not connect by itself. The failure
// shows in three places: the log, the last error text and, in other words, the data channel. A
// socket that was never created is printed as handle FFFFFFFFh.
TEST(TcpIpPort, RefusesReceivesWithoutConnection) {
  CTcpIpPort port(false);
  CSourceLogCollector log(&port);
  CDataChannelCollector channel(64);
  CDataArray buffer;
  EXPECT_EQ(port.Receive(buffer, -1, nullptr), -1);
  EXPECT_THAT(log.Take(), ElementsAre("Error|Receive: Client socket is not open, socket handle FFFFFFFFh"));
  EXPECT_THAT(channel.Take(), ElementsAre("0000-0000|Failed to connect device: Client socket is not open."));
  EXPECT_EQ(port.GetLastErrorText(), "Receive: Client socket is not open, socket handle FFFFFFFFh");
}

// Python's http.server answers GET requests for files of a scratch folder.
class TcpIpPortHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The body is 3000 + 11 = 3011 characters, and its distinct ending lets a test see that the
    // last bytes arrived and not just enough of them.
    m_Body = std::string(3000, 'x') + "end of file";
    m_Folder.Write("file.txt", m_Body);
    // A fatal failure in SetUp keeps the test body from running, so no test starts without its
    // server.
    ASSERT_TRUE(socket_peers::StartHttpServer(m_Http, m_Folder.Path()));
  }

  void AimAt(CTcpIpPort& port, int32_t serverPort) {
    port.SetServerName("127.0.0.1");
    port.SetServerPort(serverPort);
  }

  // Declared before m_Http and therefore destroyed after it: the folder outlasts the server object
  // that serves from it.
  CTempFolder m_Folder;
  CListeningPeer m_Http;
  std::string m_Body;
};

TEST_F(TcpIpPortHttpTest, GetsAFileReadingUntilThePeerCloses) {
  CTcpIpPort port(false);
  CSourceLogCollector log(&port);
  AimAt(port, m_Http.Port());
  // With single read off, a Receive of -1 keeps reading until the peer closes instead of returning
  // after the first read.
  port.SetSingleRead(false);
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_FALSE(port.IsSettingsChanged());
  const CDataArray request = Request("/file.txt", m_Http.Port());
  EXPECT_EQ(port.Send(request, nullptr), request.GetLength());
  // The text already in the buffer shows that Receive appends. Its return value counts the new
  // bytes only, so the final length is the 5 characters of "kept:" plus that value.
  CDataArray reply("kept:");
  const int32_t got = port.Receive(reply, -1, nullptr);
  ASSERT_GT(got, 0);
  EXPECT_EQ(reply.GetLength(), 5 + got);
  EXPECT_THAT(Text(reply), StartsWith("kept:HTTP/1.0 200 OK\r\n"));
  EXPECT_THAT(Text(reply), EndsWith("\r\n\r\n" + m_Body));
  EXPECT_FALSE(port.IsSocketOpen());  // the peer closed, so did the port
  // The port counts as open even though its socket is gone; this is what allows the next Send to
  // connect again without another Open.
  EXPECT_TRUE(port.IsOpen());

  const std::vector<std::string> lines = log.Take();
  EXPECT_THAT(lines, Contains("Info|Connect: Connected to server 127.0.0.1, port " + std::to_string(m_Http.Port())));
  // The read of 0 bytes is how the peer's close shows up, and it ends the receive as a success.
  EXPECT_THAT(lines, Contains("Debug|Receive: Received 0 bytes"));
  EXPECT_THAT(LinesStartingWith(lines, "Send: "),
              ElementsAre(MatchesRegex("Debug\\|Send: [0-9]+ bytes in [0-9]+:[0-9]{2}\\.[0-9]{3} : GET "
                                       "/file\\.txt HTTP/1\\.0.*")));

  // The next send connects anew; with single read the first read's bytes come back.
  port.SetSingleRead(true);
  EXPECT_EQ(port.Send(request, nullptr), request.GetLength());
  CDataArray first;
  EXPECT_GT(port.Receive(first, 4, nullptr), 0);
  // The count is an upper bound: a single read may return fewer bytes than were asked for.
  EXPECT_LE(first.GetLength(), 4);
  EXPECT_THAT(Text(first), StartsWith("HTTP"));
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(TcpIpPortHttpTest, ReceiveUntilCloseStopsAtItsLimit) {
  CTcpIpPort port(false);
  CSourceLogCollector log(&port);
  AimAt(port, m_Http.Port());
  port.SetSingleRead(false);
  // Reads of at most 1000 bytes split a reply of more than 3000 bytes into at least four, so the
  // limit has to hold for the sum of the reads and not for one read.
  port.SetDefaultReceiveSize(1000);
  port.Open(nullptr, false);
  const CDataArray request = Request("/file.txt", m_Http.Port());
  ASSERT_EQ(port.Send(request, nullptr), request.GetLength());
  CDataArray whole;
  // The headers make the reply longer than the body, so its full length is measured here and then
  // used as the limit.
  const int32_t length = port.Receive(whole, -1, nullptr);
  ASSERT_GT(length, 3000);

  // A reply exactly as long as the limit is whole; one byte more is refused.
  port.SetReceiveUntilCloseLimit(length);
  ASSERT_EQ(port.Send(request, nullptr), request.GetLength());
  CDataArray exact;
  EXPECT_EQ(port.Receive(exact, -1, nullptr), length);
  log.Take();

  port.SetReceiveUntilCloseLimit(length - 1);
  ASSERT_EQ(port.Send(request, nullptr), request.GetLength());
  CDataArray cut;
  // If the whole reply were 3200 bytes, a limit of 3200 would return 3200, while a limit of 3199
  // returns -1, closes the socket and reports both numbers. A truncated reply is thus never passed
  // off as a complete one.
  EXPECT_EQ(port.Receive(cut, -1, nullptr), -1);
  EXPECT_FALSE(port.IsSocketOpen());
  EXPECT_EQ(port.GetLastErrorText(), "Receive: Stopped reading after " + std::to_string(length) +
                                         " bytes: more than the " + std::to_string(length - 1) +
                                         " bytes a receive until the peer closes takes");
}

TEST_F(TcpIpPortHttpTest, ConnectionPerCommand) {
  CTcpIpPort port(true);
  AimAt(port, m_Http.Port());
  // In this mode Open only marks the port as open, Send makes the connection and OnTransactionEnd
  // closes it. The second round shows that the port can go through the cycle again without another
  // Open.
  port.SetConnectionPerCommand(true);
  port.Open(nullptr, false);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_FALSE(port.IsSocketOpen());  // nothing connected yet
  for (int round = 0; round < 2; ++round) {
    const CDataArray request = Request("/file.txt", m_Http.Port());
    ASSERT_EQ(port.Send(request, nullptr), request.GetLength());
    EXPECT_TRUE(port.IsSocketOpen());
    CDataArray reply;
    // Only the first 12 bytes at most are taken; the rest of the reply goes with the connection
    // when the transaction ends.
    EXPECT_GT(port.Receive(reply, 12, nullptr), 0);
    port.OnTransactionEnd();
    EXPECT_FALSE(port.IsSocketOpen());
  }
}

TEST_F(TcpIpPortHttpTest, SettingsChangeMakesTheNextSendReconnect) {
  CTempFolder otherFolder;
  otherFolder.Write("file.txt", "the other server");
  CListeningPeer other;
  ASSERT_TRUE(socket_peers::StartHttpServer(other, otherFolder.Path()));

  CTcpIpPort port(false);
  CSourceLogCollector log(&port);
  AimAt(port, m_Http.Port());
  port.SetSingleRead(false);
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  log.Take();

  // Still connected to the first server, but the port now names another.
  port.SetServerPort(other.Port());
  EXPECT_TRUE(port.IsSettingsChanged());
  CDataArray refused;
  EXPECT_EQ(port.Receive(refused, -1, nullptr), -1);  // no receive on the old connection
  EXPECT_THAT(log.Take(), Contains(StartsWith("Error|Receive: Client socket is not open, socket handle ")));

  const CDataArray request = Request("/file.txt", other.Port());
  ASSERT_EQ(port.Send(request, nullptr), request.GetLength());
  // The reconnect made by Send clears the flag, so later sends stay on the new connection.
  EXPECT_FALSE(port.IsSettingsChanged());
  CDataArray reply;
  ASSERT_GT(port.Receive(reply, -1, nullptr), 0);
  // The two servers hold different texts under the same file name, so the body proves which one
  // answered.
  EXPECT_THAT(Text(reply), EndsWith("\r\n\r\nthe other server"));
  EXPECT_THAT(log.Take(),
              Contains("Info|Connect: Connected to server 127.0.0.1, port " + std::to_string(other.Port())));
}

TEST_F(TcpIpPortHttpTest, GetThroughTheProxy) {
  CProxy proxy;
  ASSERT_TRUE(proxy.Start(m_Folder)) << "tinyproxy did not start";
  CTcpIpPort port(false);
  CSourceLogCollector log(&port);
  AimAt(port, m_Http.Port());
  port.SetUseProxy(true);
  port.SetProxyServerName("127.0.0.1");
  port.SetProxyPort(proxy.Port());
  port.SetSingleRead(false);
  // From here on the two addresses differ: the socket goes to the proxy, and the log line of the
  // connect names the proxy as well, while the server is known only through the request.
  EXPECT_EQ(port.GetServerAddress(false), "127.0.0.1, port " + std::to_string(proxy.Port()));
  EXPECT_EQ(port.GetServerAddress(true), "127.0.0.1, port " + std::to_string(m_Http.Port()));
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_THAT(log.Take(),
              Contains("Info|Connect: Connected to server 127.0.0.1, port " + std::to_string(proxy.Port())));

  // The absolute form is needed here: the port passes the bytes on as they are, so the proxy
  // learns the real server from the request line.
  const CDataArray request = Request("/file.txt", m_Http.Port(), true);
  ASSERT_EQ(port.Send(request, nullptr), request.GetLength());
  CDataArray reply;
  ASSERT_GT(port.Receive(reply, -1, nullptr), 0);
  EXPECT_THAT(Text(reply), StartsWith("HTTP/1.0 200 OK\r\n"));
  EXPECT_THAT(Text(reply), HasSubstr("tinyproxy"));  // its Via header
  EXPECT_THAT(Text(reply), EndsWith("\r\n\r\n" + m_Body));
}

TEST(TcpIpPortConnect, RefusedConnectionRaisesTheVideoLossAlert) {
  CRefusingPort refusing;
  ASSERT_GT(refusing.Port(), 0);
  CAlertRecorder alerts("Front door");
  CDataChannelCollector channel(64);
  CTcpIpPort port(false);
  CSourceLogCollector log(&port);
  port.SetServerName("127.0.0.1");
  port.SetServerPort(refusing.Port());
  // Without this call the port belongs to no camera and its failures raise no alert, as the second
  // port at the end of the test shows.
  port.SetSystemAlertDevice(kCameraId, kCameraCategory, 0);

  port.Open(nullptr, false);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetLastErrorText(), "Connect: Error connecting to server 127.0.0.1, port " +
                                         std::to_string(refusing.Port()) + " (Connection refused)");
  const std::string code = std::to_string(MakeErrorCode(1, kCameraCategory, kCameraId, 3, 1));
  EXPECT_THAT(alerts.Take(), ElementsAre(code + "/on/2147483647/32667"));
  EXPECT_THAT(channel.Take(), ElementsAre("0000-0000|CameraName=Front door Video loss"));
  // Raising the alert disarms it. While it is disarmed, further failures are not reported again.
  EXPECT_FALSE(port.IsAlertArmed());

  // Raised once: the next failure leaves the outstanding alert alone.
  EXPECT_EQ(port.Send(CDataArray("x"), nullptr), -1);
  EXPECT_THAT(alerts.Take(), IsEmpty());
  port.Close();

  // A port of no camera raises nothing.
  CTcpIpPort plain(true);
  plain.SetServerName("127.0.0.1");
  plain.SetServerPort(refusing.Port());
  plain.Open(nullptr, false);
  EXPECT_FALSE(plain.IsOpen());
  EXPECT_THAT(alerts.Take(), IsEmpty());
  EXPECT_THAT(channel.Take(), IsEmpty());
}

// A client port whose socket is bound, with address reuse, to the local address of an
// existing connection to the same server: its connect would make the same connection again,
// which Linux refuses with "address not available", Winsock's "address in use".
class CAddressTakenPort : public CTcpIpPort {
 public:
  explicit CAddressTakenPort(const net::SSocketAddress& local) : CTcpIpPort(false), m_Local(local) {}
  bool CreateClientSocket() override {
    // The order is needed: the socket must exist first, and address reuse has to be set before the
    // bind or the bind to an address already in use is refused. The && stops at the first step
    // that fails and reports the whole creation as failed.
    return CTcpIpPort::CreateClientSocket() && Socket().SetReuseAddress(true) && Socket().Bind(m_Local);
  }

 private:
  net::SSocketAddress m_Local;
};

// A server on 127.0.0.1 and one connection to it made with address reuse, so that another
// socket may bind to the connection's local address. The connection binds its own port first:
// a port connect picks may be shared with other connections or their TIME_WAIT remains (a busy
// machine has thousands), and those refuse the second bind.
struct STakenAddress {
  net::CSocket Server;
  net::CSocket Existing;
  // Port 0 asks the system to pick one; Make writes the chosen port back here, so the value is
  // useful only after Make has succeeded.
  net::SSocketAddress ServerAddress{socket_peers::kLoopback, 0};
  net::SSocketAddress Local;

  // Each step builds on the one before. Reading the server's address back replaces port 0 with the
  // real port before Existing connects to it. Nobody accepts the connection: the system completes
  // it from the listen queue, so one thread is enough. Local is read last, when the existing
  // connection's address is settled.
  bool Make() {
    return Server.CreateStream() && Server.Bind(ServerAddress) && Server.GetLocalAddress(ServerAddress) &&
           Server.Listen(4) && Existing.CreateStream() && Existing.SetReuseAddress(true) &&
           Existing.Bind({socket_peers::kLoopback, 0}) &&
           Existing.Connect(ServerAddress, {nullptr, nullptr, 5000}) == net::ESocketEnd::Done &&
           Existing.GetLocalAddress(Local);
  }

  // Opens `port` against the server, its stop event set by the log line that starts with
  // `stopAt` (none: never): the lines of its connect.
  std::vector<std::string> Connect(CAddressTakenPort& port, const std::string& stopAt = "") const {
    // Declared before the stopper, which keeps a reference to it, so the event is destroyed after
    // the stopper.
    os::CEvent stop(os::EResetPolicy::Manual);
    CStopOnLine stopper(&port, stopAt, stop);
    // The collector must be in place before Open, because the connect and its retries run inside
    // that call and their lines are taken as soon as it returns.
    CSourceLogCollector log(&port);
    port.SetServerName("127.0.0.1");
    port.SetServerPort(ServerAddress.Port);
    port.Open(&stop, false);
    return LinesStartingWith(log.Take(), "Connect: ");
  }

 private:
  // Sets the stop event as the port logs the line, on the port's own thread, before its next step.
  class CStopOnLine : public CObvCoreLogListener {
   public:
    CStopOnLine(const void* source, std::string start, os::CEvent& stop)
        : m_Source(source), m_Start(std::move(start)), m_Stop(stop) {
      // Registered in the body, when the members are already initialized, since OnLog reads them.
      // The destructor takes the listener out again, so the router keeps no pointer to a dead
      // object.
      CLogRouter::GetInstance()->AddListener(this);
      CLogRouter::GetInstance()->SetLevels(source, this, 15);
    }
    ~CStopOnLine() override { CLogRouter::GetInstance()->RemoveListener(this); }
    void OnLog(const void* key, const SObvCoreTime&, const char*, const char*, const char* text) override {
      // The empty check is what makes "none: never" true, because every text starts with an empty
      // string. Comparing the key keeps lines of other log sources from setting the event.
      if (key == m_Source && !m_Start.empty() && std::string(text).starts_with(m_Start)) m_Stop.Set();
    }

   private:
    const void* m_Source;
    const std::string m_Start;
    os::CEvent& m_Stop;
  };
};

// "Address in use" is retried five times, after 200, 350, 500, 650 and 800 ms, each with a
// "retrying (n)..." line; then the connect fails for good.
TEST(TcpIpPortConnect, AddressInUseIsRetriedFiveTimes) {
  STakenAddress taken;
  ASSERT_TRUE(taken.Make());
  CAddressTakenPort port(taken.Local);
  const std::vector<std::string> lines = taken.Connect(port);
  EXPECT_FALSE(port.IsOpen());
  const std::string failed = "Error|Connect: Error connecting to server 127.0.0.1, port " +
                             std::to_string(taken.ServerAddress.Port) + " (";
  std::vector<std::string> expected;
  for (int32_t retry = 1; retry <= 5; ++retry) expected.push_back("), retrying (" + std::to_string(retry) + ")...");
  // One line for the first attempt and one for each of the five retries. It is asserted because
  // lines[5] is read below. The delays alone add up to 200 + 350 + 500 + 650 + 800 = 2500 ms, so
  // the test takes at least that long.
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_THAT(lines[i], StartsWith(failed));
    // The port has to report the condition as an address in use although Linux itself words it as
    // "address not available".
    EXPECT_THAT(lines[i], HasSubstr("in use"));
    if (i < 5) {
      EXPECT_THAT(lines[i], EndsWith(expected[i]));
    }
  }
  // The last line ends after the reason in brackets, with no retry announced. The same text,
  // without its level, stays behind as the last error.
  EXPECT_THAT(lines[5], EndsWith(")"));
  EXPECT_EQ("Error|" + port.GetLastErrorText(), lines[5]);
}

// A stop during the delay ends the retries at once.
TEST(TcpIpPortConnect, StopDuringTheAddressInUseDelay) {
  STakenAddress taken;
  ASSERT_TRUE(taken.Make());
  CAddressTakenPort port(taken.Local);
  // Stopped as the first retry is announced, whether the connect failed at once or after a wait.
  const std::vector<std::string> lines = taken.Connect(port, "Connect: Error connecting to server");
  EXPECT_FALSE(port.IsOpen());
  // Exactly two lines: the failure that announces the first retry and the stop. A third would mean
  // that another attempt was made after the event was set.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], EndsWith("), retrying (1)..."));
  EXPECT_EQ(lines[1], "Debug|Connect: Thread stop event during Address In Use delay");
}

TEST(TcpIpPortConnect, UnresolvableServerName) {
  CTcpIpPort port(true);
  // The top-level name "invalid" is reserved and never resolves, so the failure does not depend on
  // the network of the test machine.
  port.SetServerName("no-such-host.invalid");
  port.Open(nullptr, false);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THAT(port.GetLastErrorText(),
              StartsWith("CreateClientSocket: Server name 'no-such-host.invalid' can not be resolved ("));
  port.SetServerName("127.0.0.1");
  // The name is valid now, so the port number is what fails. Port numbers end at 65535, and 70000
  // has to be refused rather than cut down to 16 bits, which would give 4464.
  port.SetServerPort(70000);
  port.Open(nullptr, false);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetLastErrorText(), "CreateClientSocket: Port 70000 is not a valid port number");
}

TEST(TcpIpPortSilent, TimeoutRaisesTheAlertAndDataClearsIt) {
  CListeningPeer silent;
  ASSERT_TRUE(socket_peers::StartSilentListener(silent));
  CTempFolder folder;
  folder.Write("file.txt", "picture");
  CListeningPeer http;
  ASSERT_TRUE(socket_peers::StartHttpServer(http, folder.Path()));

  CAlertRecorder alerts("Front door");
  CDataChannelCollector channel(64);
  CTcpIpPort port(false);
  CSourceLogCollector log(&port);
  port.SetServerName("127.0.0.1");
  port.SetServerPort(silent.Port());
  port.SetReceiveTimeout(200);
  port.SetSystemAlertDevice(kCameraId, kCameraCategory, 0);
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_THAT(alerts.Take(), IsEmpty());  // connected: nothing to clear
  ASSERT_EQ(port.Send(CDataArray("hello?"), nullptr), 6);
  // Drops the lines of the connect and the send, so that the timeout must be the one line left in
  // the next Take.
  log.Take();

  CDataArray buffer;
  EXPECT_EQ(port.Receive(buffer, -1, nullptr), -1);
  EXPECT_EQ(buffer.GetLength(), 0);
  const std::vector<std::string> lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], MatchesRegex("Error\\|Receive: Timeout during Wait, socket handle [0-9A-F]+h"));
  // A timeout closes the connection as well, so an answer that comes late can not be read as the
  // reply to the next command.
  EXPECT_FALSE(port.IsSocketOpen());
  const std::string code = std::to_string(MakeErrorCode(1, kCameraCategory, kCameraId, 3, 1));
  EXPECT_THAT(alerts.Take(), ElementsAre(code + "/on/2147483647/32667"));
  EXPECT_THAT(channel.Take(), ElementsAre("0000-0000|CameraName=Front door Video loss"));

  // The camera answers again (here: another server, reached through a new setting). Only the
  // silent peer was to time out: the server's answer may take a busy machine long.
  port.SetServerPort(http.Port());
  port.SetSingleRead(false);
  port.SetReceiveTimeout(60000);
  const CDataArray request = Request("/file.txt", http.Port());
  ASSERT_EQ(port.Send(request, nullptr), request.GetLength());
  ASSERT_GT(port.Receive(buffer, -1, nullptr), 0);
  EXPECT_THAT(Text(buffer), EndsWith("picture"));
  // The same code is now recorded as "off", which pairs it with the "on" above. The data channel
  // gets the same text both times, so only the alert record tells the two apart.
  EXPECT_THAT(alerts.Take(), ElementsAre(code + "/off/2147483647/32667"));
  EXPECT_THAT(channel.Take(), ElementsAre("0000-0000|CameraName=Front door Video loss"));
  // Clearing the alert arms it again, so the next loss of the camera is reported anew.
  EXPECT_TRUE(port.IsAlertArmed());
}

TEST(TcpIpPortSilent, VideoLossAlertsSwitchedOff) {
  CListeningPeer silent;
  ASSERT_TRUE(socket_peers::StartSilentListener(silent));
  // The second argument switches the video loss alerts off for this test.
  CAlertRecorder alerts("Front door", false);
  CDataChannelCollector channel(64);
  CTcpIpPort port(true);
  port.SetServerName("127.0.0.1");
  port.SetServerPort(silent.Port());
  port.SetReceiveTimeout(100);
  port.SetSystemAlertDevice(kCameraId, kCameraCategory, 0);
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  ASSERT_EQ(port.Send(CDataArray("hello?"), nullptr), 6);
  CDataArray buffer;
  EXPECT_EQ(port.Receive(buffer, -1, nullptr), -1);
  EXPECT_THAT(alerts.Take(), IsEmpty());
  EXPECT_THAT(channel.Take(), IsEmpty());
  // Nothing was raised, so the alert remains armed; in the tests above, raising it is what disarms
  // it.
  EXPECT_TRUE(port.IsAlertArmed());
}

TEST(TcpIpPortSilent, AbortAndStopEndAWaitingReceive) {
  CListeningPeer silent;
  ASSERT_TRUE(socket_peers::StartSilentListener(silent));
  CTcpIpPort port(false);
  CSourceLogCollector log(&port);
  port.SetServerName("127.0.0.1");
  port.SetServerPort(silent.Port());
  // With no timeout, only the abort or the stop event can end the receive, so a lost signal would
  // show as a test that hangs.
  port.SetReceiveTimeout(os::kInfinite);
  port.SetAbortableReceive(true);
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());

  // Another thread aborts the receive: 0, and the connection is gone.
  ASSERT_EQ(port.Send(CDataArray("a"), nullptr), 1);
  // The abort may come before Receive has begun to wait. The result is the same, because an abort
  // stays pending until it is purged.
  std::thread aborter([&] { port.AbortReceive(); });
  CDataArray buffer;
  EXPECT_EQ(port.Receive(buffer, -1, nullptr), 0);
  aborter.join();
  EXPECT_FALSE(port.IsSocketOpen());
  EXPECT_THAT(log.Take(), Contains("Debug|Receive: Abort read event"));

  // Purge before the next command: the old abort no longer ends a receive.
  port.Purge();
  // The short timeout tells the cases apart: a leftover abort would return 0, whereas this receive
  // has to wait and fail with -1. The Send that follows connects again, as the abort closed the
  // socket.
  port.SetReceiveTimeout(100);
  ASSERT_EQ(port.Send(CDataArray("b"), nullptr), 1);
  EXPECT_EQ(port.Receive(buffer, -1, nullptr), -1);
  EXPECT_THAT(log.Take(), Contains(StartsWith("Error|Receive: Timeout during Wait")));

  // The thread's stop event.
  port.SetReceiveTimeout(os::kInfinite);
  // Manual reset keeps the event set, so it does not matter whether the other thread sets it
  // before or during the wait.
  os::CEvent stop(os::EResetPolicy::Manual);
  ASSERT_EQ(port.Send(CDataArray("c"), &stop), 1);
  std::thread stopper([&] { stop.Set(); });
  // A stop returns -1, unlike an abort, which returns 0; both close the connection.
  EXPECT_EQ(port.Receive(buffer, -1, &stop), -1);
  stopper.join();
  EXPECT_FALSE(port.IsSocketOpen());
  EXPECT_THAT(log.Take(), Contains("Debug|Receive: Thread stop event"));
  EXPECT_EQ(buffer.GetLength(), 0);
}

TEST(TcpIpPortReceive, CountsAndChunks) {
  CListeningPeer echo;
  ASSERT_TRUE(echo.Start(socket_peers::PeerScript({"echo"}), ""));
  CTcpIpPort port(true);
  port.SetServerName("127.0.0.1");
  port.SetServerPort(echo.Port());
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  CDataArray buffer;
  // A count of 0 is an error and does not mean "whatever is there", which is what -1 asks for.
  EXPECT_EQ(port.Receive(buffer, 0, nullptr), -1);
  EXPECT_EQ(port.GetLastErrorText(), "Receive: No data to receive");
  EXPECT_EQ(port.Send(CDataArray(), nullptr), -1);
  EXPECT_EQ(port.GetLastErrorText(), "Send: No data to send");

  // Sends larger than one chunk go out whole; the echo comes back in reads of at most
  // the default receive size.
  port.SetSendChunk(1000);
  port.SetDefaultReceiveSize(700);
  const CDataArray data(2500, 'e', 0);
  ASSERT_EQ(port.Send(data, nullptr), 2500);
  CDataArray echoed;
  // TCP keeps no message boundaries, so the number of reads is not fixed: at most 700 bytes each
  // means at least four. The assert on the result also keeps a failed receive from looping
  // forever.
  while (echoed.GetLength() < 2500) {
    const int32_t got = port.Receive(echoed, -1, nullptr);
    ASSERT_GT(got, 0);
    EXPECT_LE(got, 700);
  }
  EXPECT_EQ(Text(echoed), std::string(2500, 'e'));

  // A count far beyond what the socket holds (a length field from a peer) reserves no
  // more than one read takes.
  ASSERT_EQ(port.Send(CDataArray("tail"), nullptr), 4);
  CDataArray small;
  // The receive returns with the 4 bytes that are there and does not wait for the full count.
  EXPECT_EQ(port.Receive(small, 1 << 30, nullptr), 4);
  EXPECT_LE(small.GetCapacity(), CWinsockPort::kLargestRead);
}

TEST(TcpIpPortClose, ClientsCloseAbortivelyUnlessTheyKeepLinger) {
  // An abortive close reaches the peer as a reset, a graceful one as an ordinary end of the data.
  // The peer reports which of the two it saw.
  const struct {
    bool KeepLinger;
    const char* PeerSees;
  } cases[] = {{false, "reset"}, {true, "eof"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.PeerSees);
    CListeningPeer peer;
    ASSERT_TRUE(peer.Start(socket_peers::PeerScript({"report"}), ""));
    CTcpIpPort port(true);
    port.SetServerName("127.0.0.1");
    port.SetServerPort(peer.Port());
    port.SetKeepLinger(row.KeepLinger);
    port.Open(nullptr, false);
    ASSERT_TRUE(port.IsOpen());
    ASSERT_EQ(port.Send(CDataArray("data"), nullptr), 4);
    port.Close();
    EXPECT_TRUE(peer.WaitFor(row.PeerSees));
  }
}

// The debug traces of the bytes a client sends and a server receives show no credential.
TEST(TcpIpPortServer, TracesOfSentAndReceivedBytesHideCredentials) {
  CTcpIpPort listener(false);
  listener.SetServerName("127.0.0.1");
  listener.SetServerPort(socket_peers::FindFreePort());
  // Server mode must be set before Open, which then binds and listens instead of connecting.
  listener.SetServerMode(true);
  listener.Open(nullptr, false);
  ASSERT_TRUE(listener.IsOpen());
  CTcpIpPort client(false);
  CSourceLogCollector clientLog(&client);
  client.SetServerName("127.0.0.1");
  client.SetServerPort(listener.GetServerPort());
  client.Open(nullptr, false);
  ASSERT_TRUE(client.IsOpen());
  os::CEvent stop(os::EResetPolicy::Manual);
  // The client is already connected at this point: the system completes the connection while it
  // waits in the listen queue, so accepting it afterwards on the same thread works.
  ASSERT_TRUE(listener.ListenForClients(&stop));
  std::unique_ptr<CPort> connection(listener.DuplicateConnection());
  CSourceLogCollector serverLog(connection.get());
  // Passing true makes Open take over the accepted connection instead of making a new one; the
  // listener itself keeps listening.
  connection->Open(&stop, true);
  ASSERT_TRUE(connection->IsOpen());

  const CDataArray request("GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n");
  ASSERT_EQ(client.Send(request, &stop), request.GetLength());
  // The request may arrive in pieces, so the receives are repeated until all of it is in the
  // buffer.
  CDataArray received;
  while (received.GetLength() < request.GetLength()) ASSERT_GT(connection->Receive(received, -1, &stop), 0);
  for (CSourceLogCollector* log : {&clientLog, &serverLog}) {
    const std::vector<std::string> lines = log->Take();
    const std::vector<std::string> traces = LinesStartingWith(lines, log == &clientLog ? "Send: " : "Receive: ");
    ASSERT_FALSE(traces.empty());
    // The scheme is masked along with the value, while the header name stays readable in the
    // trace.
    EXPECT_THAT(traces.front(), HasSubstr("Authorization: ***** ****************"));
    // Searched for in all lines of the log and not just in the traces. The trailing "=" is left
    // out, so a copy without its padding would be found too.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("dXNlcjpzZWNyZXQ"))));
  }
  connection->Close();
  client.Close();
  listener.Close();
}

TEST(TcpIpPortServer, AcceptsAClientOnADuplicate) {
  CTcpIpPort listener(false);
  CSourceLogCollector log(&listener);
  const int32_t portNumber = socket_peers::FindFreePort();
  listener.SetServerName("127.0.0.1");
  listener.SetServerPort(portNumber);
  listener.SetServerMode(true);
  listener.Open(nullptr, false);
  ASSERT_TRUE(listener.IsOpen());
  EXPECT_THAT(log.Take(), Contains("Info|BindAndListen: Bound & listening on 127.0.0.1, port " +
                                   std::to_string(portNumber) + ", maximum 32 clients"));

  CPeerProcess client;
  // The client is a separate process that connects, sends "ping" and prints the answer it gets.
  ASSERT_TRUE(client.Start(socket_peers::PeerScript({"client", std::to_string(portNumber)}), true));
  os::CEvent stop(os::EResetPolicy::Manual);
  ASSERT_TRUE(listener.ListenForClients(&stop));
  EXPECT_THAT(log.Take(), Contains(MatchesRegex("Info\\|ListenForClients: Accepted client 127\\.0\\.0\\.1:[0-9]+.* on "
                                                "127\\.0\\.0\\.1, port [0-9]+, socket handle [0-9A-F]+h")));

  // A duplicate made for anything else (a child device's port) takes nothing, even when it
  // is gone before the session's duplicate is made.
  {
    std::unique_ptr<CPort> child(listener.Duplicate());
    ASSERT_NE(child, nullptr);
    // The child never accepted a client, so even a duplicate made for a connection finds nothing
    // to take over from it.
    std::unique_ptr<CPort> grandchild(child->DuplicateConnection());
    for (CPort* other : {child.get(), grandchild.get()}) {
      other->Open(&stop, true);
      EXPECT_FALSE(other->IsOpen());
    }
  }

  // The first DuplicateConnection on the listener takes the accepted client with it, so each
  // accept serves a single session.
  std::unique_ptr<CPort> connection(listener.DuplicateConnection());
  ASSERT_NE(connection, nullptr);
  connection->Open(&stop, true);
  ASSERT_TRUE(connection->IsOpen());
  CDataArray request;
  ASSERT_EQ(connection->Receive(request, -1, &stop), 4);
  EXPECT_EQ(Text(request), "ping");
  EXPECT_EQ(connection->Send(CDataArray("pong"), &stop), 4);
  connection->Close();  // graceful: the client reads the answer to its end
  std::string line;
  ASSERT_TRUE(client.ReadLine(line));
  EXPECT_EQ(line, "pong");

  // A second duplicate has no connection to take over.
  std::unique_ptr<CPort> none(listener.DuplicateConnection());
  none->Open(&stop, true);
  EXPECT_FALSE(none->IsOpen());

  // The stop event ends the wait for the next client.
  stop.Set();
  EXPECT_FALSE(listener.ListenForClients(&stop));
  EXPECT_THAT(log.Take(), Contains("Debug|ListenForClients: Thread stop event"));
}

}  // namespace
