#pragma once
// The records that come with a frame of a camera or a movie file through the core interface:
// the frame header and the camera position stamp.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/runtime/ObvCoreTime.h"

// The header of a frame as the interface hands it out, 64 bytes: magic, record size, a zero
// byte and the version, the frame time, the frame type (the codec of the frame; 8 when no
// frame was delivered), then the picture's width, height, rotation, two further image
// settings and the length of the compressed data. Every other byte is zero.
struct SObvCoreFrameInfo {
  static constexpr uint32_t kMagic = 0x1A216948;

  // Every byte zero, padding included, but the head: a record written out whole holds
  // nothing left over in memory.
  SObvCoreFrameInfo() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    Magic = kMagic;
    Size = 64;
    Version = 1;
  }

  uint32_t Magic;
  uint16_t Size;
  uint8_t Zero;
  uint8_t Version;
  SObvCoreTime Time;
  uint8_t FrameType;
  uint8_t Reserved1[3];
  int32_t Width;
  int32_t Height;
  int32_t Rotation;
  int32_t ImageSetting1;
  int32_t ImageSetting2;
  uint32_t DataLength;
  uint32_t Reserved2;
};

static_assert(sizeof(SObvCoreFrameInfo) == 64 && offsetof(SObvCoreFrameInfo, Time) == 8 &&
                  offsetof(SObvCoreFrameInfo, FrameType) == 32 && offsetof(SObvCoreFrameInfo, Width) == 36 &&
                  offsetof(SObvCoreFrameInfo, DataLength) == 56,
              "applications rely on the 64-byte layout");

// Where a pan/tilt camera looked when it took the frame, in 1/10000 degree; Moving is 1
// while the head moves.
struct SObvCoreCameraPosition {
  int32_t CenterPan = 0;
  int32_t CenterTilt = 0;
  int32_t ViewHorizontal = 0;
  int32_t ViewVertical = 0;
  uint8_t Moving = 0;
};
