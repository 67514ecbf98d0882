#pragma once
// Ends a reply with the first read that returns anything; pairs with the transparent
// packetiser on serial lines.

#include <cstdint>

#include "core/device/framing/FlowController.h"

class CSimpleFlowController : public CFlowController {
 public:
  explicit CSimpleFlowController(bool loggingOff = false);

  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                 int32_t* packetIndex) override;
  // Nothing received yet: the initial number; otherwise 0. Always true.
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                          int32_t* packetIndex) override;
  bool ClosePortAfterSession() override { return true; }

  // Asked for while nothing has arrived (negative: whatever arrives; default -1).
  int32_t GetInitialNumber() const { return m_InitialNumber; }
  void SetInitialNumber(int32_t number) { m_InitialNumber = number; }

 private:
  int32_t m_InitialNumber = -1;
};
