#include "core/camera/AudioInfo.h"

#include "core/camera/RecordBytes.h"

using record_bytes::GetDword;
using record_bytes::GetQword;
using record_bytes::Put;

CDataArray SAudioInfo::ToDataArray() const {
  CDataArray bytes(kSize, 0, 0);
  uint8_t* out = bytes.GetData();
  Put(out, 0, Magic, 4);
  Put(out, 4, Size, 2);
  out[6] = Zero;
  out[7] = Version;
  Put(out, 8, Time.GetValue(), 8);
  out[16] = Codec;
  Put(out, 20, static_cast<uint32_t>(Channels), 4);
  Put(out, 24, static_cast<uint32_t>(SamplingFrequency), 4);
  Put(out, 28, static_cast<uint32_t>(BitRate), 4);
  Put(out, 32, DataLength, 4);
  return bytes;
}

bool SAudioInfo::Read(const CDataArray& bytes) {
  if (bytes.GetLength() < kSize) return false;
  Magic = GetDword(bytes, 0);
  Size = bytes.GetLittleEndianWord(4);
  Zero = bytes.GetByte(6);
  Version = bytes.GetByte(7);
  Time = CDateTime(GetQword(bytes, 8));
  Codec = bytes.GetByte(16);
  Channels = static_cast<int32_t>(GetDword(bytes, 20));
  SamplingFrequency = static_cast<int32_t>(GetDword(bytes, 24));
  BitRate = static_cast<int32_t>(GetDword(bytes, 28));
  DataLength = GetDword(bytes, 32);
  return true;
}
