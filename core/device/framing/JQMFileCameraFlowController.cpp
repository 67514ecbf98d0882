/*
 * Finds the end of one chunk at a time from nothing but the bytes received so far.
 * GetNumberToReceive is called again after each read: it first completes the 8-byte header, then
 * takes the rest from the length field, and answers 0 once the chunk is whole. A length is checked
 * against the file's remaining bytes, if a source for them is set, and then against the receive
 * limit before it is asked for.
 */
#include "core/device/framing/JQMFileCameraFlowController.h"

#include <cinttypes>
#include <cstring>

#include "core/runtime/LogRouter.h"

namespace {

constexpr int32_t kChunkHeaderSize = 8;
constexpr int32_t kListHeaderSize = 12;

bool IsIdentifier(const CDataArray& received, const char* identifier) {
  const uint8_t* bytes = received.GetData();
  return received.GetLength() >= 4 && std::memcmp(bytes, identifier, 4) == 0;
}

}  // namespace

CJQMFileCameraFlowController::CJQMFileCameraFlowController(bool loggingOff)
    : CFlowController(loggingOff) {
  SetName("JQM File Camera Flow Controller");
  SetType(9);
}

CFlowController* CJQMFileCameraFlowController::Clone() const {
  return new CJQMFileCameraFlowController(*this);
}

void CJQMFileCameraFlowController::GetPacket(CDataArray& packet,
                                             const CMultiArray<CDataArray>& /*packets*/,
                                             int32_t* /*packetIndex*/) {
  packet.Release();
}

bool CJQMFileCameraFlowController::GetNumberToReceive(int32_t& number, CDataArray& received,
                                                      const CDataArray& /*sent*/,
                                                      int32_t* /*packetIndex*/) {
  const int32_t length = received.GetLength();
  if (length < kChunkHeaderSize) {
    // A header may arrive in pieces: with 3 bytes received, 5 more are requested.
    number = kChunkHeaderSize - length;
    return true;
  }
  if (IsIdentifier(received, "LIST")) {
    // The list's own length field is not used, so a list of 500 bytes still ends after 12.
    number = length < kListHeaderSize ? kListHeaderSize - length : 0;
    return true;
  }
  static constexpr const char* kKnown[] = {"idx1", "00dc", "jqmh", "audh", "movh", "00wb"};
  bool known = false;
  for (const char* identifier : kKnown) known = known || IsIdentifier(received, identifier);
  if (!known) {
    LogFormatted(eLogError,
                 "GetNumberToReceive: Couldn't determine data size, because identifier of the "
                 "chunk (%#x) is unknown identifier",
                 received.GetLittleEndianDword(0));
    return false;
  }
  const uint32_t chunkLength = received.GetLittleEndianDword(4);
  // Computed in 64 bits, because a length near 0xFFFFFFFF plus the header would wrap in 32.
  int64_t missing = int64_t{chunkLength} + kChunkHeaderSize - length;
  if (missing <= 0) {
    number = 0;
    return true;
  }
  // The padding is part of what is read and checked: length 1001 behind a complete header becomes
  // 1004.
  missing = (missing + 3) & ~int64_t{3};
  // The length comes from the file: check it against what is there before anything is read.
  if (m_RemainingBytes) {
    const int64_t remaining = m_RemainingBytes();
    if (missing > remaining) {
      LogFormatted(eLogError,
                   "GetNumberToReceive: Chunk length (%u) exceeds the %" PRId64
                   " bytes left in the file",
                   chunkLength, remaining < 0 ? int64_t{0} : remaining);
      return false;
    }
  }
  // The limit applies to the whole chunk, header and padding included, and it keeps the cast below
  // in range.
  if (int64_t{length} + missing > GetEffectiveMaxReceiveSize()) {
    LogFormatted(eLogError, "GetNumberToReceive: Chunk length (%u) exceeds maximum receive size",
                 chunkLength);
    return false;
  }
  number = static_cast<int32_t>(missing);
  return true;
}
