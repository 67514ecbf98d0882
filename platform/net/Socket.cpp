/*
 * Runs IPv4 stream and datagram sockets on non-blocking descriptors and reports their errors with
 * Winsock's numbers. Connecting, accepting, sending and receiving try the system call first; if it
 * cannot finish at once, WaitFor waits for the descriptor, the stop object, the abort object or
 * the deadline together. One deadline covers a whole call, so retries use up the caller's timeout
 * instead of restarting it. The ESocketEnd result tells how an operation ended, and the thread's
 * last error holds the number when it did not end as Done. A socket must be filled by Create,
 * Accept or a move before it can be used, and Close empties it again.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <span>
#include <utility>

#include "platform/net/NetError.h"
#include "platform/os/Deadline.h"
#include "platform/os/DescriptorWaitable.h"
#include "platform/os/Error.h"

namespace net {
namespace {

using os::detail::CDeadline;

// Waits until the descriptor is ready or something else ends the wait, and sets the last error for
// every end but Done. The descriptor has index 0 and the optional objects follow without a gap:
// Abort is index 2 when Stop is given and index 1 when it is not.
ESocketEnd WaitFor(int descriptor, os::EDescriptorReadiness readiness, const SSocketWait& wait,
                   const CDeadline& deadline) {
  os::CDescriptorWaitable ready(descriptor, readiness);
  os::CWaitable* objects[3] = {&ready, nullptr, nullptr};
  uint32_t count = 1;
  uint32_t stopIndex = 0;  // 0: not part of the wait
  if (wait.Stop != nullptr) {
    stopIndex = count;
    objects[count++] = wait.Stop;
  }
  if (wait.Abort != nullptr) objects[count++] = wait.Abort;
  // LeftMs is asked at each wait, so a second wait within one call gets just the time that
  // remains.
  const uint32_t result = os::WaitForMultipleObjects(std::span<os::CWaitable* const>(objects, count),
                                                     os::EWaitMode::Any, deadline.LeftMs());
  if (result == os::kWaitFailed) {
    // The os wait fails with the numbers Winsock's own wait uses (6 invalid handle, 87).
    SetLastError(static_cast<int32_t>(os::GetLastError()));
    return ESocketEnd::WaitFailed;
  }
  if (result == os::kWaitTimeout) {
    SetLastError(kErrorTimedOut);
    return ESocketEnd::Timeout;
  }
  if (result == 0) return ESocketEnd::Done;
  SetLastError(kErrorInterrupted);
  // Result 0 has already returned, so a stopIndex of 0 (no stop object) cannot match here and the
  // remaining index means Abort.
  return result == stopIndex ? ESocketEnd::Stop : ESocketEnd::Abort;
}

// SSocketAddress keeps address and port in host byte order, while the system wants network order:
// port 80 (0x0050) must be stored as the bytes 00 50.
sockaddr_in ToRaw(const SSocketAddress& address) {
  sockaddr_in raw{};
  raw.sin_family = AF_INET;
  raw.sin_addr.s_addr = htonl(address.Ipv4);
  raw.sin_port = htons(address.Port);
  return raw;
}

// Leaves address untouched on failure, so callers that need a defined value reset it themselves,
// as Accept and ReceiveWithFlags do.
bool FromRaw(const sockaddr_storage& raw, socklen_t length, SSocketAddress& address) {
  if (raw.ss_family != AF_INET || length < static_cast<socklen_t>(sizeof(sockaddr_in))) {
    SetLastError(ErrorFromErrno(EAFNOSUPPORT));
    return false;
  }
  const auto& in = reinterpret_cast<const sockaddr_in&>(raw);
  address.Ipv4 = ntohl(in.sin_addr.s_addr);
  address.Port = ntohs(in.sin_port);
  return true;
}

using AddressQuery = int (*)(int, sockaddr*, socklen_t*);

// The socket's own address or its peer's (getsockname, getpeername), as the system gives it.
bool QueryRaw(int descriptor, AddressQuery query, sockaddr_storage& raw, socklen_t& length) {
  // The length goes in as the room available and comes back as the size of the address, so it must
  // be set before the query.
  length = sizeof raw;
  if (query(descriptor, reinterpret_cast<sockaddr*>(&raw), &length) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool QueryAddress(int descriptor, AddressQuery query, SSocketAddress& address) {
  if (descriptor < 0) {
    SetLastError(kErrorNotSocket);
    return false;
  }
  sockaddr_storage raw{};
  socklen_t length = 0;
  // FromRaw runs after a successful query alone; whichever step fails has already set the last
  // error.
  return QueryRaw(descriptor, query, raw, length) && FromRaw(raw, length, address);
}

// Errors of a connection attempt that Winsock reports through the connect event, after the
// attempt was made; Linux knows some of them at once.
bool IsAnswerToConnect(int error) {
  // Connect returns Failed for these errors even when Linux reports them immediately, and
  // FailedAtOnce for the others, such as EACCES.
  switch (error) {
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case ECONNRESET:
    case EADDRINUSE:
    case EADDRNOTAVAIL:
      return true;
    default:
      return false;
  }
}

int32_t ConnectError(int error) {
  // Linux says "address not available" when no local port is left for the connection;
  // Winsock says "address in use", and the socket port retries on that.
  if (error == EADDRNOTAVAIL) return kErrorAddressInUse;
  return ErrorFromErrno(error);
}

bool SetIntOption(int descriptor, int level, int name, int value) {
  if (descriptor < 0) {
    SetLastError(kErrorNotSocket);
    return false;
  }
  if (setsockopt(descriptor, level, name, &value, sizeof value) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool SetBufferSize(int descriptor, int name, int32_t bytes) {
  if (descriptor < 0) {
    SetLastError(kErrorNotSocket);
    return false;
  }
  if (bytes < 0) {
    SetLastError(kErrorInvalidArgument);
    return false;
  }
  // Zero keeps the system's own size and counts as success. The tests above come first, so a
  // closed socket or a negative size still fails.
  if (bytes == 0) return true;
  return SetIntOption(descriptor, SOL_SOCKET, name, bytes);
}

uint32_t NextHandle() {
  // Multiples of four, like Windows handles, so never kInvalidSocketHandle.
  static std::atomic<uint32_t> next{0x100};
  // Handles run 0x100, 0x104, 0x108 and so on. The atomic add keeps two threads from drawing the
  // same one; relaxed order is enough because no other data depends on the counter.
  return next.fetch_add(4, std::memory_order_relaxed);
}

}  // namespace

CSocket::~CSocket() {
  // Without the test, destroying an empty or moved-from socket would put kErrorNotSocket into the
  // thread's last error.
  if (IsOpen()) Close();
}

// The source is left with descriptor -1, so its destructor does not close the descriptor that now
// belongs to this object. The handle moves along and keeps its value.
CSocket::CSocket(CSocket&& other) noexcept
    : m_Descriptor(std::exchange(other.m_Descriptor, -1)),
      m_Handle(std::exchange(other.m_Handle, kInvalidSocketHandle)),
      m_Datagram(std::exchange(other.m_Datagram, false)),
      m_SendShutDown(std::exchange(other.m_SendShutDown, false)) {}

CSocket& CSocket::operator=(CSocket&& other) noexcept {
  // Assigning a socket to itself would otherwise close the descriptor it is meant to keep.
  if (this != &other) {
    if (IsOpen()) Close();
    m_Descriptor = std::exchange(other.m_Descriptor, -1);
    m_Handle = std::exchange(other.m_Handle, kInvalidSocketHandle);
    m_Datagram = std::exchange(other.m_Datagram, false);
    m_SendShutDown = std::exchange(other.m_SendShutDown, false);
  }
  return *this;
}

bool CSocket::Create(int type) {
  // The old socket goes first, so a failure of the call below leaves this object empty, not with
  // its former connection.
  if (IsOpen()) Close();
  // The waiting calls rely on SOCK_NONBLOCK: a blocking descriptor would hold the thread inside
  // the system call, where neither the deadline nor the stop and abort objects could end it.
  // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
  const int descriptor = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  m_Descriptor = descriptor;
  m_Handle = NextHandle();
  m_Datagram = type == SOCK_DGRAM;
  m_SendShutDown = false;
  return true;
}

bool CSocket::CreateStream() { return Create(SOCK_STREAM); }

bool CSocket::CreateDatagram() { return Create(SOCK_DGRAM); }

ESocketEnd CSocket::Connect(const SSocketAddress& server, const SSocketWait& wait) {
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return ESocketEnd::FailedAtOnce;
  }
  const CDeadline deadline(wait.TimeoutMs);
  const sockaddr_in raw = ToRaw(server);
  if (connect(m_Descriptor, reinterpret_cast<const sockaddr*>(&raw), sizeof raw) == 0) return ESocketEnd::Done;
  const int error = errno;
  // An interrupted connect goes on in the background, like one in progress.
  if (error != EINPROGRESS && error != EINTR) {
    SetLastError(ConnectError(error));
    return IsAnswerToConnect(error) ? ESocketEnd::Failed : ESocketEnd::FailedAtOnce;
  }
  const ESocketEnd end = WaitFor(m_Descriptor, os::EDescriptorReadiness::Writable, wait, deadline);
  // After a timeout, stop or abort the socket stays open with its attempt possibly still under
  // way; closing it is left to the caller.
  if (end != ESocketEnd::Done) return end;
  // Writable also means "failed": only the pending error tells a refusal from a connection.
  int pending = 0;
  socklen_t length = sizeof pending;
  // Reading SO_ERROR also clears it, so the value must be used from here on. A refused connection
  // gives ECONNREFUSED, reported as 10061.
  if (getsockopt(m_Descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return ESocketEnd::Failed;
  }
  if (pending != 0) {
    SetLastError(ConnectError(pending));
    return ESocketEnd::Failed;
  }
  return ESocketEnd::Done;
}

// Success of the peer query is the whole test; the address is thrown away. An open socket without
// a peer fails with ENOTCONN, which becomes 10057, the same number the closed case sets.
bool CSocket::IsConnected() const {
  if (!IsOpen()) {
    SetLastError(kErrorNotConnected);
    return false;
  }
  sockaddr_storage peer{};
  socklen_t length = 0;
  return QueryRaw(m_Descriptor, getpeername, peer, length);
}

// Datagram sockets go without SO_REUSEADDR, which on Linux lets two of them bind the same port
// when both set it.
bool CSocket::Bind(const SSocketAddress& local) {
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return false;
  }
  // Windows binds a listening port beside connections of it still in TIME_WAIT; Linux only
  // with this option (which, unlike Windows' option of that name, never lets two bind).
  if (!m_Datagram && !SetIntOption(m_Descriptor, SOL_SOCKET, SO_REUSEADDR, 1)) return false;
  const sockaddr_in raw = ToRaw(local);
  if (bind(m_Descriptor, reinterpret_cast<const sockaddr*>(&raw), sizeof raw) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool CSocket::Listen(int32_t backlog) {
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return false;
  }
  if (listen(m_Descriptor, backlog) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

// Touches accepted only once a new connection is in hand, so after a timeout, stop or failure it
// still holds whatever it held before.
ESocketEnd CSocket::Accept(CSocket& accepted, SSocketAddress* peer, const SSocketWait& wait) {
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return ESocketEnd::FailedAtOnce;
  }
  const CDeadline deadline(wait.TimeoutMs);
  bool waited = false;
  // Readiness is no guarantee: another thread may take the connection between the wait and
  // accept4. The next EAGAIN then leads to another wait within the same deadline.
  for (;;) {
    sockaddr_storage raw{};
    socklen_t length = sizeof raw;
    const int descriptor =
        accept4(m_Descriptor, reinterpret_cast<sockaddr*>(&raw), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      if (accepted.IsOpen()) accepted.Close();
      accepted.m_Descriptor = descriptor;
      accepted.m_Handle = NextHandle();
      accepted.m_Datagram = false;
      accepted.m_SendShutDown = false;
      // A peer address that is not IPv4 does not undo the accept; the caller gets a default
      // address instead.
      if (peer != nullptr && !FromRaw(raw, length, *peer)) *peer = SSocketAddress{};
      return ESocketEnd::Done;
    }
    const int error = errno;
    // A connection that went away before it was taken is not the listener's failure.
    if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
    if (error != EAGAIN) {
      SetLastError(ErrorFromErrno(error));
      // FailedAtOnce means that no wait came before the error, Failed that at least one did. Send
      // and ReceiveWithFlags draw the same line.
      return waited ? ESocketEnd::Failed : ESocketEnd::FailedAtOnce;
    }
    const ESocketEnd end = WaitFor(m_Descriptor, os::EDescriptorReadiness::Readable, wait, deadline);
    if (end != ESocketEnd::Done) return end;
    waited = true;
  }
}

// Keeps sending until all bytes are handed over, with *sent as the running count. If the deadline
// ends a 10000-byte send after 3000 bytes, the result is Timeout and *sent is 3000, so the caller
// knows where to go on. A size of 0 ends as Done without a system call.
ESocketEnd CSocket::Send(const void* data, size_t size, const SSocketWait& wait, size_t* sent) {
  *sent = 0;
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return ESocketEnd::FailedAtOnce;
  }
  const CDeadline deadline(wait.TimeoutMs);
  const auto* bytes = static_cast<const unsigned char*>(data);
  bool waited = false;
  while (*sent < size) {
    // Without MSG_NOSIGNAL, sending on a broken stream raises SIGPIPE, which ends the process by
    // default.
    const ssize_t written = send(m_Descriptor, bytes + *sent, size - *sent, MSG_NOSIGNAL);
    if (written >= 0) {
      *sent += static_cast<size_t>(written);
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN) {
      const ESocketEnd end = WaitFor(m_Descriptor, os::EDescriptorReadiness::Writable, wait, deadline);
      if (end != ESocketEnd::Done) return end;
      waited = true;
      continue;
    }
    // Linux says "broken pipe" to every send after a reset; Winsock keeps saying "reset".
    SetLastError(error == EPIPE && !m_SendShutDown ? kErrorConnectionReset : ErrorFromErrno(error));
    return waited ? ESocketEnd::Failed : ESocketEnd::FailedAtOnce;
  }
  return ESocketEnd::Done;
}

// Common body of Receive, ReceiveFrom and Peek. One successful read ends the call, so a stream may
// deliver fewer bytes than size. Done with *received at 0 means that the peer closed the stream
// or, on a datagram socket, that an empty datagram came.
ESocketEnd CSocket::ReceiveWithFlags(void* buffer, size_t size, const SSocketWait& wait, size_t* received,
                                     int flags, SSocketAddress* from) {
  *received = 0;
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return ESocketEnd::FailedAtOnce;
  }
  if (size == 0) {  // would read as "the peer closed"
    SetLastError(kErrorInvalidArgument);
    return ESocketEnd::FailedAtOnce;
  }
  // The flag must stay off for streams: on a TCP socket Linux takes MSG_TRUNC as an order to throw
  // the received bytes away.
  if (m_Datagram) flags |= MSG_TRUNC;  // the result is then the datagram's full length
  const CDeadline deadline(wait.TimeoutMs);
  bool waited = false;
  for (;;) {
    sockaddr_storage sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t got = from != nullptr
                            ? recvfrom(m_Descriptor, buffer, size, flags, reinterpret_cast<sockaddr*>(&sender), &senderLength)
                            : recv(m_Descriptor, buffer, size, flags);
    if (got >= 0) {
      // The system may leave the sender unfilled on a connected stream; the zeroed storage then
      // fails the family test and the caller gets a default address.
      if (from != nullptr && !FromRaw(sender, senderLength, *from)) *from = SSocketAddress();
      const auto length = static_cast<size_t>(got);
      *received = std::min(length, size);
      // A 1500-byte datagram read into 512 bytes gives length 1500: *received becomes 512, the
      // buffer holds the first 512 bytes and the error is 10040. Unless this was a peek, the rest
      // of the datagram is lost.
      if (length > size) {
        SetLastError(kErrorMessageTooLong);
        return waited ? ESocketEnd::Failed : ESocketEnd::FailedAtOnce;
      }
      return ESocketEnd::Done;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN) {
      SetLastError(ErrorFromErrno(error));
      return waited ? ESocketEnd::Failed : ESocketEnd::FailedAtOnce;
    }
    const ESocketEnd end = WaitFor(m_Descriptor, os::EDescriptorReadiness::Readable, wait, deadline);
    if (end != ESocketEnd::Done) return end;
    waited = true;
  }
}

ESocketEnd CSocket::Receive(void* buffer, size_t size, const SSocketWait& wait, size_t* received) {
  return ReceiveWithFlags(buffer, size, wait, received, 0);
}

ESocketEnd CSocket::ReceiveFrom(void* buffer, size_t size, const SSocketWait& wait, size_t* received,
                                SSocketAddress* from) {
  return ReceiveWithFlags(buffer, size, wait, received, 0, from);
}

// MSG_PEEK leaves the data queued, so the next Receive gets the same bytes again.
ESocketEnd CSocket::Peek(void* buffer, size_t size, const SSocketWait& wait, size_t* received) {
  return ReceiveWithFlags(buffer, size, wait, received, MSG_PEEK);
}

// Done promises no data: a stream also turns readable when the peer has closed it, and a listening
// socket when a connection is waiting.
ESocketEnd CSocket::WaitReadable(const SSocketWait& wait) {
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return ESocketEnd::FailedAtOnce;
  }
  return WaitFor(m_Descriptor, os::EDescriptorReadiness::Readable, wait, CDeadline(wait.TimeoutMs));
}

bool CSocket::Shutdown(EShutdown how) {
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return false;
  }
  const int raw = how == EShutdown::Send ? SHUT_WR : how == EShutdown::Receive ? SHUT_RD : SHUT_RDWR;
  if (shutdown(m_Descriptor, raw) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  // Send reads this flag to choose the number for EPIPE: 10058 after our own shutdown, 10054
  // otherwise. Shutting down the receiving side leaves sending open, so the flag stays as it was.
  if (how != EShutdown::Receive) m_SendShutDown = true;
  return true;
}

bool CSocket::SetLinger(bool on, uint16_t seconds) {
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return false;
  }
  // On with 0 seconds makes closing a TCP connection reset it and drop unsent data.
  const linger value{on ? 1 : 0, seconds};
  if (setsockopt(m_Descriptor, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool CSocket::Close() {
  if (!IsOpen()) {
    SetLastError(kErrorNotSocket);
    return false;
  }
  // The descriptor is gone after close whatever it returns (EINTR included): never retry.
  const int result = close(m_Descriptor);
  // Saved at once, before a later call can change errno. The fields below are cleared even when
  // close reports an error, because the system may already have given the descriptor number to
  // someone else.
  const int error = errno;
  m_Descriptor = -1;
  m_Handle = kInvalidSocketHandle;
  m_Datagram = false;
  m_SendShutDown = false;
  if (result != 0 && error != EINTR) {
    SetLastError(ErrorFromErrno(error));
    return false;
  }
  return true;
}

bool CSocket::SetReceiveBufferSize(int32_t bytes) { return SetBufferSize(m_Descriptor, SO_RCVBUF, bytes); }

bool CSocket::SetSendBufferSize(int32_t bytes) { return SetBufferSize(m_Descriptor, SO_SNDBUF, bytes); }

// Bind switches the option on again for stream sockets, so turning it off before Bind has no
// lasting effect on them.
bool CSocket::SetReuseAddress(bool on) { return SetIntOption(m_Descriptor, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

// After a bind to port 0 this tells which port the system picked.
bool CSocket::GetLocalAddress(SSocketAddress& address) const {
  return QueryAddress(m_Descriptor, getsockname, address);
}

// Stricter than IsConnected: the peer must have an IPv4 address, and a closed socket gives 10038
// here, not 10057.
bool CSocket::GetPeerAddress(SSocketAddress& address) const {
  return QueryAddress(m_Descriptor, getpeername, address);
}

}  // namespace net
