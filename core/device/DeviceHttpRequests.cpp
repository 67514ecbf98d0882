// Ready-made HTTP requests of a device.

#include "core/device/Device.h"
#include "core/device/HttpAuthorization.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"

void CDevice::SendBasicAuthGet(const char* path, const char* userName, const char* password,
                               const char* description) {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  if (port == nullptr || port->GetType() != ePortTypeTcpIp || packetiser == nullptr) return;
  const CStdStr server = port->GetServerNameAndPort();
  packetiser->SetUrlPrefix(port->GetUseProxy() ? ("http://" + server).c_str() : "");

  CCommandBlock command;
  command.Address = CDataArray(("GET " + CStdStr(path)).c_str());
  CStdStr lines = "Host: " + server + "\r\n";
  if (userName != nullptr || password != nullptr) lines += BuildBasicAuthorizationLine(userName, password);
  command.Command = CDataArray(lines.c_str());
  command.SetDescription(description);
  QueueCommand(command, false);
}
