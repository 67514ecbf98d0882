/*
 * Runs CSocket over real loopback traffic and checks both how each operation ended and the number
 * left in the thread's last error. Where a test needs a partner, the fixture starts peer.py in a
 * chosen mode and reads the port or the result it prints as a line; other tests build both ends in
 * this process or need only one socket. The last error has to be read directly after the call
 * under test, because a later failing call, even a plain query such as IsConnected, overwrites it.
 */
#include "platform/net/Socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/tests/support/PeerProcess.h"
#include "platform/net/NetError.h"
#include "platform/os/Event.h"

namespace {

const char* const kPython = "/usr/bin/python3";
const std::string kPeerScript = std::string(REELVANT_SOURCE_DIR) + "/platform/net/tests/peer.py";
// Long enough never to pass on a working machine; it only keeps a fault from hanging.
constexpr uint32_t kPatience = 20000;

net::SSocketAddress Loopback(uint16_t port) {
  net::SSocketAddress address;
  // EXPECT, because the ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  EXPECT_TRUE(net::MakeSocketAddress("127.0.0.1", port, address));
  return address;
}

class SocketTest : public ::testing::Test {
 protected:
  // Starts a server mode of peer.py and returns its port.
  uint16_t StartServer(const char* mode) {
    std::string line;
    // Waits for the peer's first line, which carries the port the system gave it. When there is
    // none the failure is recorded and 0 returned, as this function cannot end the calling test.
    if (!m_Peer.Start({kPython, kPeerScript, mode}) || !m_Peer.ReadLine(line)) {
      ADD_FAILURE() << "peer " << mode << " did not start";
      return 0;
    }
    return static_cast<uint16_t>(std::stoi(line));
  }

  // Returns void so that ASSERT can be used. A failed ASSERT leaves only this helper; the calling
  // test goes on.
  void Connect(net::CSocket& socket, uint16_t port) {
    ASSERT_TRUE(socket.CreateStream());
    ASSERT_EQ(socket.Connect(Loopback(port), {nullptr, nullptr, kPatience}), net::ESocketEnd::Done)
        << net::GetLastError();
  }

  // Receives until the peer closes.
  std::string ReceiveAll(net::CSocket& socket) {
    std::string all;
    char buffer[4096];
    for (;;) {
      size_t received = 0;
      const net::ESocketEnd end = socket.Receive(buffer, sizeof buffer, {nullptr, nullptr, kPatience}, &received);
      EXPECT_EQ(end, net::ESocketEnd::Done) << net::GetLastError();
      // A receive of 0 bytes is the regular end. A failure returns what has come so far, so the
      // caller's comparison shows how far the transfer got. The time limit applies to each
      // receive, not to the whole loop.
      if (end != net::ESocketEnd::Done || received == 0) return all;
      all.append(buffer, received);
    }
  }

  CPeerProcess m_Peer;
};

TEST_F(SocketTest, ExchangesDataWithAnEchoPeer) {
  const uint16_t port = StartServer("echo");
  net::CSocket socket;
  Connect(socket, port);
  EXPECT_TRUE(socket.IsConnected());

  net::SSocketAddress peer, local;
  ASSERT_TRUE(socket.GetPeerAddress(peer));
  ASSERT_TRUE(socket.GetLocalAddress(local));
  EXPECT_EQ(peer, Loopback(port));
  EXPECT_EQ(net::FormatDottedAddress(local), "127.0.0.1");
  // The socket was never bound, so a port other than 0 shows that connecting gave it a local one.
  EXPECT_NE(local.Port, 0);

  size_t sent = 0;
  ASSERT_EQ(socket.Send("hello", 5, {nullptr, nullptr, kPatience}, &sent), net::ESocketEnd::Done);
  EXPECT_EQ(sent, 5u);

  // A peek leaves the bytes for the receive that follows.
  char buffer[16] = {};
  size_t received = 0;
  ASSERT_EQ(socket.Peek(buffer, sizeof buffer, {nullptr, nullptr, kPatience}, &received), net::ESocketEnd::Done);
  // Copied now, because the receives below write into the same buffer.
  const std::string peeked(buffer, received);
  std::string echoed;
  while (echoed.size() < 5) {  // the echo may come in parts
    ASSERT_EQ(socket.Receive(buffer, sizeof buffer, {nullptr, nullptr, kPatience}, &received), net::ESocketEnd::Done);
    ASSERT_NE(received, 0u);
    echoed.append(buffer, received);
  }
  EXPECT_EQ(echoed, "hello");
  EXPECT_FALSE(peeked.empty());
  // The peek may have seen only the first part of the echo, so it is compared as a prefix: a peek
  // of "he" fits "hello".
  EXPECT_EQ(echoed.compare(0, peeked.size(), peeked), 0);
}

TEST_F(SocketTest, SendsMoreThanTheSocketBuffersHold) {
  const uint16_t port = StartServer("sink");
  net::CSocket socket;
  ASSERT_TRUE(socket.CreateStream());
  // A small send buffer against 1 MiB of data makes Send wait for room again and again, so its
  // loop over partial writes is exercised.
  ASSERT_TRUE(socket.SetSendBufferSize(4096));
  ASSERT_EQ(socket.Connect(Loopback(port), {nullptr, nullptr, kPatience}), net::ESocketEnd::Done);

  std::vector<unsigned char> data(1024 * 1024);
  uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    // The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, while
    // index 256 gives 1792 + 1 = 1793, stored as 1. The sum stays below 2^20 * 256 = 2^28, so it
    // cannot overflow 32 bits.
    data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    sum += data[i];
  }
  size_t sent = 0;
  ASSERT_EQ(socket.Send(data.data(), data.size(), {nullptr, nullptr, kPatience}, &sent), net::ESocketEnd::Done);
  EXPECT_EQ(sent, data.size());
  // Ends the stream towards the peer but keeps the receiving side open, because the peer's count
  // and sum are still to come back over this connection.
  ASSERT_TRUE(socket.Shutdown(net::EShutdown::Send));
  EXPECT_EQ(ReceiveAll(socket), std::to_string(data.size()) + " " + std::to_string(sum));
}

TEST_F(SocketTest, PeerCloseReadsAsZeroBytesAndResetAsError) {
  {
    // Each half has its own scope, so the first socket is closed before the peer is started in its
    // second mode.
    const uint16_t port = StartServer("close");
    net::CSocket socket;
    Connect(socket, port);
    EXPECT_EQ(ReceiveAll(socket), "bye");
    // The peer closed only its side: the connection still counts as made.
    EXPECT_TRUE(socket.IsConnected());
  }
  {
    const uint16_t port = StartServer("reset");
    net::CSocket socket;
    ASSERT_TRUE(socket.CreateStream());
    // The reset may come before the connect's wait has seen the connection: it fails then.
    const net::ESocketEnd connected = socket.Connect(Loopback(port), {nullptr, nullptr, kPatience});
    if (connected == net::ESocketEnd::Done) {
      char buffer[16];
      size_t received = 0;
      const net::ESocketEnd end = socket.Receive(buffer, sizeof buffer, {nullptr, nullptr, kPatience}, &received);
      // Timing decides between the two: FailedAtOnce when the reset had already arrived, Failed
      // when the receive had to wait for it.
      EXPECT_TRUE(end == net::ESocketEnd::Failed || end == net::ESocketEnd::FailedAtOnce);
    } else {
      EXPECT_EQ(connected, net::ESocketEnd::Failed);
    }
    // Checked before IsConnected is called, which puts its own kErrorNotConnected in place of this
    // number.
    EXPECT_EQ(net::GetLastError(), net::kErrorConnectionReset);
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(net::GetLastError(), net::kErrorNotConnected);
    // Every later send says "reset", as Winsock does, not "broken pipe".
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The reset was already reported once above. Two rounds show that the answer stays the same
      // and is not used up by the first send.
      size_t sent = 0;
      EXPECT_EQ(socket.Send("x", 1, {nullptr, nullptr, kPatience}, &sent), net::ESocketEnd::FailedAtOnce);
      EXPECT_EQ(net::GetLastError(), net::kErrorConnectionReset);
    }
  }
}

TEST_F(SocketTest, ConnectToAClosedPortIsRefused) {
  net::CSocket probe;
  ASSERT_TRUE(probe.CreateStream());
  // Port 0 lets the system pick a free port, so the test does not rely on some fixed number being
  // unused.
  ASSERT_TRUE(probe.Bind(Loopback(0)));
  net::SSocketAddress unused;
  ASSERT_TRUE(probe.GetLocalAddress(unused));
  probe.Close();  // bound, never listening: nobody answers on that port now

  net::CSocket socket;
  ASSERT_TRUE(socket.CreateStream());
  // On loopback the refusal may come back from the connect call itself, yet it must be reported as
  // Failed and not as FailedAtOnce.
  EXPECT_EQ(socket.Connect(unused, {nullptr, nullptr, kPatience}), net::ESocketEnd::Failed);
  EXPECT_EQ(net::GetLastError(), net::kErrorConnectionRefused);
  EXPECT_FALSE(socket.IsConnected());
}

TEST(Socket, ConnectWaitEndsOnItsTimeLimitAndOnTheStopEvent) {
  // A listener that never accepts and has no room in its queue lets connections hang.
  net::CSocket listener;
  ASSERT_TRUE(listener.CreateStream());
  ASSERT_TRUE(listener.Bind(Loopback(0)));
  ASSERT_TRUE(listener.Listen(0));
  net::SSocketAddress address;
  ASSERT_TRUE(listener.GetLocalAddress(address));
  // Keeps the earlier connections open, so that they go on filling the listener's queue. When the
  // vector grows it moves the sockets, which does not close their connections.
  std::vector<net::CSocket> queued;
  net::ESocketEnd end = net::ESocketEnd::Done;
  // How many connections fit into a queue of backlog 0 is up to the system, so they are added
  // until one hangs. Eight is the cap; if all eight connect, the assertion after the loop fails.
  while (end == net::ESocketEnd::Done && queued.size() < 8) {
    queued.emplace_back();
    ASSERT_TRUE(queued.back().CreateStream());
    end = queued.back().Connect(address, {nullptr, nullptr, 300});
  }
  ASSERT_EQ(end, net::ESocketEnd::Timeout);
  EXPECT_EQ(net::GetLastError(), net::kErrorTimedOut);

  net::CSocket socket;
  ASSERT_TRUE(socket.CreateStream());
  // Signalled beforehand, so no second thread is needed. The full queue keeps the socket from
  // becoming ready, which would otherwise win over the event.
  os::CEvent stop(os::EResetPolicy::Manual, os::EInitialState::Signalled);
  EXPECT_EQ(socket.Connect(address, {&stop, nullptr, kPatience}), net::ESocketEnd::Stop);
}

TEST_F(SocketTest, ReceiveFromASilentPeerTimesOut) {
  const uint16_t port = StartServer("silent");
  net::CSocket socket;
  Connect(socket, port);
  char buffer[16];
  // Starts at 1 to show that a receive that times out sets the count to 0.
  size_t received = 1;
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, {nullptr, nullptr, 200}, &received), net::ESocketEnd::Timeout);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(net::GetLastError(), net::kErrorTimedOut);
}

TEST_F(SocketTest, StopAndAbortEventsEndAWaitingReceive) {
  const uint16_t port = StartServer("silent");
  net::CSocket socket;
  Connect(socket, port);
  // Manual reset keeps an event signalled until Reset is called, so one Set serves any number of
  // waits.
  os::CEvent stop(os::EResetPolicy::Manual);
  os::CEvent abort(os::EResetPolicy::Manual);
  char buffer[16];
  size_t received = 0;

  stop.Set();
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, {&stop, &abort, kPatience}, &received), net::ESocketEnd::Stop);
  EXPECT_EQ(net::GetLastError(), net::kErrorInterrupted);
  stop.Reset();

  // Another thread aborts a receive that has no time limit.
  net::ESocketEnd end = net::ESocketEnd::Done;
  std::thread receiver([&] {
    size_t got = 0;
    char local[16];
    end = socket.Receive(local, sizeof local, {&stop, &abort, os::kInfinite}, &got);
  });
  // The receiver may not have reached its wait yet. The event stays set, so either order ends in
  // Abort.
  abort.Set();
  // Joining first also makes the thread's write to end visible here.
  receiver.join();
  EXPECT_EQ(end, net::ESocketEnd::Abort);

  // With both events set the stop event wins over the abort event.
  stop.Set();
  // The abort event is still set from the step before.
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, {&stop, &abort, kPatience}, &received), net::ESocketEnd::Stop);
  // An event given but not valid fails the wait instead of being ignored.
  os::CEvent moved(std::move(stop));
  // Using stop after the move is intended: its address is not null, but it no longer holds an
  // event. Only a null pointer leaves an event out of the wait.
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, {&stop, nullptr, kPatience}, &received),
            net::ESocketEnd::WaitFailed);
}

TEST_F(SocketTest, DataAlreadyThereWinsOverTheStopEvent) {
  const uint16_t port = StartServer("echo");
  net::CSocket socket;
  Connect(socket, port);
  size_t sent = 0;
  ASSERT_EQ(socket.Send("abc", 3, {nullptr, nullptr, kPatience}, &sent), net::ESocketEnd::Done);
  // Makes sure that the echo has arrived before the stop event comes into play; otherwise the
  // event could rightly win.
  ASSERT_EQ(socket.WaitReadable({nullptr, nullptr, kPatience}), net::ESocketEnd::Done);

  os::CEvent stop(os::EResetPolicy::Manual, os::EInitialState::Signalled);
  EXPECT_EQ(socket.WaitReadable({&stop, nullptr, kPatience}), net::ESocketEnd::Done);
  char buffer[16];
  size_t received = 0;
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, {&stop, nullptr, kPatience}, &received), net::ESocketEnd::Done);
  // Not compared with 3, as the echo may come in parts.
  EXPECT_GT(received, 0u);
}

TEST_F(SocketTest, ServerAcceptsAClient) {
  net::CSocket listener;
  ASSERT_TRUE(listener.CreateStream());
  ASSERT_TRUE(listener.Bind(Loopback(0)));
  ASSERT_TRUE(listener.Listen(32));
  net::SSocketAddress local;
  ASSERT_TRUE(listener.GetLocalAddress(local));

  // Nobody there yet: the wait ends on its time limit or on the stop event.
  net::CSocket accepted;
  EXPECT_EQ(listener.Accept(accepted, nullptr, {nullptr, nullptr, 50}), net::ESocketEnd::Timeout);
  os::CEvent stop(os::EResetPolicy::Manual, os::EInitialState::Signalled);
  EXPECT_EQ(listener.Accept(accepted, nullptr, {&stop, nullptr, kPatience}), net::ESocketEnd::Stop);
  // An accept that ends without a connection leaves the target closed.
  EXPECT_FALSE(accepted.IsOpen());

  // Started only now, so that the two waits above found an empty queue.
  ASSERT_TRUE(m_Peer.Start({kPython, kPeerScript, "client", std::to_string(local.Port)}));
  net::SSocketAddress peer;
  ASSERT_EQ(listener.Accept(accepted, &peer, {nullptr, nullptr, kPatience}), net::ESocketEnd::Done);
  EXPECT_TRUE(accepted.IsOpen());
  EXPECT_TRUE(accepted.IsConnected());
  EXPECT_NE(accepted.GetHandle(), listener.GetHandle());
  EXPECT_EQ(net::FormatDottedAddress(peer), "127.0.0.1");
  EXPECT_NE(peer.Port, 0);

  char buffer[4];
  size_t received = 0;
  std::string request;
  while (request.size() < 4) {
    // Asks only for what is missing of the four bytes: after "pi" the size is 4 - 2 = 2. Nothing
    // past the request is taken, and the size never becomes 0, which would be refused, because the
    // loop ends at four bytes.
    ASSERT_EQ(accepted.Receive(buffer, sizeof buffer - request.size(), {nullptr, nullptr, kPatience}, &received),
              net::ESocketEnd::Done);
    ASSERT_NE(received, 0u);
    request.append(buffer, received);
  }
  EXPECT_EQ(request, "ping");
  size_t sent = 0;
  ASSERT_EQ(accepted.Send("pong", 4, {nullptr, nullptr, kPatience}, &sent), net::ESocketEnd::Done);
  // A graceful server-side end: shut the sending side, then close.
  ASSERT_TRUE(accepted.Shutdown(net::EShutdown::Send));
  ASSERT_TRUE(accepted.Close());
  std::string line;
  // The client's own report shows that "pong" reached it although the socket was closed right
  // after the send.
  ASSERT_TRUE(m_Peer.ReadLine(line));
  EXPECT_EQ(line, "pong");
}

TEST_F(SocketTest, LingerZeroCloseResetsTheConnection) {
  struct Case {
    bool abortive;
    const char* peerSees;
  };
  const uint16_t port = StartServer("report");
  // One peer process serves both rounds. Each round reads its report before the next connection is
  // made, so the line belongs to the socket just closed.
  for (const Case& c : {Case{false, "eof"}, Case{true, "reset"}}) {
    net::CSocket socket;
    Connect(socket, port);
    if (c.abortive) {
      ASSERT_TRUE(socket.SetLinger(true, 0));
    }
    size_t sent = 0;
    ASSERT_EQ(socket.Send("data", 4, {nullptr, nullptr, kPatience}, &sent), net::ESocketEnd::Done);
    // The same call ends the connection in two ways: by default the data is delivered and then the
    // stream ends ("eof"), while linger with 0 seconds turns the close into a reset.
    ASSERT_TRUE(socket.Close());
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.GetHandle(), net::kInvalidSocketHandle);
    std::string line;
    ASSERT_TRUE(m_Peer.ReadLine(line));
    EXPECT_EQ(line, c.peerSees);
  }
}

TEST_F(SocketTest, ReceivesDatagramsAndReportsOneTooLong) {
  net::CSocket socket;
  ASSERT_TRUE(socket.CreateDatagram());
  // The system looks at this option when binding, so it has to be set before Bind.
  ASSERT_TRUE(socket.SetReuseAddress(true));
  ASSERT_TRUE(socket.SetReceiveBufferSize(524288));
  ASSERT_TRUE(socket.Bind(Loopback(0)));
  net::SSocketAddress local;
  ASSERT_TRUE(socket.GetLocalAddress(local));
  ASSERT_NE(local.Port, 0);

  // Started after the bind, since a datagram sent to a port that nobody holds is lost.
  ASSERT_TRUE(m_Peer.Start({kPython, kPeerScript, "udp", std::to_string(local.Port), "first", "0123456789abcdef"}));
  std::string line;
  ASSERT_TRUE(m_Peer.ReadLine(line));

  // Ten bytes hold the 5 of "first" but not the 16 of the second datagram.
  char buffer[10];
  size_t received = 0;
  ASSERT_EQ(socket.Receive(buffer, sizeof buffer, {nullptr, nullptr, kPatience}, &received), net::ESocketEnd::Done);
  EXPECT_EQ(std::string(buffer, received), "first");
  const net::ESocketEnd end = socket.Receive(buffer, sizeof buffer, {nullptr, nullptr, kPatience}, &received);
  EXPECT_TRUE(end == net::ESocketEnd::Failed || end == net::ESocketEnd::FailedAtOnce);
  EXPECT_EQ(net::GetLastError(), net::kErrorMessageTooLong);
  // Although the call failed, received counts the ten bytes that were copied, and they can be
  // used.
  EXPECT_EQ(std::string(buffer, received), "0123456789");
}

TEST(Socket, ClosedSocketsAndBadArgumentsAreRefused) {
  net::CSocket closed;
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(closed.GetHandle(), net::kInvalidSocketHandle);
  char buffer[4];
  // A value other than 0 shows that a refused call still sets the count.
  size_t count = 7;
  // The empty wait has no events and no time limit, so the refusal has to come before any waiting
  // or the test would hang.
  EXPECT_EQ(closed.Receive(buffer, sizeof buffer, {}, &count), net::ESocketEnd::FailedAtOnce);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(net::GetLastError(), net::kErrorNotSocket);
  EXPECT_EQ(closed.Send("x", 1, {}, &count), net::ESocketEnd::FailedAtOnce);
  EXPECT_EQ(closed.Connect(Loopback(1), {}), net::ESocketEnd::FailedAtOnce);
  EXPECT_FALSE(closed.Close());
  EXPECT_EQ(net::GetLastError(), net::kErrorNotSocket);
  EXPECT_FALSE(closed.IsConnected());
  // An open socket is required even for the size that is ignored; the same call succeeds further
  // down.
  EXPECT_FALSE(closed.SetReceiveBufferSize(0));

  net::CSocket socket;
  ASSERT_TRUE(socket.CreateStream());
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_EQ(net::GetLastError(), net::kErrorNotConnected);
  // A zero size would read as "the peer closed".
  EXPECT_EQ(socket.Receive(buffer, 0, {}, &count), net::ESocketEnd::FailedAtOnce);
  // The socket is not connected either, so this number shows that the size is checked first.
  EXPECT_EQ(net::GetLastError(), net::kErrorInvalidArgument);
  // Zero buffer sizes are taken and ignored; negative ones refused.
  EXPECT_TRUE(socket.SetReceiveBufferSize(0));
  EXPECT_TRUE(socket.SetSendBufferSize(0));
  EXPECT_FALSE(socket.SetSendBufferSize(-1));
  EXPECT_EQ(net::GetLastError(), net::kErrorInvalidArgument);
}

TEST(Socket, HandlesAreUniqueAndMoveWithTheSocket) {
  net::CSocket first, second;
  ASSERT_TRUE(first.CreateStream());
  ASSERT_TRUE(second.CreateStream());
  EXPECT_NE(first.GetHandle(), second.GetHandle());
  EXPECT_NE(first.GetHandle(), net::kInvalidSocketHandle);

  const uint32_t handle = first.GetHandle();
  net::CSocket taken(std::move(first));
  // Reading first after the move is intended: the move promises a closed socket, not just some
  // valid state.
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(first.GetHandle(), net::kInvalidSocketHandle);
  EXPECT_EQ(taken.GetHandle(), handle);
  second = std::move(taken);  // closes second's own socket
  EXPECT_EQ(second.GetHandle(), handle);
  EXPECT_FALSE(taken.IsOpen());
  // Creating again replaces the socket with a new one.
  ASSERT_TRUE(second.CreateStream());
  // A new socket gets a new number even in the same object, so messages about the old and the new
  // one can be told apart.
  EXPECT_NE(second.GetHandle(), handle);
}

TEST(SocketAddress, ParsesFormatsAndLooksUpNames) {
  net::SSocketAddress address;
  ASSERT_TRUE(net::MakeSocketAddress("192.168.1.7", 554, address));
  // The first number is the highest byte: 192, 168, 1, 7 are C0, A8, 01, 07 in host order.
  EXPECT_EQ(address.Ipv4, 0xC0A80107u);
  EXPECT_EQ(address.Port, 554);
  EXPECT_EQ(net::FormatDottedAddress(address), "192.168.1.7");
  ASSERT_TRUE(net::MakeSocketAddress("127.1", 80, address));
  // The 1 of "127.1" fills the low 24 bits, giving 127.0.0.1.
  EXPECT_EQ(net::FormatDottedAddress(address), "127.0.0.1");
  EXPECT_FALSE(net::MakeSocketAddress("localhost", 80, address));
  EXPECT_EQ(net::GetLastError(), net::kErrorInvalidArgument);
  EXPECT_FALSE(net::MakeSocketAddress(nullptr, 80, address));

  std::string name;
  ASSERT_TRUE(net::MakeSocketAddress("127.0.0.1", 0, address));
  ASSERT_TRUE(net::LookupAddressName(address, name)) << net::GetLastError();
  // Which name is registered depends on the machine, so only its presence is checked.
  EXPECT_FALSE(name.empty());
}

}  // namespace
