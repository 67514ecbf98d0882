#pragma once
// Builds and reads binary messages of a configurable layout: start-of-message byte, length,
// address, command, data, checksum and end-of-message byte, each optional, in that order.
// Multi-byte fields are big-endian. The generic flow controller holds its own copy of the
// layout; a device that changes it sets both alike.

#include <cstdint>

#include "core/device/framing/Packetiser.h"

// Field bits of the presence, length-counting and checksum-coverage sets.
enum EGenericField : uint32_t {
  eGenericStart = 0x01,
  eGenericLength = 0x02,
  eGenericAddress = 0x04,
  eGenericCommand = 0x08,
  eGenericData = 0x10,
  eGenericChecksum = 0x20,
  eGenericEnd = 0x40,
};

class CGenericPacketiser : public CPacketiser {
 public:
  explicit CGenericPacketiser(bool loggingOff = false);

  bool Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) override;
  // Reads the first reply into the address, command and data parts. A reply framed by its end
  // byte alone (no length field) ends at its last end byte; the bytes behind it, the start of
  // the next message, go to the Info part.
  bool Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) override;

  // Adds the byteCount low bytes of value, most significant first, to the running checksum
  // (method 0: sum, 1: exclusive or).
  int32_t CalculateCheckSum(int32_t checksum, uint32_t value, int32_t byteCount);

  uint32_t GetPresence() const { return m_Presence; }
  void SetPresence(uint32_t fields) { m_Presence = fields; }
  uint8_t GetStartByte() const { return m_StartByte; }
  void SetStartByte(uint8_t byte) { m_StartByte = byte; }
  uint32_t GetLengthCounting() const { return m_LengthCounting; }
  void SetLengthCounting(uint32_t fields) { m_LengthCounting = fields; }
  int32_t GetLengthBytes() const { return m_LengthBytes; }
  void SetLengthBytes(int32_t bytes) { m_LengthBytes = bytes; }
  int32_t GetAddressBytes() const { return m_AddressBytes; }
  void SetAddressBytes(int32_t bytes) { m_AddressBytes = bytes; }
  int32_t GetCommandBytes() const { return m_CommandBytes; }
  void SetCommandBytes(int32_t bytes) { m_CommandBytes = bytes; }
  int32_t GetChecksumMethod() const { return m_ChecksumMethod; }
  void SetChecksumMethod(int32_t method) { m_ChecksumMethod = method; }
  uint32_t GetChecksumCoverage() const { return m_ChecksumCoverage; }
  void SetChecksumCoverage(uint32_t fields) { m_ChecksumCoverage = fields; }
  int32_t GetChecksumBytes() const { return m_ChecksumBytes; }
  void SetChecksumBytes(int32_t bytes) { m_ChecksumBytes = bytes; }
  uint8_t GetEndByte() const { return m_EndByte; }
  void SetEndByte(uint8_t byte) { m_EndByte = byte; }

 private:
  bool Has(uint32_t field) const { return (m_Presence & field) != 0; }
  bool Covers(uint32_t field) const {
    return Has(eGenericChecksum) && (m_ChecksumCoverage & field) != 0;
  }

  uint32_t m_Presence = 0x3A;
  uint8_t m_StartByte = 2;
  uint32_t m_LengthCounting = 0x3C;
  int32_t m_LengthBytes = 4;
  int32_t m_AddressBytes = 1;
  int32_t m_CommandBytes = 2;
  int32_t m_ChecksumMethod = 0;
  uint32_t m_ChecksumCoverage = 0x1E;
  int32_t m_ChecksumBytes = 1;
  uint8_t m_EndByte = 3;
};
