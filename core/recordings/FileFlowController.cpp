/*
 * Sends a command's data parts unframed; a setting of 5 asks for 5 bytes while the received buffer
 * is empty and for 0 once it holds anything. A clone carries the same setting.
 */
#include "core/recordings/FileFlowController.h"

CFileFlowController::CFileFlowController(bool loggingOff) : CFlowController(loggingOff) {
  SetName("File Flow Controller");
  SetType(kType);
}

CFlowController* CFileFlowController::Clone() const { return new CFileFlowController(*this); }

void CFileFlowController::GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets, int32_t* packetIndex) {
  GetPacketAt(packet, packets, packetIndex);
}

bool CFileFlowController::GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& /*sent*/,
                                             int32_t* /*packetIndex*/) {
  number = received.IsEmpty() ? m_NumberToReceive : 0;
  return true;
}
