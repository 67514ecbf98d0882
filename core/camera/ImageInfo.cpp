#include "core/camera/ImageInfo.h"

#include "core/camera/RecordBytes.h"

using record_bytes::GetDword;
using record_bytes::GetQword;
using record_bytes::Put;

CDataArray SImageInfo::ToDataArray() const {
  CDataArray bytes(kSize, 0, 0);
  uint8_t* out = bytes.GetData();
  Put(out, 0, Magic, 4);
  Put(out, 4, Size, 2);
  out[6] = Zero;
  out[7] = Version;
  Put(out, 8, Time.GetValue(), 8);
  out[16] = FrameType;
  Put(out, 20, static_cast<uint32_t>(Width), 4);
  Put(out, 24, static_cast<uint32_t>(Height), 4);
  Put(out, 28, static_cast<uint32_t>(Rotation), 4);
  Put(out, 32, static_cast<uint32_t>(ImageSetting1), 4);
  Put(out, 36, static_cast<uint32_t>(ImageSetting2), 4);
  Put(out, 40, DataLength, 4);
  return bytes;
}

bool SImageInfo::Read(const CDataArray& bytes) {
  if (bytes.GetLength() < kSize) return false;
  Magic = GetDword(bytes, 0);
  Size = bytes.GetLittleEndianWord(4);
  Zero = bytes.GetByte(6);
  Version = bytes.GetByte(7);
  Time = CDateTime(GetQword(bytes, 8));
  FrameType = bytes.GetByte(16);
  Width = static_cast<int32_t>(GetDword(bytes, 20));
  Height = static_cast<int32_t>(GetDword(bytes, 24));
  Rotation = static_cast<int32_t>(GetDword(bytes, 28));
  ImageSetting1 = static_cast<int32_t>(GetDword(bytes, 32));
  ImageSetting2 = static_cast<int32_t>(GetDword(bytes, 36));
  DataLength = GetDword(bytes, 40);
  return true;
}

CDataArray SCameraPosition::ToDataArray() const {
  CDataArray bytes(kSize, 0, 0);
  uint8_t* out = bytes.GetData();
  Put(out, 0, static_cast<uint32_t>(Pan), 4);
  Put(out, 4, static_cast<uint32_t>(Tilt), 4);
  Put(out, 8, static_cast<uint32_t>(HorizontalView), 4);
  Put(out, 12, static_cast<uint32_t>(VerticalView), 4);
  out[16] = Moving;
  return bytes;
}

bool SCameraPosition::Read(const CDataArray& bytes) {
  if (bytes.GetLength() < kSize) return false;
  Pan = static_cast<int32_t>(GetDword(bytes, 0));
  Tilt = static_cast<int32_t>(GetDword(bytes, 4));
  HorizontalView = static_cast<int32_t>(GetDword(bytes, 8));
  VerticalView = static_cast<int32_t>(GetDword(bytes, 12));
  Moving = bytes.GetByte(16);
  return true;
}
