/*
 * Packs and reads the image information record and the camera position of a stored frame. The
 * image record leaves its layout to record_bytes and passes its six 32-bit values as an array,
 * while the position record sets out its own bytes. Both Read methods check the length before they
 * change the object.
 */
#include "core/camera/ImageInfo.h"

#include "core/camera/RecordBytes.h"

namespace {

// The flag byte follows the four angles.
constexpr int32_t kMovingAt = 16;

}  // namespace

CDataArray SImageInfo::ToDataArray() const {
  // The order is part of the stored format: Read takes the values back by the same indexes.
  const std::array<uint32_t, 6> values = {static_cast<uint32_t>(Width),         static_cast<uint32_t>(Height),
                                          static_cast<uint32_t>(Rotation),      static_cast<uint32_t>(ImageSetting1),
                                          static_cast<uint32_t>(ImageSetting2), DataLength};
  return record_bytes::Write(kSize, *this, FrameType, values);
}

bool SImageInfo::Read(const CDataArray& bytes) {
  // Reading goes into locals first, so that a failed read leaves the object as it was.
  SFrameRecordHead head(0, 0);
  uint8_t type = 0;
  std::array<uint32_t, 6> values{};
  if (!record_bytes::Read(bytes, kSize, head, type, values)) return false;
  // Assigns just the head part of the object; magic and size are replaced along with version and
  // time.
  static_cast<SFrameRecordHead&>(*this) = head;
  FrameType = type;
  Width = static_cast<int32_t>(values[0]);
  Height = static_cast<int32_t>(values[1]);
  Rotation = static_cast<int32_t>(values[2]);
  ImageSetting1 = static_cast<int32_t>(values[3]);
  ImageSetting2 = static_cast<int32_t>(values[4]);
  DataLength = values[5];
  return true;
}

CDataArray SCameraPosition::ToDataArray() const {
  CDataArray bytes(kSize, 0, 0);
  uint8_t* out = bytes.GetData();
  const int32_t angles[] = {Pan, Tilt, HorizontalView, VerticalView};
  // The angles lie at 0, 4, 8 and 12. The cast keeps the sign bits: -90 degrees is -900000, stored
  // as 0xFFF24460, and the cast in Read turns it back.
  for (int32_t i = 0; i < 4; ++i) record_bytes::Put(out, 4 * i, static_cast<uint32_t>(angles[i]), 4);
  out[kMovingAt] = Moving;
  return bytes;
}

bool SCameraPosition::Read(const CDataArray& bytes) {
  if (bytes.GetLength() < kSize) return false;
  Pan = static_cast<int32_t>(bytes.GetLittleEndianDword(0));
  Tilt = static_cast<int32_t>(bytes.GetLittleEndianDword(4));
  HorizontalView = static_cast<int32_t>(bytes.GetLittleEndianDword(8));
  VerticalView = static_cast<int32_t>(bytes.GetLittleEndianDword(12));
  Moving = bytes.GetByte(kMovingAt);
  return true;
}
