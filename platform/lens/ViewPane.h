#pragma once
// One rectangle of the output picture and the view it shows: a perspective view, or a
// strip of a panorama. Points are continuous coordinates of the output's total picture.

#include <cstdint>
#include <vector>

#include "platform/lens/Fisheye.h"
#include "platform/lens/MountFrame.h"

namespace lens {

struct SViewAngles {
  float pan = 0.0f;
  float tilt = 0.0f;
  float zoom = 90.0f;

  bool operator==(const SViewAngles&) const = default;
};

class CViewPane {
 public:
  // A perspective view of a horizontal field of view of zoom degrees (up to 180). Up to
  // 90 degrees it is a true perspective, so straight lines stay straight; wider views
  // ease towards a stereographic one, which still shows a half sphere at 180 degrees.
  static CViewPane Perspective(const CMountFrame& mount, const SFrameRect& rect, uint32_t view,
                               const SViewAngles& angles, bool bottomUp = false);
  // A panorama strip centred on (pan, tilt) that spans zoom degrees across its width,
  // with the same degrees per pixel down its height.
  static CViewPane Strip(const CMountFrame& mount, const SFrameRect& rect, uint32_t view,
                         double pan, double tilt, double span, bool bottomUp = false);

  uint32_t View() const { return m_View; }
  const SFrameRect& Rect() const { return m_Rect; }
  bool Contains(double x, double y) const;

  SVector ToDirection(double x, double y) const;
  // False when the direction does not show inside this pane.
  bool ToPoint(const SVector& direction, double* x, double* y) const;

 private:
  enum class EKind { Perspective, Strip };
  CViewPane(EKind kind, const CMountFrame& mount, const SFrameRect& rect, uint32_t view,
            bool bottomUp);
  // A memory row of the pane as the row of its upright picture, and back.
  double Upright(double y) const { return m_BottomUp ? 2.0 * m_Rect.y + m_Rect.height - y : y; }

  EKind m_Kind;
  CMountFrame m_Mount;
  SFrameRect m_Rect;
  uint32_t m_View;
  bool m_BottomUp;
  // Perspective: the view's axes and its projection.
  SVector m_Forward, m_Right, m_Down;
  double m_Distance = 0.0;  // 0 perspective .. 1 stereographic
  double m_Scale = 1.0;     // projection-plane units per pixel
  // Strip.
  double m_Pan = 0.0, m_Tilt = 0.0, m_Span = 180.0, m_Height = 90.0;
};

// The panes of a view type over the output frame; views are numbered from 1. Panes are placed
// in memory order; with bottomUp each shows its view upright in bottom-up rows.
std::vector<CViewPane> LayOutPanes(uint32_t viewType, uint32_t cameraPosition,
                                   const SFrameRect& output, const SViewAngles views[4],
                                   bool bottomUp = false);

}  // namespace lens
