#include "platform/lens/MountFrame.h"

#include <algorithm>

#include "platform/lens/IMV_CameraInterface.h"

namespace lens {

CMountFrame::CMountFrame(uint32_t cameraPosition) {
  switch (cameraPosition) {
    case IMV_POSITION_CEILING:  // looking down: pan 0 faces the top of the picture
      m_Up = {0, 0, -1};
      m_Forward = {0, -1, 0};
      break;
    case IMV_POSITION_GROUND:  // looking up
      m_Up = {0, 0, 1};
      m_Forward = {0, -1, 0};
      break;
    default:  // looking ahead, the picture's top is up
      m_Up = {0, -1, 0};
      m_Forward = {0, 0, 1};
      break;
  }
  // Right of a viewer facing forward with this up: a right-handed frame, so a camera
  // looking at the sky sees the world mirrored as it should.
  m_Right = Cross(m_Forward, m_Up);
}

SVector CMountFrame::Horizontal(double pan) const {
  const double a = ToRadians(pan);
  return std::cos(a) * m_Forward + std::sin(a) * m_Right;
}

SVector CMountFrame::Direction(double pan, double tilt) const {
  const double t = ToRadians(tilt);
  return std::cos(t) * Horizontal(pan) + std::sin(t) * m_Up;
}

void CMountFrame::Position(const SVector& direction, double* pan, double* tilt) const {
  const SVector d = Normalize(direction);
  *tilt = ToDegrees(std::asin(std::clamp(Dot(d, m_Up), -1.0, 1.0)));
  const double forward = Dot(d, m_Forward);
  const double right = Dot(d, m_Right);
  *pan = (forward == 0.0 && right == 0.0) ? 0.0 : ToDegrees(std::atan2(right, forward));
}

SVector CMountFrame::FromWorld(const SVector& world) const {
  return world.x * m_Forward + world.y * m_Right + world.z * m_Up;
}

SVector CMountFrame::ToWorld(const SVector& camera) const {
  return {Dot(camera, m_Forward), Dot(camera, m_Right), Dot(camera, m_Up)};
}

}  // namespace lens
