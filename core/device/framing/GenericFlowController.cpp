/*
 * Decides after each read how many bytes of a generic message are still to come. It keeps no
 * progress between calls: the answer is worked out anew from the bytes received so far and the
 * configured layout, which has to match the packetiser's.
 */
#include "core/device/framing/GenericFlowController.h"

#include "core/device/framing/GenericPacketiser.h"
#include "core/runtime/LogRouter.h"

CGenericFlowController::CGenericFlowController(bool loggingOff) : CFlowController(loggingOff) {
  SetName("Generic Flow Controller");
  SetType(4);
}

void CGenericFlowController::GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                                       int32_t* packetIndex) {
  GetPacketAt(packet, packets, packetIndex);
}

bool CGenericFlowController::GetNumberToReceive(int32_t& number, CDataArray& received,
                                                const CDataArray& /*sent*/,
                                                int32_t* /*packetIndex*/) {
  const int32_t length = received.GetLength();
  const int64_t maximum = GetEffectiveMaxReceiveSize();
  if (length > maximum) {
    Log("GetNumberToReceive: Exceeded maximum receive size", eLogError);
    return false;
  }
  // The length field can frame the reply unless there is data that it leaves out; the end byte or
  // the first read decides then.
  if (!Has(eGenericLength) || (Has(eGenericData) && (m_LengthCounting & eGenericData) == 0)) {
    bool complete = false;
    if (Has(eGenericEnd)) {
      complete = received.Find(CDataArray(m_EndByte)) >= 0;
    } else {
      complete = length > 0;
    }
    number = complete ? 0 : m_InitialNumber;
    return true;
  }

  const int32_t lengthAt = Has(eGenericStart) ? 1 : 0;
  const int64_t header = int64_t{lengthAt} + m_LengthBytes;
  int64_t wanted = header;
  if (length >= header) {
    if (m_LengthBytes != 1 && m_LengthBytes != 2 && m_LengthBytes != 4) {
      Log("GetNumberToReceive: Unsupported number of length bytes", eLogError);
      return false;
    }
    uint32_t value = 0;
    for (int32_t i = 0; i < m_LengthBytes; ++i) value = value << 8 | received.GetByte(lengthAt + i);
    auto uncounted = [&](uint32_t field, int64_t bytes) {
      return Has(field) && (m_LengthCounting & field) == 0 ? bytes : 0;
    };
    // The field's value plus the fields it leaves out. With the default layout and 5 data bytes it
    // holds 2 + 5 + 1 = 8; its own 4 bytes are not counted, so 12 are wanted.
    wanted = int64_t{value} + uncounted(eGenericStart, 1) +
             uncounted(eGenericLength, m_LengthBytes) + uncounted(eGenericAddress, m_AddressBytes) +
             uncounted(eGenericCommand, m_CommandBytes) +
             uncounted(eGenericChecksum, m_ChecksumBytes) + uncounted(eGenericEnd, 1);
    if (length >= wanted) {
      number = 0;
      return true;
    }
    // The sum is 64 bits wide, so a huge announced value cannot wrap and slip under the maximum.
    if (wanted > maximum) {
      Log("GetNumberToReceive: Announced length exceeds maximum receive size", eLogError);
      return false;
    }
  }
  const int64_t missing = wanted - length;
  // A negative initial number asks for whatever arrives; a positive one caps the read: with 16,
  // 100 missing bytes give 16 and 5 missing bytes give 5.
  number = m_InitialNumber < 0 || m_InitialNumber < missing ? m_InitialNumber
                                                            : static_cast<int32_t>(missing);
  return true;
}
