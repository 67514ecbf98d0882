#pragma once
// IPv4 sockets as the socket ports use Winsock 2: a TCP stream (client, listening or
// accepted) or a UDP socket. The thread never blocks outside a wait, and every operation
// that may wait is given what ends that wait (SSocketWait: the calling thread's stop event,
// an abort event that another thread may signal, a time limit) and says which of them did.
//
// Failures set the calling thread's last error (NetError.h) to a Winsock number. A socket
// is driven by one thread at a time; its stop and abort events may be signalled by any.

#include <cstddef>
#include <cstdint>

#include "platform/net/SocketAddress.h"
#include "platform/os/Waitable.h"

namespace net {

// How an operation that may wait came to its end.
enum class ESocketEnd {
  Done,          // completed; a receive of 0 bytes means the peer closed its side
  FailedAtOnce,  // failed before any wait for the socket (GetLastError says why)
  Failed,        // failed after a wait for the socket, or, for Connect, refused by the peer
                 // or the network (GetLastError)
  Stop,          // the stop event was signalled first (GetLastError: kErrorInterrupted)
  Abort,         // the abort event was signalled first (kErrorInterrupted)
  Timeout,       // the time limit passed (kErrorTimedOut)
  WaitFailed,    // the wait itself failed, e.g. on an empty event (GetLastError)
};

// What ends a wait besides the socket becoming ready. When the socket and an event are
// ready together the socket wins, then the stop event, then the abort event. The time limit
// covers the whole operation, however many waits it takes.
struct SSocketWait {
  os::CWaitable* Stop = nullptr;   // none: not part of the wait
  os::CWaitable* Abort = nullptr;  // none: not part of the wait
  uint32_t TimeoutMs = os::kInfinite;
};

enum class EShutdown { Send, Receive, Both };

// The value of GetHandle for a socket that is not open.
constexpr uint32_t kInvalidSocketHandle = 0xFFFFFFFF;

class CSocket {
 public:
  CSocket() = default;
  // Closes an open socket (as Close).
  ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;
  // Hands the socket over; the source is left closed. Assignment closes the target's own.
  CSocket(CSocket&& other) noexcept;
  CSocket& operator=(CSocket&& other) noexcept;

  // A new TCP or UDP socket; one held before is closed first.
  bool CreateStream();
  bool CreateDatagram();
  bool IsOpen() const { return m_Descriptor >= 0; }
  // A number that names the socket in messages, unique within the run;
  // kInvalidSocketHandle when not open.
  uint32_t GetHandle() const { return m_Handle; }

  // Connects to the server, waiting at most the time limit. Failed carries the peer's or
  // the network's answer: kErrorConnectionRefused (seen as refused, never as a success),
  // kErrorConnectionReset (the peer reset it before the wait saw it made), kErrorTimedOut,
  // kErrorAddressInUse (no local port left), unreachable networks; these are reported as
  // Failed whether the platform knew them at once or after the wait.
  // FailedAtOnce: the attempt could not start (socket not open, already connected, ...).
  // After Stop, Timeout or WaitFailed the attempt is still under way: close the socket.
  ESocketEnd Connect(const SSocketAddress& server, const SSocketWait& wait);
  // True while the connection exists: from Connect or Accept until it is reset or closed
  // on both sides (a peer that only closed its side leaves it connected). False with
  // kErrorNotConnected, or with another number when the question failed.
  bool IsConnected() const;

  // Binds to a local address (Ipv4 0: any; Port 0: one the system picks). A TCP socket may
  // bind a port whose earlier connections are still winding down, as on Windows.
  bool Bind(const SSocketAddress& local);
  bool Listen(int32_t backlog);
  // Waits for one incoming connection on a listening socket and takes it into accepted
  // (which is closed first); *peer (when given) receives the client's address.
  ESocketEnd Accept(CSocket& accepted, SSocketAddress* peer, const SSocketWait& wait);

  // Sends all size bytes, waiting for room as needed; *sent counts what went out, which is
  // size only when the result is Done. Never raises a signal on a broken connection.
  ESocketEnd Send(const void* data, size_t size, const SSocketWait& wait, size_t* sent);
  // Receives what is there, at most size bytes (a UDP socket: one datagram), waiting when
  // nothing is. Done with *received 0: the peer closed (TCP). A size of 0 is refused
  // (kErrorInvalidArgument). A datagram longer than size is cut to size and reported as
  // Failed or FailedAtOnce with kErrorMessageTooLong.
  ESocketEnd Receive(void* buffer, size_t size, const SSocketWait& wait, size_t* received);
  // As Receive, with the sender's address of the datagram in *from (UDP).
  ESocketEnd ReceiveFrom(void* buffer, size_t size, const SSocketWait& wait, size_t* received, SSocketAddress* from);
  // As Receive, but the bytes stay in the socket for the next receive.
  ESocketEnd Peek(void* buffer, size_t size, const SSocketWait& wait, size_t* received);
  // Waits until a receive would not wait: data, the peer's close, or an error pending.
  ESocketEnd WaitReadable(const SSocketWait& wait);

  bool Shutdown(EShutdown how);
  // Linger on with 0 seconds makes Close abortive: the peer sees a reset at once.
  bool SetLinger(bool on, uint16_t seconds);
  // Closes the socket; closing one that is not open fails with kErrorNotSocket.
  bool Close();

  // Socket buffer sizes. A size of 0 is accepted and ignored: Windows then transfers
  // straight from the caller's buffers, Linux would shrink its buffers to a minimum that
  // only slows the connection down.
  bool SetReceiveBufferSize(int32_t bytes);
  bool SetSendBufferSize(int32_t bytes);
  bool SetReuseAddress(bool on);

  bool GetLocalAddress(SSocketAddress& address) const;
  bool GetPeerAddress(SSocketAddress& address) const;

 private:
  bool Create(int type);
  ESocketEnd ReceiveWithFlags(void* buffer, size_t size, const SSocketWait& wait, size_t* received, int flags,
                              SSocketAddress* from = nullptr);

  int m_Descriptor = -1;
  uint32_t m_Handle = kInvalidSocketHandle;
  bool m_Datagram = false;
  bool m_SendShutDown = false;
};

}  // namespace net
