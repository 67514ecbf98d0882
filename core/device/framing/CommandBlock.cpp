/*
 * Empties a command block for reuse and measures its parts; the description does not count.
 */
#include "core/device/framing/CommandBlock.h"

#include <algorithm>

void CCommandBlock::Clear() {
  Address.Empty(true);
  Command.Empty(true);
  Data.Empty(true);
  Info.Empty(true);
  m_Description.clear();
}

int32_t CCommandBlock::GetTotalSize() const {
  // Summed in 64 bits, since four 32-bit lengths can pass INT32_MAX; the result stops there.
  const int64_t total =
      int64_t{Address.GetLength()} + Command.GetLength() + Data.GetLength() + Info.GetLength();
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}
