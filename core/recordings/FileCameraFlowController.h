#pragma once
// Frames the reading of a file camera: nothing is sent, and each "Request Frame" reads
// one frame package of a movie recording (".cam") by the lengths the file stores. The format version of
// the file being read decides the layout; the camera sets it whenever it reads a file header.

#include <cstdint>

#include "core/device/framing/FlowController.h"
#include "core/recordings/RecordingFlowControl.h"

class CFileCameraFlowController : public CFlowController {
 public:
  static constexpr int32_t kType = 9;

  // "File Camera Flow Controller", kind 9, version 1.
  explicit CFileCameraFlowController(bool loggingOff = false);

  CFlowController* Clone() const override;
  // Always an empty packet: a frame request writes nothing.
  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets, int32_t* packetIndex) override;
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                          int32_t* packetIndex) override;

  void SetVersion(int32_t version) { m_Version = version; }
  int32_t GetVersion() const { return m_Version; }
  // Bytes of the file behind the read position; a package longer than that is refused
  // before it is read.
  void SetRemainingBytesSource(RemainingBytesSource source) { m_RemainingBytes = std::move(source); }

 private:
  int32_t m_Version = 1;
  RemainingBytesSource m_RemainingBytes;
};
