#pragma once
// How the camera hangs: turns pan and tilt angles into directions of the camera and
// back. Pan turns about the world's up direction, clockwise seen from above; tilt is the
// elevation above the horizon.

#include <cstdint>

#include "platform/lens/LensMath.h"

namespace lens {

class CMountFrame {
 public:
  // cameraPosition: IMV_POSITION_WALL, _CEILING or _GROUND (anything else is taken as wall).
  explicit CMountFrame(uint32_t cameraPosition);

  SVector Direction(double pan, double tilt) const;
  void Position(const SVector& direction, double* pan, double* tilt) const;

  // World vectors (x towards pan 0, y towards pan 90, z up) in camera coordinates and back.
  SVector FromWorld(const SVector& world) const;
  SVector ToWorld(const SVector& camera) const;

  const SVector& Up() const { return m_Up; }
  // The horizontal direction of a pan angle and the right-hand side of it.
  SVector Horizontal(double pan) const;

 private:
  SVector m_Up;
  SVector m_Forward;  // pan 0 on the horizon
  SVector m_Right;    // pan 90 on the horizon
};

}  // namespace lens
