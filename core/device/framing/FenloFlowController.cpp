/*
 * Works out how many bytes of a reply are still to come. In binary mode the frame header decides,
 * read in the light of the request that was sent; otherwise the HTTP base class counts. The two
 * bitmap methods look for "BM" and take the content length from the four bytes after it. They
 * return true when they have settled number or result themselves, and false once body start and
 * content length are set.
 */
#include "core/device/framing/FenloFlowController.h"

#include "core/device/framing/FenloPacketiser.h"
#include "core/runtime/LogRouter.h"

namespace {

bool IsBitmapAt(const CDataArray& received, int32_t position) {
  return received.GetLength() >= position + 2 && received.GetByte(position) == 'B' &&
         received.GetByte(position + 1) == 'M';
}

}  // namespace

CFenloFlowController::CFenloFlowController(bool loggingOff) : CHttpFlowController(loggingOff) {
  SetName("Fenlo Flow Controller");
  SetType(7);
}

CFlowController* CFenloFlowController::Clone() const { return new CFenloFlowController(*this); }

void CFenloFlowController::GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                                     int32_t* packetIndex) {
  GetPacketAt(packet, packets, packetIndex);
}

bool CFenloFlowController::GetNumberToReceive(int32_t& number, CDataArray& received,
                                              const CDataArray& sent, int32_t* packetIndex) {
  if (!m_Binary)
    return CHttpFlowController::GetNumberToReceive(number, received, sent, packetIndex);
  if (sent.IsEmpty()) {
    Log("GetNumberToReceive: Empty send data", eLogError);
    return false;
  }
  const uint8_t request = sent.GetByte(0);
  // These requests are complete at once, whatever has been received.
  if (request == '2' || request == 'p' || request == 0x80) {
    number = 0;
    return true;
  }
  const int32_t length = received.GetLength();
  // The version and payload size can't be read before the whole header is there.
  if (length < kFenloHeaderSize) {
    number = m_InitialNumber;
    return true;
  }
  if ((received.GetByte(0) >> 4) != 1) {
    Log("GetNumberToReceive: Incorrect Fenlo version number", eLogError);
    return false;
  }
  const uint32_t payload = received.GetLittleEndianDword(4);
  // Compared unsigned before the cast below, so a size with its top bit set is refused instead of
  // turning negative.
  if (payload > static_cast<uint32_t>(kFenloMaxPayload) || length > GetEffectiveMaxReceiveSize()) {
    Log("GetNumberToReceive: Abnormal payload size", eLogError);
    return false;
  }
  // With an 8-byte header, a payload of 100 and 60 bytes received, 100 + 8 - 60 = 48 are missing.
  const int32_t missing = static_cast<int32_t>(payload) + kFenloHeaderSize - length;
  // Waits until the unwanted frame is complete, then empties the caller's buffer and starts over.
  // It must come before the check for surplus bytes, which would make this case an error; any
  // surplus is dropped too.
  if (request == '0' && missing <= 0 && received.GetByte(1) != '0') {
    Log("GetNumberToReceive: Request Frame doesn't return Normal Frame, eating data", eLogWarning);
    received.Empty();
    number = m_InitialNumber;
    return true;
  }
  if (missing < 0) {
    Log("GetNumberToReceive: Already received more data than payload indicates", eLogError);
    return false;
  }
  number = missing;
  return true;
}

bool CFenloFlowController::ProcessStream(int32_t& number, const CDataArray& received,
                                         bool& result) {
  // A header end of 2 or less counts as no header, so the bitmap is expected at byte 0; with 40 it
  // is expected at byte 40.
  const int32_t headerEnd = m_HeaderEnd <= 2 ? 0 : m_HeaderEnd;
  // Too few bytes is no error: a true result with the initial number asks for more.
  if (received.GetLength() < headerEnd + kWaveletMinimumBytes) {
    number = m_InitialNumber;
    result = true;
    return true;
  }
  m_PartHeaderSeen = true;
  if (!IsBitmapAt(received, headerEnd)) {
    Log("ProcessStream: Invalid wavelet bitmap data", eLogError);
    result = false;
    return true;
  }
  m_PartHeaderEnd = headerEnd;
  m_BodyStart = headerEnd;
  m_ContentLength = received.GetLittleEndianDword(headerEnd + 2);
  if (m_ContentLength <= kFenloMaxPayload) return false;
  Log("ProcessStream: Abnormal wavelet file size", eLogError);
  // Back to -1, so that the refused size does not stay behind as the content length.
  m_ContentLength = -1;
  result = false;
  return true;
}

bool CFenloFlowController::DetermineContentLength(int32_t& number, const CDataArray& received,
                                                  bool& result) {
  if (!m_Binary || m_Stream)
    return CHttpFlowController::DetermineContentLength(number, received, result);
  if (received.GetLength() < m_HeaderEnd + kWaveletMinimumBytes) {
    number = m_InitialNumber;
    result = true;
    return true;
  }
  if (!IsBitmapAt(received, m_HeaderEnd)) {
    Log("DetermineContentLength: Invalid wavelet bitmap data", eLogError);
    result = false;
    return true;
  }
  m_BodyStart = m_HeaderEnd;
  m_ContentLength = received.GetLittleEndianDword(m_HeaderEnd + 2);
  if (m_ContentLength <= kFenloMaxPayload) return false;
  Log("DetermineContentLength: Abnormal wavelet file size", eLogError);
  m_ContentLength = -1;
  result = false;
  return true;
}
