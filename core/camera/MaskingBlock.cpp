/*
 * Builds and reads the masking block: a fixed head of 14 bytes, then masks of varying length. Both
 * directions leave the mask layout to SPrivacyMask.
 */
#include "core/camera/MaskingBlock.h"

#include "core/runtime/DataArray.h"

namespace {

constexpr int32_t kMasksAt = 14;

}  // namespace

CDataArray BuildMaskingBlock(const std::vector<SPrivacyMask>& masks, bool isPanTilt, bool freeze, int32_t flipAngle) {
  CDataArray block;
  block.AppendByte(isPanTilt ? 1 : 0);
  block.AppendByte(freeze ? 1 : 0);
  block.AppendWord(static_cast<uint16_t>(flipAngle));
  block.AppendWord(static_cast<uint16_t>(masks.size()));
  // These eight zero bytes bring the head to 14 bytes, where the reader expects the first mask.
  block.AppendDword(0);
  block.AppendDword(0);
  for (const SPrivacyMask& mask : masks) block.Append(mask.Pack());
  return block;
}

bool ReadMaskingBlock(const CDataArray& data, std::vector<SPrivacyMask>& masks, bool& isPanTilt, bool& freeze,
                      int32_t& flipAngle) {
  masks.clear();
  if (data.GetLength() < kMasksAt) return false;
  isPanTilt = data.GetByte(0) != 0;
  freeze = data.GetByte(1) != 0;
  flipAngle = data.GetWord(2);
  const int32_t count = data.GetWord(4);
  int32_t offset = kMasksAt;
  for (int32_t index = 0; index < count; ++index) {
    SPrivacyMask mask;
    // A mask's length depends on its corners, so only Unpack can tell where the next begins: a
    // first mask of four corners takes 8 + 4 * 8 = 40 bytes, and the second starts at 54.
    offset = mask.Unpack(data, offset);
    if (offset < 0) {
      // The flags and flip angle already hold the values of the head at this point; only the list
      // is taken back.
      masks.clear();
      return false;
    }
    masks.push_back(std::move(mask));
  }
  return true;
}
