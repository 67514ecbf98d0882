/*
 * Builds metadata frames byte by byte, low byte first. MetaFrame joins 12-byte blocks in a fixed
 * order and adds 20 bytes per object, so one object without a camera block makes 12 + 12 + 20 + 4
 * = 48 bytes.
 */
#pragma once
// Binary metadata frames for the library's tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The low half goes first: 0x12345678 becomes 78 56 34 12.
inline void Put32(Bytes& bytes, uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

struct SObject {
  uint32_t Id;
  uint16_t Left, Top, Right, Bottom;
};

// Time block, a camera block when a width or height is given, moving-object block, end marker.
inline Bytes MetaFrame(int32_t seconds, int32_t milliseconds, const std::vector<SObject>& objects,
                       uint16_t cameraWidth = 0, uint16_t cameraHeight = 0, bool endMark = true) {
  Bytes frame;
  Put16(frame, 0x0001);
  Put16(frame, 0);
  Put32(frame, static_cast<uint32_t>(seconds));
  Put32(frame, static_cast<uint32_t>(milliseconds));
  // One nonzero dimension is enough to add the block; the other may be written as 0.
  if (cameraWidth != 0 || cameraHeight != 0) {
    Put16(frame, 0x0101);
    Put16(frame, cameraWidth);
    Put16(frame, cameraHeight);
    frame.insert(frame.end(), 6, 0);
  }
  Put16(frame, 0x1001);
  Put16(frame, 0);
  Put16(frame, static_cast<uint32_t>(objects.size()));
  frame.insert(frame.end(), 6, 0);
  for (const SObject& o : objects) {
    Put32(frame, o.Id);
    for (uint16_t value : {o.Left, o.Top, o.Right, o.Bottom}) Put16(frame, value);
    Put32(frame, 0);
    Put16(frame, 0);
    Put16(frame, 0);
  }
  if (endMark) frame.insert(frame.end(), 4, 0xFF);
  return frame;
}
