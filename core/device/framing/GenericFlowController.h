#pragma once
// Frames the replies of the generic message layout: by the length field when the data is
// counted by it, otherwise by the end-of-message byte, or by the first read when there is
// neither. The layout is a copy of the packetiser's (GenericPacketiser.h).

#include <cstdint>

#include "core/device/framing/FlowController.h"

class CGenericFlowController : public CFlowController {
 public:
  explicit CGenericFlowController(bool loggingOff = false);

  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                 int32_t* packetIndex) override;
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                          int32_t* packetIndex) override;
  bool ClosePortAfterSession() override { return true; }

  int32_t GetInitialNumber() const { return m_InitialNumber; }
  void SetInitialNumber(int32_t number) { m_InitialNumber = number; }
  uint32_t GetPresence() const { return m_Presence; }
  void SetPresence(uint32_t fields) { m_Presence = fields; }
  uint32_t GetLengthCounting() const { return m_LengthCounting; }
  void SetLengthCounting(uint32_t fields) { m_LengthCounting = fields; }
  int32_t GetLengthBytes() const { return m_LengthBytes; }
  void SetLengthBytes(int32_t bytes) { m_LengthBytes = bytes; }
  int32_t GetAddressBytes() const { return m_AddressBytes; }
  void SetAddressBytes(int32_t bytes) { m_AddressBytes = bytes; }
  int32_t GetCommandBytes() const { return m_CommandBytes; }
  void SetCommandBytes(int32_t bytes) { m_CommandBytes = bytes; }
  int32_t GetChecksumBytes() const { return m_ChecksumBytes; }
  void SetChecksumBytes(int32_t bytes) { m_ChecksumBytes = bytes; }
  uint8_t GetEndByte() const { return m_EndByte; }
  void SetEndByte(uint8_t byte) { m_EndByte = byte; }

 private:
  bool Has(uint32_t field) const { return (m_Presence & field) != 0; }

  uint32_t m_Presence = 0x3A;
  uint32_t m_LengthCounting = 0x3C;
  int32_t m_LengthBytes = 4;
  int32_t m_AddressBytes = 1;
  int32_t m_CommandBytes = 2;
  int32_t m_ChecksumBytes = 1;
  uint8_t m_EndByte = 3;
  int32_t m_InitialNumber = -1;
};
