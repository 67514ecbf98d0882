#pragma once
// Little-endian fields of the packed records that open the frames of cameras, microphones
// and recordings. For the record implementations of this area only.

#include <cstdint>

#include "core/runtime/DataArray.h"

namespace record_bytes {

// Writes the value's low `count` bytes at the position, least significant first.
inline void Put(uint8_t* bytes, int32_t position, uint64_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) bytes[position + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The caller has checked that the bytes are there.
inline uint32_t GetDword(const CDataArray& bytes, int32_t position) {
  return bytes.GetLittleEndianDword(position);
}
inline uint64_t GetQword(const CDataArray& bytes, int32_t position) {
  return uint64_t{GetDword(bytes, position)} | uint64_t{GetDword(bytes, position + 4)} << 32;
}

}  // namespace record_bytes
