#pragma once
// The media routines reach data arrays only through this header: the handful of CDataArray
// operations they use and typed access to the bytes.

#if __has_include("core/runtime/DataArray.h")
#include "core/runtime/DataArray.h"
#else
#include "core/media/DataArrayStandIn.h"
#endif

#include <cstdint>

// The bytes of an array. The pointer is valid until the array is next changed and reaches
// the bytes every handle sharing the value sees: write only into a value just made private
// (Empty, then SetLength).
inline uint8_t* ArrayBytes(CDataArray& array) {
  return reinterpret_cast<uint8_t*>(array.GetData(0));
}
inline const uint8_t* ArrayBytes(const CDataArray& array) {
  return reinterpret_cast<const uint8_t*>(const_cast<CDataArray&>(array).GetData(0));
}
