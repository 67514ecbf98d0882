/*
 * Tells the framing layer, step by step, how many more bytes make up the next frame package of a
 * recording. GetNumberToReceive keeps no progress of its own: each call judges the bytes received
 * so far, asks first for the fixed opening part, then for the length stored in it, and answers 0
 * once the package is whole. AskForRest turns a package size into that answer and checks it
 * against the remaining-bytes source, if one is set. The version set from outside picks the
 * layout, so it has to match the file before a package is read.
 */
#include "core/recordings/RecordingFlowControl.h"

#include <cinttypes>

#include <algorithm>

#include "core/device/framing/FlowController.h"
#include "core/device/ports/FilePort.h"
#include "core/recordings/RecordingFormat.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/LogRouter.h"

namespace {

// The rest of the package: checked against the file and the receive limit before a byte of
// it is read, since the length comes from the file.
bool AskForRest(CFlowController& controller, int64_t packageSize, int32_t received, const RemainingBytesSource& remaining,
                int32_t& number) {
  // With 16 of 1016 bytes received, 1000 are missing; with all received the answer is 0, before
  // either limit is looked at.
  const int64_t missing = packageSize - received;
  if (missing <= 0) {
    number = 0;
    return true;
  }
  if (remaining) {
    const int64_t left = remaining();
    if (left >= 0 && missing > left) {
      controller.LogFormatted(eLogError,
                              "GetNumberToReceive: Frame package of %" PRId64 " bytes runs past the end of the file (%" PRId64
                              " bytes left)",
                              packageSize, left);
      return false;
    }
  }
  // The limit is held against the whole package, not just the missing part, and comes before the
  // cast to 32 bits below.
  if (packageSize > controller.GetEffectiveMaxReceiveSize()) {
    controller.LogFormatted(eLogError, "GetNumberToReceive: Frame package of %" PRId64 " bytes exceeds maximum receive size",
                            packageSize);
    return false;
  }
  number = static_cast<int32_t>(missing);
  return true;
}

}  // namespace

RemainingBytesSource MakeFilePortRemainingBytes(CPort* port) {
  // The raw pointer is captured and looked at on each call, so the port must outlive the returned
  // function.
  return [port]() -> int64_t {
    auto* file = dynamic_cast<CFilePort*>(port);
    if (file == nullptr) return -1;
    const uint32_t size = file->GetFileSize(false);
    const uint64_t position = file->GetFilePosition();
    if (size == CFilePort::kNoSize || position == CFilePort::kNoPosition) return -1;
    // A read position past the end gives 0, since a negative result would mean unknown and switch
    // the caller's check off.
    return std::max<int64_t>(0, static_cast<int64_t>(size) - static_cast<int64_t>(position));
  };
}

CRecordingFlowController::CRecordingFlowController(const SRecordingMedia& media, bool loggingOff)
    : CFlowController(loggingOff), m_Media(media) {}

void CRecordingFlowController::GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& /*packets*/,
                                         int32_t* /*packetIndex*/) {
  packet.Release();
}

bool CRecordingFlowController::GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& /*sent*/,
                                                  int32_t* /*packetIndex*/) {
  CFlowController& controller = *this;
  const SRecordingMedia& media = m_Media;
  const RemainingBytesSource& remaining = m_RemainingBytes;
  const int32_t length = received.GetLength();
  if (m_Version >= 2) {
    if (length < kFramePackageHeaderSize) return AskForRest(controller, kFramePackageHeaderSize, length, remaining, number);
    SRecordingBlockHeader block;
    block.Read(received);
    if (block.Tag != eRecordingTagStartOfFrame || block.Length != kStartOfFrameSize) {
      controller.Log("GetNumberToReceive: Incorrect start of frame tag found", eLogError);
      return false;
    }
    SStartOfFrameInfo start;
    start.Read(received, kRecordingBlockHeaderSize);
    if (start.Magic != kStartOfFrameMagic) {
      controller.Log("GetNumberToReceive: No magic cookie in Start Of Frame Info", eLogError);
      return false;
    }
    // The sum is taken in 64 bits, so a stored length near 4 GiB cannot wrap to a small package. A
    // TotalLength of 1000 gives 1016 bytes.
    return AskForRest(controller, int64_t{start.TotalLength} + kFramePackageHeaderSize, length, remaining, number);
  }
  if (length < media.InfoSize) return AskForRest(controller, media.InfoSize, length, remaining, number);
  CStdStr text;
  // The first mismatch alone is reported; text staying empty means that all three checks passed.
  if (received.GetLittleEndianDword(0) != media.InfoMagic) {
    text.Format("GetNumberToReceive: No magic cookie in %s Info", media.Audio ? "audio" : "Image");
  } else if (received.GetByte(6) != 0 || received.GetByte(7) != 1) {
    text.Format("GetNumberToReceive: Incorrect %s Info version", media.Audio ? "audio" : "Image");
  } else if (received.GetLittleEndianWord(4) != media.InfoSize) {
    text.Format("GetNumberToReceive: Incorrect %s Info size", media.Audio ? "audio" : "Image");
  }
  if (!text.empty()) {
    controller.Log(text.c_str(), eLogError);
    return false;
  }
  const uint32_t dataLength = received.GetLittleEndianDword(media.InfoDataLengthAt);
  return AskForRest(controller, int64_t{dataLength} + media.InfoSize, length, remaining, number);
}
