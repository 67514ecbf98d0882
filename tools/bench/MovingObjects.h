#pragma once
// Frames of objects that walk at their own speeds and bounce off the edges of a plane, the
// same on every run (a fixed pseudo-random sequence).

#include <cstdint>
#include <vector>

#include "core/metadata/analytics/HkqMetaBinary.h"

struct SMovingObjectsPlane {
  int32_t Width;  // the objects stay inside 0 .. Width - 1, 0 .. Height - 1
  int32_t Height;
  int32_t StartX;  // first positions in 0 .. StartX - 1, 0 .. StartY - 1
  int32_t StartY;
  int32_t MaxSpeed;  // per frame and axis, -MaxSpeed .. MaxSpeed
  int32_t MinSize;  // square sides MinSize .. MinSize + SizeRange - 1
  int32_t SizeRange;
  uint32_t IdStep;  // object i gets the id IdStep * i + 1
};

inline std::vector<std::vector<SHkqMetaBinaryObjectData>> MovingObjectFrames(const SMovingObjectsPlane& plane,
                                                                             int32_t frameCount, int32_t objects) {
  std::vector<std::vector<SHkqMetaBinaryObjectData>> frames(frameCount);
  uint32_t seed = 12345;
  auto next = [&seed](int32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (int32_t id = 0; id < objects; ++id) {
    int32_t x = next(plane.StartX), y = next(plane.StartY);
    int32_t dx = next(2 * plane.MaxSpeed + 1) - plane.MaxSpeed, dy = next(2 * plane.MaxSpeed + 1) - plane.MaxSpeed;
    const int32_t size = plane.MinSize + next(plane.SizeRange);
    for (auto& frame : frames) {
      x += dx;
      y += dy;
      if (x < 0 || x + size > plane.Width - 1) dx = -dx, x += 2 * dx;
      if (y < 0 || y + size > plane.Height - 1) dy = -dy, y += 2 * dy;
      SHkqMetaBinaryObjectData object;
      object.m_ObjectId = plane.IdStep * static_cast<uint32_t>(id) + 1;
      object.m_Left = static_cast<uint16_t>(x);
      object.m_Top = static_cast<uint16_t>(y);
      object.m_Right = static_cast<uint16_t>(x + size);
      object.m_Bottom = static_cast<uint16_t>(y + size);
      frame.push_back(object);
    }
  }
  return frames;
}
