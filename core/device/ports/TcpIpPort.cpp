/*
 * Supplies the socket port with its destination: it keeps host, port and proxy as registered
 * properties and turns them into the socket address the base class connects or binds to. A set
 * value marks the settings as changed, the base's next client send sees the mark and calls
 * CreateClientSocket, and that clears it and aims a new socket. Client and server sockets share
 * the same two steps, OpenStreamSocket and then AimSocket, and the order matters because the first
 * disposes of the old socket. Names are looked up at each aim and no result is kept here.
 */
#include "core/device/ports/TcpIpPort.h"

#include <new>
#include <string>
#include <vector>

#include "core/runtime/HostNames.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/Property.h"
#include "core/runtime/TextTable.h"
#include "platform/net/HostNames.h"
#include "platform/net/SocketAddress.h"

namespace {

constexpr uint16_t kTcpIpGroup = 101;
// Highest item number of the group. The six settings use items 0 to 5, so one comparison in
// OnPropertyChanged covers them; a setting added with item 6 needs this raised.
constexpr uint16_t kLastConnectionItem = 5;

void AddTcpIpTexts() {
  CTextTable* table = CTextTable::GetInstance();
  table->AddText(3601, "Server Name");
  table->AddText(3602, "Server Port");
  table->AddText(3603, "Use Proxy");
  table->AddText(3604, "Proxy Server Name");
  table->AddText(3605, "Proxy Port");
  table->AddText(3606, "MAC Address");
}

}  // namespace

CTcpIpPort::CTcpIpPort(bool quiet)
    : CWinsockPort(quiet),
      m_ServerName(CStdStr(), kTcpIpGroup, 1, 3601, nullptr, 0),
      m_ServerPort(0, kTcpIpGroup, 2, 3602, "%d", 10),
      m_UseProxy(false, kTcpIpGroup, 0, 3603, "%d", 10),
      m_ProxyServerName(CStdStr(), kTcpIpGroup, 3, 3604, nullptr, 0),
      m_ProxyPort(0, kTcpIpGroup, 4, 3605, "%d", 10),
      m_MacAddress(CStdStr(), kTcpIpGroup, 5, 3606, nullptr, 0) {
  SetName("TCP/IP Port");
  m_Type.SetValue(ePortTypeTcpIp);
  RegisterSettings();
  m_ServerName.SetValue("localhost");
  m_ServerPort.SetValue(80);
  m_Retries.SetValue(0);
  m_UseProxy.SetValue(false);
  m_ServerPort.SetValue(80);
  m_ProxyServerName.SetValue(CStdStr());
  m_ProxyPort.SetValue(10080);
  m_MacAddress.SetValue(CStdStr());
  // Use Proxy is off here, so the proxy name and port start disabled, although the port already
  // holds 10080.
  m_ProxyServerName.SetEnabled(m_UseProxy.GetValue());
  m_ProxyPort.SetEnabled(m_UseProxy.GetValue());
}

CTcpIpPort::CTcpIpPort(const CTcpIpPort& source)
    : CWinsockPort(source),
      m_ServerName(CStdStr(), kTcpIpGroup, 1, 3601, nullptr, 0),
      m_ServerPort(0, kTcpIpGroup, 2, 3602, "%d", 10),
      m_UseProxy(false, kTcpIpGroup, 0, 3603, "%d", 10),
      m_ProxyServerName(CStdStr(), kTcpIpGroup, 3, 3604, nullptr, 0),
      m_ProxyPort(0, kTcpIpGroup, 4, 3605, "%d", 10),
      m_MacAddress(CStdStr(), kTcpIpGroup, 5, 3606, nullptr, 0) {
  // The properties are registered with this port before the values are assigned, as in the other
  // constructor; each assignment is then followed by SetOwner.
  RegisterSettings();
  // The assignments copy the source's owner too; the copies belong to this port.
  m_ServerName = source.m_ServerName;
  m_ServerName.SetOwner(this);
  m_ServerPort = source.m_ServerPort;
  m_ServerPort.SetOwner(this);
  m_ProxyServerName = source.m_ProxyServerName;
  m_ProxyServerName.SetOwner(this);
  m_ProxyPort = source.m_ProxyPort;
  m_ProxyPort.SetOwner(this);
  m_UseProxy = source.m_UseProxy;
  m_UseProxy.SetOwner(this);
  // Has to follow the copy of Use Proxy, as the enabled state is derived from its value.
  m_ProxyServerName.SetEnabled(m_UseProxy.GetValue());
  m_ProxyPort.SetEnabled(m_UseProxy.GetValue());
  m_MacAddress = source.m_MacAddress;
  m_MacAddress.SetOwner(this);
}

CTcpIpPort::~CTcpIpPort() {
  // While the settings still exist: the close describes the server in its messages.
  Close();
}

void CTcpIpPort::RegisterSettings() {
  AddTcpIpTexts();
  AddProperty(&m_ServerName, false, true, true, true);
  AddProperty(&m_ServerPort, false, true, true, true);
  AddProperty(&m_UseProxy, false, true, true, true);
  AddProperty(&m_ProxyServerName, false, true, true, true);
  AddProperty(&m_ProxyPort, false, true, true, true);
  AddProperty(&m_MacAddress, false, true, true, true);
}

// Only marks the change; nothing is reconnected here, so a running transfer goes on undisturbed.
// The base class is told in either case.
void CTcpIpPort::OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) {
  if (groupId == kTcpIpGroup && code == ePropertyChangeStatus && itemId <= kLastConnectionItem) {
    SetSettingsChanged(true);
  }
  CWinsockPort::OnPropertyChanged(groupId, itemId, code, text);
}

CPort* CTcpIpPort::Duplicate() {
  try {
    return new CTcpIpPort(*this);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Tries the host as a dotted address first and asks the resolver only when that fails, so a
// numeric host needs no lookup. The lookup runs on the calling thread and does not watch the stop
// event. The server address is set only on success; on false the old one stays.
bool CTcpIpPort::AimSocket(const char* operation, const CStdStr& host, int32_t port, bool anyWhenEmpty) {
  const CStdStr prefix = operation;
  // A port number beyond 16 bits would otherwise be cut to another, wrong one.
  if (port < 0 || port > 65535) {
    Log((prefix + "Port " + Number(port) + " is not a valid port number").c_str(), eLogError);
    return false;
  }
  net::SSocketAddress address;
  address.Port = static_cast<uint16_t>(port);
  // Only the server side passes anyWhenEmpty; a client with an empty host goes on to the lookup.
  if (host.empty() && anyWhenEmpty) {
    SetServerSocketAddress(address);
    return true;
  }
  std::string dotted;
  if (!net::ParseDottedAddress(host.c_str(), dotted)) {
    std::vector<std::string> addresses;
    if (!net::LookupIpv4(host.c_str(), addresses) || addresses.empty()) {
      Log((prefix + "Server name '" + host + "' can not be resolved (" + WinsockText() + ")").c_str(), eLogError);
      return false;
    }
    // Only the first address found is used; the others are not tried when connecting to it fails.
    dotted = addresses.front();
    Log((prefix + "Resolved server name " + host + " to IP address " + dotted).c_str(), eLogInfo);
  }
  if (!net::MakeSocketAddress(dotted.c_str(), address.Port, address)) {
    Log((prefix + "Server name '" + host + "' can not be resolved (" + WinsockText() + ")").c_str(), eLogError);
    return false;
  }
  SetServerSocketAddress(address);
  return true;
}

bool CTcpIpPort::CreateClientSocket() {
  // Cleared before the settings are read: a change made by another thread during the connect sets
  // the mark again, and the next send picks it up. Clearing it afterwards would lose that change.
  SetSettingsChanged(false);
  if (!OpenStreamSocket("CreateClientSocket", "client")) return false;
  const bool useProxy = m_UseProxy.GetValue();
  const int32_t port = useProxy ? m_ProxyPort.GetValue() : m_ServerPort.GetValue();
  const CStdStr host = useProxy ? m_ProxyServerName.GetValue() : m_ServerName.GetValue();
  // On false the new socket stays open but without a destination; the next OpenStreamSocket or
  // Close disposes of it.
  return AimSocket("CreateClientSocket: ", host, port, false);
}

bool CTcpIpPort::CreateServerSocket() {
  if (!OpenStreamSocket("CreateServerSocket", "server")) return false;
  return AimSocket("CreateServerSocket: ", m_ServerName.GetValue(), m_ServerPort.GetValue(), true);
}

bool CTcpIpPort::OpenStreamSocket(const char* operation, const char* side) {
  if (IsSocketOpen()) ShutdownAndCloseSocket(true);
  if (!Socket().CreateStream()) {
    Log((CStdStr(operation) + ": Winsock error creating socket (" + WinsockText() + ")").c_str(), eLogError);
    return false;
  }
  CStdStr text;
  text.Format("%s: Opened %s socket with handle %Xh", operation, side, SocketHandle());
  Log(text.c_str(), eLogDebug);
  return true;
}

// Built from the settings as they stand now, not from the address the socket was aimed at, so
// after a change the messages name the new server.
CStdStr CTcpIpPort::GetServerAddress(bool serverSide) {
  const bool proxy = !serverSide && m_UseProxy.GetValue();
  const int32_t port = proxy ? m_ProxyPort.GetValue() : m_ServerPort.GetValue();
  const CStdStr host = proxy ? m_ProxyServerName.GetValue() : m_ServerName.GetValue();
  if (host.empty()) return "port " + Number(port);
  return host + ", port " + Number(port);
}

CStdStr CTcpIpPort::GetHostName(const net::SSocketAddress* address) {
  if (address == nullptr) return "Unknown host";
  CStdStr text = net::FormatDottedAddress(*address);
  text.AppendFormat(":%d", static_cast<int32_t>(address->Port));
  std::string name;
  // The reverse lookup may take a while and runs on the calling thread. Its failure costs only the
  // name, not the result.
  if (net::LookupAddressName(*address, name)) return text + " (" + name + ")";
  Log(("GetHostName: Host name for '" + text + "' can not be resolved (" + WinsockText() + ")").c_str(), eLogWarning);
  return text;
}

// Names the server itself even when Use Proxy is set, for example "localhost:80" with the default
// settings.
CStdStr CTcpIpPort::GetServerNameAndPort() { return m_ServerName.GetValue() + ":" + Number(m_ServerPort.GetValue()); }

CStdStr CTcpIpPort::GetServerIp() { return GetServerIpAddress(m_ServerName.GetValue().c_str(), true); }
