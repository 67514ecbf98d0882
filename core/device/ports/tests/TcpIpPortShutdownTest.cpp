// The graceful end of a server-side connection: the port sends its end of the stream and
// waits, briefly, for the client's, reading one late reply on the way. Each case sets the
// client's side up before the shutdown starts (loopback delivers at once), or lets the client
// act only on the end of stream it receives, so the order of events is fixed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/device/ports/tests/PortTestSupport.h"
#include "core/device/ports/tests/SocketPeers.h"
#include "platform/net/Socket.h"
#include "platform/os/Event.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

// Long enough that no case depends on it: every case ends on an event first.
constexpr uint32_t kShutdownWait = 20000;
constexpr uint32_t kClientWait = 20000;

// A listening port, one client connected to it from this process, and the duplicate that
// carries the accepted connection.
class CServerSession {
 public:
  explicit CServerSession(int32_t defaultReceiveSize = 16384) {
    m_Listener.SetServerName("127.0.0.1");
    m_Listener.SetServerPort(socket_peers::FindFreePort());
    m_Listener.SetServerMode(true);
    m_Listener.SetShutdownWait(kShutdownWait);
    m_Listener.SetDefaultReceiveSize(defaultReceiveSize);
    m_Listener.Open(nullptr, false);
    if (!m_Listener.IsOpen()) return;
    const net::SSocketAddress server{socket_peers::kLoopback, static_cast<uint16_t>(m_Listener.GetServerPort())};
    if (!Client.CreateStream() || Client.Connect(server, {nullptr, nullptr, kClientWait}) != net::ESocketEnd::Done)
      return;
    if (!m_Listener.ListenForClients(&m_Stop)) return;
    Connection.reset(static_cast<CTcpIpPort*>(m_Listener.DuplicateConnection()));
    if (Connection != nullptr) Connection->Open(&m_Stop, true);
  }
  ~CServerSession() {
    if (Connection != nullptr) Connection->Close();
    m_Listener.Close();
  }
  bool Ready() const { return Connection != nullptr && Connection->IsOpen() && Connection->IsSocketOpen(); }

  void ClientSends(const std::string& bytes) {
    size_t sent = 0;
    ASSERT_EQ(Client.Send(bytes.data(), bytes.size(), {nullptr, nullptr, kClientWait}, &sent), net::ESocketEnd::Done);
  }
  // Reads until the server's end of stream; the bytes before it.
  std::string ClientReadsToTheEnd() {
    std::string bytes;
    char buffer[256];
    for (;;) {
      size_t received = 0;
      if (Client.Receive(buffer, sizeof buffer, {nullptr, nullptr, kClientWait}, &received) != net::ESocketEnd::Done ||
          received == 0)
        return bytes;
      bytes.append(buffer, received);
    }
  }

  net::CSocket Client;
  std::unique_ptr<CTcpIpPort> Connection;

 private:
  CTcpIpPort m_Listener{false};
  os::CEvent m_Stop{os::EResetPolicy::Manual};
};

// The lines of the shutdown and its read, without the receive's timing and dump.
std::vector<std::string> ShutdownLines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.find("|ShutdownSocket: ") != std::string::npos || line.find("|ShutdownAndCloseSocket: ") != std::string::npos)
      kept.push_back(line);
    else if (line.find("|Receive: ") != std::string::npos)
      kept.push_back(line.substr(0, line.find(" in ")));
  }
  return kept;
}

// The client answered late and closed: the one read takes the answer, then the close ends
// the wait.
TEST(TcpIpPortShutdown, DrainsALateReplyThenSeesTheClose) {
  CServerSession session;
  ASSERT_TRUE(session.Ready());
  CSourceLogCollector log(session.Connection.get());
  session.ClientSends("late");
  ASSERT_TRUE(session.Client.Shutdown(net::EShutdown::Send));
  session.Connection->ShutdownAndCloseSocket(true);
  EXPECT_FALSE(session.Connection->IsSocketOpen());
  EXPECT_THAT(ShutdownLines(log.Take()),
              ElementsAre("Debug|ShutdownSocket: Received read event", "Debug|Receive: 4 bytes",
                          "Debug|ShutdownSocket: Received close event"));
  EXPECT_EQ(session.ClientReadsToTheEnd(), "");
}

// A client that goes on sending does not hold the close up: a second read event ends the
// wait without reading again.
TEST(TcpIpPortShutdown, StopsAtTheSecondReadEvent) {
  CServerSession session(4);
  ASSERT_TRUE(session.Ready());
  CSourceLogCollector log(session.Connection.get());
  session.ClientSends("abcdefgh");  // two reads' worth, no end of stream
  session.Connection->ShutdownAndCloseSocket(true);
  EXPECT_FALSE(session.Connection->IsSocketOpen());
  EXPECT_THAT(ShutdownLines(log.Take()),
              ElementsAre("Debug|ShutdownSocket: Received read event", "Debug|Receive: 4 bytes",
                          "Debug|ShutdownSocket: Received read event"));
}

// A client that resets the connection when it sees the server's end of stream: the error
// is reported whatever reportAborts says, since only an aborted connection (10053) may go
// unreported.
TEST(TcpIpPortShutdown, ResetDuringTheWaitIsACloseEventError) {
  for (const bool reportAborts : {true, false}) {
    SCOPED_TRACE(reportAborts);
    CServerSession session;
    ASSERT_TRUE(session.Ready());
    CSourceLogCollector log(session.Connection.get());
    std::thread client([&session] {
      session.ClientReadsToTheEnd();
      session.Client.SetLinger(true, 0);
      session.Client.Close();
    });
    session.Connection->ShutdownAndCloseSocket(reportAborts);
    client.join();
    EXPECT_FALSE(session.Connection->IsSocketOpen());
    EXPECT_THAT(ShutdownLines(log.Take()),
                ElementsAre(MatchesRegex("Error\\|ShutdownSocket: Close event error \\(.*reset.*\\), socket handle "
                                         "[0-9A-F]+h")));
  }
}

// The server's own stack aborts the connection (10053) during the wait: "ss -K" destroys
// the server's socket once the client has seen its end of stream. A server reports it as a
// warning, and not at all when reportAborts is false. Needs the right to destroy sockets.
TEST(TcpIpPortShutdown, AbortDuringTheWaitIsAWarningOrNothing) {
  for (const bool reportAborts : {true, false}) {
    SCOPED_TRACE(reportAborts);
    CServerSession session;
    ASSERT_TRUE(session.Ready());
    net::SSocketAddress client;
    ASSERT_TRUE(session.Client.GetLocalAddress(client));
    CSourceLogCollector log(session.Connection.get());
    bool destroyed = false;
    std::thread killer([&] {
      session.ClientReadsToTheEnd();
      CPeerProcess ss;
      if (ss.Start({"/usr/bin/ss", "-K", "-t", "dst", "127.0.0.1", "dport", "=", std::to_string(client.Port)},
                   true)) {
        std::string line;
        while (ss.ReadLine(line)) {
          if (line.find(":" + std::to_string(client.Port)) != std::string::npos) destroyed = true;
        }
      }
      // Not permitted here: the client's close ends the wait instead.
      if (!destroyed) session.Client.Close();
    });
    session.Connection->ShutdownAndCloseSocket(reportAborts);
    killer.join();
    if (!destroyed) GTEST_SKIP() << "sockets cannot be destroyed here (ss -K)";
    const std::vector<std::string> lines = ShutdownLines(log.Take());
    if (reportAborts) {
      EXPECT_THAT(lines, ElementsAre(MatchesRegex("Warning\\|ShutdownSocket: Close event error \\(.*abort.*\\), "
                                                  "socket handle [0-9A-F]+h")));
    } else {
      EXPECT_THAT(lines, IsEmpty());
    }
  }
}

}  // namespace
