#include "platform/lens/Fisheye.h"

#include <algorithm>

#include "platform/lens/IMV_CameraInterface.h"

namespace lens {

CFisheye::CFisheye(const SLensDescription& lens, const SFrameRect& frame, bool bottomUp)
    : m_CentreX(frame.x + frame.width / 2.0),
      m_CentreY(frame.y + frame.height / 2.0),
      m_Radius(lens.circleRatio * std::min(frame.width, frame.height) / 2.0),
      m_HalfField(ToRadians(lens.fieldOfView) / 2.0),
      m_FlipSum(bottomUp ? 2.0 * frame.y + frame.height : 0.0) {}

// Equidistant: the distance from the centre grows in step with the angle off the axis.
bool CFisheye::ToPoint(const SVector& direction, double* x, double* y) const {
  const SVector d = Normalize(direction);
  const double theta = std::acos(std::clamp(d.z, -1.0, 1.0));
  if (theta > m_HalfField + 1e-9) return false;
  const double r = m_Radius * theta / m_HalfField;
  const double planar = std::hypot(d.x, d.y);
  *x = m_CentreX + (planar > 0.0 ? r * d.x / planar : 0.0);
  const double row = m_CentreY + (planar > 0.0 ? r * d.y / planar : 0.0);
  *y = m_FlipSum != 0.0 ? m_FlipSum - row : row;
  return true;
}

bool CFisheye::ToDirection(double x, double y, SVector* direction) const {
  const double dx = x - m_CentreX;
  const double dy = (m_FlipSum != 0.0 ? m_FlipSum - y : y) - m_CentreY;
  const double r = std::hypot(dx, dy);
  if (r > m_Radius || m_Radius <= 0.0) return false;
  const double theta = r / m_Radius * m_HalfField;
  const double s = std::sin(theta);
  *direction = r > 0.0 ? SVector{s * dx / r, s * dy / r, std::cos(theta)} : SVector{0, 0, 1};
  return true;
}

}  // namespace lens
