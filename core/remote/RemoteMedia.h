#pragma once
// What the media devices of a recording server share (live and file cameras and
// microphones): the request time-out rule, the credentials they start with, the transport
// set-up of each request, and the part-header grammar of the server's multipart replies.

#include <atomic>
#include <cstdint>

#include "core/device/framing/CommandBlock.h"
#include "core/remote/RemoteRequests.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"

class CDevice;
class CFlowController;
class CPacketiser;
class CPort;
struct SRemoteServerConnection;

// The "User Name" and "Password" a new remote camera or microphone starts with: settings
// of the application, replaced normally once before it creates devices. Any thread.
struct SRemoteMediaCredentials {
  CStdStr UserName;
  CStdStr Password;
};
SRemoteMediaCredentials GetRemoteMediaCredentials();
void SetRemoteMediaCredentials(const SRemoteMediaCredentials& credentials);
void ResetRemoteMediaCredentials();

// The time-out t the server is asked to keep a request open for and the heartbeat h it is
// to send meanwhile, from the port's Receive Timeout r: t = r - 100 for 500 <= r < 2000,
// else r * 95 / 100 (3000 without a TCP/IP port); h = t * 95 / 100.
void GetRemoteRequestTimeouts(CPort* port, int32_t& timeout, int32_t& heartbeat);

// The transport of a remote media device, once its parts exist (core/camera/HttpTransport.h
// makes them): the TCP/IP port reads receiveSize bytes at a time, the HTTP packetiser keeps
// spareCapacity bytes of room behind each body and sends the targets as they are built (the
// query values come encoded), the flow controller refuses parts above maxPartSize.
void ConfigureRemoteMediaTransport(CPort* port, CPacketiser* packetiser, CFlowController* flowController,
                                   int32_t receiveSize, uint32_t spareCapacity, int32_t maxPartSize);
// Sets the transport up for one request: a stream keeps its connection open and reads on.
void SetRemoteStreaming(CPort* port, CPacketiser* packetiser, CFlowController* flowController, bool streaming);
// Outside stream mode, requests come at most every interval milliseconds after the last
// one: false with waitMs the rest of the wait while one is not yet due.
bool IsRemoteRequestDue(const CDateTime& now, const CDateTime& lastRequest, bool streamMode, int32_t interval,
                        int32_t& waitMs);
// Whether the port is a TCP/IP port with no connection (a stream has to be asked again).
bool IsRemoteConnectionLost(CPort* port);
// The Receive Timeout of a TCP/IP port in ms; os::kInfinite for none or another port.
uint32_t GetRemoteReceiveTimeout(CPort* port);
// Shuts down and closes the socket of a TCP/IP port.
void CloseRemoteConnection(CPort* port);
// Aims a TCP/IP port at the server of the connection (name, port and proxy); false for
// other ports.
bool AimAtServerConnection(CPort* port, const SRemoteServerConnection& connection);
// When the recording server that the port's settings came from has moved (its interrogator's
// settings changed), the port takes the new ones and its open connection is closed, so that
// the next request goes there. True when it moved. Every request to a server that a device
// makes with settings copied from the server's interrogator asks this first.
bool FollowMovedServer(CPort* port);
// The idle pass of a device whose last request went without a usable Digest answer: false
// when it may ask again (the flag cleared once the port's server has an interrogator); true
// to skip the pass, retryMs then the idle wait to set (0: leave it as it is).
bool HoldForServerCredentials(std::atomic<bool>& waiting, CPort* port, int32_t& retryMs);
// A failed request: true when it was a Digest challenge, answered by a retry queued at the
// front, or a later report of that exchange; false when the failure is to be reported.
bool RetryRemoteChallenge(CDevice& device, CDigestRetryState& digest, const CCommandBlock& command, int32_t kind);

// The header text of one part as the flow controller hands it over (for the first part of
// a reply, the response header, a blank line and the part header). Names match exactly; a
// missing field leaves its destination alone.
class CRemotePartHeader {
 public:
  // crlfFirst: a multipart Content-Type is read again after the first "\r\n\r\n", else
  // after the first "\n\n" (the other form when the first is missing).
  CRemotePartHeader(const CCommandBlock& reply, bool crlfFirst);

  bool GetText(const char* name, CStdStr& value) const;
  bool GetInt(const char* name, int32_t& value) const;
  bool GetBool(const char* name, bool& value) const;
  // "day-month-year hour:minute:second.millisecond" in UTC; an unreadable one (another form,
  // no such day) is as missing.
  bool GetTime(const char* name, CDateTime& value) const;
  // The part's own Content-Type; false when it has none.
  bool GetContentType(CStdStr& value) const { return m_HasContentType ? (value = m_ContentType, true) : false; }
  // "Index-Number": false without one.
  bool GetIndexNumber(int32_t& value) const { return GetInt("Index-Number", value); }
  // The Error Status with bit 0x40000 set by an "Error-Status" value, cleared by an empty
  // one; unchanged without the field.
  uint32_t WithErrorStatus(uint32_t errorStatus) const;
  // "Recording-Status": 0x100 Manual, 0x200 Schedule, 0x400 Alarm, 0x800 Event; 0 without it.
  uint32_t GetRecordingStatus() const;

 private:
  CStdStr m_Text;
  CStdStr m_ContentType;
  bool m_HasContentType = false;
};

// One recording-status bit for each of the bits 0x100 to 0x800 set in both.
int32_t CountRecordingStatusBits(int32_t triggerMask, uint32_t recordingStatus);
