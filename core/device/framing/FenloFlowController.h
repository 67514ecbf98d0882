#pragma once
// Frames the wavelet stream: in binary mode by the 8-byte Fenlo frame header (requests whose
// first byte is "2", "p" or 0x80 get no reply; a frame request "0" must be answered by a
// normal frame, other frames are dropped); otherwise as HTTP, where every stream part is a
// wavelet bitmap counted by the length in its file header.

#include <cstdint>

#include "core/device/framing/HttpFlowController.h"

class CFenloFlowController : public CHttpFlowController {
 public:
  explicit CFenloFlowController(bool loggingOff = false);
  CFenloFlowController(const CFenloFlowController& other) = default;

  CFlowController* Clone() const override;
  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                 int32_t* packetIndex) override;
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                          int32_t* packetIndex) override;
  bool ProcessStream(int32_t& number, const CDataArray& received, bool& result) override;
  bool DetermineContentLength(int32_t& number, const CDataArray& received, bool& result) override;

  // Binary protocol (default on).
  bool IsBinary() const { return m_Binary; }
  void SetBinary(bool binary) { m_Binary = binary; }

 private:
  bool m_Binary = true;
};
