// The hooks of a device that serves requests; the base serves nothing.

#include "core/device/Device.h"

void CDevice::OnServerConnected(CServerSession* session) {}

bool CDevice::OnServerRequest(const CCommandBlock& request, int32_t index, CCommandBlock& response,
                              CServerSession* session) {
  return false;
}

void CDevice::OnServerDisconnected(CServerSession* session) {}

CPacketiser* CDevice::CreateServerPacketiser() { return nullptr; }

CFlowController* CDevice::CreateServerFlowController() { return nullptr; }
