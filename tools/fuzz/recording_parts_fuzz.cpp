// A recording's masking block and detection result part, as the file camera reads them from a
// file: whatever reads must give masks and boxes that lie within the bytes, and build back to
// a block the reader takes again with the same content.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/camera/MaskingBlock.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/runtime/DataArray.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

void ReadMasks(const CDataArray& block) {
  std::vector<SPrivacyMask> masks;
  bool isPanTilt = false;
  bool freeze = false;
  int32_t flipAngle = 0;
  if (!ReadMaskingBlock(block, masks, isPanTilt, freeze, flipAngle)) {
    Check(masks.empty());
    return;
  }
  std::vector<SPrivacyMask> again;
  bool isPanTiltAgain = false;
  bool freezeAgain = false;
  int32_t flipAngleAgain = 0;
  Check(ReadMaskingBlock(BuildMaskingBlock(masks, isPanTilt, freeze, flipAngle), again, isPanTiltAgain, freezeAgain,
                         flipAngleAgain));
  Check(again.size() == masks.size() && isPanTiltAgain == isPanTilt && freezeAgain == freeze &&
        flipAngleAgain == flipAngle);
}

void ReadBoxes(const CDataArray& part) {
  std::vector<SDetectedObject> boxes;
  int32_t color = 0;
  if (!ReadDetectionResultPart(part, boxes, color)) {
    Check(boxes.empty());
    return;
  }
  Check(13 + 17 * static_cast<int64_t>(boxes.size()) <= part.GetLength());
  std::vector<SDetectedObject> again;
  int32_t colorAgain = 0;
  Check(ReadDetectionResultPart(BuildDetectionResultPart(boxes, color), again, colorAgain));
  Check(again.size() == boxes.size() && colorAgain == color);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  // A copy of exactly the block's size, so that a read past its end is seen.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const CDataArray block(bytes.data(), static_cast<int32_t>(bytes.size()));
  if ((data[0] & 1) == 0)
    ReadMasks(block);
  else
    ReadBoxes(block);
  return 0;
}
