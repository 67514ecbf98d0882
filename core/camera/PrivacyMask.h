#pragma once
// A privacy mask of a pan/tilt camera: a polygon whose corners are absolute pan and tilt
// directions, so that it stays on its part of the scene wherever the head points. The type
// and data word choose the effect the picture processing paints (the low byte of the type is
// the effect's kind). Masks travel as "Mask" elements of the camera's details and, packed
// big-endian, in the masking block of recordings (MaskingBlock.h).

#include <cstdint>
#include <vector>

class CDataArray;
class CStructuredElement;

struct SPrivacyMask {
  // A direction in 1/10000 degree (450000 is 45 degrees).
  struct SAnglePair {
    int32_t Horizontal = 0;
    int32_t Vertical = 0;

    friend bool operator==(const SAnglePair&, const SAnglePair&) = default;
  };

  // Write set: appends a "Mask" element with "Type" ("%d"), "Data" (upper-case hexadecimal)
  // and one "AnglePair" child per corner. Write clear: reads the record from the "Mask"
  // element itself; an absent or unreadable value reads as 0, children other than
  // "AnglePair" (exact name) are skipped. Never fails.
  void SerializeXml(CStructuredElement& element, bool write);

  // The binary form: Type (16 bits), Data (32), corner count n (16), then n times
  // Horizontal and Vertical (32 each), big-endian; 8 + 8 n bytes. The count field has 16
  // bits, so a mask of more than 65535 corners packs its first 65535.
  CDataArray Pack() const;
  // Empties the record, then reads the binary form at the offset: the offset just past it,
  // or -1 when the bytes end first (a negative offset too). Type and Data are kept when only
  // the corners are cut off. The 16-bit type reads back signed, so -1 survives the trip.
  int32_t Unpack(const CDataArray& bytes, int32_t offset);

  friend bool operator==(const SPrivacyMask&, const SPrivacyMask&) = default;

  int32_t Type = 0;
  uint32_t Data = 0;
  std::vector<SAnglePair> Corners;
};
