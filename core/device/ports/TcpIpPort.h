#pragma once
// The socket port that knows where to connect: the server's name and port, optionally an
// HTTP proxy to connect to instead (how requests are addressed through it is the
// packetiser's business), and a MAC address that is only stored. Setting any of these marks
// the settings as changed, so that the next send of a client connects anew.
//
// Threads: as CWinsockPort. The settings may be set from any thread.

#include <cstdint>

#include "core/device/ports/WinsockPort.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TypedProperty.h"

class CTcpIpPort : public CWinsockPort {
 public:
  // Named "TCP/IP Port", Type 2, aimed at "localhost" port 80 without a proxy.
  explicit CTcpIpPort(bool quiet = false);
  CTcpIpPort& operator=(const CTcpIpPort&) = delete;
  // Closes the port.
  ~CTcpIpPort() override;

  // A value set on one of the six settings marks the settings as changed.
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override;
  // A copy with the same settings, owned by the caller; null when it cannot be made.
  CPort* Duplicate() override;

  // Client: a new socket aimed at the server, or at the proxy when Use Proxy is set; clears
  // the settings-changed mark. Server: a new socket for the Server Name's address (any
  // local address when empty) and the Server Port.
  bool CreateClientSocket() override;
  bool CreateServerSocket() override;
  // "host, port N", or "port N" without a host; the proxy's on the client side with Use
  // Proxy set.
  CStdStr GetServerAddress(bool serverSide) override;
  // "a.b.c.d:port (name)", without the name when it cannot be resolved; "Unknown host" for
  // none.
  CStdStr GetHostName(const net::SSocketAddress* address) override;

  // Server Name + ":" + Server Port.
  CStdStr GetServerNameAndPort();
  // The resolved address of the Server Name (empty when it does not resolve).
  CStdStr GetServerIp();

  void SetServerName(const char* name) { m_ServerName.SetValue(CStdStr(name)); }
  CStdStr GetServerName() const { return m_ServerName.GetValue(); }
  void SetServerPort(int32_t port) { m_ServerPort.SetValue(port); }
  int32_t GetServerPort() const { return m_ServerPort.GetValue(); }
  void SetUseProxy(bool use) { m_UseProxy.SetValue(use); }
  bool GetUseProxy() const { return m_UseProxy.GetValue(); }
  void SetProxyServerName(const char* name) { m_ProxyServerName.SetValue(CStdStr(name)); }
  CStdStr GetProxyServerName() const { return m_ProxyServerName.GetValue(); }
  void SetProxyPort(int32_t port) { m_ProxyPort.SetValue(port); }
  int32_t GetProxyPort() const { return m_ProxyPort.GetValue(); }
  void SetMacAddress(const char* address) { m_MacAddress.SetValue(CStdStr(address)); }
  CStdStr GetMacAddress() const { return m_MacAddress.GetValue(); }

 protected:
  CTcpIpPort(const CTcpIpPort& source);

 private:
  void RegisterSettings();
  // Fills the server address from a host (dotted or resolved) and a port; the prefix names
  // the operation in messages.
  bool AimSocket(const char* operation, const CStdStr& host, int32_t port, bool anyWhenEmpty);
  // Closes the socket held and creates a new TCP one; side ("client", "server") and the
  // operation name the messages.
  bool OpenStreamSocket(const char* operation, const char* side);

  TProperty<CStdStr> m_ServerName;
  TProperty<int32_t> m_ServerPort;
  TProperty<bool> m_UseProxy;
  TProperty<CStdStr> m_ProxyServerName;
  TProperty<int32_t> m_ProxyPort;
  TProperty<CStdStr> m_MacAddress;
};
