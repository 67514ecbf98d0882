#pragma once
// The fields that the packed records opening a frame (SImageInfo, SAudioInfo) begin with:
// magic, record size, a zero byte, the record version and the frame time.

#include <cstdint>

#include "core/runtime/DateTime.h"

struct SFrameRecordHead {
  SFrameRecordHead(uint32_t magic, uint16_t size) : Magic(magic), Size(size) {}

  uint32_t Magic;
  uint16_t Size;
  uint8_t Zero = 0;
  uint8_t Version = 1;
  CDateTime Time;
};
