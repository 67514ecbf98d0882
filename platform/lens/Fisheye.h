#pragma once
// A lens's picture on the input frame: directions to picture points and back.
// Picture points are continuous coordinates of the total picture; the centre of pixel
// (i, j) is (i + 0.5, j + 0.5).

#include "platform/lens/LensMath.h"

struct SLensDescription;

namespace lens {

struct SFrameRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

class CFisheye {
 public:
  // The image circle is centred on the frame. With bottomUp the frame's rows are stored
  // bottom-up: points are still memory coordinates, the picture is turned over in the frame.
  CFisheye(const SLensDescription& lens, const SFrameRect& frame, bool bottomUp = false);

  // False when the direction lies outside the lens's field of view.
  bool ToPoint(const SVector& direction, double* x, double* y) const;
  // False when the point lies outside the image circle.
  bool ToDirection(double x, double y, SVector* direction) const;

  double CentreX() const { return m_CentreX; }
  double CentreY() const { return m_CentreY; }
  double Radius() const { return m_Radius; }

 private:
  double m_CentreX;
  double m_CentreY;
  double m_Radius;
  double m_HalfField;  // radians
  // Memory row y shows the picture's row m_FlipSum - y; 0 for top-down rows.
  double m_FlipSum;
};

}  // namespace lens
