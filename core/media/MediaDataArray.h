#pragma once
// The media routines reach data arrays only through this header.

#include <cstdint>

#include "core/runtime/DataArray.h"

// The bytes of an array (null without a block). The pointer is valid until the array is next
// changed and reaches the bytes every handle sharing the value sees: write only into a value
// just made private (Empty, then SetLength, or PrivateBytes).
inline uint8_t* ArrayBytes(CDataArray& array) { return array.GetData(0); }
inline const uint8_t* ArrayBytes(const CDataArray& array) { return array.GetData(0); }

// The bytes of an array made its own first, so that writing into them changes no other handle
// sharing the value (null without a block). A value no other handle shares is not copied.
inline uint8_t* PrivateBytes(CDataArray& array) {
  // Fill unshares a shared value before it writes; the first byte keeps its own value.
  if (array.GetLength() > 0) array.Fill(0, 1, array.GetByte(0));
  return array.GetData(0);
}

// The bytes of an array about to be overwritten whole with `size` new bytes: the array's own,
// exactly `size` bytes long. Old bytes are not cleared (a decoder writing every byte of a
// large picture need not pay for that); a block of another size is replaced by a zeroed one.
inline uint8_t* BytesToOverwrite(CDataArray& array, int32_t size) {
  if (array.GetLength() != size || array.GetCapacity() != size) {
    array.Empty(true);
    array.SetLength(size);
  }
  return PrivateBytes(array);
}
