#pragma once
// The packed little-endian layout of the records that open the frames of cameras,
// microphones and recordings: the head (SFrameRecordHead) in bytes 0-15, a type byte at 16,
// and 32-bit values from byte 20 on; the bytes in between and after are zero. For the
// record implementations of this area only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/camera/FrameRecordHead.h"
#include "core/runtime/DataArray.h"

namespace record_bytes {

constexpr int32_t kTypeAt = 16;
constexpr int32_t kValuesAt = 20;

inline void Put(uint8_t* bytes, int32_t position, uint64_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) bytes[position + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A record of `size` bytes, whatever the head's size field says.
template <size_t N>
CDataArray Write(int32_t size, const SFrameRecordHead& head, uint8_t type, const std::array<uint32_t, N>& values) {
  CDataArray bytes(size, 0, 0);
  uint8_t* out = bytes.GetData();
  Put(out, 0, head.Magic, 4);
  Put(out, 4, head.Size, 2);
  out[6] = head.Zero;
  out[7] = head.Version;
  Put(out, 8, head.Time.GetValue(), 8);
  out[kTypeAt] = type;
  for (size_t i = 0; i < N; ++i) Put(out, kValuesAt + 4 * static_cast<int32_t>(i), values[i], 4);
  return bytes;
}

// False, with the outputs untouched, when the bytes are fewer than `size`.
template <size_t N>
bool Read(const CDataArray& bytes, int32_t size, SFrameRecordHead& head, uint8_t& type,
          std::array<uint32_t, N>& values) {
  if (bytes.GetLength() < size) return false;
  head.Magic = bytes.GetLittleEndianDword(0);
  head.Size = bytes.GetLittleEndianWord(4);
  head.Zero = bytes.GetByte(6);
  head.Version = bytes.GetByte(7);
  head.Time = CDateTime(uint64_t{bytes.GetLittleEndianDword(8)} | uint64_t{bytes.GetLittleEndianDword(12)} << 32);
  type = bytes.GetByte(kTypeAt);
  for (size_t i = 0; i < N; ++i) values[i] = bytes.GetLittleEndianDword(kValuesAt + 4 * static_cast<int32_t>(i));
  return true;
}

}  // namespace record_bytes
