#include "core/recordings/FileCameraFlowController.h"

#include "core/recordings/RecordingMedia.h"

CFileCameraFlowController::CFileCameraFlowController(bool loggingOff) : CFlowController(loggingOff) {
  SetName("File Camera Flow Controller");
  SetType(kType);
}

CFlowController* CFileCameraFlowController::Clone() const { return new CFileCameraFlowController(*this); }

void CFileCameraFlowController::GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& /*packets*/,
                                         int32_t* /*packetIndex*/) {
  packet.Release();
}

bool CFileCameraFlowController::GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& /*sent*/,
                                                  int32_t* /*packetIndex*/) {
  return GetRecordingPackageNumberToReceive(*this, MovieRecordingMedia(), m_Version, received, m_RemainingBytes, number);
}
