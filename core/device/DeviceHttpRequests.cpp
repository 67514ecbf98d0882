// Ready-made HTTP requests of a device.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/HttpAuthorization.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/ApplicationManager.h"

// Builds the request from two parts, "GET" with the path as the address and the header lines as
// the command, and leaves the sending to the queue.
void CDevice::SendBasicAuthGet(const char* path, const char* userName, const char* password,
                               const char* description) {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  // A device with another kind of port or packetiser gets no request, and the caller is not told.
  if (port == nullptr || port->GetType() != ePortTypeTcpIp || packetiser == nullptr) return;
  const CStdStr server = port->GetServerNameAndPort();
  {
    CSimpleLockGuard guard(m_StateLock);
    // A proxy needs the full URL in the request line to know where to forward; a direct connection
    // takes an empty prefix and so the bare path.
    packetiser->SetUrlPrefix(port->GetUseProxy() ? ("http://" + server).c_str() : "");
  }

  CCommandBlock command;
  command.Address = CDataArray(("GET " + CStdStr(path)).c_str());
  CStdStr lines = "Host: " + server + "\r\n";
  // One of the two is enough for the line; with both null the request goes without authorization.
  if (userName != nullptr || password != nullptr) lines += BuildBasicAuthorizationLine(userName, password);
  command.Command = CDataArray(lines.c_str());
  command.SetDescription(description);
  QueueCommand(command, false);
}

namespace {

// The nonce count of a command's Digest Authorization line; 0 without one.
int32_t QueuedNonceCount(const CCommandBlock& command) {
  const std::string lines = command.Command.ToString();
  const size_t authorization = lines.find("Authorization: Digest ");
  if (authorization == std::string::npos) return 0;
  const size_t end = lines.find("\r\n", authorization);
  // Cut at the line end, so that an "nc=" in a later header line is not taken for the count.
  const std::string line = lines.substr(authorization, end == std::string::npos ? std::string::npos : end - authorization);
  for (size_t at = line.find("nc="); at != std::string::npos; at = line.find("nc=", at + 3)) {
    // "cnonce=" holds "nc=" too.
    if (at > 0 && line[at - 1] != ' ' && line[at - 1] != ',') continue;
    // Digest authentication writes the count in hexadecimal: "nc=0000000a" gives 10.
    return static_cast<int32_t>(std::strtoul(line.c_str() + at + 3, nullptr, 16));
  }
  return 0;
}

}  // namespace

// Purges by description and then takes the nonce count back by the number removed, so that the
// purged requests leave no gap where that is possible.
int32_t CDevice::PurgeCommandLocked(const char* description, CSimpleLock& digestLock, DigestAuthorizationInfo& digest) {
  // Held to the end, so that the count fits the queue it was worked out from. The queue lock is
  // taken inside this one, and other code that needs both has to do the same.
  CSimpleLockGuard digestGuard(digestLock);
  const int32_t removed = PurgeCommand(description);
  if (removed == 0) return 0;
  int32_t highestQueued = 0;
  {
    CSimpleLockGuard queueGuard(m_CommandQueueLock);
    for (const CCommandBlock& command : m_CommandQueue) highestQueued = std::max(highestQueued, QueuedNonceCount(command));
  }
  // With a count of 9, two removed and 8 the highest still queued, the result is max(7, 8, 0) = 8;
  // a plain 7 would fall below a number that a waiting command already carries.
  digest.NonceCount = std::max({digest.NonceCount - removed, highestQueued, 0});
  return removed;
}

// Makes the device's port follow the parent's server, timeout and proxy, and then sets the
// matching URL prefix. Nothing happens unless both ports are of the TCP/IP type and the packetiser
// is an HTTP one.
void CDevice::RefreshHttpTarget() {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  CDevice* parent = m_Parent;
  auto* parentPort = parent != nullptr ? dynamic_cast<CTcpIpPort*>(parent->m_Port) : nullptr;
  if (port == nullptr || parentPort == nullptr || packetiser == nullptr || port->GetType() != ePortTypeTcpIp ||
      parentPort->GetType() != ePortTypeTcpIp)
    return;
  // Read once into locals, so that the comparison and the setters work with the same values even
  // if the parent's port is changed in between.
  const CStdStr serverName = parentPort->GetServerName();
  const int32_t serverPort = parentPort->GetServerPort();
  const uint32_t receiveTimeout = parentPort->GetReceiveTimeout();
  const bool useProxy = parentPort->GetUseProxy();
  const CStdStr proxyName = parentPort->GetProxyServerName();
  const int32_t proxyPort = parentPort->GetProxyPort();
  // One difference is enough to copy all six values.
  if (port->GetServerName() != serverName || port->GetServerPort() != serverPort ||
      port->GetReceiveTimeout() != receiveTimeout || port->GetUseProxy() != useProxy ||
      port->GetProxyServerName() != proxyName || port->GetProxyPort() != proxyPort) {
    port->SetServerName(serverName.c_str());
    port->SetServerPort(serverPort);
    port->SetReceiveTimeout(receiveTimeout);
    port->SetUseProxy(useProxy);
    port->SetProxyServerName(proxyName.c_str());
    port->SetProxyPort(proxyPort);
  }
  // Built from the device's own port, which holds the parent's target by now.
  const CStdStr prefix = port->GetUseProxy() ? "http://" + port->GetServerNameAndPort() : CStdStr();
  // Callers run on any thread while the device's thread packs under the state lock.
  CSimpleLockGuard guard(m_StateLock);
  packetiser->SetUrlPrefix(prefix.c_str());
}

void CDevice::SendHttpRequest(const char* method, const char* path, const CDataArray* body, const char* description,
                              int32_t parentCategory, IHttpRequestAuthorizer& authorizer) {
  // Comes first, because the authorizer below is given the server name of the device's own port.
  RefreshHttpTarget();
  const CDevice* parent = m_Parent;
  CCommandBlock command;
  if (path != nullptr && *path != '\0' && parent != nullptr && parent->GetCategory() == parentCategory) {
    command.Address = CDataArray((CStdStr(method) + " " + path).c_str());
    command.Command = CDataArray(("User-Agent: " + CApplicationManager::GetInstance()->GetIdentity() + "\r\n").c_str());
    if (body != nullptr) command.Data = *body;
  }
  command.SetDescription(description);
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  // Called once method, path, headers and body are in place, so the authorizer works on the
  // finished command; after the queueing it would be too late, since the device's thread may
  // already have taken it.
  authorizer.AuthorizeRequest(command, port != nullptr ? port->GetServerName().c_str() : "");
  // An auto-open device opens when a command is queued.
  QueueCommand(command, false);
}

void CDevice::SendHttpGet(const char* path, const char* description, IHttpRequestAuthorizer& authorizer) {
  // The parent has to be a camera for the path and headers to be filled in.
  SendHttpRequest("GET", path, nullptr, description, eDeviceCategoryCamera, authorizer);
}

void CDevice::SendHttpPost(const char* path, const char* body, const char* description,
                           IHttpRequestAuthorizer& authorizer) {
  // A null body becomes empty data. The local lives long enough, as SendHttpRequest copies it into
  // the command before it returns.
  const CDataArray data(body != nullptr ? body : "");
  SendHttpRequest("POST", path, &data, description, eDeviceCategoryCamera, authorizer);
}
