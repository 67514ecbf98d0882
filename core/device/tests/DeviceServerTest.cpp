/*
 * Runs a CDevice in server and in listener mode against scripted transports, and once against real
 * loopback sockets, and checks what it answers, logs and cleans up. A test queues receive steps in
 * a script, hands port, packetiser and flow controller to the device, opens it, waits for a
 * recorded event or log line, then closes it and checks the results. The device's threads call
 * back into CServingDevice, which changes its counters under one record that the test thread waits
 * on. In listener mode an accepted connection is duplicated into a port of its own, and a server
 * thread then works through that connection's script. Parts passed by pointer or reference are
 * declared ahead of the device, so that they outlive its threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/device/ServerSession.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/tests/ScriptedTransport.h"
#include "platform/net/Socket.h"
#include "platform/net/tests/support/NetPeers.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// A port that accepts the connections the test lines up, each with its own script; with
// none left it waits for the stop event.
class CListeningPort : public CScriptedPort {
 public:
  explicit CListeningPort(CTransportScript& script) : CScriptedPort(script) {}

  // Connections are handed out in the order added. Add them before the device opens: once
  // ListenForClients has found the queue empty it waits on the stop event alone, and a later push
  // does not wake it.
  void AddConnection(std::shared_ptr<CTransportScript> connection) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Connections.push_back(std::move(connection));
  }
  // Returns true with the accepted script left in m_Accepted for Duplicate to pick up. With an
  // empty queue it blocks until the stop event and returns false; with a null stop event it
  // returns false at once.
  bool ListenForClients(os::CEvent* stopEvent) override {
    {
      // The inner scope drops the lock before the endless wait below; holding it there would block
      // AddConnection and Duplicate until the stop.
      std::lock_guard<std::mutex> guard(m_Mutex);
      if (!m_Connections.empty()) {
        // There is a single slot, so Duplicate has to follow each accept before the next one
        // overwrites it.
        m_Accepted = std::move(m_Connections.front());
        m_Connections.pop_front();
        return true;
      }
    }
    if (stopEvent != nullptr) os::WaitForSingleObject(*stopEvent, os::kInfinite);
    return false;
  }
  // Defined further down, because it needs the complete CConnectionPort.
  CPort* Duplicate() override;
  bool IsSocketPort() override { return true; }

 private:
  std::mutex m_Mutex;
  std::deque<std::shared_ptr<CTransportScript>> m_Connections;
  std::shared_ptr<CTransportScript> m_Accepted;
};

// The port of one accepted connection; its script lives as long as the port.
class CConnectionPort : public CScriptedPort {
 public:
  // The base is initialised before the member, so *script is read before std::move empties the
  // pointer.
  explicit CConnectionPort(std::shared_ptr<CTransportScript> script)
      : CScriptedPort(*script), m_Script(std::move(script)) {}
  bool IsSocketPort() override { return true; }

 private:
  std::shared_ptr<CTransportScript> m_Script;
};

// Copies the shared pointer instead of moving it, so the test can still inspect the script
// afterwards. The caller receives a new port that it has to delete.
CPort* CListeningPort::Duplicate() {
  std::lock_guard<std::mutex> guard(m_Mutex);
  return new CConnectionPort(m_Accepted);
}

// A flow controller of the connection's own, closing the connection after each session.
class CClosingFlowController : public CScriptedFlowController {
 public:
  // The counter is atomic because controllers are destroyed on the device's threads while the test
  // thread holds the counter. It has to outlive each controller, so tests declare it before the
  // device.
  CClosingFlowController(CTransportScript& script, std::atomic<int>* deleted)
      : CScriptedFlowController(script), m_Deleted(deleted) {}
  ~CClosingFlowController() override { ++*m_Deleted; }
  // This is the default for a session whose handler decides nothing; a handler that sets
  // CloseDecision to 0 keeps the connection open in spite of it.
  bool ClosePortAfterSession() override { return true; }

 private:
  std::atomic<int>* m_Deleted;
};

// What a request handler saw of its session.
struct SSessionView {
  // The request as the handler got it, with any remainder already in front: "a" after a left-over
  // "l" is stored as "la".
  std::string Request;
  int32_t Index = 0;
  bool NewConnection = false;
  // Sessions completed earlier on the same connection, so 0 for the first request and 1 for the
  // second.
  int32_t SessionCount = 0;
  bool FirstRequestTimeSet = false;
};

// Answers "re:" + the request; records what it sees.
class CServingDevice : public CDevice {
 public:
  CServingDevice() : CDevice(false) { SetName("Server"); }
  // Closes here and not just in the base: once ~CDevice runs, the members below are gone and
  // virtual calls no longer reach these overrides, so the threads must have stopped by then.
  ~CServingDevice() override { Close(false, false); }

  using CDevice::SetDeviceMode;

  // Guards the fields below while threads run: callbacks change them inside Record.Change, and
  // tests await them with Record.WaitFor. Direct reads without it are left until after Close.
  CThreadRecord Record;
  // With several connections the order depends on which server thread gets there first, so a test
  // may rely on it only when one connection is served.
  std::vector<SSessionView> Views;
  std::vector<int32_t> Errors;
  int32_t Connected = 0;
  int32_t Disconnected = 0;
  // Holds the result for the latest connection, since each connect overwrites it.
  bool SessionFilled = false;
  // Adjusts the answer or the session; false fails the request.
  std::function<bool(CCommandBlock& response, CServerSession& session)> Handler;
  // Per connection of a listening device.
  std::function<CFlowController*()> MakeFlowController;

  void OnServerConnected(CServerSession* session) override {
    Record.Change([&] {
      ++Connected;
      // A fresh session must have its parts in place and nothing decided: -1 in CloseDecision
      // means no handler has chosen, and slot 7 stands as a sample of the handler slots.
      SessionFilled = session->Port != nullptr && session->Packetiser != nullptr &&
                      session->FlowController != nullptr && session->StopEvent != nullptr &&
                      session->CloseDecision == -1 && session->HandlerSlots[7] == -1;
    });
  }
  // The answer is filled in before Handler runs, so a handler can tell requests apart by reading
  // the response, and can change or clear it. The view is stored after Handler returns, also for a
  // failed request, so a test that waits for a number of views knows those handlers are finished.
  // The answer itself may not have been sent yet.
  bool OnServerRequest(const CCommandBlock& request, int32_t index, CCommandBlock& response,
                       CServerSession* session) override {
    response.Address.AppendText(("re:" + request.Data.ToString()).c_str());
    // Runs outside Record, so a handler may take its time without holding up a waiting test.
    const bool handled = Handler ? Handler(response, *session) : true;
    Record.Change([&] {
      Views.push_back(SSessionView{request.Data.ToString(), index, session->NewConnection, session->SessionCount,
                                   !session->FirstRequestTime.IsZero()});
    });
    return handled;
  }
  void OnServerDisconnected(CServerSession*) override {
    Record.Change([&] { ++Disconnected; });
  }
  void OnError(const CCommandBlock& command, int32_t kind) override {
    CDevice::OnError(command, kind);
    Record.Change([&] { Errors.push_back(kind); });
  }
  // Null means the test supplies no controller for the connection; listener tests that leave
  // MakeFlowController empty run that way.
  CFlowController* CreateServerFlowController() override { return MakeFlowController ? MakeFlowController() : nullptr; }
  // Meant to be called from a handler, on the server thread that later consumes the remainder.
  void LeaveRemainder(const char* bytes) { m_ReceiveRemainder.AppendText(bytes); }
};

// True once the port waits in a blocking receive: what came before is all handled.
bool WaitUntilReceiving(CThreadRecord& record, CTransportScript& script) {
  // The record must be the one given to the port's constructor, as both callers do. The predicate
  // locks script.Mutex, which is not recursive, so a caller must not hold it already.
  return record.WaitFor([&] {
    std::lock_guard<std::mutex> guard(script.Mutex);
    return script.Receiving > 0;
  });
}

// Returns a copy made under the lock, so the result can be compared while threads still append. A
// caller that already holds script.Mutex has to read Sent directly instead.
std::vector<std::string> SentOf(CTransportScript& script) {
  std::lock_guard<std::mutex> guard(script.Mutex);
  return script.Sent;
}

// "r1" and "r2" are two sessions on one connection: connected and disconnected are counted once,
// while the session count goes from 0 to 1 and only the first request sees a new connection.
TEST(DeviceServer, ServesRequestsOnItsOwnPortSessionAfterSession) {
  CTransportScript script;
  for (const char* request : {"r1", "r2"}) script.Receives.push_back(SReceiveStep::Data(request));
  // Parks the server thread in a receive after the last request, which gives WaitUntilReceiving a
  // definite point to wait for and Close a blocked call to end.
  script.Receives.push_back(SReceiveStep::Block());
  CThreadRecord portRecord;
  CScriptedPort port(script, &portRecord);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CServingDevice device;
  CWaitingLogCollector log(&device);
  device.SetDeviceMode(eDeviceModeServer);
  device.Create(&port, &packetiser, &flowController);
  device.Open();
  ASSERT_TRUE(WaitUntilReceiving(portRecord, script));
  device.Close(false, false);

  EXPECT_EQ(device.Connected, 1);
  EXPECT_TRUE(device.SessionFilled);
  EXPECT_EQ(device.Disconnected, 1);
  // Asserted, not expected, because the lines below index into the vector.
  ASSERT_EQ(device.Views.size(), 2u);
  EXPECT_EQ(device.Views[0].Request, "r1");
  EXPECT_EQ(device.Views[0].Index, 0);
  EXPECT_TRUE(device.Views[0].NewConnection);
  EXPECT_EQ(device.Views[0].SessionCount, 0);
  EXPECT_TRUE(device.Views[0].FirstRequestTimeSet);
  EXPECT_EQ(device.Views[1].Request, "r2");
  EXPECT_FALSE(device.Views[1].NewConnection);
  EXPECT_EQ(device.Views[1].SessionCount, 1);
  EXPECT_THAT(SentOf(script), ElementsAre("re:r1", "re:r2"));
  EXPECT_THAT(device.Errors, IsEmpty());
  EXPECT_FALSE(port.IsOpen());
  const std::vector<std::string> lines = log.Lines();
  EXPECT_THAT(lines, Contains("Debug|ServerThread: Opening Port"));
  EXPECT_THAT(lines, Contains("Debug|ServerThread: Closing port at thread exit"));
}

TEST(DeviceServer, FailedAndEmptyAnswers) {
  CTransportScript script;
  for (const char* request : {"fail", "quiet", "r3"}) script.Receives.push_back(SReceiveStep::Data(request));
  script.Receives.push_back(SReceiveStep::Block());
  CThreadRecord portRecord;
  CScriptedPort port(script, &portRecord);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CServingDevice device;
  // For "fail" the handler returns false, which is reported as a parse error. For "quiet" it
  // returns true with a cleared response. "r3" passes through untouched and shows that the thread
  // survived both.
  device.Handler = [](CCommandBlock& response, CServerSession&) {
    const std::string answer = response.Address.ToString();
    if (answer == "re:quiet") response.Clear();
    return answer != "re:fail";
  };
  device.SetDeviceMode(eDeviceModeServer);
  device.Create(&port, &packetiser, &flowController);
  device.Open();
  ASSERT_TRUE(WaitUntilReceiving(portRecord, script));
  device.Close(false, false);
  // The failed request ends its session; the port is no socket, so serving goes on. An
  // empty answer sends nothing.
  EXPECT_THAT(device.Errors, ElementsAre(eDeviceErrorParse));
  EXPECT_THAT(SentOf(script), ElementsAre("re:r3"));
}

// A handler can ask the server thread to idle after its request. Both kinds of long wait must be
// announced in the log and must give way to Close.
TEST(DeviceServer, AHandlerWaitEndsWithTheStop) {
  struct SCase {
    const char* Name;
    std::function<void(CServerSession&)> Wait;
    const char* Logged;
  };
  // Two minutes are 120000 ms. The pattern takes 110000 to 129999, because some milliseconds pass
  // between computing the time and logging what is left of it. A negative wait is logged as it
  // stands, -1.
  const SCase cases[] = {
      {"until a time two minutes ahead",
       [](CServerSession& session) { session.WaitUntil = CDateTime::Now() + CTimeInterval(0, 0, 0, 2, 0, 0); },
       ".*idling for a long time 1[12][0-9]{4}"},
      {"a negative wait, until the stop", [](CServerSession& session) { session.Wait = -1; },
       ".*idling for a long time -1"},
  };
  for (const SCase& entry : cases) {
    SCOPED_TRACE(entry.Name);
    CTransportScript script;
    script.Receives.push_back(SReceiveStep::Data("r1"));
    script.Receives.push_back(SReceiveStep::Data("r2"));
    CScriptedPort port(script);
    CScriptedPacketiser packetiser(script);
    CScriptedFlowController flowController(script);
    CServingDevice device;
    CWaitingLogCollector log(&device);
    device.Handler = [&](CCommandBlock&, CServerSession& session) {
      entry.Wait(session);
      return true;
    };
    device.SetDeviceMode(eDeviceModeServer);
    device.Create(&port, &packetiser, &flowController);
    device.Open();
    // The warning shows that the thread has reached its long wait; closing earlier could stop it
    // before the wait under test.
    ASSERT_TRUE(log.WaitForLine("Warning|ServerThread : Server thread with ID "));
    device.Close(false, false);
    // MatchesRegex has to match the whole line, hence the leading ".*" for the level, text and
    // thread ID in front.
    EXPECT_THAT(log.Lines(), Contains(testing::MatchesRegex(entry.Logged)));
    std::lock_guard<std::mutex> guard(script.Mutex);
    EXPECT_EQ(script.Receives.size(), 1u);  // the second request was never read
  }
}

// What a handler leaves unconsumed comes in front of the next request of its connection:
// the device's remainder on its own port, the session's on a listener's connection.
TEST(DeviceServer, AHandlersRemainderStartsTheNextRequest) {
  struct SCase {
    const char* Name;
    int32_t Mode;
    std::function<void(CServingDevice&, CServerSession&)> Leave;
  };
  const SCase cases[] = {
      {"own port", eDeviceModeServer, [](CServingDevice& device, CServerSession&) { device.LeaveRemainder("l"); }},
      {"a listener's connection", eDeviceModeListener,
       [](CServingDevice&, CServerSession& session) {
         // Kept in the session, not the device, because a listener's connections are served by
         // separate threads that must not mix their bytes.
         session.Remainder.AppendText("l");
         // Asks for the connection to stay open, so that "a" is read by another session on it.
         session.CloseDecision = 0;
       }},
  };
  // Traced: "ke" is handled and leaves "l", the next receive brings "a", and the second request is
  // "la".
  for (const SCase& entry : cases) {
    SCOPED_TRACE(entry.Name);
    auto connection = std::make_shared<CTransportScript>();
    for (const char* request : {"ke", "a"}) connection->Receives.push_back(SReceiveStep::Data(request));
    connection->Receives.push_back(SReceiveStep::Block());
    // One port serves both modes: as a server's own port it plays the script itself, and as a
    // listener it hands out a connection that plays the same script.
    CListeningPort port(*connection);
    port.AddConnection(connection);
    CScriptedPacketiser packetiser(*connection);
    CScriptedFlowController flowController(*connection);
    CServingDevice device;
    CWaitingLogCollector log(&device);
    bool first = true;
    device.Handler = [&](CCommandBlock&, CServerSession& session) {
      // std::exchange yields true for the first request only; otherwise "la" would leave another
      // "l" behind.
      if (std::exchange(first, false)) entry.Leave(device, session);
      return true;
    };
    device.SetDeviceMode(entry.Mode);
    device.Create(&port, &packetiser, &flowController);
    device.Open();
    ASSERT_TRUE(device.Record.WaitFor([&] { return device.Views.size() == 2; }));
    device.Close(false, false);
    EXPECT_EQ(device.Views[0].Request, "ke");
    EXPECT_EQ(device.Views[1].Request, "la");
    EXPECT_THAT(log.Lines(), Contains("Debug|ServerThread: Stuffed 1 bytes to front of receive buffer : l"));
  }
}

// A listening port and its framing parts, all on one script.
struct SListener {
  // Declared first because members are built in this order and the other three take a reference to
  // it.
  CTransportScript Script;
  CListeningPort Port{Script};
  CScriptedPacketiser Packetiser{Script};
  CScriptedFlowController FlowController{Script};

  // The device gets pointers to this object's members, so the SListener must be declared before
  // the device and outlive it.
  void Create(CServingDevice& device) {
    device.SetDeviceMode(eDeviceModeListener);
    device.Create(&Port, &Packetiser, &FlowController);
  }
};

TEST(DeviceServer, ListenerServesEachConnectionOnItsOwnThread) {
  std::atomic<int> deleted{0};
  SListener listener;
  std::vector<std::shared_ptr<CTransportScript>> connections;
  for (const char* request : {"ab", "cd"}) {
    auto connection = std::make_shared<CTransportScript>();
    connection->Receives.push_back(SReceiveStep::Data(request));
    // A second request that must stay unread: one step left in Receives shows that the connection
    // ended after its first session.
    connection->Receives.push_back(SReceiveStep::Data("never"));
    connections.push_back(connection);
    listener.Port.AddConnection(connection);
  }
  CServingDevice device;
  CWaitingLogCollector log(&device);
  // Called for each connection, so two connections make two controllers, and the deletion count
  // must reach 2.
  device.MakeFlowController = [&] { return new CClosingFlowController(listener.Script, &deleted); };
  listener.Create(device);
  device.Open();
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Disconnected == 2; }));
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Views.size() == 2; }));
  EXPECT_TRUE(log.WaitForLine("[ListenerThread]: Listener thread with ID "));
  device.Close(false, false);

  // One session per connection, then the connection's port is closed and its thread ends,
  // deleting what it created.
  EXPECT_EQ(device.Connected, 2);
  EXPECT_EQ(deleted.load(), 2);
  for (const auto& connection : connections) {
    std::lock_guard<std::mutex> guard(connection->Mutex);
    EXPECT_EQ(connection->Sent.size(), 1u);
    EXPECT_EQ(connection->Closes, 1);  // at the thread's exit
    EXPECT_EQ(connection->Receives.size(), 1u);
  }
  // The two server threads may record in either order, so the checks hold for both views alike and
  // do not ask which request came first.
  EXPECT_TRUE(device.Views[0].NewConnection);
  EXPECT_TRUE(device.Views[1].NewConnection);
  EXPECT_THAT(log.Lines(), Contains("Debug|ServerThread: Opening duplicated Port"));
}

// Clients that connect together are each answered on a connection of their own: the next
// accept never takes or closes a connection whose server thread has not started yet.
TEST(DeviceServer, AListeningSocketAnswersClientsThatConnectTogether) {
  constexpr int kClients = 8;
  constexpr uint32_t kClientWait = 30000;  // only so that a failure ends
  std::atomic<int> deleted{0};
  CTransportScript script;
  CTcpIpPort port(true);
  port.SetServerName("127.0.0.1");
  port.SetServerPort(socket_peers::FindFreePort());
  port.SetServerMode(true);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CServingDevice device;
  device.MakeFlowController = [&] { return new CClosingFlowController(script, &deleted); };
  device.SetDeviceMode(eDeviceModeListener);
  device.Create(&port, &packetiser, &flowController);
  // Listening before the device runs, so that every client waits in the backlog and the
  // listener accepts them one right after the other.
  port.Open(nullptr, false);
  // Stops here if the port could not listen, since the clients' connects below depend on it.
  ASSERT_TRUE(port.IsOpen());

  const net::SSocketAddress server{socket_peers::kLoopback, static_cast<uint16_t>(port.GetServerPort())};
  std::vector<net::CSocket> clients(kClients);
  // Connecting and sending succeed before anything accepts: the system completes the handshake
  // into the backlog and buffers the bytes. Each client sends its own text, "r0" to "r7", so an
  // answer on the wrong connection would show.
  for (int i = 0; i < kClients; ++i) {
    const std::string request = "r" + std::to_string(i);
    size_t sent = 0;
    ASSERT_TRUE(clients[i].CreateStream());
    ASSERT_EQ(clients[i].Connect(server, {nullptr, nullptr, kClientWait}), net::ESocketEnd::Done);
    ASSERT_EQ(clients[i].Send(request.data(), request.size(), {nullptr, nullptr, kClientWait}, &sent),
              net::ESocketEnd::Done);
  }
  device.Open();

  // Sized up front so that each reader can append to its own element without a lock and without
  // the vector moving.
  std::vector<std::string> answers(kClients);
  std::vector<std::thread> readers;
  for (int i = 0; i < kClients; ++i) {
    readers.emplace_back([&clients, &answers, i] {
      char buffer[64];
      // TCP may split an answer, so pieces are appended until the server closes the connection,
      // which shows as 0 bytes received. A timeout or error also ends the loop, leaving a short
      // answer for the comparison to catch.
      for (;;) {
        size_t received = 0;
        if (clients[i].Receive(buffer, sizeof buffer, {nullptr, nullptr, kClientWait}, &received) !=
                net::ESocketEnd::Done ||
            received == 0)
          return;
        answers[i].append(buffer, received);
      }
    });
  }
  // Joined before Close, so the answers arrive while the device still runs and are not cut off by
  // the stop.
  for (std::thread& reader : readers) reader.join();
  device.Close(false, false);

  for (int i = 0; i < kClients; ++i) EXPECT_EQ(answers[i], "re:r" + std::to_string(i)) << "client " << i;
  EXPECT_EQ(device.Disconnected, kClients);
  EXPECT_THAT(device.Errors, IsEmpty());
  EXPECT_EQ(deleted.load(), kClients);
}

// The controller would close the connection after each session. The first handler call overrides
// that with CloseDecision 0, so "last" is served too; that session leaves the decision at -1, and
// the connection closes.
TEST(DeviceServer, AConnectionKeptOpenByItsHandlerServesAnotherSession) {
  std::atomic<int> deleted{0};
  SListener listener;
  auto connection = std::make_shared<CTransportScript>();
  for (const char* request : {"keep", "last"}) connection->Receives.push_back(SReceiveStep::Data(request));
  listener.Port.AddConnection(connection);
  CServingDevice device;
  device.MakeFlowController = [&] { return new CClosingFlowController(listener.Script, &deleted); };
  device.Handler = [](CCommandBlock& response, CServerSession& session) {
    if (response.Address.ToString() == "re:keep") session.CloseDecision = 0;
    return true;
  };
  listener.Create(device);
  device.Open();
  // One disconnect for two sessions marks the end of the connection, so no blocking step is needed
  // in the script.
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Disconnected == 1; }));
  device.Close(false, false);
  ASSERT_EQ(device.Views.size(), 2u);
  EXPECT_EQ(device.Views[1].SessionCount, 1);
  EXPECT_FALSE(device.Views[1].NewConnection);
  std::lock_guard<std::mutex> guard(connection->Mutex);
  // Reads Sent directly because the guard above already holds the mutex that SentOf would lock.
  EXPECT_THAT(connection->Sent, ElementsAre("re:keep", "re:last"));
}

TEST(DeviceServer, AFailedSessionOnASocketEndsTheConnection) {
  SListener listener;
  auto connection = std::make_shared<CTransportScript>();
  // A receive that returns -1 fails the session. It is reported first as a receiving error, then
  // as a failed command, and the "never" step after it must remain in the script.
  connection->Receives.push_back(SReceiveStep::Returns(-1));
  connection->Receives.push_back(SReceiveStep::Data("never"));
  listener.Port.AddConnection(connection);
  CServingDevice device;
  CWaitingLogCollector log(&device);
  listener.Create(device);
  device.Open();
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Disconnected == 1; }));
  device.Close(false, false);
  EXPECT_THAT(device.Errors, ElementsAre(eDeviceErrorReceiving, eDeviceErrorCommand));
  EXPECT_THAT(log.Lines(), Contains("Warning|ServerThread: Failed to process Command"));
  std::lock_guard<std::mutex> guard(connection->Mutex);
  EXPECT_EQ(connection->Receives.size(), 1u);
}

// Both thread bodies must give up when their port cannot be opened, log the reason and leave the
// port bit set in the error status.
TEST(DeviceServer, PortsThatStayClosedEndTheBodies) {
  struct SCase {
    int32_t Mode;
    const char* Line;
  };
  const SCase cases[] = {
      {eDeviceModeServer,
       "Error|ServerThread: Exception #4 raised in Server thread (ServerThread: Port was and remains closed)"},
      {eDeviceModeListener,
       "Error|ListenerThread: Exception #3 raised in Listener thread (ListenerThread: Port was and remains "
       "closed)"},
  };
  for (const SCase& entry : cases) {
    CTransportScript script;
    // A single failed open is enough to leave the port closed when the thread body checks it.
    script.OpenFailures = 1;
    CScriptedPort port(script);
    CScriptedPacketiser packetiser(script);
    CScriptedFlowController flowController(script);
    CServingDevice device;
    CWaitingLogCollector log(&device);
    device.SetDeviceMode(entry.Mode);
    device.Create(&port, &packetiser, &flowController);
    device.Open();
    EXPECT_TRUE(log.WaitForLine(entry.Line));
    device.Close(false, false);
    // Checked after Close, so the bit also has to survive closing.
    EXPECT_NE(device.GetErrorStatus() & kErrorStatusPort, 0u);
  }
}

// A listening device destroyed while its listener is between an accepted connection and
// the start of its server thread: no server thread starts on a device that is going.
TEST(DeviceServer, ADestroyedListenerStartsNoServerThread) {
  // Counts connection ports made and deleted; atomic because these happen on the device's threads
  // while the test thread reads them.
  struct SCounts {
    std::atomic<int> Made{0};
    std::atomic<int> Deleted{0};
  };
  class CCountedConnectionPort : public CScriptedPort {
   public:
    CCountedConnectionPort(CTransportScript& script, SCounts& counts) : CScriptedPort(script), m_Counts(counts) {
      ++m_Counts.Made;
    }
    ~CCountedConnectionPort() override { ++m_Counts.Deleted; }

   private:
    SCounts& m_Counts;
  };
  // Accepts one connection once released, whatever its stop event says.
  class CLateListeningPort : public CScriptedPort {
   public:
    CLateListeningPort(CTransportScript& script, CThreadRecord& record, SCounts& counts)
        : CScriptedPort(script), m_Record(record), m_Counts(counts) {}
    bool ListenForClients(os::CEvent* stopEvent) override {
      // The exchange lets the first call alone accept; later calls wait for the stop like an
      // ordinary idle listener.
      if (m_First.exchange(false)) {
        // Changed through the record so that the waiting test is woken once the listener is inside
        // this call.
        m_Record.Change([&] { Listening = true; });
        // Waits for Release and ignores stopEvent on purpose, which holds the listener at this
        // point while the device is being destroyed. The 30 seconds keep a failed test from
        // hanging.
        os::WaitForSingleObject(Release, 30000);
        return true;
      }
      if (stopEvent != nullptr) os::WaitForSingleObject(*stopEvent, os::kInfinite);
      return false;
    }
    CPort* Duplicate() override { return new CCountedConnectionPort(m_ConnectionScript, m_Counts); }

    os::CEvent Release{os::EResetPolicy::Manual};
    bool Listening = false;

   private:
    CThreadRecord& m_Record;
    SCounts& m_Counts;
    // Duplicated ports refer to this script, so the listening port has to outlive them.
    CTransportScript m_ConnectionScript;
    std::atomic<bool> m_First{true};
  };
  // Has no closing destructor, unlike CServingDevice, so ~CDevice itself meets the running
  // listener thread, which is the case under test.
  class CBareListener : public CDevice {
   public:
    CBareListener() : CDevice(false) {
      SetName("Listener");
      SetDeviceMode(eDeviceModeListener);
    }
  };

  SCounts counts;
  CTransportScript script;
  CThreadRecord record;
  CLateListeningPort port(script, record, counts);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  auto device = std::make_unique<CBareListener>();
  // Outlives the device, which is destroyed further down, so that lines logged by its destructor
  // are still collected.
  CWaitingLogCollector log(device.get());
  device->Create(&port, &packetiser, &flowController);
  device->Open();
  ASSERT_TRUE(record.WaitFor([&] { return port.Listening; }));
  // Destruction waits for the listener thread, which in turn waits for Release, so it needs a
  // thread of its own while this one goes on to set the event.
  std::thread destroyer([&] { device.reset(); });
  // Shows that the destructor has begun stopping threads before the accept is released. It is an
  // EXPECT because returning here would destroy a joinable std::thread and terminate the program.
  EXPECT_TRUE(log.WaitForLine("Error|~CDevice: Stopping 1 thread still running"));
  port.Release.Set();
  destroyer.join();
  // The accepted connection was duplicated once and that port deleted again, so it neither leaked
  // nor reached a server thread.
  EXPECT_EQ(counts.Made.load(), 1);
  EXPECT_EQ(counts.Deleted.load(), 1);
  EXPECT_THAT(log.Lines(), Not(Contains(HasSubstr("[ServerThread]"))));
}

}  // namespace
