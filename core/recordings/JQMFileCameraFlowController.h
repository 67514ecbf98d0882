#pragma once
// The flow controller of the camera's own RIFF recordings: nothing is sent, and each
// "Request Frame" reads one chunk, its 8-byte head and then its data padded to a multiple
// of 4 bytes ("LIST": only its list type). A chunk that runs past the file's end or the
// maximum receive size is refused before it is read.

#include <cstdint>

#include "core/device/framing/FlowController.h"
#include "core/recordings/RecordingFlowControl.h"

class CJQMFileCameraFlowController : public CFlowController {
 public:
  static constexpr int32_t kType = 10;

  explicit CJQMFileCameraFlowController(bool loggingOff = false);

  CFlowController* Clone() const override;
  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets, int32_t* packetIndex) override;
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                          int32_t* packetIndex) override;

  void SetRemainingBytesSource(RemainingBytesSource source) { m_RemainingBytes = std::move(source); }

  // The bytes a chunk occupies with the given identifier and size; -1 for an identifier
  // that is not one of a camera recording's chunks.
  static int64_t ChunkLength(uint32_t identifier, uint32_t size);

 private:
  RemainingBytesSource m_RemainingBytes;
};
