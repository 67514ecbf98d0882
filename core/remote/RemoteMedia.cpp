/*
 * Does the port, request and reply work that the remote media devices have in common. The
 * functions take whatever port, packetiser and flow controller a device has, narrow them by cast
 * and pass over the settings of a kind they don't know. Moving to another place is always two
 * steps, new settings on the port and then a closed socket, because only a new connection uses
 * them. CRemotePartHeader copies a part's header text once, and its getters search that copy. The
 * starting credentials are the one piece of state shared between threads here, kept under a mutex.
 */
#include "core/remote/RemoteMedia.h"

#include <cstdlib>

#include "core/device/Device.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// Held while the pair is copied in or out, so that a reader can't get the user name of one setting
// with the password of another.
CCheckedMutex g_CredentialsMutex{"remote media credentials"};

SRemoteMediaCredentials StartingCredentials() { return {CStdStr("pelor"), CStdStr("pelor")}; }

// Returns a reference to the shared pair, so the caller must hold g_CredentialsMutex for as long
// as it uses it. The pair is built on the first call.
SRemoteMediaCredentials& Credentials() {
  static SRemoteMediaCredentials credentials = StartingCredentials();
  return credentials;
}

// The reported type is checked as well as the class: a port derived from CTcpIpPort that reports
// another type counts as none. A null port gives null, so callers needn't test for it.
CTcpIpPort* AsTcpIpPort(CPort* port) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(port);
  return tcpIpPort != nullptr && tcpIpPort->GetType() == ePortTypeTcpIp ? tcpIpPort : nullptr;
}

}  // namespace

SRemoteMediaCredentials GetRemoteMediaCredentials() {
  TCheckedLock guard(g_CredentialsMutex);
  return Credentials();
}

void SetRemoteMediaCredentials(const SRemoteMediaCredentials& credentials) {
  TCheckedLock guard(g_CredentialsMutex);
  Credentials() = credentials;
}

void ResetRemoteMediaCredentials() { SetRemoteMediaCredentials(StartingCredentials()); }

void GetRemoteRequestTimeouts(CPort* port, int32_t& timeout, int32_t& heartbeat) {
  timeout = 3000;
  if (CTcpIpPort* tcpIpPort = AsTcpIpPort(port)) {
    // Worked in 64 bits, as the product with 95 can pass the 32-bit range. A receive time-out of
    // 500 gives 400, 1999 gives 1899, 2000 gives 1900 and 10000 gives 9500; the request thus ends
    // at the server before the port gives up.
    const auto receive = static_cast<int64_t>(tcpIpPort->GetReceiveTimeout());
    timeout = static_cast<int32_t>(receive >= 500 && receive < 2000 ? receive - 100 : receive * 95 / 100);
  }
  // Taken from the request time-out, not the port's: the default of 3000 gives 2850.
  heartbeat = static_cast<int32_t>(int64_t{timeout} * 95 / 100);
}

void ConfigureRemoteMediaTransport(CPort* port, CPacketiser* packetiser, CFlowController* flowController,
                                   int32_t receiveSize, uint32_t spareCapacity, int32_t maxPartSize) {
  if (CTcpIpPort* tcpIpPort = AsTcpIpPort(port)) {
    tcpIpPort->SetDefaultReceiveSize(receiveSize);
    // A stream's parts each: a trickle must end as an error, not freeze the device.
    tcpIpPort->SetWholeReplyTimeout(true);
  }
  // A part without a length would otherwise be read until the receive time-out.
  if (auto* http = dynamic_cast<CHttpPacketiser*>(packetiser)) {
    http->SetCloseConnection(false);
    http->SetSpareCapacity(spareCapacity);
    http->SetRewriteUrl(false);
    http->SetPartDelimiterFraming(true);
  }
  if (auto* http = dynamic_cast<CHttpFlowController*>(flowController)) http->SetPartDelimiterFraming(true);
  // The size limit goes to a flow controller of any kind, the delimiter framing above only to an
  // HTTP one.
  if (flowController != nullptr) flowController->SetMaxReceiveSize(maxPartSize);
}

void SetRemoteStreaming(CPort* port, CPacketiser* packetiser, CFlowController* flowController, bool streaming) {
  // The port's flag is the inverse of streaming: a single request gets a connection of its own, a
  // stream keeps the one it has.
  if (CTcpIpPort* tcpIpPort = AsTcpIpPort(port)) tcpIpPort->SetConnectionPerCommand(!streaming);
  if (auto* http = dynamic_cast<CHttpFlowController*>(flowController)) http->SetStream(streaming);
  if (auto* http = dynamic_cast<CHttpPacketiser*>(packetiser)) http->SetStream(streaming);
  // Repeated for each request, since AimAtServerConnection may have changed the port's proxy
  // settings since the last one.
  SetProxyPrefix(port, packetiser);
}

bool IsRemoteRequestDue(const CDateTime& now, const CDateTime& lastRequest, bool streamMode, int32_t interval,
                        int32_t& waitMs) {
  waitMs = 0;
  // A last request that lies in the future means the clock was set back; without that test the
  // device would wait until the clock had caught up.
  if (streamMode || interval <= 0 || lastRequest.IsZero() || now < lastRequest) return true;
  const CDateTime due = lastRequest + CTimeInterval(int64_t{interval} * kTicksPerMillisecond);
  if (!(now < due)) return true;
  // With an interval of 1000, a last request at 10.000 s and now at 10.400 s, waitMs is 600. The
  // division cuts off, so a rest below one millisecond gives false with waitMs 0.
  waitMs = static_cast<int32_t>((due - now).GetValue() / kTicksPerMillisecond);
  return false;
}

bool IsRemoteConnectionLost(CPort* port) {
  CTcpIpPort* tcpIpPort = AsTcpIpPort(port);
  return tcpIpPort != nullptr && !tcpIpPort->IsConnected();
}

uint32_t GetRemoteReceiveTimeout(CPort* port) {
  CTcpIpPort* tcpIpPort = AsTcpIpPort(port);
  return tcpIpPort != nullptr ? tcpIpPort->GetReceiveTimeout() : os::kInfinite;
}

void CloseRemoteConnection(CPort* port) {
  CTcpIpPort* tcpIpPort = AsTcpIpPort(port);
  // A socket that isn't open is left alone, so closing twice does nothing more.
  if (tcpIpPort != nullptr && tcpIpPort->IsSocketOpen()) tcpIpPort->ShutdownAndCloseSocket(true);
}

// Changes the settings only. A socket already open stays connected to the old place until
// CloseRemoteConnection is called.
bool AimAtServerConnection(CPort* port, const SRemoteServerConnection& connection) {
  CTcpIpPort* tcpIpPort = AsTcpIpPort(port);
  if (tcpIpPort == nullptr) return false;
  tcpIpPort->SetServerName(connection.ServerName.c_str());
  tcpIpPort->SetServerPort(connection.ServerPort);
  tcpIpPort->SetUseProxy(connection.UseProxy);
  tcpIpPort->SetProxyServerName(connection.ProxyServerName.c_str());
  tcpIpPort->SetProxyPort(connection.ProxyPort);
  return true;
}

bool FollowMovedServer(CPort* port) {
  // Read before the port is aimed anew, as the lookup needs the place the port points to now.
  const CStdStr key = RemoteConnectionKey(port);
  IRemotePcServices* services = GetRemotePcServices();
  SRemoteServerConnection connection;
  if (key.empty() || services == nullptr || !services->FindMovedServer(key.c_str(), connection)) return false;
  AimAtServerConnection(port, connection);
  // An open stream or kept connection still reaches the old place.
  CloseRemoteConnection(port);
  return true;
}

bool HoldForServerCredentials(std::atomic<bool>& waiting, CPort* port, int32_t& retryMs) {
  retryMs = 0;
  if (!waiting.load()) return false;
  // Without a port there is no server to look up: the pass is skipped, the flag stays set and the
  // idle wait is left as it is.
  if (port == nullptr) return true;
  IRemotePcServices* services = GetRemotePcServices();
  SRemoteServerConnection connection;
  // Only the existence of an interrogator counts here; the connection found is not applied to the
  // port. Until there is one, the device looks again every 1000 ms.
  if (services == nullptr || !services->FindInterrogator(GetPortServerName(port).c_str(), connection)) {
    retryMs = 1000;
    return true;
  }
  waiting.store(false);
  return false;
}

bool RetryRemoteChallenge(CDevice& device, CDigestRetryState& digest, const CCommandBlock& command, int32_t kind) {
  // The credentials are those of the server at this port, not of the first one on its host.
  CTcpIpPort* tcpIpPort = AsTcpIpPort(device.GetPort());
  digest.SetServerPort(tcpIpPort != nullptr ? tcpIpPort->GetServerPort() : 0);
  CCommandBlock retry;
  // Retry and Ignore both return true, so the caller reports nothing; only Error falls through to
  // false.
  switch (digest.OnFailure(command, kind, device.GetFlowController(), nullptr, nullptr,
                           GetPortServerName(device.GetPort()).c_str(), retry)) {
    case CDigestRetryState::EFailure::Retry:
      // The refusal ended that reply: the answer goes out on a new connection.
      CloseRemoteConnection(device.GetPort());
      device.QueueCommand(retry, true);
      return true;
    case CDigestRetryState::EFailure::Ignore:
      return true;
    case CDigestRetryState::EFailure::Error:
      break;
  }
  return false;
}

CRemotePartHeader::CRemotePartHeader(const CCommandBlock& reply, bool crlfFirst)
    : m_Text(reply.Command.ToString().c_str()) {
  // A type that isn't multipart is already the part's own, as in the later parts of a stream, and
  // is kept as found.
  m_HasContentType = GetHeaderField(m_Text.c_str(), "Content-Type", m_ContentType, false);
  if (!m_HasContentType || m_ContentType.find("multipart") == CStdStr::npos) return;
  // The response's own type: the part's follows the first blank line.
  const char* first = crlfFirst ? "\r\n\r\n" : "\n\n";
  const char* second = crlfFirst ? "\n\n" : "\r\n\r\n";
  size_t blank = m_Text.find(first);
  // The length of the blank line actually found, 4 or 2 characters, so that the search goes on at
  // the first line of the part header.
  size_t skip = std::char_traits<char>::length(first);
  if (blank == CStdStr::npos) {
    blank = m_Text.find(second);
    skip = std::char_traits<char>::length(second);
  }
  m_ContentType.clear();
  // Without a blank line there is no part header to read: the type stays cleared and counts as
  // missing, so the multipart type is never taken for the part's.
  m_HasContentType = blank != CStdStr::npos &&
                     GetHeaderField(m_Text.substr(blank + skip).c_str(), "Content-Type", m_ContentType, false);
}

// Searches the whole text, for a first part the response header too; only the Content-Type is
// narrowed to the part.
bool CRemotePartHeader::GetText(const char* name, CStdStr& value) const {
  return GetHeaderField(m_Text.c_str(), name, value, false);
}

bool CRemotePartHeader::GetInt(const char* name, int32_t& value) const {
  return GetHeaderFieldInt(m_Text.c_str(), name, value, false);
}

bool CRemotePartHeader::GetBool(const char* name, bool& value) const {
  return GetHeaderFieldBool(m_Text.c_str(), name, value, false);
}

bool CRemotePartHeader::GetTime(const char* name, CDateTime& value) const {
  CStdStr text;
  CDateTime parsed;
  // An unreadable stamp says no more than a missing one.
  if (!GetText(name, text) || !parsed.Parse(text.c_str(), true)) return false;
  value = parsed;
  return true;
}

// Three cases: no field returns the status as it came, an empty value clears the remote
// communication bit and any text sets it. The other bits pass through unchanged.
uint32_t CRemotePartHeader::WithErrorStatus(uint32_t errorStatus) const {
  CStdStr text;
  if (!GetText("Error-Status", text)) return errorStatus;
  return text.empty() ? errorStatus & ~kErrorStatusRemoteCommunication : errorStatus | kErrorStatusRemoteCommunication;
}

uint32_t CRemotePartHeader::GetRecordingStatus() const {
  CStdStr text;
  if (!GetText("Recording-Status", text)) return 0;
  uint32_t status = 0;
  // The words are looked for anywhere in the value, with their case, so a value naming both Manual
  // and Alarm gives 0x500. Other words add nothing.
  if (text.find("Manual") != CStdStr::npos) status |= 0x100;
  if (text.find("Schedule") != CStdStr::npos) status |= 0x200;
  if (text.find("Alarm") != CStdStr::npos) status |= 0x400;
  if (text.find("Event") != CStdStr::npos) status |= 0x800;
  return status;
}

// With a mask of 0x500 and a status of 0xC00 only 0x400 is in both, so the count is 1. Bits
// outside 0x100 to 0x800 are ignored.
int32_t CountRecordingStatusBits(int32_t triggerMask, uint32_t recordingStatus) {
  int32_t count = 0;
  for (uint32_t bit = 0x100; bit <= 0x800; bit <<= 1)
    count += (static_cast<uint32_t>(triggerMask) & recordingStatus & bit) != 0 ? 1 : 0;
  return count;
}
