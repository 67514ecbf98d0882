#pragma once
// The masking block (tag 201) that a masked camera's recordings carry in their header and
// that recording servers send with pictures, big-endian:
//   0  1 byte   1 when the camera is a pan/tilt camera
//   1  1 byte   1 when pictures freeze while the head moves
//   2  2 bytes  the camera's flip angle
//   4  2 bytes  mask count
//   6  8 bytes  zero
//   14          the masks, packed one after the other (SPrivacyMask::Pack)
// Every reader of the block goes through ReadMaskingBlock.

#include <cstdint>
#include <vector>

#include "core/camera/PrivacyMask.h"

class CDataArray;

inline constexpr int32_t kMaskingBlockTag = 201;

// The block for the masks.
CDataArray BuildMaskingBlock(const std::vector<SPrivacyMask>& masks, bool isPanTilt, bool freeze, int32_t flipAngle);

// Empties the mask list, then reads the block. False for a block of 13 bytes or fewer (the
// flags and flip angle are then untouched) and for one whose masks or corners run past its
// end, the list being emptied again: callers never see half a list. Bytes after the last
// mask are ignored.
bool ReadMaskingBlock(const CDataArray& data, std::vector<SPrivacyMask>& masks, bool& isPanTilt, bool& freeze,
                      int32_t& flipAngle);
