#pragma once
// Frames the chunks of the camera's own RIFF recording files (form "JQMF") that the local
// file camera replays through a file port: nothing is sent, and each transaction reads one
// chunk (4-byte identifier, 4-byte little-endian length, data padded to a multiple of 4); a
// "LIST" chunk is read as its 12-byte header, its sub-chunks follow as chunks of their own.

#include <cstdint>
#include <functional>
#include <utility>

#include "core/device/framing/FlowController.h"

class CJQMFileCameraFlowController : public CFlowController {
 public:
  explicit CJQMFileCameraFlowController(bool loggingOff = false);

  CFlowController* Clone() const override;

  // Always an empty packet.
  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                 int32_t* packetIndex) override;
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                          int32_t* packetIndex) override;

  // Answers how many bytes of the file lie behind the bytes received so far (the file
  // port's size minus its read position); a chunk longer than that is refused before it
  // is read. Without it only the maximum receive size bounds a chunk.
  void SetRemainingBytesSource(std::function<int64_t()> source) {
    m_RemainingBytes = std::move(source);
  }

 private:
  std::function<int64_t()> m_RemainingBytes;
};
