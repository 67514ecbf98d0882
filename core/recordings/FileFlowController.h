#pragma once
// The file recorder's flow controller: each command's data part is written to the file as
// it is, and then as many bytes are read as the setting says (the recorder sets 0: nothing).

#include <cstdint>

#include "core/device/framing/FlowController.h"

class CFileFlowController : public CFlowController {
 public:
  static constexpr int32_t kType = 8;

  // "File Flow Controller", kind 8, receive setting -1.
  explicit CFileFlowController(bool loggingOff = false);

  CFlowController* Clone() const override;
  // The command's part at the index, empty past the last.
  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets, int32_t* packetIndex) override;
  // Before anything is received the setting, afterwards 0.
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                          int32_t* packetIndex) override;

  void SetNumberToReceive(int32_t number) { m_NumberToReceive = number; }
  int32_t GetNumberToReceiveSetting() const { return m_NumberToReceive; }

 private:
  int32_t m_NumberToReceive = -1;
};
