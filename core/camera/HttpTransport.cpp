/*
 * Fills the empty slots of a device's HTTP channel with a port, a packetiser and a flow
 * controller, each handled independently of the others.
 */
#include "core/camera/HttpTransport.h"

#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"

CHttpFlowController* MakeHttpTransport(const CStdStr& deviceName, bool quiet, CPort** port, CPacketiser** packetiser,
                                       CFlowController** flowController) {
  const CStdStr name = deviceName + " ";
  // A null slot pointer means the device has no such part; a filled slot keeps the part it holds,
  // settings and name included.
  if (port != nullptr && *port == nullptr) {
    auto* tcpIpPort = new CTcpIpPort(quiet);
    tcpIpPort->SetName((name + tcpIpPort->GetName()).c_str());
    tcpIpPort->SetServerName("0.0.0.0");
    tcpIpPort->SetServerPort(80);
    tcpIpPort->SetReceiveTimeout(15000);
    *port = tcpIpPort;
  }
  if (packetiser != nullptr && *packetiser == nullptr) {
    *packetiser = new CHttpPacketiser(quiet);
    (*packetiser)->SetName((name + (*packetiser)->GetName()).c_str());
  }
  // Null here is no failure: the port and packetiser above may still have been made. Only a flow
  // controller made by this call is returned, so a caller can tell it from one that was there
  // before.
  if (flowController == nullptr || *flowController != nullptr) return nullptr;
  auto* made = new CHttpFlowController(quiet);
  made->SetName((name + made->GetName()).c_str());
  *flowController = made;
  return made;
}
