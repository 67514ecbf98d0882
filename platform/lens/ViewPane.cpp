/*
 * Maps between output pixels and viewing directions, for perspective panes and for panorama
 * strips. LayOutPanes divides the output frame and creates the panes through Perspective or Strip,
 * which work out the scale and axes once. ToDirection then leads from a pixel to a direction, and
 * ToPoint leads back using the same values, so a change to one formula needs the matching change
 * in the other.
 */
#include "platform/lens/ViewPane.h"

#include <algorithm>

#include "platform/lens/IMV_CameraInterface.h"

namespace lens {

CViewPane::CViewPane(EKind kind, const CMountFrame& mount, const SFrameRect& rect, uint32_t view,
                     bool bottomUp)
    : m_Kind(kind), m_Mount(mount), m_Rect(rect), m_View(view), m_BottomUp(bottomUp) {}

CViewPane CViewPane::Perspective(const CMountFrame& mount, const SFrameRect& rect, uint32_t view,
                                 const SViewAngles& angles, bool bottomUp) {
  CViewPane pane(EKind::Perspective, mount, rect, view, bottomUp);
  // The limits keep k + cos(half) above zero in the division below.
  const double zoom = std::clamp(static_cast<double>(angles.zoom), 1.0, 180.0);
  pane.m_Forward = mount.Direction(angles.pan, angles.tilt);
  const double tilt = ToRadians(angles.tilt);
  // This is the direction in which the view moves as tilt grows, at a right angle to m_Forward.
  // Unlike a cross product with the world's up, it stays defined when looking straight up or down:
  // at tilt -90 it equals Horizontal(pan), so pan turns the picture.
  const SVector up = -std::sin(tilt) * mount.Horizontal(angles.pan) + std::cos(tilt) * mount.Up();
  pane.m_Right = Cross(pane.m_Forward, up);
  pane.m_Down = -1.0 * up;
  // Projection from a point m_Distance behind the sphere's centre onto the plane that
  // touches the sphere in front: 0 is the perspective, 1 the stereographic projection.
  const double k = std::clamp((zoom - 90.0) / 90.0, 0.0, 1.0);
  const double half = ToRadians(zoom) / 2.0;
  // Plane distance from the centre to the point half the zoom away: 1 at zoom 90 and 2 at zoom
  // 180. With a pane 800 pixels wide, zoom 90 gives a scale of 0.0025 for both axes, so the pane's
  // shape sets the vertical field.
  const double halfWidth = (1.0 + k) * std::sin(half) / (k + std::cos(half));
  pane.m_Distance = k;
  pane.m_Scale = rect.width > 0.0 ? halfWidth / (rect.width / 2.0) : 1.0;
  return pane;
}

CViewPane CViewPane::Strip(const CMountFrame& mount, const SFrameRect& rect, uint32_t view,
                           double pan, double tilt, double span, bool bottomUp) {
  CViewPane pane(EKind::Strip, mount, rect, view, bottomUp);
  pane.m_Pan = pan;
  pane.m_Tilt = tilt;
  pane.m_Span = std::clamp(span, 1.0, 360.0);
  // Uses the same degrees per pixel in both directions: a span of 180 on 1800 x 600 pixels covers
  // 60 degrees of tilt.
  pane.m_Height = rect.width > 0.0 ? pane.m_Span * rect.height / rect.width : 0.0;
  return pane;
}

bool CViewPane::Contains(double x, double y) const {
  // The right and lower edges are excluded, so a point on the border of two panes belongs to one
  // of them.
  return x >= m_Rect.x && x < m_Rect.x + m_Rect.width && y >= m_Rect.y &&
         y < m_Rect.y + m_Rect.height;
}

SVector CViewPane::ToDirection(double x, double memoryY) const {
  const double y = Upright(memoryY);
  if (m_Kind == EKind::Strip) {
    const double pan = m_Pan + ((x - m_Rect.x) / m_Rect.width - 0.5) * m_Span;
    const double tilt = m_Tilt - ((y - m_Rect.y) / m_Rect.height - 0.5) * m_Height;
    // Rows that would pass the zenith or nadir repeat the pole's direction.
    return m_Mount.Direction(pan, std::clamp(tilt, -90.0, 90.0));
  }
  const double a = (x - (m_Rect.x + m_Rect.width / 2.0)) * m_Scale;
  const double b = (y - (m_Rect.y + m_Rect.height / 2.0)) * m_Scale;
  // Where the line from the projection point through (a, b) on the plane meets the sphere.
  const double k = m_Distance;
  const SVector ray{a, b, 1.0 + k};
  const double rr = Dot(ray, ray);
  // The larger root of the quadratic for |t * ray - (0, 0, k)| = 1 is the hit on the front of the
  // sphere. As k is at most 1, the square root stays real. With k = 0, t is 1 / |ray|, a plain
  // normalisation.
  const double t =
      (k * (1.0 + k) + std::sqrt(k * k * (1.0 + k) * (1.0 + k) - rr * (k * k - 1.0))) / rr;
  const SVector onSphere{t * a, t * b, t * (1.0 + k) - k};
  return onSphere.x * m_Right + onSphere.y * m_Down + onSphere.z * m_Forward;
}

bool CViewPane::ToPoint(const SVector& direction, double* x, double* y) const {
  const SVector d = Normalize(direction);
  double px = 0.0;
  double py = 0.0;
  if (m_Kind == EKind::Strip) {
    double pan = 0.0;
    double tilt = 0.0;
    m_Mount.Position(d, &pan, &tilt);
    // Wrapping takes the short way round: for a strip centred on 170, pan -170 lies 20 degrees to
    // the right, not 340 to the left.
    px = m_Rect.x + (WrapDegrees(pan - m_Pan) / m_Span + 0.5) * m_Rect.width;
    py = m_Rect.y + (0.5 - (tilt - m_Tilt) / m_Height) * m_Rect.height;
  } else {
    const double forward = Dot(d, m_Forward);
    const double k = m_Distance;
    // Directions level with or behind the projection point have no image on the plane. With k = 0
    // that rules out everything 90 degrees or more off the axis.
    if (k + forward <= 1e-9) return false;
    const double factor = (1.0 + k) / (k + forward);
    px = m_Rect.x + m_Rect.width / 2.0 + factor * Dot(d, m_Right) / m_Scale;
    py = m_Rect.y + m_Rect.height / 2.0 + factor * Dot(d, m_Down) / m_Scale;
  }
  py = Upright(py);
  if (!Contains(px, py)) return false;
  *x = px;
  *y = py;
  return true;
}

std::vector<CViewPane> LayOutPanes(uint32_t viewType, uint32_t cameraPosition,
                                   const SFrameRect& output, const SViewAngles views[4],
                                   bool bottomUp) {
  const CMountFrame mount(cameraPosition);
  std::vector<CViewPane> panes;
  // Whole pixels on each side, so each output pixel belongs to one pane.
  const double leftWidth = std::floor(output.width / 2.0);
  // The remainder goes to the second half: 481 rows split into 240 and 241.
  const double topHeight = std::floor(output.height / 2.0);
  // Top means first in memory, whichever way the rows run.
  const SFrameRect top{output.x, output.y, output.width, topHeight};
  const SFrameRect bottom{output.x, output.y + topHeight, output.width, output.height - topHeight};
  switch (viewType) {
    case IMV_VIEW_QUAD: {
      const double rightWidth = output.width - leftWidth;
      const double bottomHeight = output.height - topHeight;
      panes.push_back(CViewPane::Perspective(mount, {output.x, output.y, leftWidth, topHeight}, 1,
                                             views[0], bottomUp));
      panes.push_back(CViewPane::Perspective(
          mount, {output.x + leftWidth, output.y, rightWidth, topHeight}, 2, views[1], bottomUp));
      panes.push_back(CViewPane::Perspective(
          mount, {output.x, output.y + topHeight, leftWidth, bottomHeight}, 3, views[2], bottomUp));
      panes.push_back(CViewPane::Perspective(
          mount, {output.x + leftWidth, output.y + topHeight, rightWidth, bottomHeight}, 4,
          views[3], bottomUp));
      break;
    }
    case IMV_VIEW_PERIMETER: {
      const SViewAngles& view = views[0];
      // Here zoom is the strip's span. At zoom 180 and pan 0 the two stacked strips cover -90 to
      // 90 and 90 to 270, together the full circle.
      if (cameraPosition == IMV_POSITION_WALL) {
        panes.push_back(
            CViewPane::Strip(mount, output, 1, view.pan, view.tilt, view.zoom, bottomUp));
      } else {
        // Front half over the back half, as a round room is shown on a flat picture.
        panes.push_back(CViewPane::Strip(mount, top, 1, view.pan, view.tilt, view.zoom, bottomUp));
        panes.push_back(CViewPane::Strip(mount, bottom, 1, WrapDegrees(view.pan + 180.0), view.tilt,
                                         view.zoom, bottomUp));
      }
      break;
    }
    // Any other view type also gets the single perspective view.
    default:
      panes.push_back(CViewPane::Perspective(mount, output, 1, views[0], bottomUp));
      break;
  }
  return panes;
}

}  // namespace lens
