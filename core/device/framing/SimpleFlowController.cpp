/*
 * Sends through the inherited GetPacketAt and judges a reply by one fact, whether the received
 * buffer is still empty. No count is kept between calls, so the caller's buffer carries the
 * progress.
 */
#include "core/device/framing/SimpleFlowController.h"

CSimpleFlowController::CSimpleFlowController(bool loggingOff) : CFlowController(loggingOff) {
  SetName("Simple Flow Controller");
  SetType(6);
}

void CSimpleFlowController::GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                                      int32_t* packetIndex) {
  GetPacketAt(packet, packets, packetIndex);
}

bool CSimpleFlowController::GetNumberToReceive(int32_t& number, CDataArray& received,
                                               const CDataArray& /*sent*/,
                                               int32_t* /*packetIndex*/) {
  number = received.IsEmpty() ? m_InitialNumber : 0;
  return true;
}
