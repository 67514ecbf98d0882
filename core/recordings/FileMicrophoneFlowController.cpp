#include "core/recordings/FileMicrophoneFlowController.h"

#include "core/recordings/RecordingMedia.h"

CFileMicrophoneFlowController::CFileMicrophoneFlowController(bool loggingOff) : CFlowController(loggingOff) {
  SetName("File Microphone Flow Controller");
  SetType(kType);
}

CFlowController* CFileMicrophoneFlowController::Clone() const { return new CFileMicrophoneFlowController(*this); }

void CFileMicrophoneFlowController::GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& /*packets*/,
                                         int32_t* /*packetIndex*/) {
  packet.Release();
}

bool CFileMicrophoneFlowController::GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& /*sent*/,
                                                  int32_t* /*packetIndex*/) {
  return GetRecordingPackageNumberToReceive(*this, AudioRecordingMedia(), m_Version, received, m_RemainingBytes, number);
}
