/*
 * Carries a port's bytes over one TCP socket, either as a client that connects or as a server that
 * listens and passes accepted connections on to copies of itself. Open starts Winsock and connects
 * or listens; Send renews a client's connection when it is missing, outdated or used per command,
 * whereas Receive refuses in such a case. Most failed transfers close the socket, so whether it is
 * open tells the next call what to do. Purge restarts the clock of a time-limited reply and so
 * belongs before the exchange. Close undoes Open in reverse order and may be repeated.
 */
#include "core/device/ports/WinsockPort.h"

#include <algorithm>
#include <cstdarg>
#include <limits>
#include <utility>

#include "core/device/ports/SystemAlert.h"
#include "core/device/ports/TraceText.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"
#include "core/runtime/TimeInterval.h"
#include "platform/net/NetError.h"
#include "platform/os/TickCount.h"

namespace {

constexpr int32_t kReceiveTimeoutTextId = 4000;
constexpr uint16_t kReceiveTimeoutGroup = 8;
constexpr uint16_t kReceiveTimeoutItem = 0;
constexpr uint32_t kDataChannel = 64;
constexpr const char* kDataChannelComponent = "0000-0000";
// A refused "address in use" is retried after 200, 350, 500, 650 and 800 ms.
constexpr uint32_t kFirstAddressInUseDelay = 200;
constexpr uint32_t kAddressInUseDelayStep = 150;
constexpr uint32_t kLastAddressInUseDelay = 950;
constexpr int32_t kSendDumpBytes = 256;
constexpr int32_t kReceiveDumpBytes = 128;

// The attribute lets the compiler check literal formats against their arguments. LogWithHandle and
// CloseSocketDirectly pass formats on as variables, which it cannot check: those must take the
// error text (%s) first and the handle (%Xh), if used, second.
CStdStr Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
CStdStr Formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  CStdStr text;
  text.FormatV(format, args);
  va_end(args);
  return text;
}

}  // namespace

CStdStr CWinsockPort::WinsockText(int32_t code) { return GetWinsockErrorText(nullptr, nullptr, code); }

CWinsockPort::CWinsockPort(bool quiet)
    : CPort(quiet), m_ReceiveTimeout(0, kReceiveTimeoutGroup, kReceiveTimeoutItem, kReceiveTimeoutTextId, "%d", 10) {
  RegisterReceiveTimeout();
  m_ReceiveTimeout.SetValue(15000);
}

// Copies the settings only. The sockets, the abort event and the Winsock mark are left out of the
// list, so a copy does not share a connection with its source and has to be opened itself.
CWinsockPort::CWinsockPort(const CWinsockPort& source)
    : CPort(source),
      m_ServerMode(source.m_ServerMode),
      m_KeepLinger(source.m_KeepLinger),
      m_ConnectionPerCommand(source.m_ConnectionPerCommand),
      m_SingleRead(source.m_SingleRead),
      m_AbortableReceive(source.m_AbortableReceive),
      m_ListenBacklog(source.m_ListenBacklog),
      m_SendChunk(source.m_SendChunk),
      m_DefaultReceiveSize(source.m_DefaultReceiveSize),
      m_ReceiveHeadroom(source.m_ReceiveHeadroom),
      m_ConnectTimeout(source.m_ConnectTimeout),
      m_SendTimeout(source.m_SendTimeout),
      m_ReceiveTimeout(0, kReceiveTimeoutGroup, kReceiveTimeoutItem, kReceiveTimeoutTextId, "%d", 10),
      m_ServerReceiveTimeout(source.m_ServerReceiveTimeout),
      m_ShutdownWait(source.m_ShutdownWait),
      m_ReceiveUntilCloseLimit(source.m_ReceiveUntilCloseLimit),
      m_WholeReplyTimeout(source.m_WholeReplyTimeout),
      m_ServerAddress(source.m_ServerAddress) {
  RegisterReceiveTimeout();
  m_ReceiveTimeout = source.m_ReceiveTimeout;
  m_ReceiveTimeout.SetOwner(this);
}

// The qualified call spells out that no override of a derived class can run here. When a derived
// destructor has already closed the port, this second Close finds nothing left to do.
CWinsockPort::~CWinsockPort() { CWinsockPort::Close(); }

void CWinsockPort::RegisterReceiveTimeout() {
  CTextTable::GetInstance()->AddText(kReceiveTimeoutTextId, "Receive Timeout");
  AddProperty(&m_ReceiveTimeout, false, true, true, true);
}

void CWinsockPort::LogWithHandle(const char* format, uint32_t level, int32_t code) {
  Log(Formatted(format, WinsockText(code).c_str(), SocketHandle()).c_str(), level);
}

uint32_t CWinsockPort::LevelForPeerError(int32_t code) const {
  // A client that goes away is normal for a server.
  const bool peerLeft = code == net::kErrorConnectionReset || code == net::kErrorConnectionAborted;
  return m_ServerMode && peerLeft ? eLogWarning : eLogError;
}

void CWinsockPort::LogDataChannel(const char* text) {
  CLogRouter::GetInstance()->Log(nullptr, text, kDataChannel, kDataChannelComponent);
}

// m_WinsockStarted pairs each successful start with one termination in Close. A second start is
// reported but counts as success, without starting again.
bool CWinsockPort::StartupWinsock() {
  if (m_WinsockStarted) {
    Log("StartupWinsock: Winsock already started, attempted to start again", eLogError);
    return true;
  }
  CStdStr message;
  if (!InitialiseWinsock(message)) {
    Log(("StartupWinsock: " + message).c_str(), eLogError);
    return false;
  }
  Log(("StartupWinsock: " + message).c_str(), eLogDebug);
  m_WinsockStarted = true;
  return true;
}

// Leaves the result in IsOpen instead of returning it. A way out before the end leaves the port
// marked closed but Winsock possibly started and a socket possibly open; the check on the first
// line has the next Open clean that up.
void CWinsockPort::Open(os::CEvent* stopEvent, bool duplicate) {
  // Close also drops an accepted socket that waits for takeover, so a connection handed to a
  // duplicate survives only if that duplicate has not been opened before.
  if (IsOpen() || m_Socket.IsOpen() || m_WinsockStarted || m_AbortArmed.load()) Close();
  SetOpen(false);
  if (!StartupWinsock()) return;
  if (m_AbortableReceive) {
    // Reset before arming, so that an abort meant for an earlier connection cannot end the first
    // receive of this one.
    m_AbortEvent.Reset();
    m_AbortArmed.store(true);
  }
  // The takeover half of DuplicateConnection: the accepted socket becomes the working one, and no
  // connect or listen is needed.
  if (duplicate) {
    if (!m_AcceptedSocket.IsOpen()) {
      Log("Open: No accepted client connection to take over", eLogError);
      return;
    }
    m_Socket = std::move(m_AcceptedSocket);
  } else if (m_ServerMode) {
    // With a connection per command neither this branch nor the next one runs: the port counts as
    // open without a socket, and Send makes the connection.
    if (!CreateServerSocket() || !BindAndListen()) return;
  } else if (!m_ConnectionPerCommand) {
    if (!CreateClientSocket()) return;
    if (!Connect(stopEvent)) {
      RaiseVideoLossAlert();
      return;
    }
    if (IsVideoLossAlertOn()) ClearVideoLossAlert();
  }
  SetOpen(true);
}

// The sockets go first, because closing them and reading their errors still needs Winsock; only
// then is it terminated.
void CWinsockPort::Close() {
  SetOpen(false);
  ShutdownAndCloseSocket(false);
  // A connection accepted but never handed to a duplicate, or never adopted, goes with it.
  if (m_AcceptedSocket.IsOpen()) m_AcceptedSocket.Close();
  m_AbortArmed.store(false);
  if (m_WinsockStarted) {
    CStdStr message;
    if (!TerminateWinsock(message)) Log(("Close: " + message).c_str(), eLogError);
    m_WinsockStarted = false;
  }
}

// Connects the socket CreateClientSocket has prepared. Only "address in use" is tried again, each
// time on a fresh socket; a stop, a timeout or any other error ends it with false. The socket is
// not closed on those ways out, and a later CreateClientSocket or Close takes care of it.
bool CWinsockPort::Connect(os::CEvent* stopEvent) {
  if (!m_Socket.IsOpen()) {
    Log("Connect: Socket is not open", eLogError);
    return false;
  }
  uint32_t delay = kFirstAddressInUseDelay;
  int32_t retry = 0;
  for (;;) {
    const net::ESocketEnd end = m_Socket.Connect(m_ServerAddress, {stopEvent, nullptr, m_ConnectTimeout});
    if (end == net::ESocketEnd::Done) break;
    // Taken before the address text and the log calls, which could change the thread's last error.
    const int32_t code = net::GetLastError();
    const CStdStr address = GetServerAddress(m_ServerMode);
    switch (end) {
      case net::ESocketEnd::FailedAtOnce:
        Log(("Connect: Error directly connecting to server " + address + " (" + WinsockText(code) + ")").c_str(),
            eLogError);
        return false;
      case net::ESocketEnd::Stop:
        Log("Connect: Thread stop event", eLogDebug);
        return false;
      case net::ESocketEnd::Timeout:
        Log("Connect: Timeout during Wait", eLogError);
        return false;
      // The only end that goes on to the checks below the switch, where the error code decides
      // about a retry.
      case net::ESocketEnd::Failed:
        break;
      default:
        Log(("Connect: Wait failed (" + WinsockText(code) + ")").c_str(), eLogError);
        return false;
    }
    if (code == net::kErrorConnectionReset) {
      Log(("Connect: Socket unexpectedly closed (" + WinsockText(code) + ")").c_str(), eLogError);
      return false;
    }
    // The delay doubles as the retry counter: it grows from 200 by 150 per round, so after five
    // retries it stands at 950 and the sixth failure is final.
    if (code != net::kErrorAddressInUse || delay >= kLastAddressInUseDelay) {
      Log(("Connect: Error connecting to server " + address + " (" + WinsockText(code) + ")").c_str(), eLogError);
      return false;
    }
    ++retry;
    Log(("Connect: Error connecting to server " + address + " (" + WinsockText(code) +
         Formatted("), retrying (%d)...", retry))
            .c_str(),
        eLogError);
    // The pause waits on the stop event, so a stop need not sit out the delay; 0 means the event
    // was signalled.
    if (stopEvent != nullptr && os::WaitForSingleObject(*stopEvent, delay) == 0) {
      Log("Connect: Thread stop event during Address In Use delay", eLogDebug);
      return false;
    }
    // The failed socket is replaced, not reused. CreateClientSocket also reads the settings again,
    // so a retry may go to a changed server.
    ShutdownAndCloseSocket(true);
    if (!CreateClientSocket()) return false;
    delay += kAddressInUseDelayStep;
  }
  Log(("Connect: Connected to server " + GetServerAddress(m_ServerMode)).c_str(), eLogInfo);
  // Windows then sends and receives straight from the port's buffers; the layer keeps its own.
  if (!m_Socket.SetReceiveBufferSize(0)) {
    Log(("Connect: Error setting receive buffer size (" + WinsockText() + ")").c_str(), eLogError);
  }
  if (!m_Socket.SetSendBufferSize(0)) {
    Log(("Connect: Error setting send buffer size (" + WinsockText() + ")").c_str(), eLogError);
  }
  return true;
}

bool CWinsockPort::BindAndListen() {
  const CStdStr address = GetServerAddress(true);
  if (!m_Socket.Bind(m_ServerAddress)) {
    Log(("BindAndListen: Error binding to " + address + " (" + WinsockText() + ")").c_str(), eLogError);
    return false;
  }
  if (!m_Socket.Listen(m_ListenBacklog)) {
    Log(("BindAndListen: Error listening on " + address + " (" + WinsockText() + ")").c_str(), eLogError);
    return false;
  }
  Log(("BindAndListen: Bound & listening on " + address + ", maximum " + Number(m_ListenBacklog) + " clients").c_str(),
      eLogInfo);
  return true;
}

// Accepts one client into m_AcceptedSocket while m_Socket keeps listening. The caller then uses
// DuplicateConnection to pass the connection on before it listens again. The wait has no time
// limit, so a quiet server is left only through the stop event or an error.
bool CWinsockPort::ListenForClients(os::CEvent* stopEvent) {
  Log("ListenForClients: Waiting for incoming client connections...", eLogDebug);
  net::SSocketAddress peer;
  const net::ESocketEnd end = m_Socket.Accept(m_AcceptedSocket, &peer, {stopEvent, nullptr, os::kInfinite});
  switch (end) {
    case net::ESocketEnd::Done:
      break;
    case net::ESocketEnd::Stop:
      Log("ListenForClients: Thread stop event", eLogDebug);
      return false;
    case net::ESocketEnd::Timeout:
      Log("ListenForClients: Timeout during Wait", eLogError);
      return false;
    case net::ESocketEnd::WaitFailed:
      Log(("ListenForClients: Wait failed (" + WinsockText() + ")").c_str(), eLogError);
      return false;
    default:
      Log(("ListenForClients: Error accepting client on " + GetServerAddress(true) + " (" + WinsockText() + ")")
              .c_str(),
          eLogError);
      return false;
  }
  // Checked before the text is built, because GetHostName may do a reverse lookup that would hold
  // up the accept loop for a line nobody logs.
  if (IsLogEnabled(eLogInfo)) {
    Log(Formatted("ListenForClients: Accepted client %s on %s, socket handle %Xh", GetHostName(&peer).c_str(),
                  GetServerAddress(true).c_str(), m_AcceptedSocket.GetHandle())
            .c_str(),
        eLogInfo);
  }
  return true;
}

// Moves the accepted socket into the copy, which adopts it when opened with duplicate set. This
// port keeps listening and is free to accept the next client.
CPort* CWinsockPort::DuplicateConnection() {
  CPort* duplicate = Duplicate();
  auto* socketPort = dynamic_cast<CWinsockPort*>(duplicate);
  // Also true when Duplicate returned null. The accepted connection then has no taker and is
  // closed, so the client is not left hanging.
  if (socketPort == nullptr) {
    if (m_AcceptedSocket.IsOpen()) m_AcceptedSocket.Close();
    return duplicate;
  }
  socketPort->m_AcceptedSocket = std::move(m_AcceptedSocket);
  return duplicate;
}

bool CWinsockPort::IsConnected() {
  if (!m_Socket.IsOpen()) return false;
  if (m_Socket.IsConnected()) return true;
  // "Not connected" is an ordinary answer and stays silent; only a failure of the query itself is
  // logged.
  if (net::GetLastError() != net::kErrorNotConnected) {
    LogWithHandle("IsConnected: Failed to get socket connection state (%s), socket handle %Xh", eLogError);
  }
  return false;
}

// Returns the full length or -1, not a partial count: after a failure in a later block the earlier
// blocks may already have reached the peer. A server connection is not renewed here, since only
// the client can set it up again.
int32_t CWinsockPort::Send(const CDataArray& data, os::CEvent* stopEvent) {
  // With a connection per command a new socket is made for each send, even if the last one still
  // stands. IsConnected comes last because it asks the socket, which must be open for that.
  if (!m_ServerMode && (IsSettingsChanged() || m_ConnectionPerCommand || !m_Socket.IsOpen() || !IsConnected())) {
    if (!CreateClientSocket()) return -1;
    if (!Connect(stopEvent)) {
      RaiseVideoLossAlert();
      return -1;
    }
  }
  if (!m_Socket.IsOpen()) {
    Log(Formatted("Send: Socket is not open, socket handle %Xh", SocketHandle()).c_str(), eLogError);
    return -1;
  }
  if (!IsConnected()) {
    Log(Formatted("Send: Socket is not connected, socket handle %Xh", SocketHandle()).c_str(), eLogError);
    return -1;
  }
  const int32_t length = data.GetLength();
  if (length <= 0) {
    Log("Send: No data to send", eLogError);
    return -1;
  }
  const CDateTime start = CDateTime::Now();
  // A chunk size of 0 sends all in one block. With 2500 bytes and a chunk of 1000 the blocks are
  // 1000, 1000 and 500. The limit to INT32_MAX keeps the cast from turning negative.
  const int32_t chunk = m_SendChunk == 0 ? length : static_cast<int32_t>(std::min<uint32_t>(m_SendChunk, INT32_MAX));
  int32_t sent = 0;
  while (sent < length) {
    const int32_t block = std::min(chunk, length - sent);
    size_t written = 0;
    // The send timeout applies to each block anew, so a long transfer may take longer than that in
    // total.
    const net::ESocketEnd end =
        m_Socket.Send(data.GetData(sent), static_cast<size_t>(block), {stopEvent, nullptr, m_SendTimeout}, &written);
    if (end != net::ESocketEnd::Done) {
      const int32_t code = net::GetLastError();
      switch (end) {
        case net::ESocketEnd::FailedAtOnce:
          FailNoIoPending("Send: No I/O pending after WSASend()", code);
          return -1;
        case net::ESocketEnd::Failed:
          LogWithHandle("Send: Error obtaining bytes written (%s), socket handle %Xh", LevelForPeerError(code), code);
          break;
        case net::ESocketEnd::Stop:
          Log("Send: Thread stop event", eLogDebug);
          break;
        case net::ESocketEnd::Timeout:
          Log("Send: Timeout during Wait", eLogError);
          break;
        default:
          Log(("Send: Wait failed (" + WinsockText(code) + ")").c_str(), eLogError);
          break;
      }
      ShutdownAndCloseSocket(true);
      return -1;
    }
    if (IsLogEnabled(eLogDebug)) {
      CStdStr text = "Send: " + Number(block);
      if (block != length) text += Formatted(" of %d", length);
      text += (CDateTime::Now() - start).FormatTokens(" bytes in %m:%S.%03L : ");
      text += TraceText(data, "M .", sent, kSendDumpBytes);
      Log(text.c_str(), eLogDebug);
    }
    // Counts the block as a whole and not the written figure: it relies on Done meaning that the
    // block was taken completely.
    sent += block;
  }
  return sent;
}

// For transfers refused at once. A client's socket is closed so that the next send reconnects; on
// a server, or inside the shutdown's own read, it is left open for the caller to deal with.
void CWinsockPort::FailNoIoPending(const char* what, int32_t code) {
  Log(Formatted("%s to server %s (%s), socket handle %Xh", what, GetServerAddress(m_ServerMode).c_str(),
                WinsockText(code).c_str(), SocketHandle())
          .c_str(),
      LevelForPeerError(code));
  if (!m_ServerMode && !m_ShuttingDown) ShutdownAndCloseSocket(true);
}

// The shutdown wait goes first, then the server's timeout, then the client's. With a whole-reply
// limit the client gets only what is left: at 15000 ms with 4000 ms gone since Purge, 11000
// remain. 0 means the time is used up.
uint32_t CWinsockPort::ReceiveTimeoutNow() const {
  if (m_ShuttingDown) return m_ShutdownWait;
  if (m_ServerMode) return m_ServerReceiveTimeout;
  const uint32_t timeout = m_ReceiveTimeout.GetValue();
  if (!m_WholeReplyTimeout || timeout == os::kInfinite) return timeout;
  // Unsigned subtraction stays right when the tick count wraps between the two readings.
  const uint32_t elapsed = os::GetTickCount() - m_ReplyStart;
  return elapsed >= timeout ? 0 : timeout - elapsed;
}

// Appends one read to the buffer without a copy. With 100 bytes held, room 4096 and headroom 16,
// the buffer grows to 4212; if 300 bytes arrive, it is cut back to 400.
net::ESocketEnd CWinsockPort::ReadOnce(CDataArray& buffer, int32_t room, const net::SSocketWait& wait,
                                       size_t* received) {
  *received = 0;
  const int32_t length = buffer.GetLength();
  const int32_t headroom = std::max(m_ReceiveHeadroom, 0);
  // The bytes land in the buffer's own block, behind what it holds.
  LengthenForRead(buffer, length + room + headroom);
  // The pointer is fetched after the lengthening, which may have moved the block.
  const net::ESocketEnd end = m_Socket.Receive(buffer.GetData(length), static_cast<size_t>(room), wait, received);
  // Runs on failures too, where it restores the old length plus whatever was received, so no
  // unfilled bytes remain visible.
  buffer.SetLength(length + static_cast<int32_t>(*received));
  return end;
}

// With m_SingleRead one read is returned and the connection stays. Otherwise it reads until the
// peer closes, and count limits each read, not the sum. Received bytes are appended to the buffer
// and stay there even when the result is -1.
int32_t CWinsockPort::Receive(CDataArray& buffer, int32_t count, os::CEvent* stopEvent) {
  if (!m_ServerMode && !m_ShuttingDown && (IsSettingsChanged() || !m_Socket.IsOpen() || !IsConnected())) {
    Log(Formatted("Receive: Client socket is not open, socket handle %Xh", SocketHandle()).c_str(), eLogError);
    LogDataChannel("Failed to connect device: Client socket is not open.");
    return -1;
  }
  if (!m_Socket.IsOpen()) {
    Log(Formatted("Receive: Socket is not open, socket handle %Xh", SocketHandle()).c_str(), eLogError);
    LogDataChannel("Failed to connect device: Socket is not open.");
    return -1;
  }
  // While shutting down, both ends may have closed: what the peer sent before is still there.
  if (!m_ShuttingDown && !IsConnected()) {
    Log(Formatted("Receive: Socket is not connected, socket handle %Xh", SocketHandle()).c_str(), eLogError);
    LogDataChannel("Failed to connect device: Socket is not connected.");
    return -1;
  }
  if (count < 0) count = m_DefaultReceiveSize;
  if (count <= 0) {
    Log("Receive: No data to receive", eLogError);
    return -1;
  }
  // Reset only once the checks above have passed; a receive refused earlier leaves the marks of
  // the previous one.
  m_ClosedByPeer = false;
  m_ReplyLate = false;
  const bool abortable = m_AbortableReceive && m_AbortArmed.load();
  net::SSocketWait wait{stopEvent, abortable ? &m_AbortEvent : nullptr, ReceiveTimeoutNow()};
  const bool bounded = m_WholeReplyTimeout && !m_ServerMode && !m_ShuttingDown && wait.TimeoutMs != os::kInfinite;
  // The time was used up before this receive began, for instance by earlier reads of the same
  // reply. The connection is dropped, since the rest of the late reply would otherwise be taken
  // for the answer to the next request.
  if (bounded && wait.TimeoutMs == 0) {
    m_ReplyLate = true;
    Log(Formatted("Receive: The reply took longer than %u ms, socket handle %Xh", m_ReceiveTimeout.GetValue(),
                  SocketHandle())
            .c_str(),
        eLogError);
    CloseSocketDirectly("Receive: Failed to close socket (%s), socket handle %Xh");
    return -1;
  }
  // Held in 64 bits because a single read uses INT32_MAX and the room below adds 1 to it.
  const int64_t limit = m_SingleRead ? INT32_MAX : std::max(m_ReceiveUntilCloseLimit, 0);
  int32_t total = 0;
  for (;;) {
    const CDateTime start = CDateTime::Now();
    // The remaining time shrinks with each round. It is kept at 1 ms or more, so time that runs
    // out between two reads is noticed by the wait and ends in the timeout case below.
    if (bounded) wait.TimeoutMs = std::max<uint32_t>(ReceiveTimeoutNow(), 1);
    // One byte past the limit tells a peer that sends more from one that stops right at it.
    int64_t room = std::min<int64_t>({count, kLargestRead, limit - total + 1});
    // Keeps the buffer length, the read and the headroom together within INT32_MAX, the most
    // ReadOnce can add up in 32 bits.
    room = std::min<int64_t>(room, int64_t{INT32_MAX} - buffer.GetLength() - std::max(m_ReceiveHeadroom, 0));
    if (room <= 0) {
      Log(("Receive: No room left in the receive buffer after " + Number(total) + " bytes").c_str(), eLogError);
      ShutdownAndCloseSocket(true);
      return -1;
    }
    size_t received = 0;
    const net::ESocketEnd end = ReadOnce(buffer, static_cast<int32_t>(room), wait, &received);
    if (end == net::ESocketEnd::Done) {
      // A read of 0 bytes is the peer's orderly end of stream. For a receive until close this is
      // the normal way out, and total is the size of the reply; it is 0 if nothing came.
      if (received == 0) {
        Log("Receive: Received 0 bytes", eLogDebug);
        m_ClosedByPeer = true;
        ShutdownAndCloseSocket(true);
        return total;
      }
      if (HasSystemAlertDevice() && !IsAlertArmed()) ClearVideoLossAlert();
      const int32_t got = static_cast<int32_t>(received);
      total += got;
      if (IsLogEnabled(eLogDebug)) {
        CStdStr text = "Receive: " + Formatted("%d bytes", got);
        if (got != total) text += Formatted(", total %d", total);
        text += (CDateTime::Now() - start).FormatTokens(" in %m:%S.%03L : ");
        text += TraceText(buffer, "M .", buffer.GetLength() - got, kReceiveDumpBytes);
        Log(text.c_str(), eLogDebug);
      }
      if (m_SingleRead) return total;
      // With a limit of 1000 and 900 bytes read, the next read may take 101. Reaching 1001 proves
      // that the peer sent too much, while exactly 1000 goes on to wait for its close.
      if (total > limit) {
        Log(("Receive: Stopped reading after " + Number(total) + " bytes: more than the " + Number(limit) +
             " bytes a receive until the peer closes takes")
                .c_str(),
            eLogError);
        ShutdownAndCloseSocket(true);
        return -1;
      }
      continue;
    }

    const int32_t code = net::GetLastError();
    int32_t result = -1;
    bool timedOut = false;
    switch (end) {
      case net::ESocketEnd::FailedAtOnce:
        FailNoIoPending("Receive: No I/O pending after WSARecv()", code);
        return -1;
      case net::ESocketEnd::Failed:
        LogWithHandle("Receive: Error obtaining bytes read (%s), socket handle %Xh", LevelForPeerError(code), code);
        break;
      case net::ESocketEnd::Stop:
        Log("Receive: Thread stop event", eLogDebug);
        break;
      case net::ESocketEnd::Abort:
        Log("Receive: Abort read event", eLogDebug);
        // An abort is asked for and not a failure, hence 0 instead of -1; the connection is closed
        // all the same.
        result = 0;
        break;
      case net::ESocketEnd::Timeout:
        RaiseVideoLossAlert();
        Log(Formatted("Receive: Timeout during Wait, socket handle %Xh", SocketHandle()).c_str(), eLogError);
        timedOut = true;
        // Under a whole-reply limit a timeout means the reply as a whole was late; without one it
        // is just a silent line, and the mark stays off.
        m_ReplyLate = bounded;
        break;
      default:
        Log(("Receive: Wait failed (" + WinsockText(code) + ")").c_str(), eLogError);
        break;
    }
    // After a timeout the connection is dropped at once, so the next send starts afresh.
    if (timedOut || m_ShuttingDown) {
      CloseSocketDirectly(m_ShuttingDown ? "Receive: Failed to close socket (%s)"
                                         : "Receive: Failed to close socket (%s), socket handle %Xh");
    } else {
      ShutdownAndCloseSocket(true);
    }
    return result;
  }
}

void CWinsockPort::CloseSocketDirectly(const char* failureFormat) {
  // Read before the close, so that a failure message can still name the socket.
  const uint32_t handle = SocketHandle();
  if (!m_Socket.IsOpen()) return;
  if (!m_Socket.Close()) Log(Formatted(failureFormat, WinsockText().c_str(), handle).c_str(), eLogError);
}

void CWinsockPort::OnTransactionEnd() {
  if (m_ConnectionPerCommand && !m_ServerMode) ShutdownAndCloseSocket(true);
}

// Drops no bytes. It restarts the clock ReceiveTimeoutNow measures a whole reply against, and
// clears an abort left from before, which would end the next receive at once.
void CWinsockPort::Purge() {
  m_ReplyStart = os::GetTickCount();
  if (m_AbortableReceive && m_AbortArmed.load()) m_AbortEvent.Reset();
}

// Ends a waiting receive through the event instead of touching the socket. An abort set before
// Purge is wiped by it, so it has to come after.
void CWinsockPort::AbortReceive() {
  if (m_AbortableReceive && m_AbortArmed.load()) m_AbortEvent.Set();
}

// The server's orderly goodbye: it ends its sending side, then waits for the peer to close,
// reading at most once more. Clients skip it. It may itself close the socket through that read, so
// callers must check again afterwards.
void CWinsockPort::ShutdownSocket(bool reportAborts) {
  if (!m_ServerMode || m_ShuttingDown || !m_Socket.IsOpen() || !IsConnected()) return;
  if (!m_Socket.Shutdown(net::EShutdown::Send)) {
    LogWithHandle("ShutdownAndCloseSocket: Failed to shutdown socket (%s), socket handle %Xh", eLogError);
    return;
  }
  // Changes how Receive behaves: it skips the connection check and uses the shutdown wait. It also
  // keeps the close inside Receive from starting this shutdown a second time.
  m_ShuttingDown = true;
  bool drained = false;
  for (;;) {
    const net::ESocketEnd end = m_Socket.WaitReadable({nullptr, nullptr, m_ShutdownWait});
    if (end == net::ESocketEnd::Timeout) {
      Log("ShutdownSocket: Timeout during Wait", eLogWarning);
      break;
    }
    if (end != net::ESocketEnd::Done) {
      Log(("ShutdownSocket: Wait failed (" + WinsockText() + ")").c_str(), eLogError);
      break;
    }
    // Readable: the peer's end of stream, an error, or data.
    uint8_t byte = 0;
    size_t peeked = 0;
    // Peeking leaves the byte in place, so data found here can still be read by the Receive below.
    // Done with 0 bytes is the peer's close.
    const net::ESocketEnd peek = m_Socket.Peek(&byte, 1, {nullptr, nullptr, 0}, &peeked);
    if (peek == net::ESocketEnd::Done && peeked == 0) {
      Log("ShutdownSocket: Received close event", eLogDebug);
      break;
    }
    if (peek != net::ESocketEnd::Done) {
      const int32_t code = net::GetLastError();
      if (code != net::kErrorConnectionAborted || reportAborts) {
        LogWithHandle("ShutdownSocket: Close event error (%s), socket handle %Xh",
                      m_ServerMode && code == net::kErrorConnectionAborted ? eLogWarning : eLogError, code);
      }
      break;
    }
    Log("ShutdownSocket: Received read event", eLogDebug);
    // One read for a late answer; a peer that goes on sending does not hold the close up.
    if (drained) break;
    drained = true;
    CDataArray scratch;
    // What arrives goes into a scratch buffer and is discarded. A negative count selects the
    // default size, and without a stop event only the shutdown wait limits each read.
    Receive(scratch, -1, nullptr);
    if (!m_Socket.IsOpen()) break;
  }
  m_ShuttingDown = false;
}

void CWinsockPort::ShutdownAndCloseSocket(bool reportAborts) {
  if (!m_Socket.IsOpen()) return;
  ShutdownSocket(reportAborts);
  if (!m_Socket.IsOpen()) return;  // the shutdown's read saw the peer close and closed it
  // Linger with 0 seconds makes the close reset the connection and drop unsent data, so the
  // client's local port is not held in TIME_WAIT. m_KeepLinger leaves the system's normal close in
  // place.
  if (!m_ServerMode && !m_KeepLinger && !m_Socket.SetLinger(true, 0)) {
    Log(("ShutdownAndCloseSocket: Failed to set socket linger options (" + WinsockText() + ")").c_str(), eLogError);
  }
  CloseSocketDirectly("ShutdownAndCloseSocket: Failed to close socket (%s), socket handle %Xh");
}

// The armed mark makes this fire once per loss: raising disarms it, so repeated timeouts do not
// raise again until data or a new connection has cleared the alert.
void CWinsockPort::RaiseVideoLossAlert() {
  if (HasSystemAlertDevice() && IsAlertArmed() && IsVideoLossAlertOn()) ChangeVideoLossAlert(true);
}

void CWinsockPort::ClearVideoLossAlert() {
  if (HasSystemAlertDevice() && !IsAlertArmed()) ChangeVideoLossAlert(false);
}

void CWinsockPort::ChangeVideoLossAlert(bool raise) {
  int32_t deviceId = -1;
  int32_t category = -1;
  int32_t value = -1;
  GetSystemAlertDevice(deviceId, category, value);
  const int32_t code = MakeErrorCode(1, category, deviceId, 3, 1);
  const CStdStr name = GetAlertCameraName(deviceId);
  LogDataChannel(("CameraName=" + name + " Video loss").c_str());
  // The mark flips only when the pin was really set. After a failure it keeps its state, and the
  // next timeout or received block tries the same change again.
  if (SetSystemAlertPin(code, raise, kVideoLossPin)) SetAlertArmed(!raise);
}
