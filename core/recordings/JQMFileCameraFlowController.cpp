/*
 * Tells the receiving side how many bytes to read so that each request yields exactly one chunk of
 * the recording. GetNumberToReceive first asks for the chunk head, then uses ChunkLength to turn
 * identifier and size into a total and asks for what is still lacking.
 */
#include "core/recordings/JQMFileCameraFlowController.h"

#include "core/runtime/LogRouter.h"
#include "core/runtime/StdStr.h"

namespace {

constexpr int32_t kChunkHeadSize = 8;

// The first character goes into the lowest byte, matching the little-endian read of the
// identifier: "LIST" gives 0x5453494C. The array size of 5 admits only four characters and their
// terminator.
constexpr uint32_t FourCc(const char (&text)[5]) {
  return uint32_t{static_cast<uint8_t>(text[0])} | uint32_t{static_cast<uint8_t>(text[1])} << 8 |
         uint32_t{static_cast<uint8_t>(text[2])} << 16 | uint32_t{static_cast<uint8_t>(text[3])} << 24;
}

}  // namespace

CJQMFileCameraFlowController::CJQMFileCameraFlowController(bool loggingOff) : CFlowController(loggingOff) {
  SetName("JQM File Camera Flow Controller");
  SetType(kType);
}

// The caller owns the copy, which carries the remaining-bytes callback along and so asks the same
// source.
CFlowController* CJQMFileCameraFlowController::Clone() const { return new CJQMFileCameraFlowController(*this); }

void CJQMFileCameraFlowController::GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& /*packets*/,
                                             int32_t* /*packetIndex*/) {
  packet.Empty();
}

int64_t CJQMFileCameraFlowController::ChunkLength(uint32_t identifier, uint32_t size) {
  // Always 12 bytes, whatever size the list claims, so the chunks inside the list are read one by
  // one by later requests.
  if (identifier == FourCc("LIST")) return kChunkHeadSize + 4;
  // The size is rounded up to a multiple of 4 in 64 bits, so one near 4 GiB cannot wrap: size 5
  // becomes 8, in total 16.
  if (identifier == FourCc("jqmh") || identifier == FourCc("movh") || identifier == FourCc("audh") ||
      identifier == FourCc("00dc") || identifier == FourCc("00wb") || identifier == FourCc("idx1"))
    return kChunkHeadSize + ((int64_t{size} + 3) & ~int64_t{3});
  return -1;
}

// Works from the bytes received so far: with 3 it asks for 5 more to complete the head. A "00dc"
// chunk of size 10 then totals 20, so with 8 received it asks for 12, and with 20 for 0.
bool CJQMFileCameraFlowController::GetNumberToReceive(int32_t& number, CDataArray& received,
                                                      const CDataArray& /*sent*/, int32_t* /*packetIndex*/) {
  const int32_t length = received.GetLength();
  if (length < kChunkHeadSize) {
    number = kChunkHeadSize - length;
    return true;
  }
  const uint32_t identifier = received.GetLittleEndianDword(0);
  const int64_t total = ChunkLength(identifier, received.GetLittleEndianDword(4));
  if (total < 0) {
    CStdStr text;
    text.Format("GetNumberToReceive: Couldn't determine data size, because identifier of the chunk (%#x) is unknown "
                "identifier",
                identifier);
    Log(text.c_str(), eLogError);
    return false;
  }
  // Without a callback, or when it returns a negative number, the test against the file's end is
  // left out and only the receive limit applies.
  const int64_t remaining = m_RemainingBytes ? m_RemainingBytes() : -1;
  if (total > GetEffectiveMaxReceiveSize() || (remaining >= 0 && total - length > remaining)) {
    CStdStr text;
    text.Format("GetNumberToReceive: Chunk of %lld bytes runs past the end of the file",
                static_cast<long long>(total));
    Log(text.c_str(), eLogError);
    return false;
  }
  number = static_cast<int32_t>(total - length);
  return true;
}
