#pragma once
// The media routines reach data arrays only through this header.

#include <cstdint>

#include "core/runtime/DataArray.h"

// The bytes of an array (null without a block). The pointer is valid until the array is next
// changed and reaches the bytes every handle sharing the value sees: write only into a value
// just made private (Empty, then SetLength).
inline uint8_t* ArrayBytes(CDataArray& array) { return array.GetData(0); }
inline const uint8_t* ArrayBytes(const CDataArray& array) { return array.GetData(0); }
