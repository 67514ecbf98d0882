#pragma once
// The socket transport of the core: one TCP stream over IPv4, as a client (connect to the
// server, or once per command) or as a server (listen, accept, and hand each accepted
// connection to a duplicate of the port). Every wait ends on the calling thread's stop
// event; a waiting receive may also be ended by AbortReceive from another thread. Where to
// connect is the subclass's business (CreateClientSocket, CreateServerSocket).
//
// A camera's socket port raises the video-loss alert (SystemAlert.h) when it cannot connect
// or a receive times out, and clears it when data comes again.
//
// Threads: one worker thread drives the port. The owner sets the switches and numbers
// (SetServerMode ... SetReceiveUntilCloseLimit) before it opens the port; the Receive
// Timeout setting may change at any time from any thread. AbortReceive is the one operation
// for another thread.

#include <atomic>
#include <cstdint>

#include "core/device/ports/Port.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TypedProperty.h"
#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "platform/os/Event.h"

class CWinsockPort : public CPort {
 public:
  // The most one receive that reads until the peer closes appends, unless the owner sets
  // another limit: well below what a data array can hold.
  static constexpr int32_t kReceiveUntilCloseLimit = 256 * 1024 * 1024;
  // The most one read reserves in the caller's buffer, whatever count asks: a read returns
  // what the socket has, so a large count from a peer's length field allocates no more.
  static constexpr int32_t kLargestRead = 1024 * 1024;

  explicit CWinsockPort(bool quiet);
  CWinsockPort& operator=(const CWinsockPort&) = delete;
  ~CWinsockPort() override;

  // Client: connects (nothing yet with connection per command). Server: listens. Duplicate:
  // adopts the connection DuplicateConnection handed to it (a duplicate without one stays
  // closed). A failed connection raises the video-loss alert and leaves the port closed; a
  // successful one clears it.
  void Open(os::CEvent* stopEvent, bool duplicate) override;
  // No socket, no Winsock start-up of this port afterwards.
  void Close() override;
  // A client connects first when the settings changed, with connection per command, or
  // when it has no connected socket. The data's length, or -1 on failure (the socket is
  // then closed and the next send reconnects).
  int32_t Send(const CDataArray& data, os::CEvent* stopEvent) override;
  // count -1: the default receive size. With single read the bytes of the first read,
  // otherwise everything until the peer closes. 0 when the peer closed at once (also 0 when
  // AbortReceive ended the wait); -1 on a failure, a timeout or the stop event, which
  // close the socket (bytes read before stay appended).
  int32_t Receive(CDataArray& buffer, int32_t count, os::CEvent* stopEvent) override;
  // With connection per command, a client closes its connection.
  void OnTransactionEnd() override;
  // Waits, without time limit, for one connection; DuplicateConnection then takes it over.
  bool ListenForClients(os::CEvent* stopEvent) override;
  // Duplicate (of the subclass), with the accepted connection moved into the copy; without
  // a copy the connection is closed.
  CPort* DuplicateConnection() override;
  bool IsSocketPort() override { return true; }
  // Resets the abort event, so that an abort signalled between commands does not end the
  // next command's receive.
  void Purge() override;

  // Creates the socket and fills the server address (client: connect to; server: bind to).
  virtual bool CreateClientSocket() { return false; }
  virtual bool CreateServerSocket() { return false; }
  // The address text used in messages.
  virtual CStdStr GetServerAddress(bool serverSide) { return CStdStr(); }
  // The text of a peer address (null: none).
  virtual CStdStr GetHostName(const net::SSocketAddress* address) { return CStdStr(); }

  // Winsock start-up, counted per port: every success is matched by one end in Close.
  bool StartupWinsock();
  bool Connect(os::CEvent* stopEvent);
  bool BindAndListen();
  bool IsConnected();
  // Server side only: sends the end of the stream and waits briefly for the peer's.
  void ShutdownSocket(bool reportAborts);
  // Drops the connection: graceful for a server, abortive for a client unless keep linger.
  void ShutdownAndCloseSocket(bool reportAborts);
  // Ends a receive waiting in another thread (with abortable receive, while open).
  void AbortReceive();

  void SetServerMode(bool on) { m_ServerMode = on; }
  bool IsServerMode() const { return m_ServerMode; }
  void SetKeepLinger(bool on) { m_KeepLinger = on; }
  void SetConnectionPerCommand(bool on) { m_ConnectionPerCommand = on; }
  bool IsConnectionPerCommand() const { return m_ConnectionPerCommand; }
  void SetSingleRead(bool on) { m_SingleRead = on; }
  void SetAbortableReceive(bool on) { m_AbortableReceive = on; }
  void SetListenBacklog(int32_t backlog) { m_ListenBacklog = backlog; }
  void SetSendChunk(uint32_t bytes) { m_SendChunk = bytes; }
  void SetDefaultReceiveSize(int32_t bytes) { m_DefaultReceiveSize = bytes; }
  int32_t GetDefaultReceiveSize() const { return m_DefaultReceiveSize; }
  void SetReceiveHeadroom(int32_t bytes) { m_ReceiveHeadroom = bytes; }
  void SetConnectTimeout(uint32_t ms) { m_ConnectTimeout = ms; }
  void SetSendTimeout(uint32_t ms) { m_SendTimeout = ms; }
  void SetServerReceiveTimeout(uint32_t ms) { m_ServerReceiveTimeout = ms; }
  void SetShutdownWait(uint32_t ms) { m_ShutdownWait = ms; }
  void SetReceiveUntilCloseLimit(int32_t bytes) { m_ReceiveUntilCloseLimit = bytes; }
  // On: the Receive Timeout bounds the whole of each reply (from Purge, a transaction's
  // start, to its last byte), not each read, so that a peer trickling bytes cannot hold a
  // reply open for ever.
  void SetWholeReplyTimeout(bool on) { m_WholeReplyTimeout = on; }

  // The "Receive Timeout" setting, in ms (os::kInfinite: none).
  uint32_t GetReceiveTimeout() const { return m_ReceiveTimeout.GetValue(); }
  void SetReceiveTimeout(uint32_t ms) { m_ReceiveTimeout.SetValue(ms); }
  bool IsSocketOpen() const { return m_Socket.IsOpen(); }
  // The last Receive ended because the peer closed the connection (not a time-out or an
  // error); the device thread's.
  bool WasClosedByPeer() const { return m_ClosedByPeer; }
  // The last Receive failed because the whole reply took longer than the Receive Timeout
  // (SetWholeReplyTimeout); the device thread's.
  bool WasReplyLate() const { return m_ReplyLate; }

 protected:
  // The duplicate constructor: the source's settings, switches, numbers and server
  // address. It takes no connection: see DuplicateConnection.
  CWinsockPort(const CWinsockPort& source);

  net::CSocket& Socket() { return m_Socket; }
  // The handle as messages show it.
  uint32_t SocketHandle() const { return m_Socket.GetHandle(); }
  void SetServerSocketAddress(const net::SSocketAddress& address) { m_ServerAddress = address; }
  // The text of the socket error code (-1: the thread's last one).
  static CStdStr WinsockText(int32_t code = -1);

 private:
  void RegisterReceiveTimeout();
  // A message with the winsock text and the handle filled into "%s" and "%Xh".
  void LogWithHandle(const char* format, uint32_t level, int32_t code = -1);
  // A transfer that could not start: "<what> to server <address> (<text>), socket handle
  // <handle>h", then a client drops its connection.
  void FailNoIoPending(const char* what, int32_t code);
  // Level 2 for a server's peer that went away (10054, 10053), else 1.
  uint32_t LevelForPeerError(int32_t code) const;
  // A line on data channel 64 for the recording system's listeners.
  static void LogDataChannel(const char* text);
  // Closes without a graceful shutdown (after a timeout, or while shutting down).
  void CloseSocketDirectly(const char* failureFormat);
  void RaiseVideoLossAlert();
  void ClearVideoLossAlert();
  void ChangeVideoLossAlert(bool raise);
  uint32_t ReceiveTimeoutNow() const;
  // One read of at most room bytes, appended to the buffer; the layer's end and the count.
  net::ESocketEnd ReadOnce(CDataArray& buffer, int32_t room, const net::SSocketWait& wait, size_t* received);

  // Switches and numbers, set by the owner before it opens the port.
  bool m_ServerMode = false;
  bool m_KeepLinger = false;
  bool m_ConnectionPerCommand = false;
  bool m_SingleRead = true;
  bool m_AbortableReceive = false;
  int32_t m_ListenBacklog = 32;
  uint32_t m_SendChunk = 16384;
  int32_t m_DefaultReceiveSize = 16384;
  int32_t m_ReceiveHeadroom = 0;
  uint32_t m_ConnectTimeout = 30000;
  uint32_t m_SendTimeout = 5000;
  TProperty<uint32_t> m_ReceiveTimeout;
  uint32_t m_ServerReceiveTimeout = os::kInfinite;
  uint32_t m_ShutdownWait = 300;
  int32_t m_ReceiveUntilCloseLimit = kReceiveUntilCloseLimit;
  bool m_WholeReplyTimeout = false;

  bool m_WinsockStarted = false;
  bool m_ShuttingDown = false;
  bool m_ClosedByPeer = false;
  bool m_ReplyLate = false;
  uint32_t m_ReplyStart = 0;  // tick count of the transaction's start
  net::CSocket m_Socket;
  // A listening port's last accepted connection; a duplicate's connection to adopt.
  net::CSocket m_AcceptedSocket;
  net::SSocketAddress m_ServerAddress;
  // Exists for the life of the port, so that AbortReceive never meets a vanishing event;
  // it takes part in receives only while the port is open with abortable receive.
  os::CEvent m_AbortEvent{os::EResetPolicy::Manual};
  std::atomic<bool> m_AbortArmed{false};
};
